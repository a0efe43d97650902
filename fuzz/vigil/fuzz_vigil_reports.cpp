// Controller input reports as the tracker monitor receives them: direction, samples, series, the
// pending record and the copy into caller buffers, with the watchdog and the rate tick between them.
#include "TrackerLoop.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t now = 0;
    vigil::TLoopState state;
    state.StepsPerMmX = size > 0 ? data[0] / 7.0 : 0;
    vigil::TTrackerLoop loop(state, [&now] { return now; });
    loop.SetWriter([](const uint8_t* record) { return record[0] == 0; });
    loop.DeviceReady();
    // The input is a run of reports of up to 65 bytes, each prefixed by its length byte; a length
    // byte above 200 hands over a setting record instead, and every report moves the clock.
    size_t i = 0;
    while (i < size) {
        const uint8_t head = data[i++];
        const size_t n = head % 66;
        const size_t len = n < size - i ? n : size - i;
        if (head > 200 && size - i >= VIGIL_RECORD_SIZE)
            loop.SendPacket64(data + i);
        else
            loop.HidDeviceData(data + i, len);
        i += len;
        now += head % 13;
        loop.TimerWatchdogTimer();
        if (head % 17 == 0)
            loop.Timer1Timer();
    }
    std::vector<VigilPoint> room(8);
    for (int n = 1; n <= 4; ++n) {
        VigilSeries s{room.data(), int32_t(room.size()), 0, 0};
        loop.CopySeries(n, s);
        if (s.Count > s.Capacity || s.Count > s.Available)
            __builtin_trap();
    }
    return 0;
}
