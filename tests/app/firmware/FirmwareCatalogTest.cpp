// Firmware files of the update folder: which files are found, which fit the controller, which one is
// chosen per role, the boot-loader fallback and the handling of unreadable files.
#include "firmware/FirmwareCatalog.h"
#include "firmware/FirmwareProtocol.h"
#include "firmware/uIntelHex.h"

#include "HexFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace qor;
namespace fs = std::filesystem;

const TMcuModel& F103() {
    return ProtocolMcuModels()[0];
}
const TMcuModel& G431() {
    return ProtocolMcuModels()[1];
}

struct Block {
    TFirmwareRole role;
    TMcuIdentity identity;
    uint32_t version;
};

// A firmware file holding, per image, a vector table at the start of its region and the identity
// block (what the scan reads), as Intel HEX. Without code only the identity blocks are written.
std::string FirmwareHex(std::initializer_list<Block> blocks, bool withCode = true) {
    std::vector<std::string> lines;
    const auto add = [&](uint64_t address, const std::vector<uint8_t>& bytes) {
        auto part = qortest::HexLines(address, bytes);
        part.pop_back(); // end record
        lines.insert(lines.end(), part.begin(), part.end());
    };
    for (const Block& b : blocks) {
        if (withCode)
            add(FlashRegion(b.role).Start, {0x00, 0x50, 0x00, 0x20, 0x01, 0x01, 0x00, 0x08});
        add(IdentityAddress(b.role), qortest::IdentityBlock(b.identity, b.version));
    }
    lines.push_back(qortest::kEofLine);
    return qortest::JoinLines(lines);
}

std::string AppFile(const TMcuModel& m, uint32_t version) {
    return FirmwareHex({{frApplication, m.App, version}});
}
std::string BootFile(const TMcuModel& m, uint32_t version) {
    return FirmwareHex({{frBootLoader, m.Boot, version}});
}

TControllerIdentity Reported(const TMcuModel& m) {
    return {m.App, m.Boot};
}

fs::path Rel(const fs::path& root, const fs::path& file) {
    return file.empty() ? fs::path() : fs::relative(file, root);
}

TEST(FirmwareFiles, RecursiveDepthFirstInNameOrderAnyCaseOfHex) {
    qortest::TempFolder tmp;
    const fs::path root = tmp.Path() / "update";
    for (const char* f : {"b.hex", "A.HEX", "c.Hex", "sub/z.hex", "sub/deeper/y.hex", "sub/a.txt",
                          "notes.hex.bak", "hex", "sub2/x.hEx"})
        qortest::WriteFile(root / f, "");
    std::vector<std::string> found;
    for (const auto& f : ListFirmwareFiles(root))
        found.push_back(fs::relative(f, root).string());
    EXPECT_EQ(found, (std::vector<std::string>{"A.HEX", "b.hex", "c.Hex", "sub/deeper/y.hex", "sub/z.hex",
                                               "sub2/x.hEx"}));
    EXPECT_TRUE(ListFirmwareFiles(tmp.Path() / "missing").empty());
}

TEST(FirmwareFiles, MandatoryMarkIsALeadingExclamationInTheName) {
    EXPECT_TRUE(IsMandatoryFirmwareFile("update/!app.hex"));
    EXPECT_FALSE(IsMandatoryFirmwareFile("update/!dir/app.hex"));
    EXPECT_FALSE(IsMandatoryFirmwareFile("update/app!.hex"));
}

TEST(FirmwareSelection, ReplacementRuleTable) {
    struct Case {
        bool currentMandatory;
        uint32_t currentVersion;
        bool mandatory;
        uint32_t version;
        bool replaces;
    };
    const Case cases[] = {
        {false, 0, false, 1, true},  {false, 0, false, 0, false}, {false, 5, false, 7, true},
        {false, 7, false, 5, false}, {false, 7, false, 7, false}, {false, 7, true, 5, true},
        {false, 7, true, 0, true},   {true, 5, false, 9, false},  {true, 5, true, 7, true},
        {true, 7, true, 5, false},   {true, 7, true, 7, false},
    };
    for (const Case& c : cases) {
        TFirmwareChoice current;
        current.Mandatory = c.currentMandatory;
        current.Version = c.currentVersion;
        EXPECT_EQ(FirmwareReplaces(current, c.version, c.mandatory), c.replaces)
            << c.currentMandatory << " v" << c.currentVersion << " <- " << c.mandatory << " v" << c.version;
    }
}

TEST(FirmwareScan, ChoosesPerRoleByTheRule) {
    struct File {
        const char* name;
        std::string content;
    };
    struct Case {
        const char* title;
        std::vector<File> files;
        const char* app; // expected chosen file, "" for none
        uint32_t appVersion;
        bool appMandatory;
        const char* boot;
        uint32_t bootVersion;
    };
    const Case cases[] = {
        {"the higher version wins",
         {{"a5.hex", AppFile(F103(), 5)}, {"b7.hex", AppFile(F103(), 7)}},
         "b7.hex",
         7,
         false,
         "",
         0},
        {"a mandatory file wins over a higher version",
         {{"!a5.hex", AppFile(F103(), 5)}, {"b7.hex", AppFile(F103(), 7)}},
         "!a5.hex",
         5,
         true,
         "",
         0},
        {"mandatory files among themselves: the higher version",
         {{"!a5.hex", AppFile(F103(), 5)}, {"!b7.hex", AppFile(F103(), 7)}},
         "!b7.hex",
         7,
         true,
         "",
         0},
        {"the first file wins among equals",
         {{"a.hex", AppFile(F103(), 7)}, {"b.hex", AppFile(F103(), 7)}},
         "a.hex",
         7,
         false,
         "",
         0},
        {"files of another model or role are ignored",
         {{"g431.hex", AppFile(G431(), 9)},
          {"swapped.hex", FirmwareHex({{frApplication, F103().Boot, 9}})},
          {"boot3.hex", BootFile(F103(), 3)}},
         "",
         0,
         false,
         "boot3.hex",
         3},
        {"one file can carry both images",
         {{"full.hex", FirmwareHex({{frApplication, F103().App, 8}, {frBootLoader, F103().Boot, 4}})}},
         "full.hex",
         8,
         false,
         "full.hex",
         4},
        {"a version 0 file that is not mandatory is never chosen",
         {{"zero.hex", AppFile(F103(), 0)}},
         "",
         0,
         false,
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        qortest::TempFolder tmp;
        for (const File& f : c.files)
            qortest::WriteFile(tmp.Path() / f.name, f.content);
        TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());
        const TFirmwareScanResult r = catalog.Scan(Reported(F103()));
        ASSERT_TRUE(r.Skipped.empty());
        EXPECT_EQ(Rel(tmp.Path(), r.Selection.App.File), fs::path(c.app));
        EXPECT_EQ(r.Selection.App.Version, c.appVersion);
        EXPECT_EQ(r.Selection.App.Mandatory, c.appMandatory);
        EXPECT_EQ(Rel(tmp.Path(), r.Selection.Boot.File), fs::path(c.boot));
        EXPECT_EQ(r.Selection.Boot.Version, c.bootVersion);
    }
}

TEST(FirmwareScan, ChosenImageIsTheWholeFileWithItsStartAddress) {
    qortest::TempFolder tmp;
    std::vector<uint8_t> image = qortest::RandomBytes(0x8000, 3);
    const auto block = qortest::IdentityBlock(F103().App, 12);
    std::copy(block.begin(), block.end(), image.begin() + (kAppIdentityAddress - 0x08000000));
    ASSERT_TRUE(qortest::ObjcopyHex(image, 0x08000000, tmp.Path() / "sub" / "app12.hex"));
    TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());
    const TFirmwareScanResult r = catalog.Scan(Reported(F103()));
    ASSERT_TRUE(r.Skipped.empty());
    EXPECT_EQ(r.Selection.App.File, tmp.Path() / "sub" / "app12.hex");
    EXPECT_EQ(r.Selection.App.Version, 12u);
    EXPECT_EQ(r.Selection.App.StartAddress, 0x08000000u);
    EXPECT_EQ(r.Selection.App.Image, image);
}

TEST(FirmwareScan, BootLoaderFallbackScansTwiceWithTheModelsStandardIdentity) {
    qortest::TempFolder tmp;
    qortest::WriteFile(tmp.Path() / "app.hex", AppFile(F103(), 5));
    qortest::WriteFile(tmp.Path() / "boot.hex", BootFile(F103(), 2));
    TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());

    // A controller whose boot loader reports an identity of no known image: the application file
    // fits, no boot-loader file does, so the model's standard boot-loader identity is tried.
    TControllerIdentity reported = Reported(F103());
    reported.Boot = TMcuIdentity{{0x10300000, 1, 2, 3}};
    const TFirmwareScanResult r = catalog.Scan(reported);
    ASSERT_TRUE(r.Skipped.empty());
    EXPECT_TRUE(r.BootFallback);
    EXPECT_EQ(r.Passes, 2);
    EXPECT_EQ(r.FilesRead, 4u);
    EXPECT_EQ(r.BootIdentity, F103().Boot);
    EXPECT_EQ(Rel(tmp.Path(), r.Selection.Boot.File), fs::path("boot.hex"));
    EXPECT_EQ(r.Selection.Boot.Version, 2u);

    // With the boot-loader file found at once there is one pass.
    const TFirmwareScanResult direct = catalog.Scan(Reported(F103()));
    EXPECT_FALSE(direct.BootFallback);
    EXPECT_EQ(direct.Passes, 1);
    EXPECT_EQ(direct.FilesRead, 2u);

    // Without an application file there is no fallback.
    const TFirmwareScanResult none = catalog.Scan(Reported(G431()));
    EXPECT_FALSE(none.BootFallback);
    EXPECT_EQ(none.Passes, 1);
    EXPECT_FALSE(none.Selection.App.Found());
}

TEST(FirmwareScan, UnknownModelStillMatchesItsReportedIdentities) {
    const TMcuIdentity app{{0x12345678, 1, 2, 3}};
    const TMcuIdentity boot{{0x12345678, 4, 5, 6}};
    EXPECT_EQ(McuName(ProtocolMcuModels(), app, boot), kUnknownMcuName);

    qortest::TempFolder tmp;
    qortest::WriteFile(tmp.Path() / "app.hex", FirmwareHex({{frApplication, app, 3}}));
    TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());
    const TFirmwareScanResult r = catalog.Scan({app, boot});
    ASSERT_TRUE(r.Skipped.empty());
    EXPECT_EQ(r.Selection.App.Version, 3u);
    // The fallback runs but has no standard identity to offer: nothing changes.
    EXPECT_EQ(r.Passes, 2);
    EXPECT_EQ(r.BootIdentity, boot);
    EXPECT_FALSE(r.Selection.Boot.Found());
}

// An interrupted write leaves the image's identity block erased; the files are then matched against
// the model's standard identity (named by the other image), so the write can be done again.
TEST(FirmwareScan, ErasedIdentityIsMatchedAgainstTheModelsStandardOne) {
    const TMcuIdentity erased{{~0u, ~0u, ~0u, ~0u}};
    struct Case {
        const char* title;
        TControllerIdentity reported;
        bool appErased, bootErased;
        const char* app;
        const char* boot;
    };
    const Case cases[] = {
        {"application erased (boot loader running)",
         {erased, F103().Boot},
         true,
         false,
         "app.hex",
         "boot.hex"},
        {"boot loader erased (application running)",
         {F103().App, erased},
         false,
         true,
         "app.hex",
         "boot.hex"},
        {"both erased: no model to name", {erased, erased}, true, true, "", ""},
    };
    qortest::TempFolder tmp;
    qortest::WriteFile(tmp.Path() / "app.hex", AppFile(F103(), 5));
    qortest::WriteFile(tmp.Path() / "boot.hex", BootFile(F103(), 2));
    TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const TFirmwareScanResult r = catalog.Scan(c.reported);
        ASSERT_TRUE(r.Skipped.empty());
        EXPECT_EQ(r.AppErased, c.appErased);
        EXPECT_EQ(r.BootErased, c.bootErased);
        EXPECT_EQ(Rel(tmp.Path(), r.Selection.App.File), fs::path(c.app));
        EXPECT_EQ(Rel(tmp.Path(), r.Selection.Boot.File), fs::path(c.boot));
        if (*c.app) {
            EXPECT_EQ(r.AppIdentity, F103().App);
            EXPECT_EQ(r.BootIdentity, F103().Boot);
        }
    }
}

// A file that cannot be used is skipped and named with its reason; the files beside it are chosen as
// if it were not there, whatever its place in the scan order or its mandatory mark.
TEST(FirmwareScan, BadFilesAreSkippedAndTheOthersStillChosen) {
    const std::string random = [] {
        const auto bytes = qortest::RandomBytes(4096, 7);
        return std::string(bytes.begin(), bytes.end());
    }();
    struct Case {
        const char* title;
        std::string name, content;
        TFirmwareSkip skip; // File relative to the folder
    };
    const Case cases[] = {
        {"random bytes", "a.hex", random, {"a.hex", fsNotHex, EHex2Bin::hxMarker, 1}},
        {"a checksum fault on line 2",
         "b.hex",
         ":020000040800F2\n:0100000000FE\n:00000001FF\n",
         {"b.hex", fsNotHex, EHex2Bin::hxCheckSum, 2}},
        {"a mandatory application with only its version record",
         "!a.hex",
         FirmwareHex({{frApplication, F103().App, 9}}, false),
         {"!a.hex", fsNoCode, 0, 0, frApplication}},
        {"a boot loader with only its version record",
         "a.hex",
         FirmwareHex({{frBootLoader, F103().Boot, 9}}, false),
         {"a.hex", fsNoCode, 0, 0, frBootLoader}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        qortest::TempFolder tmp;
        qortest::WriteFile(tmp.Path() / c.name, c.content);
        qortest::WriteFile(tmp.Path() / "m.hex", AppFile(F103(), 5));
        qortest::WriteFile(tmp.Path() / "n.hex", BootFile(F103(), 3));
        TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());
        const TFirmwareScanResult r = catalog.Scan(Reported(F103()));
        TFirmwareSkip expected = c.skip;
        expected.File = tmp.Path() / c.skip.File;
        EXPECT_EQ(r.Skipped, std::vector<TFirmwareSkip>{expected});
        EXPECT_EQ(Rel(tmp.Path(), r.Selection.App.File), fs::path("m.hex"));
        EXPECT_EQ(r.Selection.App.Version, 5u);
        EXPECT_FALSE(r.Selection.App.Mandatory);
        EXPECT_EQ(Rel(tmp.Path(), r.Selection.Boot.File), fs::path("n.hex"));
    }

    // Read twice (the boot-loader fallback), a bad file is still listed once.
    qortest::TempFolder tmp;
    qortest::WriteFile(tmp.Path() / "a.hex", random);
    qortest::WriteFile(tmp.Path() / "m.hex", AppFile(F103(), 5));
    TFirmwareCatalog catalog(tmp.Path(), ProtocolMcuModels());
    const TFirmwareScanResult r = catalog.Scan(Reported(F103()));
    EXPECT_EQ(r.Passes, 2);
    EXPECT_EQ(r.Skipped.size(), 1u);
    EXPECT_EQ(r.Selection.App.Version, 5u);
}

// Code is any byte other than erased flash inside the role's region, outside its identity block.
TEST(FirmwareScan, ImageHoldsCodeLooksOnlyInsideTheRoleRegionAndBesideTheBlock) {
    std::vector<uint8_t> image(0x10000, 0xFF);
    const auto block = qortest::IdentityBlock(F103().App, 1);
    std::copy(block.begin(), block.end(), image.begin() + (kAppIdentityAddress - 0x08000000));
    EXPECT_FALSE(ImageHoldsCode(image, 0x08000000, frApplication));
    image[0x8000] = 0; // a byte of the boot-loader region
    EXPECT_FALSE(ImageHoldsCode(image, 0x08000000, frApplication));
    EXPECT_TRUE(ImageHoldsCode(image, 0x08000000, frBootLoader));
    image[0x7FEB] = 0; // just before the application's block
    EXPECT_TRUE(ImageHoldsCode(image, 0x08000000, frApplication));
    // An image that starts past the region, or is empty, holds none of its code.
    EXPECT_FALSE(ImageHoldsCode(image, 0x08010000, frApplication));
    EXPECT_FALSE(ImageHoldsCode({}, 0x08000000, frApplication));
}

TEST(McuName, FirstModelWhoseBootOrApplicationIdentityMatches) {
    const auto& models = ProtocolMcuModels();
    const TMcuIdentity none{};
    for (const TMcuModel& m : models) {
        EXPECT_EQ(McuName(models, m.App, none), m.Name);
        EXPECT_EQ(McuName(models, none, m.Boot), m.Name);
    }
    // Table order decides when the two identities name different models.
    EXPECT_EQ(McuName(models, G431().App, F103().Boot), F103().Name);
    EXPECT_EQ(McuName(models, F103().App, G431().Boot), F103().Name);
    EXPECT_EQ(McuName(models, F103().Boot, F103().App), kUnknownMcuName);
    EXPECT_EQ(FindMcuModel(models, 0x41100000)->Name, "STM32F411CEUx");
    EXPECT_EQ(FindMcuModel(models, 0x41100001), nullptr);
}

TEST(IdentityBlock, ReadsLittleEndianAndZeroOutsideTheImage) {
    const TMcuIdentity id{{0x10300000, 0xA1B2C3D4, 2, 3}};
    std::vector<uint8_t> image = qortest::IdentityBlock(id, 0x01020304);
    const TIdentityBlock inside = ReadIdentityBlock(image, 0x08007FEC, kAppIdentityAddress);
    EXPECT_EQ(inside.Identity, id);
    EXPECT_EQ(inside.Version, 0x01020304u);
    EXPECT_EQ(image[4], 0xD4);

    // Starting 4 bytes into the block: the last 4 bytes lie beyond the image and read as 0.
    const TIdentityBlock shifted = ReadIdentityBlock(image, 0x08007FEC - 4, kAppIdentityAddress);
    EXPECT_EQ(shifted.Identity.Words[0], 0xA1B2C3D4u);
    EXPECT_EQ(shifted.Version, 0u);
    // An image that ends before the block, and one that starts after it.
    EXPECT_EQ(ReadIdentityBlock(image, 0x08000000, kAppIdentityAddress).Identity, TMcuIdentity{});
    EXPECT_EQ(ReadIdentityBlock(image, 0x0800FFFF, kAppIdentityAddress).Identity, TMcuIdentity{});
}

} // namespace
