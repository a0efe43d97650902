// The tracker monitor in the main window and the link speed test: the binding's rules against the
// real Vigil_x32, then the whole path with the machine link, the real pages and the controller
// emulator on the HID layer (the monitor is the emulator's second client).
#include "emulator/EmulatorBackend.h"
#include "link/TMachineLink.h"
#include "link/TNavigationPage.h"
#include "link/TTransportPage.h"
#include "machine/TAxisXPage.h"
#include "shell/LangDictionary.h"
#include "shell/MessageHook.h"
#include "tracker/TTrackerChart.h"
#include "tracker/TTrackerController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineSeries>
#include <QMainWindow>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <cmath>
#include <gtest/gtest.h>

namespace qor {
namespace {

class TrackerTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TLangDictionary::Instance().LoadFromFile(
            QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin"));
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    }
};

TEST_F(TrackerTexts, StartTrackCreatesTheMonitorOnlyForABridgeDrivenX) {
    struct Case {
        const char* name;
        int mode;
        bool check;
        bool uncheck;
        bool runningAfterCheck;
    };
    const Case cases[] = {
        {"dual bridge", 1, true, true, true},
        {"single bridge", 2, true, true, true},
        {"stepper", XModeStepper, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTrackerBinding b;
        const uint8_t record[VIGIL_RECORD_SIZE] = {0, QOR_CODE_SET_X};
        EXPECT_FALSE(b.Write(record)); // nothing runs yet
        b.StartTrackClick(true, c.mode, 80);
        EXPECT_EQ(b.Running(), c.runningAfterCheck);
        EXPECT_EQ(b.Write(record), c.runningAfterCheck);
        b.StartTrackClick(false, c.mode, 80);
        EXPECT_FALSE(b.Running());
        EXPECT_FALSE(b.Write(record));
    }
    // A monitor started in a bridge mode is freed even when the mode changed to stepper meanwhile.
    TTrackerBinding b;
    b.StartTrackClick(true, 1, 80);
    b.StartTrackClick(false, XModeStepper, 80);
    EXPECT_FALSE(b.Running());
    EXPECT_EQ(GetFPS(), 0);
}

TEST_F(TrackerTexts, EmptyMonitorShowsMaximumZeroAndTheRatesTheirCounts) {
    TTrackerBinding b;
    EXPECT_FALSE(b.CopySeries()); // no monitor
    b.StartTrackClick(true, 1, 80);
    EXPECT_TRUE(b.CopySeries());
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(b.Series(n).empty());
    EXPECT_EQ(b.MaxSpeed(), 0);
    EXPECT_EQ(TTrackerBinding::MaxSpeedText(b.MaxSpeed()), QStringLiteral("Max X: 0 mm/s"));
    EXPECT_EQ(TTrackerBinding::MaxSpeedText(249.6), QStringLiteral("Max X: 250 mm/s"));

    int counter = 1234;
    EXPECT_EQ(b.RateTick(counter), 1234);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(b.RatesText(), QStringLiteral("Global FPS: 0, Local FPS: 1234"));
    EXPECT_EQ(TTrackerBinding::SpeedTestText(true, 1234), QStringLiteral("Speed: 1234 FPS"));
    EXPECT_EQ(TTrackerBinding::SpeedTestText(false, 1234), QStringLiteral("----------"));
}

TEST_F(TrackerTexts, BadTranslationsGiveTheBuiltInTexts) {
    auto& dict = TLangDictionary::Instance();
    ASSERT_TRUE(dict.LoadFromData(
        "[Strings]\nTForm1.MaxSpeed_f_mm_s=@Max: %s@\nTForm1.Speed_d_FPS=@%d of %d FPS@\n"));
    EXPECT_EQ(TTrackerBinding::MaxSpeedText(249.6), QStringLiteral("Max X: 250 mm/s"));
    EXPECT_EQ(TTrackerBinding::SpeedTestText(true, 1234), QStringLiteral("Speed: 1234 FPS"));
    ASSERT_TRUE(dict.LoadFromFile(QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin")));
}

TEST_F(TrackerTexts, ChartFitsTheAxesUnlessZoomedAndARightClickRestoresTheWholePicture) {
    TTrackerChart chart;
    chart.resize(400, 300);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    EXPECT_EQ(chart.Series(1)->objectName(), QStringLiteral("Series1"));
    EXPECT_EQ(chart.chart()->title(), QStringLiteral("X motor speed and power"));
    EXPECT_EQ(chart.LeftAxis()->titleText(), QStringLiteral("Speed, mm/s"));
    const std::vector<VigilPoint> back{{300, 200}, {200, 210}}, fwd{{100, 190}, {400, 220}},
        pBack{{300, 40}, {200, 50}}, pFwd{{100, 30}, {400, 60}};
    chart.SetSeries(back, fwd, pBack, pFwd);
    EXPECT_EQ(chart.Series(2)->count(), 2);
    EXPECT_EQ(chart.BottomAxis()->min(), 100);
    EXPECT_EQ(chart.BottomAxis()->max(), 400);
    EXPECT_GE(chart.LeftAxis()->max(), 220);
    EXPECT_GE(chart.RightAxis()->max(), 60);

    chart.chart()->zoom(2.0);
    ASSERT_TRUE(chart.chart()->isZoomed());
    const double zoomedMax = chart.BottomAxis()->max();
    chart.SetSeries(back, {{100, 190}, {900, 220}}, pBack, pFwd); // new data only repaints
    EXPECT_EQ(chart.BottomAxis()->max(), zoomedMax);

    QTest::mouseClick(chart.viewport(), Qt::RightButton, {}, QPoint(200, 150));
    EXPECT_FALSE(chart.chart()->isZoomed());
    EXPECT_EQ(chart.BottomAxis()->max(), 900);
}

// Steady speed and steady power must not draw the same line: power keeps its 0-100 % scale.
TEST_F(TrackerTexts, SteadySpeedAndPowerDrawApart) {
    TTrackerChart chart;
    chart.resize(400, 300);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    const std::vector<VigilPoint> speed{{0, 305}, {100, 305}}, power{{0, 50}, {100, 50}};
    chart.SetSeries(speed, speed, power, power);
    EXPECT_EQ(chart.RightAxis()->min(), 0);
    EXPECT_EQ(chart.RightAxis()->max(), 100);
    const QPointF speedAt = chart.chart()->mapToPosition(QPointF(50, 305), chart.Series(1));
    const QPointF powerAt = chart.chart()->mapToPosition(QPointF(50, 50), chart.Series(3));
    EXPECT_GT(std::abs(speedAt.y() - powerAt.y()), 50.0) << speedAt.y() << " " << powerAt.y();
}

// A main window with the pages and status panels the link and the tracker use.
class TTestWindow : public QMainWindow {
public:
    TTestWindow() {
        auto* tabs = new QTabWidget(this);
        tabs->addTab(new TNavigationPage, QStringLiteral("nav"));
        AxisX = new TAxisXPage;
        Transport = new TTransportPage;
        tabs->addTab(AxisX, QStringLiteral("x"));
        tabs->addTab(Transport, QStringLiteral("transport"));
        setCentralWidget(tabs);
        for (const char* name : {"SSPanel1", "SSPanel3"}) {
            auto* l = new QLabel(statusBar());
            l->setObjectName(QLatin1String(name));
        }
        for (const char* name : {"TimUdateDataHID", "TimerSeppedTest"}) {
            auto* t = new QTimer(this);
            t->setObjectName(QLatin1String(name));
            t->setInterval(1);
        }
    }
    template <class T>
    T* get(const char* name) {
        return findChild<T*>(QLatin1String(name));
    }
    QString text(const char* label) { return get<QLabel>(label)->text(); }
    TAxisXPage* AxisX;
    TTransportPage* Transport;
};

class TrackerOnEmulator : public TrackerTexts {
protected:
    void SetUp() override {
        Backend.Add(Controller);
        ASSERT_TRUE(Backend.Install());
        Hook = std::make_unique<THandleMessages>(&Window);
        Link = std::make_unique<TMachineLink>(&Window, Hook.get());
        Link->Session().SetArrivalDelayMs(0);
        Link->SetStepsPerMmX(80);
        Window.get<QSlider>("TrackBarIdentX")->setValue(100);
        Window.get<QSlider>("TrackBarTrackX")->setValue(1000);
        Tracker = std::make_unique<TTrackerController>(&Window, Link.get());
        Controller.start();
        Controller.plug();
        Link->Start();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return Link->ControllerOnline() && Link->PollCycleRunning(); }, 20000));
    }
    void TearDown() override {
        Tracker.reset(); // frees the monitor before the device goes
        Link.reset();
        Hook.reset();
        Controller.stop();
        Backend.Uninstall();
    }
    bool trackerRunning() {
        bool on = false;
        Controller.withModel([&](qoremu::ControllerModel& m) { on = m.trackerRunning(); });
        return on;
    }
    int light1() {
        int v = 0;
        Controller.withModel([&](qoremu::ControllerModel& m) { v = m.light(0); });
        return v;
    }
    void setXMode(int page) { Window.get<QTabWidget>("PageControlModesX")->setCurrentIndex(page); }

    // Declared before the backend: the controller outlives it.
    qoremu::VirtualController Controller{{}, qoremu::VirtualController::Clock::RealTime};
    qorhid::TEmulatorBackend Backend;
    TTestWindow Window;
    std::unique_ptr<THandleMessages> Hook;
    std::unique_ptr<TMachineLink> Link;
    std::unique_ptr<TTrackerController> Tracker;
};

TEST_F(TrackerOnEmulator, BridgeTrackerChartsBothDirectionsAndRoutesTheSettingReports) {
    setXMode(0);
    ASSERT_NE(Link->StoredXMode(), XModeStepper);
    auto* chart = Window.get<TTrackerChart>("Chart1");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->parentWidget(), Window.get<QWidget>("TabSheet9"));

    Window.get<QAbstractButton>("CheckBoxStartTrack")->setChecked(true);
    EXPECT_TRUE(Tracker->Binding().Running());

    // SET_X with the tracker flag now travels through the monitor; the carriage runs back and forth
    // and the chart fills with both directions. A series holds the current pass only, and the setting
    // reports routed through the monitor pace its answers, so a pass brings a handful of points.
    ASSERT_TRUE(QTest::qWaitFor([this] { return trackerRunning(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [chart] { return chart->Series(1)->count() > 2 && chart->Series(2)->count() > 2; }, 20000));
    EXPECT_GT(chart->Series(3)->count(), 2);
    EXPECT_GT(chart->Series(4)->count(), 2);
    EXPECT_EQ(Window.text("SSPanel3"), QStringLiteral("Max X: 250 mm/s")); // 50 us a step, 80 steps/mm
    EXPECT_GE(chart->LeftAxis()->max(), 250);

    // Rates: the main link's own counter and twice the monitor's answer count.
    ASSERT_TRUE(QTest::qWaitFor([] { return GetFPS() > 0; }, 20000));
    Tracker->TimerSeppedTestTimer();
    const QString rates = Window.text("SSPanel2");
    EXPECT_TRUE(rates.startsWith(QStringLiteral("Global FPS: "))) << rates.toStdString();
    EXPECT_GT(rates.section(QLatin1Char(' '), 2, 2).remove(QLatin1Char(',')).toInt(), 0);
    EXPECT_EQ(Link->Session().F_FPS_COUNTER, 0);
    EXPECT_EQ(Window.text("LabelSpeedTestInfo"), QStringLiteral("----------"));

    // Unchecked: the monitor goes, SET_X goes through the main link again and stops the tracker.
    Window.get<QAbstractButton>("CheckBoxStartTrack")->setChecked(false);
    EXPECT_FALSE(Tracker->Binding().Running());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !trackerRunning(); }, 20000));
}

TEST_F(TrackerOnEmulator, WithoutAMonitorTheTrackerTickShowsAnEmptyChartAndMaximumZero) {
    setXMode(0);
    auto* chart = Window.get<TTrackerChart>("Chart1");
    auto* track = Window.get<QAbstractButton>("CheckBoxStartTrack");
    track->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return chart->Series(2)->count() > 2 &&
                   Window.text("SSPanel3") == QStringLiteral("Max X: 250 mm/s");
        },
        20000));
    track->setChecked(false);
    EXPECT_FALSE(Tracker->Binding().Running());
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(Tracker->Binding().Series(n).empty()) << n;
    EXPECT_EQ(Tracker->Binding().MaxSpeed(), 0);

    // Checked again in stepper mode (no monitor), then back to a bridge mode: the poll tick charts
    // the tracker while no monitor exists.
    setXMode(2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Window.text("SSPanel3").startsWith(QStringLiteral("Avg X")); }, 20000));
    track->setChecked(true);
    EXPECT_FALSE(Tracker->Binding().Running());
    setXMode(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Window.text("SSPanel3").startsWith(QStringLiteral("Max X")); }, 20000));
    EXPECT_EQ(Window.text("SSPanel3").toStdString(), "Max X: 0 mm/s");
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(chart->Series(n)->count(), 0) << n;
    track->setChecked(false);
}

TEST_F(TrackerOnEmulator, StepperTrackerCreatesNoMonitorAndReportsKeepTheMainLink) {
    setXMode(2);
    ASSERT_EQ(Link->StoredXMode(), XModeStepper);
    // The stepper page's box checks the tracker box too, which starts no monitor in this mode.
    Window.get<QAbstractButton>("CheckBoxStartTrack2")->setChecked(true);
    EXPECT_TRUE(Window.get<QAbstractButton>("CheckBoxStartTrack")->isChecked());
    EXPECT_FALSE(Tracker->Binding().Running());
    // SET_X carries the tracker flag to the controller through the main link, and SET_PARAM, meant for
    // the monitor while this box is checked, reaches the controller through the main link as well.
    Window.get<QSlider>("TBarLight1")->setValue(40);
    EXPECT_TRUE(QTest::qWaitFor([this] { return trackerRunning(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return light1() == 40; }, 20000));
    Window.get<QAbstractButton>("CheckBoxStartTrack2")->setChecked(false);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !trackerRunning(); }, 20000));
}

TEST_F(TrackerOnEmulator, SpeedTestBouncesTheEchoAndRestsThePollCycle) {
    auto* box = Window.get<QAbstractButton>("CBSpeedTest");
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    EXPECT_FALSE(Link->PollCycleRunning());
    Tracker->TimerSeppedTestTimer(); // starts a clean second
    QTest::qWait(300);
    Tracker->TimerSeppedTestTimer();
    const int fps = Tracker->Binding().F_FPS;
    EXPECT_GT(fps, 50); // echoes kept coming without the poll cycle
    EXPECT_EQ(Window.text("LabelSpeedTestInfo"), QStringLiteral("Speed: %1 FPS").arg(fps));

    box->setChecked(false);
    EXPECT_TRUE(Link->PollCycleRunning());
    QTest::qWait(50); // the last echo comes back and is not answered
    Tracker->TimerSeppedTestTimer();
    Tracker->TimerSeppedTestTimer();
    EXPECT_EQ(Window.text("LabelSpeedTestInfo"), QStringLiteral("----------"));
}

} // namespace
} // namespace qor
