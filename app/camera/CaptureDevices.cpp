/*
 * Joins several capture backends into one with a single run of device numbers. Devices() records
 * how many names each backend gave, and route() uses those counts to find the backend and its
 * local index, so Devices() has to run before Formats() or Start() can reach a device. Start()
 * keeps the chosen backend in FActive, which frames, queries and loss reports then go by.
 */
#include "camera/CaptureDevices.h"

namespace qor {

void TCaptureDevices::Add(TCaptureBackend* backend) {
    FEntries.push_back({backend, 0});
    connect(backend, &TCaptureBackend::DevicesChanged, this, &TCaptureBackend::DevicesChanged);
    connect(backend, &TCaptureBackend::FrameReady, this, [this, backend] {
        if (backend == FActive)
            emit FrameReady();
    });
    connect(backend, &TCaptureBackend::CaptureLost, this, [this, backend](const QString& reason) {
        if (backend != FActive)
            return;
        // Cleared before the signal, so a handler already sees Running() as false and may call
        // Start().
        FActive = nullptr;
        emit CaptureLost(reason);
    });
}

QStringList TCaptureDevices::Devices() {
    QStringList all;
    for (TEntry& e : FEntries) {
        const QStringList names = e.Backend->Devices();
        e.Count = int(names.size());
        all << names;
    }
    return all;
}

TCaptureBackend* TCaptureDevices::route(int device, int* local) const {
    if (device < 0)
        return nullptr;
    for (const TEntry& e : FEntries) {
        if (device < e.Count) {
            *local = device;
            return e.Backend;
        }
        // With counts 2 and 3, device 3 becomes index 1 of the second backend.
        device -= e.Count;
    }
    return nullptr;
}

QList<TCaptureFormat> TCaptureDevices::Formats(int device) {
    int local = 0;
    TCaptureBackend* b = route(device, &local);
    return b ? b->Formats(local) : QList<TCaptureFormat>{};
}

bool TCaptureDevices::Start(int device, int format) {
    Stop();
    int local = 0;
    TCaptureBackend* b = route(device, &local);
    if (!b || !b->Start(local, format))
        return false;
    FActive = b;
    return true;
}

void TCaptureDevices::Stop() {
    if (FActive)
        FActive->Stop();
    FActive = nullptr;
}

bool TCaptureDevices::Running() const {
    return FActive && FActive->Running();
}

bool TCaptureDevices::MirrorsFrames() const {
    return FActive && FActive->MirrorsFrames();
}

bool TCaptureDevices::TakeFrame(QImage& frame) {
    return FActive && FActive->TakeFrame(frame);
}

} // namespace qor
