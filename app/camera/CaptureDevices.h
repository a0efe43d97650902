#pragma once
// The camera list as one capture source: the devices of several back ends (the system's inputs, then
// the emulator's camera) one after the other. Indices are those of the combined list.
#include "camera/CaptureBackend.h"

#include <vector>

namespace qor {

class TCaptureDevices : public TCaptureBackend {
    Q_OBJECT
public:
    using TCaptureBackend::TCaptureBackend;

    // Adds a back end at the end of the list; the object keeps being owned by the caller.
    void Add(TCaptureBackend* backend);

    QStringList Devices() override;
    QList<TCaptureFormat> Formats(int device) override;
    bool Start(int device, int format) override;
    void Stop() override;
    bool Running() const override;
    bool MirrorsFrames() const override;
    bool TakeFrame(QImage& frame) override;

private:
    // The back end and its own index for a combined index, from the last Devices().
    TCaptureBackend* route(int device, int* local) const;

    struct TEntry {
        TCaptureBackend* Backend;
        int Count; // devices at the last Devices()
    };
    std::vector<TEntry> FEntries;
    TCaptureBackend* FActive = nullptr;
};

} // namespace qor
