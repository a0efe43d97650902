/*
 * Keeps one record bouncing: a click sends it and switches polling, and each answer is sent back
 * while checked. Unchecking sends once more, but that answer is not returned.
 */
#include "tracker/TSpeedTest.h"

namespace qor {

void TSpeedTest::send(TReportRecord& record) {
    record[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SPEED_TEST; // the payload is the controller's
    if (WriteHID)
        WriteHID(record);
}

void TSpeedTest::CBSpeedTestClick(bool checked, TReportRecord& record) {
    send(record);
    if (PollCycle)
        PollCycle(!checked);
}

void TSpeedTest::OnAnswer(bool checked, TReportRecord& record) {
    if (checked)
        send(record);
}

} // namespace qor
