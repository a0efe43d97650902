// The update in the program: the machine link with the emulated controller as its HID device, the
// progress window TForm2 and the update controller between them. The offer is answered in the window,
// Cancel is clicked, and the controller ends up with the new versions while the link goes on polling.
#include "FirmwareEmulatorFixture.h"
#include "QtPrinters.h"
#include "firmware/TFirmwareController.h"
#include "link/TMachineLink.h"
#include "shell/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>

namespace {

using namespace qor;
using namespace qortest;

class FirmwareController : public ::testing::Test {
protected:
    void SetUp() override {
        EnglishText("Starting_App"); // loads the dictionary in English
        qoremu::ControllerOptions o;
        o.restartDelayMs = 20;
        Controller = std::make_unique<qoremu::VirtualController>(o);
        Backend = std::make_unique<qorhid::TEmulatorBackend>();
        Backend->Add(*Controller);
        ASSERT_TRUE(Backend->Install());
        Window = std::make_unique<QMainWindow>();
        // The controls of the main window that the update touches: the status panel and the restart
        // button in its group, which the link greys out while the controller is not on line.
        auto* central = new QWidget(Window.get());
        Window->setCentralWidget(central);
        Status = new QLabel(central);
        Status->setObjectName(QStringLiteral("SSPanel1"));
        auto* group = new QGroupBox(central);
        group->setObjectName(QStringLiteral("SPAxesControl"));
        Restart = new QPushButton(group);
        Restart->setObjectName(QStringLiteral("ButtonResetMK"));
        Form2 = new TForm2(Window.get());
        Link = std::make_unique<TMachineLink>(Window.get(), nullptr);
        TMotionControls motion;
        motion.ResetMK = Restart;
        Link->Motion().Bind(motion);
        Link->Session().SetArrivalDelayMs(0);
        Fw = std::make_unique<TFirmwareController>(Link.get(), Form2, nullptr, nullptr, Window.get(),
                                                   QString::fromStdString(Folder.Path().string()));
        Fw->AskUser = [](const QString&) {
            ADD_FAILURE() << "the progress window asks, not a question box";
            return false;
        };
        Fw->TellUser = [this](const QString& text) { Told << text; };
    }
    void TearDown() override {
        Fw.reset();
        Link.reset();
        Window.reset();
        Backend.reset();
        Controller.reset();
    }
    void Connect() {
        Link->Start();
        Controller->plug();
    }
    // Runs the controller's clock and the program's events until APredicate holds. The update's
    // closing pauses are real timers, so this waits for them; the limit only stops a hung test.
    bool RunUntil(const std::function<bool()>& APredicate) {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 60000) {
            if (APredicate())
                return true;
            Controller->advance(1);
            QCoreApplication::processEvents();
            AnswerOffer();
        }
        return false;
    }
    // The operator reads an offer in the progress window and presses "OK" (or "Cancel").
    void AnswerOffer() {
        auto* ok = Form2->findChild<QPushButton*>(QStringLiteral("ButtonOK"));
        if (!Form2->isVisible() || !ok->isEnabled())
            return;
        Asked << Form2->findChild<QLabel*>(QStringLiteral("LabelStatus"))->text();
        (Answer ? ok : Form2->findChild<QPushButton*>(QStringLiteral("ButtonCancel")))->click();
        EXPECT_FALSE(ok->isEnabled()); // answered once
    }
    uint32_t Version(TFirmwareRole role) {
        uint32_t v = 0;
        Controller->withModel([&](qoremu::ControllerModel& m) {
            v = (role == frApplication ? m.flash().appIdentity() : m.flash().bootIdentity()).version;
        });
        return v;
    }
    // The controller runs the application with the given versions, the link polls it again and the
    // window is gone.
    bool Finished(uint32_t app, uint32_t boot) {
        return Version(frApplication) == app && Version(frBootLoader) == boot && Link->ControllerOnline() &&
               Link->PollCycleRunning() && !Form2->isVisible() &&
               Fw->Updater().State() == TFirmwareUpdater::usIdle;
    }
    QProgressBar* Bar() { return Form2->findChild<QProgressBar*>(QStringLiteral("ProgressBar1")); }
    void Place(const std::string& name, TFirmwareRole role, const TMcuIdentity& id, uint32_t version) {
        ASSERT_TRUE(
            ObjcopyHex(RoleImage(role, id, version, version), FlashRegion(role).Start, Folder.Path() / name));
    }
    static const TMcuModel& F103() { return *FindMcuModel(ProtocolMcuModels(), 0x10300000u); }

    TempFolder Folder;
    std::unique_ptr<qoremu::VirtualController> Controller;
    std::unique_ptr<qorhid::TEmulatorBackend> Backend;
    std::unique_ptr<QMainWindow> Window;
    TForm2* Form2 = nullptr;
    QLabel* Status = nullptr;
    QPushButton* Restart = nullptr;
    std::unique_ptr<TMachineLink> Link;
    std::unique_ptr<TFirmwareController> Fw;
    bool Answer = true;
    QStringList Asked, Told;
};

TEST_F(FirmwareController, AcceptedOfferUpdatesBothImagesAndTheLinkPollsAgain) {
    Place("app.hex", frApplication, F103().App, 5);
    Place("boot.hex", frBootLoader, F103().Boot, 4);
    Connect();
    bool windowDuringExchange = false, mainDisabled = false;
    ASSERT_TRUE(RunUntil([&] {
        const auto state = Fw->Updater().State();
        if (state != TFirmwareUpdater::usIdle && state != TFirmwareUpdater::usOffer) {
            windowDuringExchange = windowDuringExchange || Form2->isVisible();
            mainDisabled = mainDisabled || !Window->isEnabled();
        }
        return Finished(5, 4);
    }));
    EXPECT_EQ(Asked, QStringList{QStringLiteral("New firmware found.( App ver: 5, Boot ver: 4) Update?")});
    EXPECT_EQ(Form2->windowTitle(), QStringLiteral("Flash progress"));
    EXPECT_TRUE(Told.isEmpty());
    EXPECT_TRUE(windowDuringExchange);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(Window->isEnabled());
    EXPECT_EQ(Bar()->maximum(), 0x8000);
    EXPECT_EQ(Bar()->value(), 0x8000);
}

TEST_F(FirmwareController, CancelButtonWhileWritingResumesPollingAndTheNextCheckOffersAgain) {
    Place("boot.hex", frBootLoader, F103().Boot, 4);
    Connect();
    Controller->setReportsPerMs(1);
    ASSERT_TRUE(RunUntil([&] { return Form2->isVisible() && Bar()->value() >= 56 * 50; }));
    EXPECT_FALSE(Link->PollCycleRunning());
    EXPECT_FALSE(Window->isEnabled());
    Form2->findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Window->isEnabled());
    EXPECT_TRUE(Link->PollCycleRunning());
    EXPECT_EQ(Fw->Updater().State(), TFirmwareUpdater::usIdle);

    Controller->setReportsPerMs(4096);
    Fw->CheckForUpdate();
    ASSERT_TRUE(RunUntil([&] { return Finished(1, 4); }));
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_EQ(Asked[1], Asked[0]);
}

// "Cancel" about a second into writing the application leaves the controller in its boot loader with
// an erased application. The status bar says so instead of the old version, the restart button stays
// usable, and the restart brings the offer back, which then finishes the update.
TEST_F(FirmwareController, CancelWhileWritingTheApplicationShowsTheErasedStateAndRestartOffersAgain) {
    Place("app.hex", frApplication, F103().App, 5);
    Connect();
    Controller->setReportsPerMs(1);
    ASSERT_TRUE(RunUntil([&] {
        return Fw->Updater().State() == TFirmwareUpdater::usWriting &&
               Fw->Updater().WritingRole() == frApplication && Bar()->value() >= 56 * 100;
    }));
    EXPECT_TRUE(Status->text().contains(QStringLiteral("Boot mode (App ver: 1")));
    Form2->findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Window->isEnabled());
    EXPECT_EQ(Status->text(), QStringLiteral("STM32F103C8Tx - Application erased: update needed"));
    EXPECT_TRUE(Restart->isEnabledTo(Window.get()));
    EXPECT_FALSE(Link->ControllerOnline());

    // Nothing happens by itself; the restart button brings the controller back to its boot loader,
    // whose information offers the application again.
    Controller->setReportsPerMs(4096);
    int ms = 0;
    RunUntil([&] { return ++ms > 300; });
    EXPECT_EQ(Asked.size(), 1);
    Restart->click();
    ASSERT_TRUE(RunUntil([&] { return Finished(5, 1); }));
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_EQ(Asked[1], QStringLiteral("New firmware found.( App ver: 5) Update?"));
    EXPECT_EQ(Status->text(), QStringLiteral("STM32F103C8Tx - App ver: 5, Boot ver: 1"));
    EXPECT_TRUE(Told.isEmpty());
}

// A declined offer comes back at the next information; a bad file beside the good one is told once
// (in the user's language, with the file and the reason) and does not hide the update.
TEST_F(FirmwareController, DeclinedOfferAndBadFileLeaveTheLinkRunning) {
    Place("app.hex", frApplication, F103().App, 5);
    Answer = false;
    Connect();
    ASSERT_TRUE(RunUntil([&] { return Asked.size() == 1 && Link->PollCycleRunning(); }));
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Version(frApplication), 1u);

    WriteFile(Folder.Path() / "bad.hex", ":0100000000FE\n");
    for (int check = 0; check < 2; ++check) {
        Fw->CheckForUpdate();
        ASSERT_TRUE(RunUntil([&] { return Asked.size() == 2 + check && Link->PollCycleRunning(); }));
    }
    ASSERT_EQ(Told.size(), 1);
    EXPECT_EQ(Told[0],
              QString::fromStdString("Firmware file skipped: " + (Folder.Path() / "bad.hex").string() +
                                     " — line 1: the record's checksum does not match (Error CheckSum)"));
    EXPECT_EQ(Asked[1], Asked[0]);
    EXPECT_TRUE(Link->ControllerOnline());
}

} // namespace
