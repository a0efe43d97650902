// The firmware update in the main window under `QOR --emulator`: an application and a boot-loader file
// in update/, the offer in the progress window, and "Отмена" pressed at every step of the exchange in
// turn. After each cancel the window is gone with a line in the log, the status bar tells the true
// state of the controller (an erased image says so), the restart button is usable, and the next
// information of the controller offers the update again, until the last round runs to its end.
#include "HexFixtures.h"
#include "HubRig.h"
#include "QtPrinters.h"
#include "firmware/FirmwareProtocol.h"
#include "firmware/TFirmwareController.h"
#include "link/TMachineLink.h"
#include "shell/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QThread>

using namespace qor;
using namespace hubtest;

namespace {

class HubFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        TLog::Init(ProgramDir(), false);
        const TMcuModel& f103 = *FindMcuModel(ProtocolMcuModels(), 0x10300000u);
        Place("app.hex", frApplication, f103.App, 5);
        Place("boot.hex", frBootLoader, f103.Boot, 4);
        form = StartMainWindow();
        form2 = form->Form2();
        updater = &form->findChild<TFirmwareController*>()->Updater();
    }
    void TearDown() override {
        if (form)
            CloseMainWindow(form);
    }

    // A 32 KiB image of the role: a pattern with the identity block, as Intel HEX in update/.
    void Place(const char* name, TFirmwareRole role, const TMcuIdentity& id, uint32_t version) {
        const TFlashRegion region = FlashRegion(role);
        std::vector<uint8_t> image = qortest::RandomBytes(region.Length, version);
        const auto block = qortest::IdentityBlock(id, version);
        std::copy(block.begin(), block.end(), image.begin() + (IdentityAddress(role) - region.Start));
        qortest::WriteFile(ProgramPath(QStringLiteral("update")).toStdString() + "/" + name,
                           qortest::JoinLines(qortest::HexLines(region.Start, image)));
    }

    // Runs the event loop in 1 ms slices (the restart pauses are short) until APredicate holds.
    static bool Spin(const std::function<bool()>& APredicate, int limitMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < limitMs) {
            if (APredicate())
                return true;
            QApplication::processEvents();
            QThread::msleep(1);
        }
        return APredicate();
    }
    QAbstractButton* Button(const char* name) {
        return form2->findChild<QAbstractButton*>(QLatin1String(name));
    }
    QString Status() { return Control<QLabel>(*form, "SSPanel1")->text(); }
    int Bar() { return form2->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->value(); }
    uint32_t Version(TFirmwareRole role) {
        uint32_t v = 0;
        form->EmulatorDevice()->Controller().withModel([&](qoremu::ControllerModel& m) {
            v = (role == frApplication ? m.flash().appIdentity() : m.flash().bootIdentity()).version;
        });
        return v;
    }
    bool AppBlank() {
        bool blank = false;
        form->EmulatorDevice()->Controller().withModel(
            [&](qoremu::ControllerModel& m) { blank = m.flash().appIdentity().blank(); });
        return blank;
    }
    // The offer in the progress window; its text (empty when none came within ALimitMs).
    QString Offered(int ALimitMs = 30000) {
        if (!Spin([&] { return form2->isVisible() && Button("ButtonOK")->isEnabled(); }, ALimitMs))
            return {};
        return form2->findChild<QLabel*>(QStringLiteral("LabelStatus"))->text();
    }
    // "Отмена": the window goes, the main window is usable, the cancel is logged with its step.
    void Cancel(const QString& step) {
        Button("ButtonCancel")->click();
        QApplication::processEvents();
        EXPECT_FALSE(form2->isVisible());
        EXPECT_TRUE(form->isEnabled());
        QFile log(TLog::FileName());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_EQ(text.count(QStringLiteral("Firmware update cancelled: ")), ++cancels);
        EXPECT_TRUE(text.contains(QStringLiteral("Firmware update cancelled: ") + step))
            << step.toStdString();
    }
    // "Перегрузить Контроллер", usable whatever mode the controller is in.
    void RestartController() {
        auto* restart = Control<QAbstractButton>(*form, "ButtonResetMK");
        ASSERT_TRUE(restart->isEnabled());
        restart->click();
    }

    THome home;
    TOperator op;
    std::unique_ptr<TForm1> form;
    TForm2* form2 = nullptr;
    TFirmwareUpdater* updater = nullptr;
    int cancels = 0;
};

TEST_F(HubFirmware, CancelAtEveryStepThenTheUpdateFinishes) {
    SetLanguage(*form, 1);
    const QString both = QStringLiteral("New firmware found.( App ver: 5, Boot ver: 4) Update?");
    const QString appOnly = QStringLiteral("New firmware found.( App ver: 5) Update?");
    const QString bootErased = QStringLiteral("STM32F103C8Tx - Boot loader erased: update needed");
    const QString appErased = QStringLiteral("STM32F103C8Tx - Application erased: update needed");
    using S = TFirmwareUpdater;

    // 1. The offer, declined: nothing changed, the restart brings it back.
    ASSERT_EQ(Offered(), both);
    Cancel(both);
    EXPECT_TRUE(form->ControllerOnline);
    EXPECT_EQ(Status(), QStringLiteral("STM32F103C8Tx - App ver: 1, Boot ver: 1"));
    RestartController();
    ASSERT_EQ(Offered(), both);

    // 2. Erasing the boot loader (the erase is sent by "OK").
    Button("ButtonOK")->click();
    ASSERT_EQ(updater->State(), S::usErasing);
    Cancel(QStringLiteral("Erasing Boot"));
    EXPECT_EQ(Status(), bootErased);
    EXPECT_TRUE(form->ControllerOnline);
    RestartController();
    ASSERT_EQ(Offered(), both);
    EXPECT_EQ(Status(), bootErased); // the controller reports the erased image; no version is made up

    // 3. About a third into writing the boot loader.
    Button("ButtonOK")->click();
    ASSERT_TRUE(Spin([&] { return updater->State() == S::usWriting && Bar() >= 56 * 200; }));
    Cancel(QStringLiteral("Updating Boot firmware to version: 4 ("));
    EXPECT_EQ(Status(), bootErased);
    RestartController();
    ASSERT_EQ(Offered(), both);

    // 4. The boot loader written, the controller restarting into it: it arrives by itself and the
    // update is asked again instead of erasing the application at once.
    Button("ButtonOK")->click();
    ASSERT_TRUE(Spin([&] { return updater->State() == S::usRestarting; }));
    Cancel(QStringLiteral("Starting Boot"));
    ASSERT_EQ(Offered(), appOnly);
    EXPECT_EQ(Status(), QStringLiteral("STM32F103C8Tx - Boot mode (App ver: 1, Boot ver: 4)"));
    EXPECT_EQ(Version(frBootLoader), 4u);

    // 5. Erasing the application in the boot loader: the motion controls stay grey, the restart
    // button does not.
    Button("ButtonOK")->click();
    ASSERT_EQ(updater->State(), S::usErasing);
    Cancel(QStringLiteral("Erasing App"));
    EXPECT_EQ(Status(), appErased);
    EXPECT_FALSE(form->ControllerOnline);
    EXPECT_FALSE(Control<QWidget>(*form, "ButtonMuveUP")->isEnabled());
    ASSERT_TRUE(Spin([&] { return AppBlank(); }));
    RestartController();
    ASSERT_EQ(Offered(), appOnly);
    EXPECT_EQ(Status(), appErased);

    // 6. About a third into writing the application.
    Button("ButtonOK")->click();
    ASSERT_TRUE(Spin([&] { return updater->State() == S::usWriting && Bar() >= 56 * 200; }));
    Cancel(QStringLiteral("Updating App firmware to version: 5 ("));
    EXPECT_EQ(Status(), appErased);
    RestartController();
    ASSERT_EQ(Offered(), appOnly);

    // 7. The closing pause: everything is written, so the window closes and the controller still
    // starts the new application.
    Button("ButtonOK")->click();
    ASSERT_TRUE(Spin([&] { return updater->State() == S::usFinishing; }));
    Button("ButtonCancel")->click();
    ASSERT_TRUE(Spin([&] {
        return form->ControllerOnline && form->Link()->PollCycleRunning() && Version(frApplication) == 5 &&
               Status() == QStringLiteral("STM32F103C8Tx - App ver: 5, Boot ver: 4");
    }));
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(Version(frBootLoader), 4u);
    EXPECT_TRUE(Control<QWidget>(*form, "ButtonMuveUP")->isEnabled());
    EXPECT_TRUE(op.Messages.isEmpty());
    // Nothing is left to offer.
    EXPECT_EQ(Offered(1000), QString());
}

// A file of random bytes beside the update is skipped with one message naming it and why; the update
// is offered all the same.
TEST_F(HubFirmware, BadFileBesideTheUpdateIsToldAndSkipped) {
    SetLanguage(*form, 0);
    const auto random = qortest::RandomBytes(1024, 3);
    qortest::WriteFile(ProgramPath(QStringLiteral("update/0.hex")).toStdString(),
                       std::string(random.begin(), random.end()));
    const QString offer = QStringLiteral("Найдены новые прошивки.( App ver: 5, Boot ver: 4) Обновить?");
    ASSERT_FALSE(Offered().isEmpty());
    Button("ButtonCancel")->click();
    RestartController();
    ASSERT_EQ(Offered(), offer);
    ASSERT_TRUE(Spin([&] { return op.Messages.size() == 1; }, 5000));
    EXPECT_EQ(op.Messages[0],
              QStringLiteral("Файл прошивки пропущен: ") + ProgramPath(QStringLiteral("update/0.hex")) +
                  QStringLiteral(" — строка 1: строка не начинается с «:», это не файл Intel HEX "
                                 "(Error Marker)"));
    EXPECT_TRUE(BareIdentifiers(op.Messages[0]).isEmpty());

    // Told once: the next information offers the update without the message.
    Button("ButtonCancel")->click();
    RestartController();
    ASSERT_EQ(Offered(), offer);
    Spin([] { return false; }, 300);
    EXPECT_EQ(op.Messages.size(), 1);
    Button("ButtonCancel")->click();
}

} // namespace
