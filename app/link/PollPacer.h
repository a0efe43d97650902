#pragma once
// Paces the poll cycle's setting reports at one a millisecond. Qt's millisecond timer runs slow on
// Linux (each wake-up starts the next period, about 0.88 kHz measured), while the controller expects
// its settings at 1 kHz: a tick that finds a whole period lost sends the next report of the round as
// well. A fresh start, a slower interval, or a stall of more than a few periods is not made up.
#include <cstdint>

namespace qor {

class TPollPacer {
public:
    // Reports to send on a tick at nowUs (any steady microsecond clock): 1, or 2 to catch up.
    int Tick(int64_t nowUs, bool oneMsInterval) {
        if (!oneMsInterval || !FStarted || nowUs - FLastTickUs > kRestartUs || nowUs - FDueUs > kStallUs)
            FDueUs = nowUs;
        FStarted = true;
        FLastTickUs = nowUs;
        FDueUs += kPeriodUs;
        if (oneMsInterval && nowUs >= FDueUs) {
            FDueUs += kPeriodUs;
            return 2;
        }
        return 1;
    }

private:
    static constexpr int64_t kPeriodUs = 1000;
    static constexpr int64_t kStallUs = 5000;    // more behind than this: start over, no burst
    static constexpr int64_t kRestartUs = 20000; // no tick for this long: the cycle was stopped
    bool FStarted = false;
    int64_t FDueUs = 0; // when the next report is due
    int64_t FLastTickUs = 0;
};

} // namespace qor
