#include "link/StatusDecoding.h"

namespace qor {

TControllerInfo DecodeInfo(const TReportRecord& r) {
    TControllerInfo i;
    i.Mode = r[QOR_INFO_MODE];
    i.AppVersion = qor_get_u32(r.data(), QOR_INFO_APP_VERSION);
    i.BootVersion = qor_get_u32(r.data(), QOR_INFO_BOOT_VERSION);
    for (size_t k = 0; k < 4; ++k) {
        i.AppId[k] = qor_get_u32(r.data(), QOR_INFO_APP_ID + 4 * k);
        i.BootId[k] = qor_get_u32(r.data(), QOR_INFO_BOOT_ID + 4 * k);
    }
    i.McuName = QString::fromLatin1(qor_mcu_name(i.AppId.data(), i.BootId.data()));
    return i;
}

QString InfoStatusText(const TControllerInfo& i) {
    if (i.Mode == QOR_MODE_APPLICATION)
        return QStringLiteral("%1 - App ver: %2, Boot ver: %3")
            .arg(i.McuName)
            .arg(i.AppVersion)
            .arg(i.BootVersion);
    if (i.Mode == QOR_MODE_BOOT_LOADER)
        return QStringLiteral("%1 - Boot mode (App ver: %2, Boot ver: %3)")
            .arg(i.McuName)
            .arg(i.AppVersion)
            .arg(i.BootVersion);
    return {};
}

TPositionTexts PositionTexts(int32_t x, int32_t y, int32_t offsetX, int32_t offsetY) {
    // 64-bit sums: an offset added to a position near the int32 limits must not overflow.
    return {QStringLiteral("X: %1").arg(x), QStringLiteral("Y: %1").arg(y),
            QStringLiteral("X: %1").arg(int64_t(x) + offsetX),
            QStringLiteral("Y: %1").arg(int64_t(y) + offsetY)};
}

} // namespace qor
