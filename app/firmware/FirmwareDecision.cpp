/*
 * Turns the files a scan chose and the installed versions into the next step of the update, and
 * builds the messages that go with it. The functions keep no state, so the caller carries the
 * offer and the selection from one step to the next. FirmwareCheck is the one version test behind
 * the decisions made in either mode and after a boot loader is written, which keeps them
 * consistent. FillText puts the values into the translated skip messages.
 */
#include "firmware/FirmwareDecision.h"

#include "firmware/uIntelHex.h"

namespace qor {

bool FirmwareCheck(uint32_t AAvailable, uint32_t AInstalled, bool AMandatory) {
    // A role without a file has version 0 and is not mandatory, and 0 > AInstalled is false, so it
    // is never wanted. With version 3 in the file and 5 installed, a mandatory file is wanted and
    // an ordinary one is not.
    return AMandatory ? AAvailable != AInstalled : AAvailable > AInstalled;
}

TFirmwareOffer DecideApplicationMode(const TFirmwareSelection& ASelection, uint32_t AInstalledApp,
                                     uint32_t AInstalledBoot) {
    TFirmwareOffer offer;
    offer.AppVersion = ASelection.App.Version;
    offer.BootVersion = ASelection.Boot.Version;
    offer.AppWanted = FirmwareCheck(ASelection.App.Version, AInstalledApp, ASelection.App.Mandatory);
    offer.BootWanted = FirmwareCheck(ASelection.Boot.Version, AInstalledBoot, ASelection.Boot.Mandatory);
    // A mandatory file of version 0 counts as wanted against any other installed version, but
    // nothing is shown when both versions are 0.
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

std::string FillText(std::string ATemplate, std::initializer_list<std::string_view> AValues) {
    size_t from = 0;
    for (std::string_view value : AValues) {
        const size_t at = ATemplate.find("%s", from);
        if (at == std::string::npos)
            break;
        ATemplate.replace(at, 2, value);
        // The search resumes behind the inserted value, so a "%s" inside a file name is not taken
        // for a placeholder: "%s: %s" with "a%s" and "x" gives "a%s: x". Surplus values are
        // dropped and surplus placeholders stay as they are.
        from = at + value.size();
    }
    return ATemplate;
}

namespace {
std::string_view HexReason(int ACode) {
    switch (ACode) {
    case EHex2Bin::hxMarker:
        return fwmsg::Hex_error_marker;
    case EHex2Bin::hxSectionSize:
        return fwmsg::Hex_error_section_size;
    case EHex2Bin::hxData:
        return fwmsg::Hex_error_data;
    case EHex2Bin::hxCheckSum:
        return fwmsg::Hex_error_checksum;
    case EHex2Bin::hxSectionCount:
        return fwmsg::Hex_error_section_count;
    default:
        return fwmsg::Hex_error_other;
    }
}
} // namespace

std::string FirmwareSkipText(const TFirmwareSkip& ASkip, const TTranslate& ATranslate) {
    std::string reason;
    switch (ASkip.Reason) {
    case fsUnreadable:
        reason = ATranslate(fwmsg::Firmware_file_unreadable);
        break;
    case fsNotHex:
        reason = ATranslate(HexReason(ASkip.HexCode));
        if (ASkip.Line > 0)
            reason = FillText(ATranslate(fwmsg::Firmware_hex_line), {std::to_string(ASkip.Line), reason});
        // The reader's own message follows untranslated, which still tells codes apart when
        // HexReason gives them the same general text.
        reason += " (" + std::string(EHex2Bin::Message(ASkip.HexCode)) + ")";
        break;
    case fsNoCode:
        reason =
            FillText(ATranslate(fwmsg::Firmware_no_code), {ASkip.Role == frApplication ? "App" : "Boot"});
        break;
    }
    return FillText(ATranslate(fwmsg::Firmware_file_skipped), {ASkip.File.string(), reason});
}

TFirmwareStep DecideBootMode(const TFirmwareSelection& ASelection, uint32_t AInstalledApp) {
    if (FirmwareCheck(ASelection.App.Version, AInstalledApp, ASelection.App.Mandatory))
        return {faEraseApp, fwmsg::Erasing_App};
    return {faStartApp, fwmsg::Starting_App};
}

TFirmwareOffer BootModeOffer(const TFirmwareSelection& ASelection) {
    TFirmwareOffer offer;
    offer.AppWanted = offer.Show = true;
    offer.AppVersion = ASelection.App.Version;
    offer.Mandatory = ASelection.App.Mandatory;
    return offer;
}

TFirmwareStep DecideOfferAccepted(const TFirmwareOffer& AOffer, const TFirmwareSelection& ASelection) {
    // The boot loader goes first because it is written while the application runs;
    // DecideAfterBootLoaderWritten then tests the application again.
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
