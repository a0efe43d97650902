// The whole update procedure against the controller emulator: files made by objcopy in an update
// folder, the offer, erase and 56-byte writes paced by the answers, restarts between the application
// and the boot loader, until the controller reports the new versions; Cancel at every step.
#include "FirmwareEmulatorFixture.h"

#include <QCoreApplication>

namespace {

using namespace qor;
using namespace qortest;

const TMcuModel& F103() {
    return *FindMcuModel(ProtocolMcuModels(), 0x10300000u);
}
const TMcuModel& G431() {
    return *FindMcuModel(ProtocolMcuModels(), 0x43100000u);
}

std::vector<std::string> English(std::initializer_list<std::string_view> ids, uint32_t number = 0) {
    std::vector<std::string> out;
    for (std::string_view id : ids) {
        std::string text = EnglishText(id);
        if (const size_t at = text.find("%u"); at != std::string::npos)
            text.replace(at, 2, std::to_string(number));
        out.push_back(text);
    }
    return out;
}
std::vector<std::string> Cat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The messages of writing the boot loader (application running) and the application (boot loader
// running) up to the restart into the application.
std::vector<std::string> BootWritten(uint32_t version, bool mandatory = false) {
    return Cat({English({mandatory ? fwmsg::Erasing_Boot_Mandatory : fwmsg::Erasing_Boot}),
                English({fwmsg::Updating_Boot_firmware_to_version}, version)});
}
std::vector<std::string> AppWritten(uint32_t version) {
    return Cat({English({fwmsg::Erasing_App}), English({fwmsg::Updating_App_firmware_to_version}, version),
                English({fwmsg::Firmware_update_complete, fwmsg::Restarting_controller})});
}

TEST_F(FirmwareEmulator, WholeProcedureUntilTheControllerReportsTheNewVersions) {
    struct Case {
        const char* title;
        uint32_t installedApp, installedBoot;
        uint32_t app; // application file version, 0: none
        bool appMandatory;
        uint32_t boot; // boot-loader file version, 0: none
        std::string offer;
        std::vector<std::string> messages;
        uint32_t finalApp, finalBoot;
    };
    const Case cases[] = {
        {"application update", 1, 1, 5, false, 0, "New firmware found.( App ver: 5) Update?",
         Cat({English({fwmsg::Starting_Boot}), AppWritten(5)}), 5, 1},
        {"boot-loader update", 1, 1, 0, false, 4, "New firmware found.( Boot ver: 4) Update?",
         Cat({BootWritten(4), English({fwmsg::Starting_App})}), 1, 4},
        {"both, the boot loader first", 1, 1, 5, false, 4,
         "New firmware found.( App ver: 5, Boot ver: 4) Update?",
         Cat({BootWritten(4), English({fwmsg::Starting_Boot}), AppWritten(5)}), 5, 4},
        {"mandatory downgrade of the application", 7, 1, 3, true, 0,
         "New firmware found.( [Mandatory update] App ver: 3) Update?",
         Cat({English({fwmsg::Starting_Boot_Mandatory}), AppWritten(3)}), 3, 1},
        {"mandatory downgrade together with a boot loader", 7, 1, 3, true, 4,
         "New firmware found.( [Mandatory update] App ver: 3, Boot ver: 4) Update?",
         Cat({BootWritten(4), English({fwmsg::Starting_Boot}), AppWritten(3)}), 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::vector<uint8_t> app, boot;
        if (c.app)
            app = PlaceImage(std::string(c.appMandatory ? "!" : "") + "app.hex", frApplication, F103().App,
                             c.app, 1);
        if (c.boot)
            boot = PlaceImage("sub/BOOT.HEX", frBootLoader, F103().Boot, c.boot, 2);
        // Files of another model are never offered.
        PlaceImage("other/g431.hex", frApplication, G431().App, 99, 3);
        Start(c.installedApp, c.installedBoot);
        ASSERT_TRUE(Settle());

        ASSERT_EQ(Port->Offers.size(), 1u);
        EXPECT_EQ(Port->Offers[0], c.offer);
        EXPECT_EQ(Port->Messages, c.messages);
        EXPECT_TRUE(Port->Errors.empty());
        EXPECT_EQ(Mode(), QOR_MODE_APPLICATION);
        EXPECT_EQ(FlashIdentity(frApplication).version, c.finalApp);
        EXPECT_EQ(FlashIdentity(frBootLoader).version, c.finalBoot);
        if (c.app) {
            EXPECT_TRUE(FlashHolds(frApplication, app));
        }
        if (c.boot) {
            EXPECT_TRUE(FlashHolds(frBootLoader, boot));
        }
        // The last information answer reports the new versions and leads to the normal start.
        const TReportRecord& info = Session->Records[QOR_CODE_GET_INFO];
        EXPECT_EQ(qor_get_u32(info.data(), QOR_INFO_APP_VERSION), c.finalApp);
        EXPECT_EQ(qor_get_u32(info.data(), QOR_INFO_BOOT_VERSION), c.finalBoot);
        EXPECT_TRUE(Port->Polling);
        EXPECT_FALSE(Port->WindowShown);
        // The bar ran up to the size of the last image written, block by block.
        EXPECT_EQ(Port->Maximum, 0x8000u);
        EXPECT_EQ(Port->Position, 0x8000u);
        EXPECT_TRUE(Port->Monotonic);
        EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_WRITE], (c.app ? 586 : 0) + (c.boot ? 586 : 0));

        // Nothing is offered again once the controller carries the files' versions.
        RequestInfo();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Port->Offers.size(), 1u);
        EXPECT_TRUE(Port->Polling);
    }
}

TEST_F(FirmwareEmulator, NothingFitsOrNothingNewer) {
    struct Case {
        const char* title;
        const TMcuModel* model;
        TFirmwareRole role;
        uint32_t version;
    };
    const Case cases[] = {
        {"a file of another model", &G431(), frApplication, 9},
        {"the installed version", &F103(), frApplication, 1},
        {"an older boot loader", &F103(), frBootLoader, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        std::filesystem::remove_all(Folder.Path() / "f.hex");
        PlaceImage("f.hex", c.role, c.role == frApplication ? c.model->App : c.model->Boot, c.version);
        Start(1, 1);
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Port->Offers.empty());
        EXPECT_TRUE(Port->Messages.empty());
        EXPECT_TRUE(Port->Polling);
        EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_ERASE], 0);
    }
}

// One bad file beside a good one: random bytes and an application image with nothing but its version
// record (marked mandatory) are skipped with one message naming each file and why; the good update is
// offered all the same, and the message is not repeated at every information answer, only when a file
// changes.
TEST_F(FirmwareEmulator, BadFilesAreSkippedOnceAndTheValidUpdateIsStillOffered) {
    const auto random = RandomBytes(2048, 11);
    WriteFile(Folder.Path() / "0random.hex", std::string(random.begin(), random.end()));
    std::vector<std::string> versionOnly = HexLines(kAppIdentityAddress, IdentityBlock(F103().App, 9));
    WriteFile(Folder.Path() / "!version-only.hex", JoinLines(versionOnly));
    const auto app = PlaceImage("app.hex", frApplication, F103().App, 5);
    AutoAccept = false;
    Start(1, 1);
    ASSERT_TRUE(RunUntil([&] { return Updater->State() == TFirmwareUpdater::usOffer; }));
    ASSERT_EQ(Port->Offers, std::vector<std::string>{"New firmware found.( App ver: 5) Update?"});
    const std::string randomText = "Firmware file skipped: " + (Folder.Path() / "0random.hex").string() +
                                   " — line 1: the line does not begin with ':', so this is not an Intel HEX "
                                   "file (Error Marker)";
    const std::string versionOnlyText =
        "Firmware file skipped: " + (Folder.Path() / "!version-only.hex").string() +
        " — the image holds no App program code, only the version record, and "
        "such an image is never written";
    ASSERT_EQ(Port->Errors, std::vector<std::string>{versionOnlyText + "\n" + randomText});
    EXPECT_EQ(Port->Logs, (std::vector<std::string>{versionOnlyText, randomText}));

    // Declined: the next information offers again, without the message.
    Updater->Cancel();
    RequestInfo();
    ASSERT_TRUE(RunUntil([&] { return Updater->State() == TFirmwareUpdater::usOffer; }));
    EXPECT_EQ(Port->Offers.size(), 2u);
    EXPECT_EQ(Port->Errors.size(), 1u);

    // A changed file is told again, with its new fault.
    Updater->Cancel();
    WriteFile(Folder.Path() / "0random.hex", ":020000040800F2\n:0100000000FE\n:00000001FF\n");
    RequestInfo();
    ASSERT_TRUE(RunUntil([&] { return Updater->State() == TFirmwareUpdater::usOffer; }));
    ASSERT_EQ(Port->Errors.size(), 2u);
    EXPECT_EQ(Port->Errors[1], "Firmware file skipped: " + (Folder.Path() / "0random.hex").string() +
                                   " — line 2: the record's checksum does not match (Error CheckSum)");

    // Accepted, the good file is written; the version-only image never is.
    Updater->Accept();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(FlashIdentity(frApplication).version, 5u);
    EXPECT_TRUE(FlashHolds(frApplication, app));
    EXPECT_EQ(Port->Errors.size(), 2u);
}

// The only fitting file holds no code: nothing is offered or written, and the user is told why.
TEST_F(FirmwareEmulator, ImageWithoutCodeIsNeverFlashed) {
    for (TFirmwareRole role : {frApplication, frBootLoader}) {
        SCOPED_TRACE(role == frApplication ? "application" : "boot loader");
        TearDown();
        std::filesystem::remove_all(Folder.Path() / "!only.hex");
        const TMcuIdentity& id = role == frApplication ? F103().App : F103().Boot;
        WriteFile(Folder.Path() / "!only.hex",
                  JoinLines(HexLines(IdentityAddress(role), IdentityBlock(id, 9))));
        Start(1, 1);
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Port->Offers.empty());
        ASSERT_EQ(Port->Errors.size(), 1u);
        EXPECT_NE(
            Port->Errors[0].find(role == frApplication ? "no App program code" : "no Boot program code"),
            std::string::npos)
            << Port->Errors[0];
        EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_ERASE], 0);
        EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_WRITE], 0);
        EXPECT_TRUE(Port->Polling);
    }
}

// Cancel at each step of an update of both images: the poll cycle runs again (in the application),
// the window closes, the cancel is logged, an image left erased is shown as erased, late answers
// change nothing, and the next information answer offers the update anew (in the boot loader too,
// which otherwise writes on by itself), which then completes. In the closing pause both images are
// written already: the window closes and the controller still restarts into them.
TEST_F(FirmwareEmulator, CancelAtEveryStepThenTheUpdateStartsOver) {
    using S = TFirmwareUpdater;
    struct Case {
        const char* title;
        std::function<bool()> reached;
        bool inBootLoader;   // where the controller is when cancelled
        std::string step;    // the step named in the log of the cancel
        std::string erased;  // the state shown for an image the cancel left erased
        std::string reoffer; // the offer that comes back
    };
    const std::string both = "New firmware found.( App ver: 5, Boot ver: 4) Update?";
    const std::string appOnly = "New firmware found.( App ver: 5) Update?";
    const std::string bootErased = "STM32F103C8Tx - Boot loader erased: update needed";
    const std::string appErased = "STM32F103C8Tx - Application erased: update needed";
    const auto at = [this](S::TState state, TFirmwareRole role, size_t position = 0) {
        return [=, this] {
            return Updater->State() == state && Updater->WritingRole() == role && Port->Position >= position;
        };
    };
    const Case cases[] = {
        {"the offer", [this] { return Updater->State() == S::usOffer; }, false, both, "", both},
        {"erasing the boot loader", at(S::usErasing, frBootLoader), false, "Erasing Boot", bootErased, both},
        {"writing the boot loader", at(S::usWriting, frBootLoader, 56 * 100), false,
         "Updating Boot firmware to version: 4 (5600/32768)", bootErased, both},
        {"restarting into the boot loader", at(S::usRestarting, frBootLoader), false, "Starting Boot", "",
         appOnly},
        {"erasing the application", at(S::usErasing, frApplication), true, "Erasing App", appErased, appOnly},
        {"writing the application", at(S::usWriting, frApplication, 56 * 100), true,
         "Updating App firmware to version: 5 (5600/32768)", appErased, appOnly},
        {"the closing pause", at(S::usFinishing, frApplication), true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
            std::filesystem::remove_all(entry.path());
        const auto app = PlaceImage("app.hex", frApplication, F103().App, 5, 1);
        const auto boot = PlaceImage("boot.hex", frBootLoader, F103().Boot, 4, 2);
        AutoAccept = c.title != std::string("the offer");
        Start(1, 1);
        Controller->setReportsPerMs(1); // one block per millisecond, so a write can be caught halfway
        ASSERT_TRUE(RunUntil(c.reached));
        const size_t offers = Port->Offers.size();
        ASSERT_EQ(offers, 1u);
        Port->States.clear();
        Updater->Cancel();
        EXPECT_FALSE(Port->WindowShown);
        if (!c.step.empty()) {
            // The cancel is logged with the step it stopped, and an erased image is shown as such.
            ASSERT_FALSE(Port->Logs.empty());
            EXPECT_EQ(Port->Logs.back(), "Firmware update cancelled: " + c.step);
            EXPECT_EQ(Port->States,
                      c.erased.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.erased});
        }
        if (c.title == std::string("the closing pause")) {
            ASSERT_TRUE(RunUntil([&] { return Mode() == QOR_MODE_APPLICATION && Port->Polling; }));
            EXPECT_FALSE(Port->WindowShown);
            EXPECT_EQ(Port->Offers.size(), offers); // nothing left to offer
            EXPECT_EQ(FlashIdentity(frApplication).version, 5u);
            EXPECT_EQ(FlashIdentity(frBootLoader).version, 4u);
            EXPECT_TRUE(FlashHolds(frApplication, app));
            continue;
        }
        EXPECT_EQ(Updater->State(), S::usIdle);
        EXPECT_EQ(Port->Polling, !c.inBootLoader);
        // Late answers are ignored: nothing more is written, and a controller that arrives in its boot
        // loader meanwhile asks instead of erasing.
        const int writes = Port->Writes[QOR_CODE_FLASH_WRITE];
        const int erases = Port->Writes[QOR_CODE_FLASH_ERASE];
        AutoAccept = false;
        RunUntil([] { return false; }, 1500);
        EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_ERASE], erases);
        if (c.title != std::string("restarting into the boot loader")) {
            EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_WRITE], writes);
            EXPECT_EQ(Port->Writes[QOR_CODE_FLASH_ERASE], erases);
            EXPECT_EQ(Mode(), c.inBootLoader ? QOR_MODE_BOOT_LOADER : QOR_MODE_APPLICATION);
        }

        // The next information answer starts over, and this time the update runs to its end.
        AutoAccept = true;
        if (Session->HasDevice() && Mode() == (c.inBootLoader ? QOR_MODE_BOOT_LOADER : QOR_MODE_APPLICATION))
            RequestInfo();
        ASSERT_TRUE(Settle());
        // The update is offered again before anything is erased, in the boot loader too.
        ASSERT_EQ(Port->Offers.size(), 2u);
        EXPECT_EQ(Port->Offers[1], c.reoffer);
        EXPECT_EQ(Mode(), QOR_MODE_APPLICATION);
        EXPECT_EQ(FlashIdentity(frApplication).version, 5u);
        EXPECT_EQ(FlashIdentity(frBootLoader).version, 4u);
        EXPECT_TRUE(FlashHolds(frApplication, app));
        EXPECT_TRUE(FlashHolds(frBootLoader, boot));
        EXPECT_TRUE(Port->Polling);
    }
}

// An application write cut short leaves the boot loader with an erased application. Without a file to
// write, starting the application would only bring the boot loader back for ever: the window says
// what is missing, nothing is sent, and a file placed later is written at the next information.
TEST_F(FirmwareEmulator, ErasedApplicationWithoutAFileIsReportedNotRestartedForEver) {
    PlaceImage("app.hex", frApplication, F103().App, 5);
    Start(1, 1);
    Controller->setReportsPerMs(1);
    ASSERT_TRUE(RunUntil([&] {
        return Updater->State() == TFirmwareUpdater::usWriting && Updater->WritingRole() == frApplication &&
               Port->Position >= 56 * 100;
    }));
    Updater->Cancel();
    std::filesystem::remove(Folder.Path() / "app.hex");
    Controller->setReportsPerMs(4096);
    const int restarts = Port->Writes[QOR_CODE_RESTART];
    RequestInfo();
    ASSERT_TRUE(RunUntil([&] { return Updater->State() == TFirmwareUpdater::usNoApplication; }));
    RunUntil([] { return false; }, 500);
    EXPECT_EQ(Updater->State(), TFirmwareUpdater::usNoApplication);
    EXPECT_EQ(Port->Writes[QOR_CODE_RESTART], restarts);
    EXPECT_EQ(Mode(), QOR_MODE_BOOT_LOADER);
    EXPECT_TRUE(Port->WindowShown);
    EXPECT_EQ(Port->Messages.back(), EnglishText(fwmsg::Firmware_app_missing));

    const auto app = PlaceImage("app.hex", frApplication, F103().App, 5);
    RequestInfo();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Mode(), QOR_MODE_APPLICATION);
    EXPECT_TRUE(FlashHolds(frApplication, app));
}

TEST_F(FirmwareEmulator, FailedWriteShowsErrorAndWaitsForCancel) {
    PlaceImage("boot.hex", frBootLoader, F103().Boot, 4);
    AutoAccept = false;
    Start(1, 1);
    ASSERT_TRUE(RunUntil([&] { return Updater->State() == TFirmwareUpdater::usOffer; }));
    Port->FailWrites = true;
    Updater->Accept();
    EXPECT_EQ(Port->Messages, Cat({English({fwmsg::Erasing_Boot}), {"Error"}}));
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(Updater->State(), TFirmwareUpdater::usErasing);
    EXPECT_TRUE(Port->WindowShown);
    EXPECT_FALSE(Port->Polling);
    Updater->Cancel();
    EXPECT_TRUE(Port->Polling);
    EXPECT_FALSE(Port->WindowShown);
}

// A file carrying both images writes only the erased region's part of each; nothing beyond the
// flash end goes out.
TEST(FirmwareRegionImage, OnlyTheErasedRegionIsWritten) {
    TFirmwareChoice both;
    both.StartAddress = 0x08000000;
    both.Image = RandomBytes(0x10000, 5);
    const TRegionImage boot = ImageInRegion(both, frBootLoader);
    EXPECT_EQ(boot.Start, 0x08008000u);
    EXPECT_EQ(boot.Bytes, std::vector<uint8_t>(both.Image.begin() + 0x8000, both.Image.end()));
    const TRegionImage app = ImageInRegion(both, frApplication);
    EXPECT_EQ(app.Start, 0x08000000u);
    EXPECT_EQ(app.Bytes, std::vector<uint8_t>(both.Image.begin(), both.Image.begin() + 0x8000));

    TFirmwareChoice tail;
    tail.StartAddress = 0x0800FFC8;
    tail.Image = RandomBytes(57, 6); // runs 17 bytes past the flash end
    const TRegionImage clipped = ImageInRegion(tail, frBootLoader);
    EXPECT_EQ(clipped.Start, 0x0800FFC8u);
    EXPECT_EQ(clipped.Bytes.size(), 0x38u);
}

TEST(FirmwareTexts, EveryMessageHasBothLanguages) {
    TLangDictionary d;
    ASSERT_TRUE(d.LoadFromFile(QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin")));
    for (std::string_view id : fwmsg::All) {
        const QString key = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
        EXPECT_TRUE(d.HasText(key, TLangDictionary::LangRussian)) << id;
        EXPECT_TRUE(d.HasText(key, TLangDictionary::LangEnglish)) << id;
    }
}

} // namespace
