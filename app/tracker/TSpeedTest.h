#pragma once
// The link speed test of the page "Транспорт": the code-24 record bounces between host and
// controller as fast as both answer, while the poll cycle rests so that nothing else is sent. The
// rate shows in the one-second tick.
#include "link/ReportRecords.h"

#include <functional>

namespace qor {

class TSpeedTest {
public:
    std::function<bool(TReportRecord&)> WriteHID; // the main link's write
    std::function<void(bool run)> PollCycle;      // start or stop the controller poll cycle

    // CBSpeedTestClick: sends the code-24 record once; the poll cycle runs exactly while the test
    // does not.
    void CBSpeedTestClick(bool checked, TReportRecord& record);
    // A code-24 answer (already in the record): sent straight back while the test runs.
    void OnAnswer(bool checked, TReportRecord& record);

private:
    void send(TReportRecord& record);
};

} // namespace qor
