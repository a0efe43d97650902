#include "firmware/FirmwareDecision.h"

namespace qor {

bool FirmwareCheck(uint32_t AAvailable, uint32_t AInstalled, bool AMandatory) {
    return AMandatory ? AAvailable != AInstalled : AAvailable > AInstalled;
}

TFirmwareOffer DecideApplicationMode(const TFirmwareSelection& ASelection, uint32_t AInstalledApp,
                                     uint32_t AInstalledBoot) {
    TFirmwareOffer offer;
    offer.AppVersion = ASelection.App.Version;
    offer.BootVersion = ASelection.Boot.Version;
    offer.AppWanted = FirmwareCheck(ASelection.App.Version, AInstalledApp, ASelection.App.Mandatory);
    offer.BootWanted = FirmwareCheck(ASelection.Boot.Version, AInstalledBoot, ASelection.Boot.Mandatory);
    offer.Show = (offer.AppWanted || offer.BootWanted) && (offer.AppVersion != 0 || offer.BootVersion != 0);
    offer.Mandatory =
        (offer.AppWanted && ASelection.App.Mandatory) || (offer.BootWanted && ASelection.Boot.Mandatory);
    return offer;
}

std::string FirmwareOfferText(const TFirmwareOffer& AOffer, const TTranslate& ATranslate) {
    std::string list;
    if (AOffer.AppWanted)
        list += "App ver: " + std::to_string(AOffer.AppVersion);
    if (AOffer.BootWanted) {
        if (!list.empty())
            list += ", ";
        list += "Boot ver: " + std::to_string(AOffer.BootVersion);
    }
    std::string text = ATranslate(fwmsg::New_firmware_found) + " ";
    if (AOffer.Mandatory)
        text += ATranslate(fwmsg::Mandatory_update) + " ";
    return text + list + ATranslate(fwmsg::Update_question);
}

std::string FirmwareScanErrorText(const TFirmwareScanError& AError, const TTranslate& ATranslate) {
    const std::string message =
        AError.Code == 0 ? ATranslate(fwmsg::Firmware_file_unreadable) : AError.Message;
    return message + " (" + AError.File.string() + ")";
}

TFirmwareStep DecideBootMode(const TFirmwareSelection& ASelection, uint32_t AInstalledApp) {
    if (FirmwareCheck(ASelection.App.Version, AInstalledApp, ASelection.App.Mandatory))
        return {faEraseApp, fwmsg::Erasing_App};
    return {faStartApp, fwmsg::Starting_App};
}

TFirmwareStep DecideOfferAccepted(const TFirmwareOffer& AOffer, const TFirmwareSelection& ASelection) {
    if (AOffer.BootWanted)
        return {faEraseBoot, ASelection.Boot.Mandatory ? fwmsg::Erasing_Boot_Mandatory : fwmsg::Erasing_Boot};
    if (AOffer.AppWanted)
        return {faEnterBoot,
                ASelection.App.Mandatory ? fwmsg::Starting_Boot_Mandatory : fwmsg::Starting_Boot};
    return {faNone, {}};
}

TFirmwareStep DecideAfterBootLoaderWritten(const TFirmwareSelection& ASelection, uint32_t AInstalledApp) {
    if (FirmwareCheck(ASelection.App.Version, AInstalledApp, ASelection.App.Mandatory))
        return {faEnterBoot, fwmsg::Starting_Boot};
    return {faRequestInfo, fwmsg::Starting_App};
}

} // namespace qor
