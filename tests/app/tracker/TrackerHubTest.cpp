// The tracker monitor and the speed test in the main window as `QOR --emulator` runs it: the tracker
// started in a bridge mode charts both directions while the emulated carriage runs, the setting
// reports reach the controller through the monitor, the rates show, and the speed test measures the
// emulator's echo rate.
#include "HubRig.h"
#include "link/TMachineLink.h"
#include "tracker/TTrackerChart.h"
#include "vigil/Vigil.h"

#include <QLineSeries>
#include <QSlider>

namespace {

using namespace hubtest;

class TrackerInMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Form = StartMainWindow();
        ASSERT_TRUE(WaitFor([this] { return Form->ControllerOnline; }, 10000));
    }
    void TearDown() override { CloseMainWindow(Form); }
    bool trackerRunning() {
        bool on = false;
        Form->EmulatorDevice()->Controller().withModel(
            [&](qoremu::ControllerModel& m) { on = m.trackerRunning(); });
        return on;
    }
    int rateAfter(const char* panel, const QString& prefix) {
        const QString t = Control<QLabel>(*Form, panel)->text();
        return t.startsWith(prefix)
                   ? t.mid(prefix.size()).section(QLatin1Char(','), 0, 0).section(' ', 0, 0).toInt()
                   : -1;
    }

    THome Home;
    TOperator Operator;
    std::unique_ptr<qor::TForm1> Form;
};

TEST_F(TrackerInMainWindow, BridgeTrackerChartsSpeedAndPowerAndShowsTheRates) {
    qor::TLangDictionary::Instance().SetActiveLanguage(qor::TLangDictionary::LangEnglish);
    Control<QTabWidget>(*Form, "PageControlModesX")->setCurrentIndex(0); // dual H-bridge
    Control<QSlider>(*Form, "TrackBarIdentX")->setValue(100);
    Control<QSlider>(*Form, "TrackBarTrackX")->setValue(1500);
    auto* chart = Control<qor::TTrackerChart>(*Form, "Chart1");
    ASSERT_NE(chart, nullptr);

    Control<QAbstractButton>(*Form, "CheckBoxStartTrack")->setChecked(true);
    ASSERT_TRUE(WaitFor([this] { return trackerRunning(); }, 10000));
    ASSERT_TRUE(WaitFor(
        [chart] {
            return chart->Series(1)->count() > 5 && chart->Series(2)->count() > 5 &&
                   chart->Series(3)->count() > 5 && chart->Series(4)->count() > 5;
        },
        10000));
    EXPECT_TRUE(Control<QLabel>(*Form, "SSPanel3")->text().startsWith(QStringLiteral("Max X: ")));
    // The rate tick runs on its own every second.
    EXPECT_TRUE(WaitFor([this] { return rateAfter("SSPanel2", QStringLiteral("Global FPS: ")) > 0; }, 20000))
        << Control<QLabel>(*Form, "SSPanel2")->text().toStdString();

    Control<QAbstractButton>(*Form, "CheckBoxStartTrack")->setChecked(false);
    EXPECT_TRUE(WaitFor([this] { return !trackerRunning(); }, 10000));
    EXPECT_EQ(GetFPS(), 0);
}

TEST_F(TrackerInMainWindow, SpeedTestMeasuresTheEmulatorsEchoRate) {
    qor::TLangDictionary::Instance().SetActiveLanguage(qor::TLangDictionary::LangEnglish);
    auto* box = Control<QAbstractButton>(*Form, "CBSpeedTest");
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    EXPECT_TRUE(
        WaitFor([this] { return rateAfter("LabelSpeedTestInfo", QStringLiteral("Speed: ")) > 50; }, 20000))
        << Control<QLabel>(*Form, "LabelSpeedTestInfo")->text().toStdString();
    box->setChecked(false);
    EXPECT_TRUE(Form->Link()->PollCycleRunning());
    EXPECT_TRUE(WaitFor(
        [this] { return Control<QLabel>(*Form, "LabelSpeedTestInfo")->text() == "----------"; }, 20000));
}

} // namespace
