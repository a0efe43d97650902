#pragma once
// The tracker monitor's question-and-answer loop without Qt or a device: what a code-31 answer does
// to the direction and the series, which record answers it, the pending setting record, the watchdog
// and the rate counters. The monitor object feeds it the device's input reports and its timers; the
// tests feed it the emulator's answers and the emulator's clock.
#include "vigil/Vigil.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace vigil {

using TRecord = std::array<uint8_t, VIGIL_RECORD_SIZE>;

// Directions of travel.
constexpr int kDirUnknown = -1;
constexpr int kDirForwards = 0;
constexpr int kDirBackwards = 1;

// Resend of the status request after this long without a code-31 answer.
constexpr int64_t kWatchdogSilenceMs = 100;

// State that outlives a monitor: it belongs to the library, not to one monitor object.
struct TLoopState {
    TLoopState();
    double StepsPerMmX = 0;
    TRecord Status{}; // the last code-31 answer (code byte 31)
    int32_t LastPosition = 0;
    int Direction = kDirUnknown;
    int Candidate = kDirUnknown;
    int Disagreements = 0;
    int ClearedFor = kDirUnknown; // direction the series were last cleared for
    int64_t LastSendMs = 0;       // on the clock of the monitor that runs the loop
    bool CopyInProgress = false;
};

// One chart series; keeps at most VIGIL_MAX_POINTS points, dropping the oldest.
class TSeries {
public:
    void Add(double x, double y);
    void Clear() { FPoints.clear(); }
    size_t Size() const { return FPoints.size(); }
    const std::deque<VigilPoint>& Points() const { return FPoints; }

private:
    std::deque<VigilPoint> FPoints;
};

class TTrackerLoop {
public:
    // Writes one 64-byte record as an output report; false without a device.
    using TWriter = std::function<bool(const uint8_t* record)>;
    // Monotonic milliseconds.
    using TClock = std::function<int64_t()>;

    // The clock must already run: the state's send time is taken from it.
    TTrackerLoop(TLoopState& state, TClock clock);

    void SetWriter(TWriter writer) { FWriter = std::move(writer); }

    // The device is open and settled: the loop starts with the status request.
    void DeviceReady();
    // One input report: the bytes after the report ID.
    void HidDeviceData(const uint8_t* data, size_t length);
    // Every 10 ms: resends the status request after kWatchdogSilenceMs without a sent answer.
    void TimerWatchdogTimer();
    // Every second.
    void Timer1Timer();

    // DLLWriteHID: the record waits to be sent in place of the status request.
    void SendPacket64(const uint8_t* record);
    bool PendingReady() const { return FPendingReady; }
    const TRecord& PendingPacket() const { return FPendingPacket; }

    int F_COUNTER() const { return FCounter; }
    int F_FPS() const { return FFps; }

    // Series 1..4 (1: speed backwards, 2: speed forwards, 3: power backwards, 4: power forwards).
    const TSeries& Series(int number) const { return FSeries[size_t(number - 1)]; }
    // Copies a series into a caller's buffer (see VigilSeries).
    void CopySeries(int number, VigilSeries& out) const;

    // Sample conversions of a code-31 answer.
    static double SpeedOf(uint16_t periodUs, double stepsPerMm);
    static double PowerOf(int16_t power);

private:
    bool writeStatus();
    int64_t now() const;
    void detectDirection(int32_t position);
    TSeries& series(int number) { return FSeries[size_t(number - 1)]; }

    TLoopState& FState;
    TClock FClock;
    TWriter FWriter;
    TRecord FPendingPacket{};
    bool FPendingReady = false;
    std::array<TSeries, 4> FSeries;
    int FCounter = 0;
    int FFps = 0;
};

} // namespace vigil
