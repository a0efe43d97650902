#pragma once
// The firmware files of the update folder that fit the connected controller.
//
// Every scan reads each ".hex" file (any case) of the folder and its subfolders, depth first in name
// order, and offers it to the application or boot-loader selection when the identity block of its
// image equals the controller's identity for that role and the image holds program code. Files whose
// name begins with "!" are mandatory. A file that cannot be used is skipped (and listed), so one bad
// file never hides the good ones beside it. The result is what the update exchange sends: the chosen file,
// version, start address and image per role.
#include "firmware/FirmwareIdentity.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qor {

struct TFirmwareChoice {
    std::filesystem::path File; // empty: no file chosen
    uint32_t Version = 0;
    uint64_t StartAddress = 0;
    std::vector<uint8_t> Image;
    bool Mandatory = false;

    bool Found() const { return !File.empty(); }
};

struct TFirmwareSelection {
    TFirmwareChoice App;
    TFirmwareChoice Boot;

    const TFirmwareChoice& operator[](TFirmwareRole ARole) const {
        return ARole == frApplication ? App : Boot;
    }
    TFirmwareChoice& operator[](TFirmwareRole ARole) { return ARole == frApplication ? App : Boot; }
};

// Selection rule: whether a file of AVersion (mandatory or not) replaces ACurrent. A mandatory file
// replaces a non-mandatory choice whatever its version; otherwise only a file of the same kind with a
// strictly higher version does. So among equals the first file stays.
bool FirmwareReplaces(const TFirmwareChoice& ACurrent, uint32_t AVersion, bool AMandatory);

// A mandatory firmware file is marked by a leading "!" in its name.
bool IsMandatoryFirmwareFile(const std::filesystem::path& AFile);

// Every ".hex" file (any case) under AFolder, depth first; the entries of each folder in name order.
// A missing folder gives no files; unreadable folders and links to folders are skipped.
std::vector<std::filesystem::path> ListFirmwareFiles(const std::filesystem::path& AFolder);

// Identities the controller reported in its information answer.
struct TControllerIdentity {
    TMcuIdentity App;
    TMcuIdentity Boot;
};

// Why a firmware file was left out of the selection.
enum TFirmwareSkipReason {
    fsUnreadable, // the file could not be opened or read
    fsNotHex,     // the Intel HEX reader refused it (HexCode, Line)
    fsNoCode,     // its identity block fits the controller, but the image holds no program code
};

// A file left out of the selection; the scan goes on with the others.
struct TFirmwareSkip {
    std::filesystem::path File;
    TFirmwareSkipReason Reason = fsUnreadable;
    int HexCode = 0;                    // fsNotHex: the EHex2Bin code
    int Line = 0;                       // fsNotHex: the faulty line (1-based, 0 unknown)
    TFirmwareRole Role = frApplication; // fsNoCode: the role whose identity the file carries

    bool operator==(const TFirmwareSkip&) const = default;
};

// Whether the part of an image inside ARole's flash region holds program code: a byte other than
// erased flash (0xFF) outside the identity block. An image that carries only the identity block (a
// version record and nothing else) would leave the controller with no program: it is never written.
bool ImageHoldsCode(std::span<const uint8_t> AImage, uint64_t AStartAddress, TFirmwareRole ARole);

struct TFirmwareScanResult {
    TFirmwareSelection Selection;
    // The controller's identities the files were matched against (after the substitutions below);
    // the host keeps them in its copy of the information.
    TMcuIdentity AppIdentity;
    TMcuIdentity BootIdentity;
    // The controller reported an erased identity block for the role (an interrupted write): the
    // files were matched against the model's standard identity and nothing counts as installed.
    bool AppErased = false;
    bool BootErased = false;
    bool BootFallback = false; // no boot-loader file fitted, so the model's standard identity was tried
    int Passes = 0;            // passes over the files (2 with the fallback)
    size_t FilesRead = 0;
    // Files left out (unreadable, not Intel HEX, no program code), each once, in scan order. The
    // selection is made of the other files.
    std::vector<TFirmwareSkip> Skipped;
};

class TFirmwareCatalog {
public:
    // AModels must outlive the catalog.
    TFirmwareCatalog(std::filesystem::path AUpdateFolder, std::span<const TMcuModel> AModels);

    const std::filesystem::path& UpdateFolder() const { return FUpdateFolder; }

    // Scans the update folder for files that fit AController. When an application file fits but no
    // boot-loader file, the boot-loader identity is replaced by the standard one of the model named
    // by the application identity's first word and the files are scanned again for boot loaders.
    // An erased identity of either role is replaced at once by the standard one of the model named
    // by the other role's identity, so a half-written image can be written again.
    TFirmwareScanResult Scan(const TControllerIdentity& AController);

private:
    void ScanPass(const std::vector<std::filesystem::path>& AFiles, const TControllerIdentity& AController,
                  bool ABootOnly, TFirmwareScanResult& AResult);

    std::filesystem::path FUpdateFolder;
    std::span<const TMcuModel> FModels;
    std::string FText; // file text, reused from file to file
    std::vector<uint8_t> FImage;
};

} // namespace qor
