// The C exports: one monitor at most, the caller's thread checked, no exception leaves the library.
#include "TDataModule3.h"
#include "vigil/Vigil.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Library-wide: outlives the monitor objects (steps per millimetre, the last status answer, the
// direction state).
vigil::TLoopState& LoopState() {
    // Built on the first call and kept until the process ends, so a monitor made after FreeTheForm
    // carries on with the same state.
    static vigil::TLoopState state;
    return state;
}

TDataModule3* gMonitor = nullptr;

// With no monitor any thread passes; the thread that then creates one becomes the only one
// accepted.
bool OnMonitorThread() {
    return !gMonitor || QThread::currentThread() == gMonitor->thread();
}

void ClearSeries(VigilSeries* s) {
    if (s) {
        s->Count = 0;
        s->Available = 0;
    }
}

} // namespace

extern "C" {

VIGIL_API TDataModule3* CreateTheForm(double StepsPerMmX) {
    try {
        if (!QCoreApplication::instance() || !OnMonitorThread())
            return nullptr;
        // Also reaches a running monitor: the loop reads the value at each answer, so new points
        // use it while stored points keep their old speed.
        LoopState().StepsPerMmX = StepsPerMmX;
        if (!gMonitor)
            gMonitor = new TDataModule3(LoopState());
        return gMonitor;
    } catch (...) {
        return nullptr;
    }
}

VIGIL_API void FreeTheForm(void) {
    if (!gMonitor || !OnMonitorThread())
        return;
    TDataModule3* monitor = gMonitor;
    // Cleared before the delete, so an export called during destruction finds no monitor.
    gMonitor = nullptr;
    try {
        delete monitor;
    } catch (...) {
    }
}

VIGIL_API int32_t GetFPS(void) {
    if (!gMonitor || !OnMonitorThread())
        return 0;
    return gMonitor->Loop().F_FPS();
}

VIGIL_API int32_t Get(VigilSeries* S1, VigilSeries* S2, VigilSeries* S3, VigilSeries* S4) {
    VigilSeries* out[] = {S1, S2, S3, S4};
    if (!gMonitor || !OnMonitorThread()) {
        for (VigilSeries* s : out)
            ClearSeries(s);
        return 0;
    }
    vigil::TLoopState& state = LoopState();
    if (state.CopyInProgress)
        return 0;
    // While this is set the loop neither clears nor adds points. Both exits below must reset it:
    // the state outlives the monitor, and a flag left set would make every later Get return 0.
    state.CopyInProgress = true;
    try {
        for (int i = 0; i < 4; ++i)
            if (out[i])
                gMonitor->Loop().CopySeries(i + 1, *out[i]);
    } catch (...) {
        for (VigilSeries* s : out)
            ClearSeries(s);
        state.CopyInProgress = false;
        return 0;
    }
    state.CopyInProgress = false;
    return 1;
}

VIGIL_API int32_t DLLWriteHID(const uint8_t* Buf) {
    if (!gMonitor || !Buf || !OnMonitorThread())
        return 0;
    // Only stores the record; the loop sends it at the next code-31 answer.
    gMonitor->Loop().SendPacket64(Buf);
    return 1;
}

} // extern "C"
