#include "firmware/FirmwareCatalog.h"

#include "firmware/uIntelHex.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace qor {

bool FirmwareReplaces(const TFirmwareChoice& ACurrent, uint32_t AVersion, bool AMandatory) {
    if (AMandatory && !ACurrent.Mandatory)
        return true;
    return AMandatory == ACurrent.Mandatory && AVersion > ACurrent.Version;
}

bool IsMandatoryFirmwareFile(const std::filesystem::path& AFile) {
    const std::string name = AFile.filename().string();
    return !name.empty() && name[0] == '!';
}

namespace {

bool HasHexExtension(const std::filesystem::path& AFile) {
    const std::string ext = AFile.extension().string();
    if (ext.size() != 4)
        return false;
    std::string lower;
    for (char c : ext)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".hex";
}

// Name order that does not depend on letter case first, so "B.hex" and "a.hex" sort as a reader
// expects; ties are broken by the exact name.
bool NameLess(const std::filesystem::path& A, const std::filesystem::path& B) {
    const std::string a = A.filename().string();
    const std::string b = B.filename().string();
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const bool less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
    const bool greater =
        std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
    if (less || greater)
        return less;
    return a < b;
}

void ListInto(const std::filesystem::path& AFolder, std::vector<std::filesystem::path>& AFiles, int ADepth) {
    // Links to folders are not followed, so a loop of links cannot recurse without end; the depth
    // limit guards against pathological trees as well.
    if (ADepth > 32)
        return;
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return NameLess(a.path(), b.path()); });
    for (const auto& entry : entries) {
        std::error_code e;
        if (entry.is_symlink(e) && entry.is_directory(e))
            continue;
        if (entry.is_directory(e))
            ListInto(entry.path(), AFiles, ADepth + 1);
        else if (HasHexExtension(entry.path()) && entry.is_regular_file(e))
            AFiles.push_back(entry.path());
    }
}

} // namespace

std::vector<std::filesystem::path> ListFirmwareFiles(const std::filesystem::path& AFolder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(AFolder, ec))
        ListInto(AFolder, files, 0);
    return files;
}

TFirmwareCatalog::TFirmwareCatalog(std::filesystem::path AUpdateFolder, std::span<const TMcuModel> AModels)
    : FUpdateFolder(std::move(AUpdateFolder)), FModels(AModels) {}

bool ImageHoldsCode(std::span<const uint8_t> AImage, uint64_t AStartAddress, TFirmwareRole ARole) {
    const TFlashRegion region = FlashRegion(ARole);
    const uint64_t block = IdentityAddress(ARole);
    const uint64_t from = std::max<uint64_t>(AStartAddress, region.Start);
    const uint64_t to =
        std::min<uint64_t>(AStartAddress + AImage.size(), uint64_t{region.Start} + region.Length);
    for (uint64_t address = from; address < to; ++address) {
        if (address >= block && address < block + kIdentityBlockSize)
            continue;
        if (AImage[static_cast<size_t>(address - AStartAddress)] != 0xFF)
            return true;
    }
    return false;
}

namespace {
void AddSkip(std::vector<TFirmwareSkip>& ASkipped, TFirmwareSkip ASkip) {
    // The fallback pass reads the files again: each fault is listed once.
    if (std::find(ASkipped.begin(), ASkipped.end(), ASkip) == ASkipped.end())
        ASkipped.push_back(std::move(ASkip));
}
} // namespace

void TFirmwareCatalog::ScanPass(const std::vector<std::filesystem::path>& AFiles,
                                const TControllerIdentity& AController, bool ABootOnly,
                                TFirmwareScanResult& AResult) {
    ++AResult.Passes;
    for (const auto& file : AFiles) {
        ++AResult.FilesRead;
        uint64_t start = 0;
        if (!ReadTextFile(file, FText)) {
            AddSkip(AResult.Skipped, {file, fsUnreadable});
            continue;
        }
        try {
            Hex2BinText(FText, FImage, start);
        } catch (const EHex2Bin& e) {
            AddSkip(AResult.Skipped, {file, fsNotHex, e.Code(), e.Line()});
            continue;
        }
        const bool mandatory = IsMandatoryFirmwareFile(file);
        for (TFirmwareRole role : {frBootLoader, frApplication}) {
            if (ABootOnly && role == frApplication)
                continue;
            const TIdentityBlock block = ReadIdentityBlock(FImage, start, IdentityAddress(role));
            const TMcuIdentity& wanted = role == frApplication ? AController.App : AController.Boot;
            if (block.Identity != wanted)
                continue;
            if (!ImageHoldsCode(FImage, start, role)) {
                AddSkip(AResult.Skipped, {file, fsNoCode, 0, 0, role});
                continue;
            }
            TFirmwareChoice& choice = AResult.Selection[role];
            if (FirmwareReplaces(choice, block.Version, mandatory)) {
                choice.File = file;
                choice.Version = block.Version;
                choice.StartAddress = start;
                choice.Image = FImage;
                choice.Mandatory = mandatory;
            }
        }
    }
}

TFirmwareScanResult TFirmwareCatalog::Scan(const TControllerIdentity& AController) {
    TFirmwareScanResult result;
    TControllerIdentity controller = AController;
    result.AppErased = controller.App.Erased();
    result.BootErased = controller.Boot.Erased();
    if (result.AppErased)
        if (const TMcuModel* model = FindMcuModel(FModels, controller.Boot.Model()))
            controller.App = model->App;
    if (result.BootErased)
        if (const TMcuModel* model = FindMcuModel(FModels, controller.App.Model()))
            controller.Boot = model->Boot;
    const std::vector<std::filesystem::path> files = ListFirmwareFiles(FUpdateFolder);
    ScanPass(files, controller, false, result);
    if (result.Selection.App.Found() && !result.Selection.Boot.Found()) {
        if (const TMcuModel* model = FindMcuModel(FModels, controller.App.Model()))
            controller.Boot = model->Boot;
        result.BootFallback = true;
        ScanPass(files, controller, true, result);
    }
    result.AppIdentity = controller.App;
    result.BootIdentity = controller.Boot;
    return result;
}

} // namespace qor
