// Controller input reports as the session receives them: stored into the records, decoded into the
// status texts and positions, and used as the base of the next setting and tuning reports.
#include "link/ReportRecords.h"
#include "link/SettingReports.h"
#include "link/StatusDecoding.h"
#include "link/TuningUpload.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    TSessionRecords records;
    // The input is a run of reports of up to 65 bytes, each prefixed by its length byte.
    size_t i = 0;
    while (i < size) {
        const size_t n = data[i] % 66;
        ++i;
        const size_t len = n < size - i ? n : size - i;
        const uint8_t* report = data + i;
        i += len;
        const uint8_t code = TSessionRecords::InputCode(report, len);
        if (len < 2 || !TSessionRecords::IsHandled(code))
            continue;
        records.Store(report, len);
        TReportRecord& r = records[code];
        if (code == QOR_CODE_GET_INFO) {
            (void)InfoStatusText(DecodeInfo(r));
        } else if (code == QOR_CODE_SET_X) {
            (void)PositionTexts(XPosition(r), 0, INT32_MIN, INT32_MAX);
            TKeyStateTable keys;
            keys.KeyDown(VK_RIGHT, 0);
            TPrevKeys prev;
            TSetXMemory memory;
            TXAxisInputs in;
            in.StoredXMode = r[5] % 4;
            in.StepsPerMmX = r[6];
            in.JogStep = INT32_MAX;
            BuildSET_X(r, in, keys, prev, memory);
        } else if (code == QOR_CODE_SET_Y) {
            TKeyStateTable keys;
            keys.KeyDown(VK_DOWN, 0);
            TPrevKeys prev;
            TYAxisInputs in;
            in.JogStep = INT32_MAX;
            BuildSET_Y(r, in, keys, prev);
        } else if (code == QOR_CODE_USB_TUNING_X || code == QOR_CODE_USB_TUNING_Y) {
            TTuningUpload up;
            up.Start(ComputeTuningCurve(r[2] * 20, r[3], r[4], r[5] + 1), r[4]);
            while (!up.Done(r) && up.FillChunk(r)) {
            }
        }
    }
    return 0;
}
