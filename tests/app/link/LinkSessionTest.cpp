// The machine link against the controller emulator, through the HID layer's emulator backend and the
// real pages: arrival, controller information, tuning upload, poll cycle, jogging, removal.
#include "emulator/EmulatorBackend.h"
#include "link/TMachineLink.h"
#include "link/TNavigationPage.h"
#include "machine/TAxisXPage.h"
#include "machine/TAxisYPage.h"
#include "machine/TOffsetsPage.h"
#include "shell/LangDictionary.h"
#include "shell/MessageHook.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace qor {
namespace {

// A main window with the pages the link works with, the status panels and the hub's timers.
class TTestWindow : public QMainWindow {
public:
    TTestWindow() {
        auto* tabs = new QTabWidget(this);
        Nav = new TNavigationPage;
        Offsets = new TOffsetsPage;
        AxisX = new TAxisXPage;
        AxisY = new TAxisYPage;
        tabs->addTab(Nav, QStringLiteral("nav"));
        tabs->addTab(Offsets, QStringLiteral("off"));
        tabs->addTab(AxisX, QStringLiteral("x"));
        tabs->addTab(AxisY, QStringLiteral("y"));
        Tabs = tabs;
        setCentralWidget(tabs);
        SSPanel1 = new QLabel(QStringLiteral("Off Line"), statusBar());
        SSPanel1->setObjectName(QStringLiteral("SSPanel1"));
        SSPanel3 = new QLabel(statusBar());
        SSPanel3->setObjectName(QStringLiteral("SSPanel3"));
        for (const char* name : {"CBoxLed1Port", "CBoxLed2Port"}) { // the pin page's port lists
            auto* c = new QComboBox(this);
            c->setObjectName(QLatin1String(name));
            c->addItems({QStringLiteral("Disabled"), QStringLiteral("GPIOA")});
            c->setCurrentIndex(1);
        }
        for (const char* name : {"TimUdateDataHID", "TimerMuveUP", "TimerMuveDOWN", "TimerMuveLEFT",
                                 "TimerMuveRIGHT", "TimerFlashLazer", "TimerLedIndicator"}) {
            auto* t = new QTimer(this);
            t->setObjectName(QLatin1String(name));
            t->setInterval(10);
        }
    }
    template <class T>
    T* get(const char* name) {
        return findChild<T*>(QLatin1String(name));
    }
    QString text(const char* label) { return get<QLabel>(label)->text(); }

    QTabWidget* Tabs;
    TNavigationPage* Nav;
    TOffsetsPage* Offsets;
    TAxisXPage* AxisX;
    TAxisYPage* AxisY;
    QLabel* SSPanel1;
    QLabel* SSPanel3;
};

class LinkSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TLangDictionary::Instance().LoadFromFile(
            QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin"));
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    }
    void SetUp() override {
        Path = Backend.Add(Controller);
        ASSERT_TRUE(Backend.Install());
        Hook = std::make_unique<THandleMessages>(&Window);
        uint32_t* clock = &Now;
        Hook->SetClock([clock] { return *clock; });
        Link = std::make_unique<TMachineLink>(&Window, Hook.get());
        Link->Session().SetArrivalDelayMs(0);
        Link->IsPrinting = [this] { return Printing; };
        Link->EndPrint = [this](int status) {
            EndStatuses.push_back(status);
            Printing = false;
        };
        Window.get<QSlider>("TrackBarAccelY")->setValue(60);
        Window.get<QSlider>("TrackBarAccelX")->setValue(30);
        Window.get<QSlider>("TrackBarKoefKY")->setValue(21);
        Window.get<QSlider>("TrackBarPowerMinY")->setValue(5000); // shortest period 20, longest 5000
    }
    void TearDown() override {
        Link.reset();
        Hook.reset();
        Backend.Uninstall();
    }
    // Plugs the controller in and lets it answer until the link is online with the tuning sent.
    void connect() {
        Link->Start();
        Controller.plug();
        Controller.advance(5);
    }
    // Poll ticks with the controller's time running in step.
    void poll(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            Link->PollTick();
            Controller.advance(1);
            ++Now;
        }
    }
    // A click on a jog button shorter than the auto-repeat delay, with the poll cycle running.
    void tap(QAbstractButton* button) {
        emit button->pressed();
        poll(30);
        emit button->released();
        poll(60);
    }
    int32_t modelX() {
        int32_t x = 0;
        Controller.withModel([&](qoremu::ControllerModel& m) { x = int32_t(m.x().position); });
        return x;
    }

    static qoremu::ControllerOptions bootLoader() {
        qoremu::ControllerOptions o;
        o.startInBootLoader = true;
        return o;
    }
    // Declared before the backend: the controllers outlive it.
    qoremu::VirtualController Controller;
    qoremu::VirtualController Second, Foreign;
    qoremu::VirtualController Boot{bootLoader()};
    qorhid::TEmulatorBackend Backend;
    std::string Path;
    TTestWindow Window;
    std::unique_ptr<THandleMessages> Hook;
    std::unique_ptr<TMachineLink> Link;
    uint32_t Now = 0;
    bool Printing = false;
    std::vector<int> EndStatuses;
};

TEST_F(LinkSession, ArrivalInformationTuningAndPollCycle) {
    EXPECT_FALSE(Window.get<QAbstractButton>("ButtonMuveUP")->isEnabled());
    connect();
    EXPECT_TRUE(Link->ControllerOnline());
    EXPECT_EQ(Window.SSPanel1->text(), QStringLiteral("STM32F103C8Tx - App ver: 1, Boot ver: 1"));
    EXPECT_TRUE(Window.get<QAbstractButton>("ButtonMuveUP")->isEnabled());
    EXPECT_TRUE(Window.get<QWidget>("SPLaserControl")->isEnabled());
    // Both tables reached the controller, Y first, every value up to index Accel.
    Controller.withModel([](qoremu::ControllerModel& m) {
        EXPECT_EQ(m.tuningTable(false).size(), 61u);
        EXPECT_EQ(m.tuningTable(true).size(), 31u);
        EXPECT_EQ(m.tuningTable(false).front(), 4980);
    });
    EXPECT_EQ(Window.text("Label_Y_SEND_IFO"), LangText(QStringLiteral("Y_tuning_in_MCU_updated")));
    EXPECT_EQ(Window.text("Label_X_SEND_IFO"), LangText(QStringLiteral("X_tuning_in_MCU_updated")));
    // A language switch carries both tuning states over.
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
    EXPECT_EQ(Window.text("Label_Y_SEND_IFO"), QStringLiteral("Тюнинг Y в МК обновлен."));
    EXPECT_EQ(Window.text("Label_X_SEND_IFO"), QStringLiteral("Тюнинг X в МК обновлен."));
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_EQ(Window.text("Label_Y_SEND_IFO"), QStringLiteral("Y tuning in MCU updated."));
    EXPECT_TRUE(Link->PollCycleRunning());

    // The poll cycle carries lights and frequency in SET_PARAM and brings the positions back.
    Window.get<QSlider>("TBarLight1")->setValue(40);
    Window.get<QComboBox>("CBoxLazerLightFreq")->setCurrentIndex(2);
    poll(6);
    Controller.withModel([](qoremu::ControllerModel& m) {
        EXPECT_EQ(m.light(0), 40);
        EXPECT_EQ(m.light(1), 0);
        EXPECT_EQ(m.paramLaserFrequency(), 50000);
    });
    EXPECT_EQ(Window.text("LLight1"), QStringLiteral("40%"));
    EXPECT_EQ(Window.text("LCameraX"), QStringLiteral("X: 0"));
    const int before = Link->Session().F_FPS_COUNTER;
    poll(3); // three writes and three answers (SET_X, SET_Y; SET_PARAM is not answered)
    EXPECT_EQ(Link->Session().F_FPS_COUNTER - before, 5);
}

// The print steps borrow the coordinates and the jog controls: the same controls keep working there,
// and showing the navigation page brings them back.
TEST_F(LinkSession, JogControlsLentToThePrintSteps) {
    auto* sheet = new QWidget;
    auto* host = new QVBoxLayout(sheet);
    Window.Tabs->insertTab(0, sheet, QStringLiteral("print"));
    Window.Tabs->setCurrentIndex(0);
    Window.show();
    Window.Nav->LendMotionPanel(host);
    auto* right = Window.get<QAbstractButton>("ButtonMuveRIGHT");
    ASSERT_TRUE(Window.Nav->MotionPanelLent());
    EXPECT_TRUE(sheet->isAncestorOf(right));
    EXPECT_TRUE(sheet->isAncestorOf(Window.get<QLabel>("LCameraX")));
    EXPECT_TRUE(Window.Nav->isAncestorOf(Window.get<QWidget>("SPLaserControl"))); // the laser test stays

    connect();
    Window.get<QSlider>("TBarJampX")->setValue(25);
    EXPECT_EQ(right->text(), QStringLiteral("Right 25"));
    EXPECT_TRUE(right->isVisible() && right->isEnabled());
    tap(right);
    EXPECT_EQ(modelX(), 25);
    EXPECT_EQ(Window.text("LCameraX"), QStringLiteral("X: 25"));

    Window.Tabs->setCurrentWidget(Window.Nav);
    EXPECT_FALSE(Window.Nav->MotionPanelLent());
    EXPECT_TRUE(Window.Nav->isAncestorOf(right));
    EXPECT_TRUE(right->isVisible());
    Window.Tabs->setCurrentIndex(0);
    Window.Nav->LendMotionPanel(host);
    EXPECT_TRUE(sheet->isAncestorOf(right) && right->isVisible());
}

// A point chosen on a view: the carriage goes there, whatever target the record held before.
TEST_F(LinkSession, GoToReachesThePointWhateverTheLastTarget) {
    connect();
    qor_put_i32(Link->Record(QOR_CODE_SET_X).data(), QOR_SETX_TARGET, 999); // an old, unreached target
    Link->Motion().GoTo(120, 30);
    poll(400);
    EXPECT_EQ(modelX(), 120);
    int32_t y = 0;
    Controller.withModel([&](qoremu::ControllerModel& m) { y = int32_t(m.y().position); });
    EXPECT_EQ(y, 30);
}

TEST_F(LinkSession, JogGoToOriginAndReset) {
    connect();
    Window.get<QSlider>("TBarJampX")->setValue(100);
    Window.get<QSlider>("TBarJampY")->setValue(40);
    Link->SetLaserOffset(-1020, -1857);
    // A short press of the right button moves exactly one step.
    auto* right = Window.get<QAbstractButton>("ButtonMuveRIGHT");
    tap(right);
    EXPECT_EQ(modelX(), 100);
    EXPECT_EQ(Window.text("LCameraX"), QStringLiteral("X: 100"));
    EXPECT_EQ(Window.text("LLazerX"), QStringLiteral("X: -920"));

    // Digit 5 held: captions and the step follow its divisor field; released, the full step returns.
    Window.get<QSpinBox>("EditStepDivKey5")->setValue(50);
    Link->Motion().FormKeyDown(Qt::Key_5);
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveRIGHT")->text(), QStringLiteral("Right 2"));
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveUP")->text(), QStringLiteral("Up 1"));
    Hook->ArrowDown(VK_RIGHT);
    poll(6);
    Hook->ArrowUp(VK_RIGHT);
    poll(6);
    EXPECT_EQ(modelX(), 102);
    // Moving a step slider while the digit is held: that axis's captions show the position itself.
    Window.get<QSlider>("TBarJampY")->setValue(30);
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveDOWN")->text(), QStringLiteral("Down 30"));
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveRIGHT")->text(), QStringLiteral("Right 2"));
    Window.get<QSlider>("TBarJampY")->setValue(40);
    Link->Motion().FormKeyUp(Qt::Key_5);
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveLEFT")->text(), QStringLiteral("Left 100"));
    Window.get<QAbstractButton>("ButtonGotoXY0")->click();
    poll(20);

    // Up through the message hook's key table, as the keyboard does.
    Hook->ArrowDown(VK_UP);
    poll(40);
    Hook->ArrowUp(VK_UP);
    poll(40);
    int32_t y = 0;
    Controller.withModel([&](qoremu::ControllerModel& m) { y = int32_t(m.y().position); });
    EXPECT_EQ(y, 40);
    EXPECT_EQ(Window.text("LCameraY"), QStringLiteral("Y: 40"));

    // Holding longer than 500 ms runs the axis continuously until release.
    Hook->ArrowDown(VK_LEFT);
    Now += 501;
    Hook->ArrowDown(VK_LEFT);
    poll(30);
    Hook->ArrowUp(VK_LEFT);
    poll(10);
    EXPECT_LT(modelX(), 0);

    Window.get<QAbstractButton>("ButtonGotoXY0")->click();
    poll(200);
    EXPECT_EQ(modelX(), 0);
    Link->Motion().GoBy(50, 0);
    poll(20);
    EXPECT_EQ(modelX(), 50);
    Window.get<QAbstractButton>("ButtonResetXY")->click();
    poll(6);
    EXPECT_EQ(modelX(), 0);
    EXPECT_EQ(Window.text("LCameraX"), QStringLiteral("X: 0"));
}

TEST_F(LinkSession, LaserTest) {
    connect();
    Window.get<QSlider>("TrackBarLazerPower")->setValue(30);
    Window.get<QComboBox>("CBoxLazerLightFreq")->setCurrentIndex(1);
    auto* box = Window.get<QAbstractButton>("CheckBoxEnableLazer");
    box->click(); // continuous
    Controller.advance(1);
    auto laser = [this] {
        std::pair<int, int> p;
        Controller.withModel([&](qoremu::ControllerModel& m) { p = {m.laserPower(), m.laserFrequency()}; });
        return p;
    };
    EXPECT_EQ(laser(), std::make_pair(30, 100000));
    Window.get<QSlider>("TrackBarLazerPower")->setValue(45); // follows at once
    Controller.advance(1);
    EXPECT_EQ(laser().first, 45);
    EXPECT_EQ(Window.text("LLazerPower"), QStringLiteral("45 %"));
    box->click();
    Controller.advance(1);
    EXPECT_EQ(laser().first, 0);

    // Timed flash: on now, off when the flash timer fires.
    Window.get<QComboBox>("CBoxFlash")->setCurrentIndex(3); // 100 ms
    box->click();
    Controller.advance(1);
    EXPECT_EQ(laser().first, 45);
    auto* flash = Window.get<QTimer>("TimerFlashLazer");
    EXPECT_TRUE(flash->isActive());
    EXPECT_EQ(flash->interval(), 100);
    Link->StopPollCycle();
    Link->Laser().TimerFlashLazerTimer();
    Controller.advance(1);
    EXPECT_EQ(laser().first, 0);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(flash->isActive());
    EXPECT_TRUE(Link->PollCycleRunning()); // the flash end starts the poll cycle again

    // A flash that ends while a print runs leaves the print's exchange alone.
    box->click();
    Link->StopPollCycle();
    Printing = true;
    Link->Laser().TimerFlashLazerTimer();
    EXPECT_FALSE(Link->PollCycleRunning());
    Printing = false;
}

// A controller unplugged while the session waits before taking it is never taken: the one in use stays.
TEST_F(LinkSession, ControllerUnpluggedDuringItsArrivalWaitIsNeverTaken) {
    Backend.Add(Second);
    connect();
    Link->Session().SetArrivalDelayMs(50);
    Second.plug();
    QCoreApplication::processEvents();
    Second.unplug();
    QTest::qWait(200);
    EXPECT_EQ(Link->Session().CurrentPath().toStdString(), Path);
    EXPECT_TRUE(Link->ControllerOnline());
    const int before = Link->Session().WritesSent;
    EXPECT_TRUE(Link->WriteHID(Link->Record(QOR_CODE_SET_X)));
    EXPECT_EQ(Link->Session().WritesSent, before + 1);
}

TEST_F(LinkSession, RemovalAndReplacement) {
    qoremu::VirtualController& second = Second;
    qoremu::VirtualController& foreign = Foreign;
    const std::string secondPath = Backend.Add(second);
    Backend.Add(foreign, 0x1234, 0x5678);
    connect();
    ASSERT_TRUE(Link->ControllerOnline());
    foreign.plug(); // another vendor's device never becomes current
    EXPECT_EQ(Link->Session().CurrentPath().toStdString(), Path);

    // A second controller replaces the first.
    second.plug();
    second.advance(5);
    EXPECT_EQ(Link->Session().CurrentPath().toStdString(), secondPath);
    Controller.unplug(); // not current any more: nothing changes
    EXPECT_TRUE(Link->ControllerOnline());

    // Unplugging the current one during a print ends the print with status 8, then goes off line.
    Printing = true;
    second.unplug();
    EXPECT_EQ(EndStatuses, std::vector<int>{QOR_PRINT_USB_DISCONNECTED});
    EXPECT_FALSE(Link->ControllerOnline());
    EXPECT_FALSE(Link->PollCycleRunning());
    EXPECT_EQ(Window.SSPanel1->text(), QStringLiteral("Off Line"));
    EXPECT_EQ(Window.text("Label_X_SEND_IFO"), QStringLiteral("Off Line"));
    EXPECT_FALSE(Window.get<QAbstractButton>("ButtonMuveUP")->isEnabled());
    // Without a controller the poll cycle and jog commands send nothing and raise nothing.
    const int count = Link->Session().F_FPS_COUNTER;
    poll(3);
    Window.get<QAbstractButton>("ButtonGotoXY0")->click();
    EXPECT_FALSE(Link->WriteHID(Link->Record(QOR_CODE_SET_X)));
    EXPECT_EQ(Link->Session().F_FPS_COUNTER, count);
    // Going off line while printing ends the print with status 2.
    Printing = true;
    Link->MK_OFFline();
    EXPECT_EQ(EndStatuses.back(), QOR_PRINT_GENERAL_ERROR);
}

TEST_F(LinkSession, InputDispatchAndRecords) {
    connect();
    THidSession& s = Link->Session();
    std::vector<int> seen;
    Link->SetReportHandler(QOR_CODE_PRINT_DATA, [&](const uint8_t* r) { seen.push_back(r[1]); });
    const int count = s.F_FPS_COUNTER;
    uint8_t tracker[64] = {0, QOR_CODE_TRACKER, 5};
    s.HidCtlDeviceData(tracker, sizeof tracker); // ignored and not counted
    EXPECT_EQ(s.F_FPS_COUNTER, count);
    EXPECT_EQ(s.Records[QOR_CODE_TRACKER][2], 0);
    uint8_t restart[64] = {0, QOR_CODE_RESTART, 5};
    s.HidCtlDeviceData(restart, sizeof restart); // counted only
    EXPECT_EQ(s.F_FPS_COUNTER, count + 1);
    EXPECT_EQ(s.Records[QOR_CODE_RESTART][2], 0);
    uint8_t data[64] = {0, QOR_CODE_PRINT_DATA, 7};
    s.HidCtlDeviceData(data, sizeof data);
    EXPECT_EQ(seen, std::vector<int>{QOR_CODE_PRINT_DATA});
    EXPECT_EQ(s.Records[QOR_CODE_PRINT_DATA][2], 7);

    // A jog built on the controller's X answer carries back every byte the jog did not set.
    uint8_t x[64] = {0, QOR_CODE_SET_X};
    qor_put_i32(x, QOR_SETX_POSITION, 1234);
    x[60] = 0x5A;
    s.HidCtlDeviceData(x, sizeof x);
    EXPECT_EQ(Window.text("LCameraX"), QStringLiteral("X: 1234"));
    Link->Motion().ButtonGotoXY0Click();
    EXPECT_EQ(Link->Record(QOR_CODE_SET_X)[60], 0x5A);
    EXPECT_EQ(qor_get_i32(Link->Record(QOR_CODE_SET_X).data(), QOR_SETX_POSITION), 1234);

    // Y status while the offsets page is hidden leaves its label alone; shown, it follows.
    Window.show();
    uint8_t y[64] = {0, QOR_CODE_SET_Y};
    qor_put_i32(y, QOR_SETY_POSITION, -77);
    s.HidCtlDeviceData(y, sizeof y);
    EXPECT_EQ(Window.text("LabelShiftLazerY"), QStringLiteral("Y: 0"));
    Window.Tabs->setCurrentWidget(Window.Offsets);
    s.HidCtlDeviceData(y, sizeof y);
    EXPECT_EQ(Window.text("LabelShiftLazerY"), QStringLiteral("Y: -77"));
}

TEST_F(LinkSession, RestartGoesOfflineAndComesBack) {
    connect();
    Window.get<QAbstractButton>("ButtonResetMK")->click(); // the controller restarts: removal, then arrival
    Controller.advance(2);
    EXPECT_FALSE(Link->ControllerOnline());
    EXPECT_FALSE(Link->PollCycleRunning());
    Controller.advance(400);
    EXPECT_TRUE(Link->ControllerOnline());
    EXPECT_TRUE(Link->PollCycleRunning()); // tuning sent again, the poll cycle is not left stopped
    EXPECT_EQ(Window.text("Label_X_SEND_IFO"), LangText(QStringLiteral("X_tuning_in_MCU_updated")));
}

TEST_F(LinkSession, LightRowsFollowThePinAssignment) {
    auto* port1 = Window.get<QComboBox>("CBoxLed1Port");
    auto* port2 = Window.get<QComboBox>("CBoxLed2Port");
    // A row is hidden when no light it controls has a pin; the panel keeps no fixed height that would
    // squeeze the rows it shows.
    auto rows = [&] {
        return std::pair{!Window.get<QWidget>("TBarLight1")->isHidden(),
                         !Window.get<QWidget>("TBarLight2")->isHidden()};
    };
    auto* panel = Window.get<QWidget>("spSkinPanel12");
    port1->setCurrentIndex(1);
    port2->setCurrentIndex(0);
    EXPECT_EQ(rows(), std::pair(true, false));
    EXPECT_TRUE(Window.get<QWidget>("TBarLight1")->isEnabled());
    port1->setCurrentIndex(0);
    EXPECT_EQ(rows(), std::pair(false, false));
    EXPECT_FALSE(Window.get<QWidget>("CBoxEnableLight1")->isEnabled());
    port2->setCurrentIndex(1);
    EXPECT_EQ(rows(), std::pair(true, true)); // row 1 shows, disabled, above row 2
    EXPECT_FALSE(Window.get<QWidget>("CBoxEnableLight1")->isEnabled());
    EXPECT_EQ(panel->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(panel->minimumHeight(), 0);
}

TEST_F(LinkSession, BootLoaderStaysOffline) {
    qoremu::VirtualController& boot = Boot;
    Backend.Add(boot);
    std::vector<uint8_t> modes;
    Link->FirmwareCheck = [&](const TControllerInfo& i) {
        modes.push_back(i.Mode);
        return true;
    };
    Link->Start();
    boot.plug();
    boot.advance(3);
    EXPECT_EQ(modes, std::vector<uint8_t>{QOR_MODE_BOOT_LOADER});
    EXPECT_FALSE(Link->ControllerOnline());
    EXPECT_TRUE(Window.SSPanel1->text().contains(QStringLiteral("Boot mode")));
    EXPECT_FALSE(Link->PollCycleRunning());
}

} // namespace
} // namespace qor
