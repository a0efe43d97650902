#pragma once
// What the update procedure does after a scan and at each step of the exchange, and the texts it
// shows. Texts are returned as dictionary identifiers; the caller looks them up.
#include "firmware/FirmwareCatalog.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qor {

// Dictionary identifiers of the update procedure's messages.
namespace fwmsg {
inline constexpr std::string_view New_firmware_found = "New_firmware_found";
inline constexpr std::string_view Mandatory_update = "Mandatory_update";
inline constexpr std::string_view Update_question = "Update_question";
inline constexpr std::string_view Erasing_App = "Erasing_App";
inline constexpr std::string_view Starting_App = "Starting_App";
inline constexpr std::string_view Erasing_Boot = "TForm2.Erasing_Boot";
inline constexpr std::string_view Erasing_Boot_Mandatory = "TForm2.Erasing_Boot_Mandatory";
inline constexpr std::string_view Starting_Boot = "Starting_Boot";
inline constexpr std::string_view Starting_Boot_Mandatory = "TForm2.Starting_Boot_Mandatory";
inline constexpr std::string_view Updating_Boot_firmware_to_version = "Updating_Boot_firmware_to_version";
inline constexpr std::string_view Updating_App_firmware_to_version = "Updating_App_firmware_to_version";
inline constexpr std::string_view Firmware_update_complete = "Firmware_update_complete";
inline constexpr std::string_view Restarting_controller = "Restarting_controller";
inline constexpr std::string_view Firmware_file_unreadable = "Firmware_file_unreadable";
inline constexpr std::string_view Firmware_app_missing = "Firmware_app_missing";
inline constexpr std::string_view Firmware_file_skipped = "Firmware_file_skipped";
inline constexpr std::string_view Firmware_no_code = "Firmware_no_code";
inline constexpr std::string_view Firmware_hex_line = "Firmware_hex_line";
inline constexpr std::string_view Hex_error_marker = "Hex_error_marker";
inline constexpr std::string_view Hex_error_section_size = "Hex_error_section_size";
inline constexpr std::string_view Hex_error_data = "Hex_error_data";
inline constexpr std::string_view Hex_error_checksum = "Hex_error_checksum";
inline constexpr std::string_view Hex_error_section_count = "Hex_error_section_count";
inline constexpr std::string_view Hex_error_other = "Hex_error_other";
inline constexpr std::string_view Firmware_update_cancelled = "Firmware_update_cancelled";
inline constexpr std::string_view Firmware_app_erased = "Firmware_app_erased";
inline constexpr std::string_view Firmware_boot_erased = "Firmware_boot_erased";
// Every identifier above, for the check that the dictionary has them all.
inline constexpr std::string_view All[] = {New_firmware_found,
                                           Mandatory_update,
                                           Update_question,
                                           Erasing_App,
                                           Starting_App,
                                           Erasing_Boot,
                                           Erasing_Boot_Mandatory,
                                           Starting_Boot,
                                           Starting_Boot_Mandatory,
                                           Updating_Boot_firmware_to_version,
                                           Updating_App_firmware_to_version,
                                           Firmware_update_complete,
                                           Restarting_controller,
                                           Firmware_file_unreadable,
                                           Firmware_app_missing,
                                           Firmware_file_skipped,
                                           Firmware_no_code,
                                           Firmware_hex_line,
                                           Hex_error_marker,
                                           Hex_error_section_size,
                                           Hex_error_data,
                                           Hex_error_checksum,
                                           Hex_error_section_count,
                                           Hex_error_other,
                                           Firmware_update_cancelled,
                                           Firmware_app_erased,
                                           Firmware_boot_erased};
} // namespace fwmsg

// Version test: a mandatory file is wanted whenever it differs from the installed version, any
// other only when it is newer.
bool FirmwareCheck(uint32_t AAvailable, uint32_t AInstalled, bool AMandatory);

// Decision after a scan while the application runs.
struct TFirmwareOffer {
    bool AppWanted = false;
    bool BootWanted = false;
    bool Show = false;      // offer the update to the user; otherwise continue the normal start
    bool Mandatory = false; // a wanted role's file is mandatory
    uint32_t AppVersion = 0;
    uint32_t BootVersion = 0;
};
TFirmwareOffer DecideApplicationMode(const TFirmwareSelection& ASelection, uint32_t AInstalledApp,
                                     uint32_t AInstalledBoot);

// The offer text; ATranslate turns a dictionary identifier into the text of the current language.
using TTranslate = std::function<std::string(std::string_view AIdentifier)>;
std::string FirmwareOfferText(const TFirmwareOffer& AOffer, const TTranslate& ATranslate);

// Replaces each "%s" of ATemplate, in order, by the next of AValues (as text: a dictionary entry is
// never used as a format string).
std::string FillText(std::string ATemplate, std::initializer_list<std::string_view> AValues);

// The message telling that a file was skipped: Firmware_file_skipped with the file and the reason
// (the reader's fault and its line, an unreadable file, or an image without program code).
std::string FirmwareSkipText(const TFirmwareSkip& ASkip, const TTranslate& ATranslate);

// One step of the exchange: the report to send and the message to show.
enum TFirmwareAction {
    faNone,        // nothing to send: restart the poll timer and close the window
    faEraseApp,    // FLASH_ERASE of the application region
    faEraseBoot,   // FLASH_ERASE of the boot-loader region
    faEnterBoot,   // ENTER_BOOT: restart into the boot loader
    faStartApp,    // restart into the application
    faRequestInfo, // GET_INFO again (after the boot loader was written, no application change)
};
struct TFirmwareStep {
    TFirmwareAction Action = faNone;
    std::string_view Message; // dictionary identifier; empty when there is nothing to show
};

// Decision after a scan while the boot loader runs: erase the application when it is wanted, else
// start the application.
TFirmwareStep DecideBootMode(const TFirmwareSelection& ASelection, uint32_t AInstalledApp);

// The offer made in the boot loader instead of erasing the application at once (after the user had
// stopped an update): the application file alone, as DecideBootMode would write it.
TFirmwareOffer BootModeOffer(const TFirmwareSelection& ASelection);

// "OK" in the offer window: erase the boot loader when it is wanted, else restart into the boot
// loader when the application is wanted, else nothing.
TFirmwareStep DecideOfferAccepted(const TFirmwareOffer& AOffer, const TFirmwareSelection& ASelection);

// The boot loader has been written (the application runs): restart into the boot loader when the
// application must change too (by the version test, so an accepted mandatory downgrade is carried
// out), else start the application and ask for the information again.
TFirmwareStep DecideAfterBootLoaderWritten(const TFirmwareSelection& ASelection, uint32_t AInstalledApp);

} // namespace qor
