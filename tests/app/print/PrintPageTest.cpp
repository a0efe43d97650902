// The page "4. Печать" with its controller: profiles through the controls (and across a restart),
// the slider labels, and a print started with the button on the emulator, with progress, speed and a
// time estimate, ending with its message in the message window.
#include "BoundMarkers.h"
#include "RecordingMessenger.h"
#include "emulator/VirtualController.h"
#include "print/TPrintController.h"
#include "print/TPrintPage.h"
#include "qor_protocol.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramEvents.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qor;

namespace {
struct Window {
    QWidget main;
    TPrintPage* page;
    QLabel* panel3;
    TForm3* form3;
    TMarkerSet markers;
    QImage image;
    bool isPrinting = false;
    TProgramEvents events;
    std::unique_ptr<qortest::TRecordingMessenger> messenger;
    QStringList& messages() { return messenger->Messages; }
    std::function<bool(const uint8_t*)> write;
    double stepsPerMm = 100;
    QStatusBar* bar;
    std::function<int64_t()> now;
    std::unique_ptr<TPrintController> ctl;

    Window() {
        TLangDictionary::Instance().LoadFromFile(":/sysdata.bin");
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
        main.setObjectName("TForm1");
        auto* lay = new QVBoxLayout(&main);
        page = new TPrintPage;
        lay->addWidget(page);
        panel3 = new QLabel(&main);
        panel3->setObjectName("SSPanel3");
        bar = new QStatusBar(&main);
        lay->addWidget(bar);
        form3 = new TForm3(&main);
        messenger = std::make_unique<qortest::TRecordingMessenger>(form3, bar);
        QObject::connect(&events, &TProgramEvents::PrintStarted, [this] { isPrinting = true; });
        QObject::connect(&events, &TProgramEvents::PrintEnded, [this] { isPrinting = false; });
        make();
    }
    void make() {
        TPrintHooks h;
        h.ShowAverageSpeed = [this](const QString& text) { panel3->setText(text); };
        h.MachineParams = [this] {
            TPrintMachineParams p;
            p.StepsPerMmX = stepsPerMm;
            p.XDriveMode = 2;
            return p;
        };
        h.NowMs = [this] { return now ? now() : 0; };
        h.Delay = [](int, std::function<void()> step) { step(); };
        ctl = std::make_unique<TPrintController>(
            page, messenger.get(), &events, &markers, [this] { return image; },
            [this](const uint8_t* r) { return write ? write(r) : false; }, h);
    }
    template <typename T>
    T* get(const char* name) {
        T* w = main.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};
} // namespace

TEST(PrintPage, ProfilesThroughTheControlsSurviveARestart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("setting.dat");
    {
        Window w;
        auto* power = w.get<QSlider>("TrackBarPrintLaserPower");
        auto* speed = w.get<QSlider>("TrackBarPrintSpeed");
        auto* list = w.get<QComboBox>("CmbProfileListPrint");
        power->setValue(40);
        EXPECT_EQ(w.get<QLabel>("LabelPrintLaserPower")->text(), "40 %");
        speed->setValue(500);
        EXPECT_EQ(w.get<QLabel>("LabelPrintSpeed")->text(), QString::fromUtf8("500 мм/с"));
        // A language switch translates the window; the value labels are written again afterwards.
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
        TLangDictionary::Instance().Translate(&w.main);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.get<QLabel>("LabelPrintSpeed")->text(), "500 mm/s");
        EXPECT_EQ(w.get<QLabel>("LabelPrintLaserPower")->text(), "40 %");
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
        QCoreApplication::processEvents();

        w.messenger->Names = {"Resist", "resist", "   ", "a=b", "Film"};
        for (int i = 0; i < 5; ++i)
            w.get<QPushButton>("BtnAddProfilePrint")->click();
        EXPECT_EQ(w.messages().size(), 2);
        EXPECT_EQ(w.messages().value(0), LangText("Profile_already_exists"));
        EXPECT_TRUE(w.messages().value(1).startsWith(LangText("Invalid_profile_name")));
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->currentText(), "Film");

        // The sliders write into the selected profile; picking another profile applies it.
        power->setValue(90);
        list->setCurrentIndex(0);
        EXPECT_EQ(power->value(), 40);
        EXPECT_EQ(speed->value(), 500);
        list->setCurrentIndex(1);
        EXPECT_EQ(power->value(), 90);

        // Delete: refused without confirmation, then done; entry 0 is selected.
        w.messenger->Confirm = false;
        w.get<QPushButton>("BtnDeleteProfilePrint")->click();
        EXPECT_EQ(list->count(), 2);
        EXPECT_EQ(w.messages().last(), LangText("Confirm_profile_deletion") + "Film\"?");
        w.messenger->Confirm = true;
        w.get<QPushButton>("BtnDeleteProfilePrint")->click();
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->currentIndex(), 0);
        w.messenger->Names = {"Film 2"};
        w.get<QPushButton>("BtnAddProfilePrint")->click();

        TIniFile ini(file);
        ASSERT_TRUE(ini.Load());
        w.ctl->SavePrintProfiles(ini);
        ASSERT_TRUE(ini.UpdateFile());
    }
    {
        Window w;
        TIniFile ini(file);
        ASSERT_TRUE(ini.Load());
        w.ctl->LoadPrintProfiles(ini);
        auto* list = w.get<QComboBox>("CmbProfileListPrint");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), "Resist");
        EXPECT_EQ(list->itemText(1), "Film 2");
        EXPECT_EQ(list->currentIndex(), 1);
        EXPECT_EQ(w.get<QSlider>("TrackBarPrintLaserPower")->value(), 90); // "Film 2" applied
        EXPECT_EQ(w.get<QSlider>("TrackBarPrintSpeed")->value(), 500);

        // No selection: delete says so.
        list->setCurrentIndex(-1);
        w.get<QPushButton>("BtnDeleteProfilePrint")->click();
        EXPECT_EQ(w.messages().last(), LangText("Select_profile_to_delete"));
    }
    {
        // A profile without a speed: the slider goes to its maximum and the profile takes that value.
        Window w;
        TIniFile ini;
        ini.Parse("[DAT]\nForm1.CmbProfileListPrint.ItemIndex=0\n[PrintProfiles]\nX=X\n[PrintProfiles_X]"
                  "\nLaserPower=33\n");
        w.ctl->LoadPrintProfiles(ini);
        EXPECT_EQ(w.get<QSlider>("TrackBarPrintSpeed")->value(), 1000);
        EXPECT_EQ(w.ctl->Profiles().Items()[0].PrintSpeed, 1000);
        EXPECT_EQ(w.ctl->Profiles().Items()[0].LaserPower, 33);
    }
}

TEST(PrintPage, PrintButtonRunsAPrintOnTheEmulator) {
    qoremu::ControllerOptions o;
    o.printBitsPerMs = 20; // a slow machine: the print lasts a few virtual seconds
    qoremu::VirtualController vc(o, qoremu::VirtualController::Clock::Virtual);
    vc.plug();
    auto handle = vc.open();
    Window w;
    w.now = [&] { return vc.nowMs(); };
    w.write = [&](const uint8_t* r) { return handle->write(r, 64) > 0; };
    handle->setInputCallback([&](const uint8_t* d, size_t) { w.ctl->OnReport(d); });

    // Off line: refused with the message window.
    w.image = QImage(40, 3000, QImage::Format_Grayscale8);
    w.image.fill(0);
    w.get<QPushButton>("ButtonPrintSart")->click();
    EXPECT_TRUE(w.form3->Text().contains(LangText("Error_controller_not_connected")));
    EXPECT_FALSE(w.isPrinting);
    EXPECT_FALSE(w.main.isEnabled()); // the message window holds the main window until closed
    w.form3->findChild<QPushButton*>("ButtonClose")->click();
    ASSERT_TRUE(w.main.isEnabled());

    w.events.RaiseOnline(true);
    w.markers.Initialize();
    qortest::BindMarkers(w.markers);
    w.markers.IsTransformed = true;
    w.get<QPushButton>("ButtonPrintSart")->click();
    ASSERT_TRUE(w.isPrinting);
    auto* progress = w.get<QProgressBar>("ProgressBarPrintProgress");
    EXPECT_EQ(progress->maximum(), 3000);
    int maxProgress = 0, maxFifo = 0;
    QString timeLeft;
    for (int t = 0; t < 20000 && w.isPrinting; t += 100) {
        vc.advance(100);
        w.ctl->TimerPrintInfoUpdateTimer();
        maxProgress = std::max(maxProgress, progress->value());
        maxFifo = std::max(maxFifo, w.get<QProgressBar>("ProgressBarFIFOBuffer")->value());
        if (t == 2000) {
            EXPECT_EQ(w.get<QLabel>("spSkinLabel75")->text(), LangText("Calculation__"));
        }
        if (t == 3500)
            timeLeft = w.get<QLabel>("spSkinLabel75")->text();
    }
    EXPECT_FALSE(w.isPrinting);
    EXPECT_GT(maxProgress, 2000);
    EXPECT_GT(maxFifo, 0);
    EXPECT_TRUE(timeLeft.startsWith(QChar(0x2248))) << timeLeft.toStdString();
    EXPECT_TRUE(w.panel3->text().startsWith("Avg X: ")) << w.panel3->text().toStdString();
    EXPECT_NE(w.panel3->text(), "Avg X: 0 " + QString::fromUtf8("мм/с"));
    const QString text = w.form3->Text();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("Печать успешно завершена!"))) << text.toStdString();
    EXPECT_TRUE(text.contains(LangText("Carriage_returned_to_home_position")));
    EXPECT_EQ(progress->value(), 3000); // the outcome stays on the bar
    EXPECT_EQ(w.get<QLabel>("spSkinLabel75")->text(), "00:00:00");
    EXPECT_EQ(w.get<QLabel>("spSkinLabel36")->text(), w.ctl->Session().LastElapsed());
    vc.withModel([](qoremu::ControllerModel& m) { EXPECT_EQ(m.film().exposedCount(), 40 * 3000); });
}

TEST(PrintPage, PrintButtonWithoutAPrintImageSendsNothing) {
    qoremu::VirtualController vc(qoremu::ControllerOptions{}, qoremu::VirtualController::Clock::Virtual);
    vc.plug();
    auto handle = vc.open();
    Window w;
    w.events.RaiseOnline(true);
    w.markers.Initialize();
    qortest::BindMarkers(w.markers);
    w.markers.IsTransformed = true;
    int writes = 0;
    w.write = [&](const uint8_t* r) {
        ++writes;
        return handle->write(r, 64) > 0;
    };
    handle->setInputCallback([&](const uint8_t* d, size_t) { w.ctl->OnReport(d); });
    auto* button = w.get<QPushButton>("ButtonPrintSart");
    auto* close = w.form3->findChild<QPushButton*>("ButtonClose");
    const struct {
        int Language;
        const char* Text;
    } languages[] = {{TLangDictionary::LangRussian, "Нет образа для печати"},
                     {TLangDictionary::LangEnglish, "No print image"}};
    for (const auto& l : languages) {
        TLangDictionary::Instance().SetActiveLanguage(l.Language);
        w.image = QImage(); // no print image generated yet
        button->click();
        vc.advance(50);
        EXPECT_TRUE(w.form3->Text().startsWith(QString::fromUtf8(l.Text))) << w.form3->Text().toStdString();
        EXPECT_TRUE(close->isEnabled());
        close->click();
        EXPECT_FALSE(w.isPrinting);
        EXPECT_EQ(writes, 0);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(w.main.isEnabled());
        EXPECT_FALSE(w.ctl->Session().IsPrinting());
    }
    vc.withModel([](qoremu::ControllerModel& m) { EXPECT_EQ(m.film().exposedCount(), 0); });
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
}

namespace {
// A window on line with the emulator on its virtual clock, its reports handed to the page.
struct OnLineRig {
    qoremu::VirtualController vc;
    std::shared_ptr<qoremu::DeviceHandle> handle;
    Window w;
    explicit OnLineRig(qoremu::ControllerOptions o = {}) : vc(o, qoremu::VirtualController::Clock::Virtual) {
        vc.plug();
        handle = vc.open();
        w.now = [this] { return vc.nowMs(); };
        w.write = [this](const uint8_t* r) { return handle->write(r, 64) > 0; };
        handle->setInputCallback([this](const uint8_t* d, size_t) { w.ctl->OnReport(d); });
        w.events.RaiseOnline(true);
        w.markers.Initialize();
        qortest::BindMarkers(w.markers);
        w.markers.IsTransformed = true;
    }
    // Runs the clock with the page's progress tick every 100 ms, until the print ends or `ms` pass.
    void Run(int ms) {
        for (int t = 0; t < ms && w.isPrinting; t += 100) {
            vc.advance(100);
            w.ctl->TimerPrintInfoUpdateTimer();
        }
    }
};
} // namespace

// A second "Печать" during a print must not hold the window: "Стоп" stays usable and stops the laser.
TEST(PrintPage, StopStaysWithinReachWhileAPrintRuns) {
    qoremu::ControllerOptions o;
    o.printBitsPerMs = 20;
    OnLineRig rig(o);
    Window& w = rig.w;
    w.image = QImage(40, 3000, QImage::Format_Grayscale8);
    w.image.fill(0);
    auto* print = w.get<QPushButton>("ButtonPrintSart");
    auto* stop = w.get<QPushButton>("ButtonPrintStop");
    print->click();
    ASSERT_TRUE(w.isPrinting);
    rig.Run(1000);
    EXPECT_FALSE(print->isEnabled());
    print->click(); // a disabled button: nothing happens
    // Reached anyway (a shortcut, a script): a notice in the status bar, the window stays usable.
    w.ctl->ButtonPrintSartClick();
    EXPECT_TRUE(w.main.isEnabled());
    EXPECT_FALSE(w.form3->isVisible());
    EXPECT_TRUE(w.bar->currentMessage().startsWith(LangText("Print_process_already_running")))
        << w.bar->currentMessage().toStdString();
    EXPECT_TRUE(w.bar->currentMessage().contains(LangText("Wait_for_current_print_or_stop")));
    ASSERT_TRUE(stop->isEnabled());
    stop->click();
    EXPECT_TRUE(w.form3->Text().contains(LangText("Sending_stop_print_command")));
    rig.Run(5000);
    ASSERT_FALSE(w.isPrinting);
    EXPECT_TRUE(w.form3->Text().startsWith(LangText("Print_canceled_by_user")))
        << w.form3->Text().toStdString();
    rig.vc.withModel([](qoremu::ControllerModel& m) {
        EXPECT_FALSE(m.print().active());
        EXPECT_EQ(m.print().lastStatus(), QOR_PRINT_STOP);
        EXPECT_EQ(m.laserPower(), 0);
    });
    // A canceled print keeps the rows it reached; there is no time left to tell.
    auto* progress = w.get<QProgressBar>("ProgressBarPrintProgress");
    EXPECT_GT(progress->value(), 0);
    EXPECT_LT(progress->value(), 3000);
    EXPECT_EQ(w.get<QLabel>("spSkinLabel75")->text(), "--:--:--");
    w.form3->findChild<QPushButton*>("ButtonClose")->click();
    EXPECT_TRUE(print->isEnabled());
}

// A print shorter than the progress tick ends with a full bar and a final time left, in every language.
TEST(PrintPage, ShortPrintEndsWithAFullBarAndAFinalTimeLeft) {
    for (int language : {TLangDictionary::LangRussian, TLangDictionary::LangEnglish}) {
        OnLineRig rig;
        TLangDictionary::Instance().SetActiveLanguage(language);
        Window& w = rig.w;
        w.image = QImage(16, 5, QImage::Format_Grayscale8);
        w.image.fill(0);
        w.get<QSlider>("TrackBarPrintSpeed")->setValue(1000);
        w.get<QPushButton>("ButtonPrintSart")->click();
        ASSERT_TRUE(w.isPrinting);
        rig.Run(3000);
        ASSERT_FALSE(w.isPrinting);
        EXPECT_TRUE(w.form3->Text().startsWith(LangText("Print_completed_successfully")));
        auto* progress = w.get<QProgressBar>("ProgressBarPrintProgress");
        EXPECT_EQ(progress->maximum(), 5);
        EXPECT_EQ(progress->value(), 5);
        EXPECT_EQ(w.get<QLabel>("spSkinLabel75")->text(), "00:00:00");
        w.ctl->TimerPrintInfoUpdateTimer(); // a late tick leaves the outcome alone
        EXPECT_EQ(progress->value(), 5);
    }
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
}

// The status bar's average is the speed the carriage really runs at, at the machine's resolution of
// 283 steps per 10 mm and the slider at 305 mm/s.
TEST(PrintPage, AverageSpeedIsTheCarriagesSpeed) {
    OnLineRig rig;
    Window& w = rig.w;
    w.stepsPerMm = 28.3;
    w.get<QSlider>("TrackBarPrintSpeed")->setValue(305);
    w.image = QImage(40, 600, QImage::Format_Grayscale8);
    w.image.fill(0);
    w.get<QPushButton>("ButtonPrintSart")->click();
    ASSERT_TRUE(w.isPrinting);
    rig.Run(500);
    int32_t rows0 = 0;
    rig.vc.withModel([&](qoremu::ControllerModel& m) { rows0 = m.print().rowsDone(); });
    rig.Run(1500);
    ASSERT_TRUE(w.isPrinting);
    double trueMmS = 0;
    int32_t rows1 = 0;
    rig.vc.withModel([&](qoremu::ControllerModel& m) {
        trueMmS = m.print().carriageStepsPerSecond() / 28.3;
        rows1 = m.print().rowsDone();
    });
    // The carriage's speed as the film shows it agrees with the model's own figure.
    EXPECT_NEAR((rows1 - rows0) * 40 / 1.5 / 28.3, trueMmS, trueMmS * 0.03);
    EXPECT_NEAR(trueMmS, 305, 305 * 0.01);
    const QString shown = w.panel3->text();
    const QString format = LangText("AvgSpeed_f_mm_s");
    ASSERT_TRUE(shown.startsWith(format.section('%', 0, 0))) << shown.toStdString();
    bool ok = false;
    const double avg = shown.mid(format.indexOf('%')).section(' ', 0, 0).toDouble(&ok);
    ASSERT_TRUE(ok) << shown.toStdString();
    EXPECT_NEAR(avg, trueMmS, trueMmS * 0.05) << shown.toStdString();
    w.get<QPushButton>("ButtonPrintStop")->click();
    rig.Run(5000);
    EXPECT_FALSE(w.isPrinting);
}

// Before "Печать" the page shows the expected job time of the print image at the slider's speed: the
// carriage runs one pixel a step, so three times the speed takes a third of the row time.
TEST(PrintPage, ExpectedTimeFollowsTheImageAndTheSpeed) {
    Window w;
    auto* label = w.get<QLabel>("LabelPrintExpectedTime");
    auto* speed = w.get<QSlider>("TrackBarPrintSpeed");
    speed->setValue(100);
    EXPECT_EQ(label->text(), QString());                     // no print image yet
    w.image = QImage(10000, 600, QImage::Format_Grayscale8); // 100 mm rows at 100 steps a mm
    w.image.fill(0);
    w.markers.ScaleImage = 1;
    w.ctl->UpdateExpectedTime();
    // 600 rows of 1 s each, plus the start and the end of the session.
    EXPECT_EQ(label->text(), QStringLiteral("Ожидаемое время: 00:10:01"));
    speed->setValue(300);
    EXPECT_EQ(label->text(), QStringLiteral("Ожидаемое время: 00:03:21"));
    w.stepsPerMm = 0; // the machine's resolution is not known yet
    speed->setValue(200);
    EXPECT_EQ(label->text(), QString());
}
