// The machine configuration handlers: resolution, camera-laser offset, X drive mode side effects,
// tuning charts and the upload they start, jog step limits.
#include "emulator/EmulatorBackend.h"
#include "link/TMachineLink.h"
#include "link/TNavigationPage.h"
#include "machine/TAxisXPage.h"
#include "machine/TAxisYPage.h"
#include "machine/TMachineConfig.h"
#include "machine/TOffsetsPage.h"
#include "machine/TResolutionPage.h"
#include "shell/LangDictionary.h"
#include "shell/MessageHook.h"

#include <QAbstractAxis>
#include <QAbstractButton>
#include <QChart>
#include <QChartView>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace qor {
namespace {

// Runs the resolution rules without a window: a step count and the distance in micrometres it
// covers give micrometres per step, steps per mm and dpi for an axis, and the last input gives the
// laser dpi. For the first case 1000 / 200 = 5 µm per step, 200 steps per mm, 25400 / 5 = 5080
// dpi, and 25400 / 25.4 = 1000 for the laser.
TEST(MachineRules, ResolutionTable) {
    struct TCase {
        TResolutionInputs In;
        double MkmPerStep, StepsPerMm, Dpi, LazerDpi;
    };
    const TCase cases[] = {
        {{200, 1000, 0, 0, 25.4}, 5, 200, 5080, 1000},
        {{283, 10000, 0, 0, 10}, 10000.0 / 283, 28.3, 283 * 25400.0 / 10000, 2540},
    };
    for (const TCase& c : cases) {
        // A fresh object for each case, because an axis with a zero input keeps its former values
        // and would otherwise carry over the previous case's results.
        TResolution r;
        r.Update(c.In);
        EXPECT_DOUBLE_EQ(r.X.MkmPerStep, c.MkmPerStep);
        EXPECT_DOUBLE_EQ(r.X.StepsPerMm, c.StepsPerMm);
        EXPECT_DOUBLE_EQ(r.X.Dpi, c.Dpi);
        EXPECT_DOUBLE_EQ(r.LazerDpi, c.LazerDpi);
        EXPECT_EQ(r.Y.StepsPerMm, 0); // Y inputs zero: unchanged from 0
    }
    TResolution r;
    // Both axes come to 200 steps per mm: 200 steps over 1000 µm for X, 100 steps over 500 µm for
    // Y. The next call zeroes only the X distance and the laser input.
    r.Update({200, 1000, 100, 500, 25.4});
    r.Update({200, 0, 100, 500, 0}); // a zero input keeps the X values; laser 0 gives 0
    EXPECT_DOUBLE_EQ(r.X.StepsPerMm, 200);
    EXPECT_DOUBLE_EQ(r.Y.StepsPerMm, 200);
    EXPECT_EQ(TResolution::LazerDpiText(r.LazerDpi), QStringLiteral("0.0"));
    EXPECT_EQ(TResolution::MkmText(5), QStringLiteral("5 мкм"));
    EXPECT_EQ(TResolution::StepsText(200), QStringLiteral("200 dot"));
    EXPECT_EQ(TResolution::DpiText(5080), QStringLiteral("5080"));
    // Fifteen significant digits: 1/3 um per step, 2400 steps per 1000 um and so on.
    EXPECT_EQ(TResolution::MkmText(1.0 / 3.0), QStringLiteral("0.333333333333333 мкм"));
    EXPECT_EQ(TResolution::StepsText(2400.0 / 7.0), QStringLiteral("342.857142857143 dot"));
    // 25400 / 3 is 8466.666..., cut to fifteen significant digits: four before the point and
    // eleven after it, the last one rounded up to 7. The laser text differs from the others: it
    // has a fixed single decimal.
    EXPECT_EQ(TResolution::DpiText(25400.0 / 3.0), QStringLiteral("8466.66666666667"));
    EXPECT_EQ(TResolution::LazerDpiText(1000), QStringLiteral("1000.0"));
}

// The first argument tells on which side the partner must stay: true above the moved value, false
// below it. A partner closer than the gap goes to exactly 10 away (105 becomes 110, 95 becomes
// 90); one that is already far enough keeps its value.
TEST(MachineRules, PeriodTrackbarsStayApart) {
    EXPECT_EQ(PushPeriodPartner(true, 100, 105), 110);
    EXPECT_EQ(PushPeriodPartner(true, 100, 500), 500);
    EXPECT_EQ(PushPeriodPartner(false, 100, 95), 90);
    EXPECT_EQ(PushPeriodPartner(false, 100, 20), 20);
}

// The window whose widgets the link and the configuration look up by object name. A test drives
// the program by setting those widgets and then reads the labels back.
class TConfigWindow : public QMainWindow {
public:
    TConfigWindow() {
        auto* tabs = new QTabWidget(this);
        // The element type is spelled out because a braced list of different page pointers has no
        // common type to deduce. The order is relied on: the offsets page has to be tab 2. addTab
        // hands each page to the tab widget, so the window deletes them.
        for (QWidget* p : std::initializer_list<QWidget*>{new TNavigationPage, new TResolutionPage,
                                                          new TOffsetsPage, new TAxisXPage, new TAxisYPage})
            tabs->addTab(p, p->windowTitle());
        Tabs = tabs;
        setCentralWidget(tabs);
        auto* speed = new QSlider(this); // the print page's speed slider
        speed->setObjectName(QStringLiteral("TrackBarPrintSpeed"));
        speed->setRange(30, 1000);
    }
    // Gives null when no child has both this name and this type. text() dereferences the result at
    // once, so it needs the name of an existing QLabel.
    template <class T>
    T* get(const char* name) {
        return findChild<T*>(QLatin1String(name));
    }
    QString text(const char* name) { return get<QLabel>(name)->text(); }
    QTabWidget* Tabs;
};

// Joins the emulated controller, the link and the configuration over one window. Widget signals go
// through Config to Link, and from there reports go to Controller; tests check the labels at one
// end and the controller's model at the other.
class MachineConfig : public ::testing::Test {
protected:
    // The dictionary is one instance shared by the whole process and is loaded here once, not
    // before each test. A test that changes the language or the texts must put them back before it
    // ends.
    static void SetUpTestSuite() {
        TLangDictionary::Instance().LoadFromFile(
            QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin"));
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    }
    // The backend is installed before the link is made, and the link exists before the
    // configuration, which keeps a pointer to it. If the install fails, the test body is skipped
    // but TearDown still runs, where resetting the empty pointers does nothing.
    void SetUp() override {
        Backend.Add(Controller);
        ASSERT_TRUE(Backend.Install());
        Hook = std::make_unique<THandleMessages>(&Window);
        Link = std::make_unique<TMachineLink>(&Window, Hook.get());
        Link->Motion().Bind(TMotionControls::Of(*Window.findChild<TNavigationPage*>()));
        // With no arrival delay, plug() followed by advance(5) is enough to bring the link online
        // with its tuning sent; no test here has to wait in real time.
        Link->Session().SetArrivalDelayMs(0);
        Config = std::make_unique<TMachineConfig>(&Window, Link.get());
        // Set before SettingsLoaded(), so the counter may already be above zero when a test
        // starts. Tests therefore compare it with a value taken beforehand.
        Config->OnPrintSpeedChange = [this] { ++PrintSpeedChanges; };
        Config->SettingsLoaded();
    }
    // Reverse order of creation: Config uses Link, and Link uses the backend. Hook is left to the
    // member destructors, which run after Link is gone and before Window is destroyed.
    void TearDown() override {
        Config.reset();
        Link.reset();
        Backend.Uninstall();
    }
    // Length of the Y table the controller now holds; passing true instead of false would select
    // X. A table has one value for each index from 0 up to the acceleration length, so length 40
    // gives 41 entries, and 0 means nothing was uploaded.
    size_t tuningY() {
        size_t n = 0;
        Controller.withModel([&](qoremu::ControllerModel& m) { n = m.tuningTable(false).size(); });
        return n;
    }

    // Members are destroyed from last to first, so the controller has to be declared before the
    // backend it is added to, and the window before the objects that point to it.
    qoremu::VirtualController Controller;
    qorhid::TEmulatorBackend Backend;
    TConfigWindow Window;
    std::unique_ptr<THandleMessages> Hook;
    std::unique_ptr<TMachineLink> Link;
    std::unique_ptr<TMachineConfig> Config;
    int PrintSpeedChanges = 0;
};

// Each edit recalculates at once, with no apply step: the result goes to the link, which other
// code asks for steps per mm, and to the labels.
TEST_F(MachineConfig, ResolutionFeedsTheLinkAndLabels) {
    Window.get<QDoubleSpinBox>("EditDPI_X")->setValue(200);
    Window.get<QDoubleSpinBox>("EditDPI_MKM_X")->setValue(1000);
    EXPECT_DOUBLE_EQ(Link->StepsPerMmX(), 200);
    EXPECT_EQ(Window.text("LabelDPmkm_X"), QStringLiteral("5 мкм"));
    EXPECT_EQ(Window.text("LabelmmD_X"), QStringLiteral("200 dot"));
    EXPECT_EQ(Window.text("LabelDPI_X"), QStringLiteral("5080"));
    Window.get<QDoubleSpinBox>("EditDPI_MKM_X")->setValue(0);
    EXPECT_EQ(Window.text("LabelDPI_X"), QStringLiteral("5080")); // unchanged
    Window.get<QDoubleSpinBox>("EditDLazerMKM")->setValue(25.4);
    EXPECT_EQ(Window.text("LabelLazerDPI"), QStringLiteral("1000.0"));
}

TEST_F(MachineConfig, OffsetSetAndGo) {
    std::pair<int, int> marker{};
    // The sink receives the offset as a pair of whole steps whenever the button sets it.
    Config->SetLaserOffsetSink([&](int32_t x, int32_t y) { marker = {x, y}; });
    Link->Start();
    Controller.plug();
    Controller.advance(5);
    // Carriage at (1500, -300): "Установить смещение" takes it as the offset.
    uint8_t x[64] = {0, QOR_CODE_SET_X};
    // A report holds its code in byte 1 and the position at a fixed offset. Passing it to
    // HidCtlDeviceData takes the same path as an answer from the controller, so the carriage
    // position is set without any movement.
    qor_put_i32(x, QOR_SETX_POSITION, 1500);
    uint8_t y[64] = {0, QOR_CODE_SET_Y};
    qor_put_i32(y, QOR_SETY_POSITION, -300);
    Link->Session().HidCtlDeviceData(x, sizeof x);
    Link->Session().HidCtlDeviceData(y, sizeof y);
    Window.get<QAbstractButton>("ButtonSetBias")->click();
    EXPECT_EQ(marker, std::make_pair(1500, -300));
    EXPECT_EQ(Link->LaserOffsetX(), 1500);
    // The laser position is carriage plus offset: -300 + -300 = -600.
    EXPECT_EQ(Window.text("LLazerY"), QStringLiteral("Y: -600"));
    Window.get<QDoubleSpinBox>("EditBiasX")->setValue(-1020.5); // rounds half to even
    EXPECT_EQ(Link->LaserOffsetX(), -1020);
    // "Сдвинуть камеру к точке" adds the offset to the current targets.
    qor_put_i32(Link->Record(QOR_CODE_SET_X).data(), QOR_SETX_TARGET, 100);
    Window.get<QAbstractButton>("ButtonGoBias")->click();
    // 100 + -1020 = -920. The target was written straight into the record, which shows that the
    // button starts from the stored target and not from the carriage position of 1500.
    EXPECT_EQ(qor_get_i32(Link->Record(QOR_CODE_SET_X).data(), QOR_SETX_TARGET), -920);
    EXPECT_EQ(Link->Record(QOR_CODE_SET_X)[QOR_SETX_GO], 1);
    // A page in a tab widget is visible only while its window is, so without this the tab switch
    // below would not show the offsets page.
    Window.show();
    Window.Tabs->setCurrentIndex(2); // the offsets page shows the stored offset
    EXPECT_EQ(Window.text("LabelShiftLazerX"), QStringLiteral("X: -1020"));
}

// The tab index is not the stored mode: page 0 stores 2, page 1 stores 1 and page 2 stores 3. The
// mode also sets the print speed range and which sheets of PageControl3 can be seen.
TEST_F(MachineConfig, DriveModeSideEffects) {
    auto* modes = Window.get<QTabWidget>("PageControlModesX");
    auto* speed = Window.get<QSlider>("TrackBarPrintSpeed");
    auto* pc3 = Window.get<QTabWidget>("PageControl3");
    // The slider counts tenths of a percent, so 600 reads as 60.0 %. Its value is also the upper
    // limit of TrackBarMaxPowerST.
    Window.get<QSlider>("TBXModeDualMaxPower")->setValue(600);
    EXPECT_EQ(Window.get<QSlider>("TrackBarMaxPowerST")->maximum(), 600);
    EXPECT_EQ(Window.text("LBXModeDualMaxPower"), QStringLiteral("60.0 %"));
    const int before = PrintSpeedChanges;
    modes->setCurrentIndex(2); // stepper
    EXPECT_EQ(Link->StoredXMode(), 3);
    EXPECT_EQ(speed->minimum(), 20);
    EXPECT_EQ(speed->maximum(), 5000);
    EXPECT_TRUE(pc3->isTabVisible(pc3->indexOf(Window.get<QWidget>("TabSheet12"))));
    EXPECT_FALSE(pc3->isTabVisible(pc3->indexOf(Window.get<QWidget>("TabSheet9"))));
    // Asks for at least one call and not an exact number, since one mode switch may run the
    // handler more than once.
    EXPECT_GT(PrintSpeedChanges, before);
    modes->setCurrentIndex(1);
    EXPECT_EQ(Link->StoredXMode(), 1);
    EXPECT_EQ(speed->minimum(), 30);
    EXPECT_EQ(speed->maximum(), 1000);
    // The margin counts on both sides of the track: 2 * 315 + 788 = 1418 px in length, starting at
    // -315.
    Window.get<QSlider>("TrackBarIdentX")->setValue(315);
    Window.get<QSlider>("TrackBarTrackX")->setValue(788);
    EXPECT_EQ(Window.text("LabelTerkXLR"), QStringLiteral("X track length: 1418 px"));
    EXPECT_EQ(Window.text("LabelTerkXL"), QStringLiteral("X position left: -315 px"));
}

TEST_F(MachineConfig, ChartsAndUploadOnChange) {
    auto* maxY = Window.get<QSlider>("TrackBarPowerMaxY");
    auto* minY = Window.get<QSlider>("TrackBarPowerMinY");
    // Set first, so that the move to 95 finds its partner only 5 away and has to push it: 95 + 10
    // = 105.
    minY->setValue(100);
    maxY->setValue(95); // pushes the shortest period to 105
    EXPECT_EQ(minY->value(), 105);
    auto* chart = Window.get<QChartView>("Chart2");
    ASSERT_NE(chart, nullptr);
    QLineSeries* series = nullptr;
    // The series is found by its object name; the cast holds only while the series of that name is
    // a line series.
    for (QAbstractSeries* s : chart->chart()->series())
        if (s->objectName() == QLatin1String("FastLineSeries1"))
            series = static_cast<QLineSeries*>(s);
    ASSERT_NE(series, nullptr);
    Window.get<QSlider>("TrackBarAccelY")->setValue(40);
    EXPECT_EQ(Window.text("LabelAccelY"), QStringLiteral("40 px"));
    EXPECT_FALSE(series->points().isEmpty());
    // The curve ends within the acceleration length just set, 40 px.
    EXPECT_LE(series->points().back().x(), 40);

    // Off line a change of k sends nothing; on line it sends Y then X.
    Window.get<QSlider>("TrackBarKoefKY")->setValue(30);
    EXPECT_EQ(tuningY(), 0u);
    Link->Start();
    Controller.plug();
    Controller.advance(5);
    ASSERT_TRUE(Link->ControllerOnline());
    EXPECT_EQ(tuningY(), 41u);
    // A change while online starts an upload by itself. The poll cycle has to be checked before
    // advance(), because the controller's answers, which let it run again, arrive only as its time
    // moves on.
    Window.get<QSlider>("TrackBarAccelY")->setValue(60);
    EXPECT_FALSE(Link->PollCycleRunning()); // held until the X table is accepted
    Controller.advance(5);
    EXPECT_EQ(tuningY(), 61u);
    EXPECT_TRUE(Link->PollCycleRunning());
    EXPECT_EQ(Window.text("Label_X_SEND_IFO"), QStringLiteral("X tuning in MCU updated."));

    // The limit slider sets the maximum of the jog step slider.
    Window.get<QSlider>("TBarMaxStepX")->setValue(50);
    EXPECT_EQ(Window.get<QSlider>("TBarJampX")->maximum(), 50);
    EXPECT_EQ(Window.text("LabelMaxStepX"), QStringLiteral("50"));
}

TEST_F(MachineConfig, TuningChartsCarryTitlesInTheActiveLanguage) {
    struct TCase {
        const char* Chart;
        const char* Russian;
        const char* English;
    };
    const TCase cases[] = {{"Chart3", "Настройка мотора оси X", "X axis motor tuning"},
                           {"Chart2", "Настройка мотора оси Y", "Y axis motor tuning"}};
    auto& dict = TLangDictionary::Instance();
    // English comes last on purpose: the charts made after the loop are expected in English, and
    // so are the tests that follow.
    for (int lang : {TLangDictionary::LangRussian, TLangDictionary::LangEnglish}) {
        dict.SetActiveLanguage(lang);
        const bool ru = lang == TLangDictionary::LangRussian;
        for (const TCase& c : cases) {
            auto* view = Window.get<QChartView>(c.Chart);
            ASSERT_NE(view, nullptr) << c.Chart;
            EXPECT_EQ(view->chart()->title(), QString::fromUtf8(ru ? c.Russian : c.English)) << c.Chart;
            // value(0) gives null for an empty list, so a chart without a vertical axis fails the
            // check below instead of reading past the end.
            QAbstractAxis* speed = view->chart()->axes(Qt::Vertical).value(0);
            ASSERT_NE(speed, nullptr);
            EXPECT_EQ(speed->titleText(), QString::fromUtf8(ru ? "Скорость" : "Speed")) << c.Chart;
            // At the chart's smallest height the speed axis is tall enough for its whole title (a
            // shorter one is cut to its first letters).
            QChart* chart = view->chart();
            // The window is never shown here, so the layout has to be run by hand; before that
            // plotArea() would not match the new size. The axis title is drawn turned by 90
            // degrees, which is why its text width is compared with the plot's height.
            chart->resize(QSizeF(480, view->minimumHeight()));
            chart->layout()->activate();
            EXPECT_GE(chart->plotArea().height(),
                      QFontMetricsF(speed->titleFont()).horizontalAdvance(speed->titleText()))
                << c.Chart << (ru ? " in Russian" : " in English");
        }
    }
    // A chart made while a language is already active starts with its texts.
    TMachineConfig second(&Window, Link.get());
    // Both configurations put a Chart3 into the same window; back() takes the last one found,
    // which belongs to the second.
    EXPECT_EQ(Window.findChildren<QChartView*>("Chart3").back()->chart()->title(),
              QStringLiteral("X axis motor tuning"));
}

TEST_F(MachineConfig, StepperTrackControlsRefreshTheXLabels) {
    // Each of these controls runs the X page's refresh: the mode is read again from the page (changed
    // here behind its back), the labels are written in the active language and the print speed
    // handler runs.
    struct TCase {
        const char* Slider;
        int Page;
        int Mode;
    };
    const TCase cases[] = {
        {"TrackBarAccelX", 2, 3}, {"TrackBarPowerMinX", 1, 1}, {"TrackBarTrackX_Stepper", 2, 3}};
    auto& dict = TLangDictionary::Instance();
    auto* modes = Window.get<QTabWidget>("PageControlModesX");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Slider);
        auto* slider = Window.get<QSlider>(c.Slider);
        ASSERT_NE(slider, nullptr);
        // Page 0 stores mode 2, which no case expects, and the labels are first written in
        // Russian. The later checks can then pass only if the slider really caused a refresh.
        modes->setCurrentIndex(0);
        dict.SetActiveLanguage(TLangDictionary::LangRussian);
        Config->UpdateTrackAndPowerLabels();
        ASSERT_EQ(Link->StoredXMode(), 2);
        ASSERT_TRUE(Window.text("LabelTerkXL").startsWith(QString::fromUtf8("Позиция X слева")));
        dict.SetActiveLanguage(TLangDictionary::LangEnglish);
        {
            // Keeps the page change from reaching its handler, so the stored mode stays 2 until
            // the slider moves. The inner block ends the silence before that.
            const QSignalBlocker quiet(modes);
            modes->setCurrentIndex(c.Page);
        }
        const int before = PrintSpeedChanges;
        const int to = (slider->minimum() + slider->maximum()) / 2;
        // A slider signals only when its value really changes. If it already stands at the
        // midpoint, one more is used, or the refresh would never run.
        slider->setValue(slider->value() == to ? to + 1 : to);
        EXPECT_EQ(
            Window.text("LabelTerkXL"),
            QStringLiteral("X position left: %1 px").arg(-Window.get<QSlider>("TrackBarIdentX")->value()));
        EXPECT_EQ(Link->StoredXMode(), c.Mode);
        EXPECT_GT(PrintSpeedChanges, before);
    }
    dict.SetActiveLanguage(TLangDictionary::LangEnglish); // as the suite expects
}

// A dictionary in the working folder whose translations do not fit the values: the labels and jog
// captions show the built-in texts instead of handing those translations to the formatter.
TEST_F(MachineConfig, BadTranslationsGiveTheBuiltInTexts) {
    auto& dict = TLangDictionary::Instance();
    // Each entry but the last breaks its text in a different way for a single whole number: a
    // string format, two numbers instead of one, %n and a floating-point format. The last one
    // fits, which shows that the fallback is chosen per text and not for the whole dictionary.
    ASSERT_TRUE(
        dict.LoadFromData("[Strings]\nTForm1.X_position_left_d=@Left: %s@\n"
                          "TForm1.X_track_length_d=@Length: %d, %d@\nTForm1.Move_left_d=@Left %n@\n"
                          "TForm1.Move_right_d=@Right %.0f@\nTForm1.X_position_right_d=@Right edge %d@\n"));
    dict.SetActiveLanguage(TLangDictionary::LangEnglish);
    Window.get<QSlider>("TrackBarIdentX")->setValue(10);
    Window.get<QSlider>("TrackBarTrackX")->setValue(20);
    EXPECT_EQ(Window.text("LabelTerkXL"), QStringLiteral("X position left: -10 px"));
    // 2 * 10 + 20 = 40 for the length, and 10 + 20 = 30 for the right edge.
    EXPECT_EQ(Window.text("LabelTerkXLR"), QStringLiteral("X track length: 40 px"));
    EXPECT_EQ(Window.text("LabelTerkXR"), QStringLiteral("Right edge 30")) << "a fitting translation is used";
    Window.get<QSlider>("TBarJampX")->setValue(3);
    Link->Motion().RefreshJogCaptions();
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveLEFT")->text(), QStringLiteral("Left 3"));
    EXPECT_EQ(Window.get<QAbstractButton>("ButtonMuveRIGHT")->text(), QStringLiteral("Right 3"));
    // Puts the shared dictionary back, since the suite loads it only once and later tests would
    // otherwise get the texts above.
    ASSERT_TRUE(dict.LoadFromFile(QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin")));
}

} // namespace
} // namespace qor
