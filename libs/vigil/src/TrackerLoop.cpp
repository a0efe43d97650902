/*
 * Runs the question-and-answer loop with the controller and turns its answers into chart points.
 * Each code-31 answer is stored as the new status, moves the direction detection on, adds one
 * speed and one power point, and triggers the next write: the pending record if there is one,
 * otherwise the status. The watchdog restarts the exchange when answers stop. Status, direction
 * and send time live in the shared TLoopState, while the pending record and the rate counter
 * belong to this object.
 */
#include "TrackerLoop.h"

#include "qor_protocol.h"

#include <algorithm>
#include <cstring>

namespace vigil {

TLoopState::TLoopState() {
    Status[QOR_REPORT_CODE_OFFSET] = QOR_CODE_TRACKER;
}

void TSeries::Add(double x, double y) {
    if (FPoints.size() >= VIGIL_MAX_POINTS)
        FPoints.pop_front();
    FPoints.push_back(VigilPoint{x, y});
}

TTrackerLoop::TTrackerLoop(TLoopState& state, TClock clock) : FState(state), FClock(std::move(clock)) {
    // The state may come from an earlier monitor whose clock started elsewhere: its send time means
    // nothing on this clock. Counting from now, the watchdog resends 100 ms after the start.
    FState.LastSendMs = now();
}

int64_t TTrackerLoop::now() const {
    return FClock ? FClock() : 0;
}

// For example, a period of 500 us is 2000 steps per second, which at 100 steps per mm gives 20
// mm/s. The negated test also turns a NaN scale into 0.
double TTrackerLoop::SpeedOf(uint16_t periodUs, double stepsPerMm) {
    if (periodUs == 0 || !(stepsPerMm > 0))
        return 0;
    return 1000000.0 / periodUs / stepsPerMm;
}

double TTrackerLoop::PowerOf(int16_t power) {
    return power / 50.0;
}

// The request is the last answer sent back, with byte 0 and the report code set again.
bool TTrackerLoop::writeStatus() {
    FState.Status[0] = 0;
    FState.Status[QOR_REPORT_CODE_OFFSET] = QOR_CODE_TRACKER;
    return FWriter && FWriter(FState.Status.data());
}

void TTrackerLoop::DeviceReady() {
    writeStatus();
}

void TTrackerLoop::SendPacket64(const uint8_t* record) {
    std::memcpy(FPendingPacket.data(), record, FPendingPacket.size());
    FPendingReady = true;
}

void TTrackerLoop::detectDirection(int32_t position) {
    // Widened to 64 bits so that the difference of two far apart positions cannot overflow.
    // Standing still counts as agreement: going forwards, 101, 100, 99 reverses at 99, but 101,
    // 100, 100, 99 does not, because the repeated 100 resets the count.
    const int64_t diff = int64_t(position) - FState.LastPosition;
    const int candidate = diff >= 1 ? kDirForwards : (diff < 0 ? kDirBackwards : FState.Direction);
    FState.Candidate = candidate;
    if (candidate == FState.Direction) {
        FState.Disagreements = 0;
    } else if (++FState.Disagreements >= 2) {
        // Two answers in a row disagree: a single stray position does not reverse the pass.
        FState.Direction = candidate;
        FState.Disagreements = 0;
    }
    FState.LastPosition = position;
}

void TTrackerLoop::HidDeviceData(const uint8_t* data, size_t length) {
    if (!data || length < 2)
        return;
    const uint8_t code = data[QOR_REPORT_CODE_OFFSET];
    if (code != QOR_CODE_TRACKER) {
        // The controller answered the pending record: back to status requests.
        if (FPendingReady) {
            FPendingReady = false;
            writeStatus();
        }
        return;
    }
    ++FCounter;
    // Zeroed first so that a short report leaves zeros, not bytes of the previous answer; a longer
    // one is cut to the array.
    FState.Status.fill(0);
    std::memcpy(FState.Status.data(), data, std::min(length, FState.Status.size()));
    const uint8_t* r = FState.Status.data();
    const int32_t position = qor_get_i32(r, QOR_TRACK_POSITION);
    detectDirection(position);

    const int dir = FState.Direction;
    if (dir != FState.ClearedFor) {
        // A new pass starts: its direction's curves show only this pass.
        if (!FState.CopyInProgress) {
            if (dir == kDirForwards) {
                series(2).Clear();
                series(4).Clear();
            } else if (dir == kDirBackwards) {
                series(1).Clear();
                series(3).Clear();
            }
        }
        // Remembered so that the curves are cleared once per pass and not at each answer.
        FState.ClearedFor = dir;
    }

    const double speed = SpeedOf(qor_get_u16(r, QOR_TRACK_PERIOD), FState.StepsPerMmX);
    const double power = PowerOf(qor_get_i16(r, QOR_TRACK_POWER));
    if (!FState.CopyInProgress && dir != kDirUnknown) {
        // Power sits two numbers above speed: backwards fills 1 and 3, forwards 2 and 4.
        const int speedSeries = dir == kDirBackwards ? 1 : 2;
        series(speedSeries).Add(position, speed);
        series(speedSeries + 2).Add(position, power);
    }

    if (FPendingReady) {
        FPendingPacket[0] = 0;
        if (FWriter)
            FWriter(FPendingPacket.data()); // stays pending until another code answers
    } else {
        writeStatus();
    }
    FState.LastSendMs = now();
}

void TTrackerLoop::TimerWatchdogTimer() {
    // Only a code-31 answer moves LastSendMs, so during a longer silence a request goes out at
    // every tick. A pending record waits for the answer to it.
    if (now() - FState.LastSendMs > kWatchdogSilenceMs)
        writeStatus();
}

void TTrackerLoop::Timer1Timer() {
    FFps = FCounter;
    FCounter = 0;
}

void TTrackerLoop::CopySeries(int number, VigilSeries& out) const {
    const auto& points = Series(number).Points();
    // Set before the early return, so a call with Capacity 0 still learns the size. With 500
    // points and room for 200, Available is 500 and Count 200, the oldest ones.
    out.Available = int32_t(points.size());
    out.Count = 0;
    if (out.Capacity <= 0 || !out.Points)
        return;
    const size_t n = std::min(points.size(), size_t(out.Capacity));
    std::copy_n(points.begin(), n, out.Points);
    out.Count = int32_t(n);
}

} // namespace vigil
