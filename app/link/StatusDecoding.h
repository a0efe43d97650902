#pragma once
// What the host reads from the controller's answers: positions, speed sample, Y readiness and the
// controller information, and the texts made of them. UI-free.
#include "link/ReportRecords.h"

#include <QString>
#include <array>

namespace qor {

struct TControllerInfo {
    uint8_t Mode = 0; // 0 application, 1 boot loader
    uint32_t AppVersion = 0;
    uint32_t BootVersion = 0;
    std::array<uint32_t, 4> AppId{};
    std::array<uint32_t, 4> BootId{};
    QString McuName;
};

TControllerInfo DecodeInfo(const TReportRecord& info);
// The connection status line, or an empty text for a mode other than 0 and 1.
QString InfoStatusText(const TControllerInfo& info);

inline int32_t XPosition(const TReportRecord& x) {
    return qor_get_i32(x.data(), QOR_SETX_POSITION);
}
inline uint16_t XSpeedSample(const TReportRecord& x) {
    return qor_get_u16(x.data(), QOR_SETX_SPEED_SAMPLE);
}
inline int32_t YPosition(const TReportRecord& y) {
    return qor_get_i32(y.data(), QOR_SETY_POSITION);
}
inline bool YReady(const TReportRecord& y) {
    return y[QOR_SETY_READY] == 1;
}

// Texts of the four position labels: camera X, camera Y, laser X, laser Y.
struct TPositionTexts {
    QString CameraX, CameraY, LazerX, LazerY;
};
TPositionTexts PositionTexts(int32_t x, int32_t y, int32_t offsetX, int32_t offsetY);

} // namespace qor
