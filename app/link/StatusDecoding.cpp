/*
 * Unpacks the controller's information record into TControllerInfo, words it for the status line,
 * and formats the position labels. DecodeInfo reads the fields at fixed offsets, and
 * InfoStatusText works from its result alone; nothing is kept between calls.
 */
#include "link/StatusDecoding.h"

#include "shell/LangDictionary.h"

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
    // The name is looked up from both identifiers, so this has to follow the loop that fills them.
    i.McuName = QString::fromLatin1(qor_mcu_name(i.AppId.data(), i.BootId.data()));
    return i;
}

namespace {
// An erased image reads as all ones: shown as erased, not as version 4294967295.
constexpr uint32_t kErasedVersion = 0xFFFFFFFFu;

QString versions(const TControllerInfo& i) {
    const QString app = i.AppVersion == kErasedVersion ? LangText(QStringLiteral("Firmware_app_erased"))
                                                       : QStringLiteral("App ver: %1").arg(i.AppVersion);
    const QString boot = i.BootVersion == kErasedVersion ? LangText(QStringLiteral("Firmware_boot_erased"))
                                                         : QStringLiteral("Boot ver: %1").arg(i.BootVersion);
    return app + QStringLiteral(", ") + boot;
}
} // namespace

QString InfoStatusText(const TControllerInfo& i) {
    if (i.Mode == QOR_MODE_APPLICATION)
        return QStringLiteral("%1 - %2").arg(i.McuName, versions(i));
    if (i.Mode == QOR_MODE_BOOT_LOADER)
        return QStringLiteral("%1 - Boot mode (%2)").arg(i.McuName, versions(i));
    // An unknown mode gives an empty text, on which TMachineLink::onInfo leaves the status line as
    // it was.
    return {};
}

// The offset moves only the laser pair: x 1000 with offsetX -250 gives camera "X: 1000" and laser
// "X: 750".
TPositionTexts PositionTexts(int32_t x, int32_t y, int32_t offsetX, int32_t offsetY) {
    // 64-bit sums: an offset added to a position near the int32 limits must not overflow.
    return {QStringLiteral("X: %1").arg(x), QStringLiteral("Y: %1").arg(y),
            QStringLiteral("X: %1").arg(int64_t(x) + offsetX),
            QStringLiteral("Y: %1").arg(int64_t(y) + offsetY)};
}

} // namespace qor
