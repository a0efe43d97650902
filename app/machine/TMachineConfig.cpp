/*
 * Wires the machine settings controls of the main window to their labels, the two tuning charts
 * and the controller link. Widgets are looked up by object name on each use, and a missing one is
 * skipped or read as 0. Slider and button changes refresh the mode and labels; tuning changes also
 * redraw the charts and ask the link to upload. Charts and uploads stay off until SettingsLoaded
 * has run, while resolution and laser offset reach the link from construction on.
 */
#include "machine/TMachineConfig.h"

#include "link/SettingReports.h"
#include "link/SpeedRules.h"
#include "link/TMachineLink.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>
#include <cmath>

namespace qor {

namespace {
QString msg(const char* id, int v) {
    return LangFormat(QLatin1String(id), {v});
}
} // namespace

template <class T>
T* TMachineConfig::find(const char* name) const {
    // Searches the whole widget tree below the main window and gives null when the name is missing
    // or belongs to another widget type, so each caller tests the result.
    return FMain->findChild<T*>(QLatin1String(name));
}

TMachineConfig::TMachineConfig(QWidget* mainWindow, TMachineLink* link, QObject* parent)
    : QObject(parent), FMain(mainWindow), FLink(link) {
    // Without its holder the chart pointer stays null, and the code that titles or draws it checks
    // for that.
    if (auto* h = find<QWidget>("Chart3Holder"))
        FChartX =
            std::make_unique<TTuningChart>(h, QStringLiteral("Chart3"), QStringLiteral("FastLineSeries3"),
                                           QStringLiteral("FastLineSeries4"));
    if (auto* h = find<QWidget>("Chart2Holder"))
        FChartY =
            std::make_unique<TTuningChart>(h, QStringLiteral("Chart2"), QStringLiteral("FastLineSeries1"),
                                           QStringLiteral("FastLineSeries2"));
    RefreshChartTitles();
    connect(&TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this,
            &TMachineConfig::RefreshChartTitles);
    // X axis controls: every change refreshes the mode and the labels.
    for (const char* name :
         {"TrackBarIdentX", "TrackBarTrackX", "TrackBarTrackX_Stepper", "TrackBarAccelX", "TrackBarPowerMinX",
          "TrackBarMaxPowerTR", "TrackBarMaxPowerST", "TrackBarStepPowST", "TrackBarSetSpeedTR",
          "TrackBarSetSpeedST", "TrackBarSetKP", "TrackBarSetKI", "TrackBarSetKP_POS", "TBXModeDualMaxPower",
          "TBXModeSingleMaxPower"})
        if (auto* s = find<QAbstractSlider>(name))
            connect(s, &QAbstractSlider::valueChanged, this, &TMachineConfig::UpdateTrackAndPowerLabels);
    // These buttons feed the same refresh as the sliders, because the mode is worked out from all
    // the inputs together rather than from the control that changed.
    for (const char* name :
         {"CheckBoxDriverX", "CheckBoxDriverY", "RBXModeDualEnaHigh", "RBXModeDualPWMInv",
          "RBXModeDualEncInv", "RBXModeSingleEnaHigh", "RBXModeSingleDirFall", "RBXModeSinglePWMInv",
          "RBXModeSingleEncInv", "RBXModeStepperEnaHigh", "RBXModeStepperDirFall", "RBXModeStepperStepRev"})
        if (auto* b = find<QAbstractButton>(name))
            connect(b, &QAbstractButton::toggled, this, &TMachineConfig::UpdateTrackAndPowerLabels);
    if (auto* pc = find<QTabWidget>("PageControlModesX"))
        connect(pc, &QTabWidget::currentChanged, this, &TMachineConfig::UpdateTrackAndPowerLabels);
    // Tuning controls.
    struct TPeriod {
        const char* Name;
        bool X, Longest;
    };
    // TrackBarPowerMinX is also in the first slider list, so moving it runs the mode refresh first
    // and then this handler. The lambda copies p, since the loop variable is gone by the time the
    // signal arrives.
    for (const TPeriod p :
         {TPeriod{"TrackBarPowerMaxX", true, true}, TPeriod{"TrackBarPowerMinX", true, false},
          TPeriod{"TrackBarPowerMaxY", false, true}, TPeriod{"TrackBarPowerMinY", false, false}})
        if (auto* s = find<QAbstractSlider>(p.Name))
            connect(s, &QAbstractSlider::valueChanged, this, [this, p] { periodMoved(p.X, p.Longest); });
    // A second connection on this slider, next to the general refresh; this one updates its own
    // label, the stepper track labels and the chart.
    if (auto* s = find<QAbstractSlider>("TrackBarAccelX"))
        connect(s, &QAbstractSlider::valueChanged, this, [this](int v) {
            if (auto* l = find<QLabel>("LabelAccelX"))
                l->setText(QStringLiteral("%1 px").arg(v));
            RefreshStepperTrackLabels();
            GenTuningChartX();
        });
    if (auto* s = find<QAbstractSlider>("TrackBarAccelY"))
        connect(s, &QAbstractSlider::valueChanged, this, [this](int v) {
            if (auto* l = find<QLabel>("LabelAccelY"))
                l->setText(QStringLiteral("%1 px").arg(v));
            GenTuningChartY();
        });
    if (auto* s = find<QAbstractSlider>("TrackBarKoefKX"))
        connect(s, &QAbstractSlider::valueChanged, this, [this](int v) {
            if (auto* l = find<QLabel>("LabelKoefKX"))
                l->setText(QStringLiteral("k = %1").arg(v));
            GenTuningChartX();
        });
    if (auto* s = find<QAbstractSlider>("TrackBarKoefKY"))
        connect(s, &QAbstractSlider::valueChanged, this, [this](int v) {
            if (auto* l = find<QLabel>("LabelKoefKY"))
                l->setText(QStringLiteral("k = %1").arg(v));
            GenTuningChartY();
        });
    if (auto* s = find<QAbstractSlider>("TrackBarTrackX_Stepper"))
        connect(s, &QAbstractSlider::valueChanged, this, &TMachineConfig::RefreshStepperTrackLabels);
    struct TLimit {
        const char* Limit;
        const char* Jog;
        const char* Label;
    };
    for (const TLimit l : {TLimit{"TBarMaxStepX", "TBarJampX", "LabelMaxStepX"},
                           TLimit{"TBarMaxStepY", "TBarJampY", "LabelMaxStepY"}})
        if (auto* s = find<QAbstractSlider>(l.Limit)) {
            // The limit slider caps the jog slider. Lowering the limit to 200 while the jog slider
            // stands at 300 pulls the latter down to 200, because Qt keeps a slider's value inside
            // its range.
            auto apply = [this, l](int v) {
                if (auto* jog = find<QAbstractSlider>(l.Jog))
                    jog->setMaximum(v);
                if (auto* label = find<QLabel>(l.Label))
                    label->setText(QString::number(v));
            };
            connect(s, &QAbstractSlider::valueChanged, this, apply);
            apply(s->value()); // a loaded value equal to the form's never signals a change
        }
    // Resolution and offsets.
    for (const char* name : {"EditDPI_X", "EditDPI_MKM_X", "EditDPI_Y", "EditDPI_MKM_Y", "EditDLazerMKM"})
        if (auto* e = find<QDoubleSpinBox>(name))
            connect(e, &QDoubleSpinBox::valueChanged, this, &TMachineConfig::EditDPIChange);
    for (const char* name : {"EditBiasX", "EditBiasY"})
        if (auto* e = find<QDoubleSpinBox>(name))
            connect(e, &QDoubleSpinBox::valueChanged, this, &TMachineConfig::EditBiasChange);
    if (auto* b = find<QAbstractButton>("ButtonSetBias"))
        connect(b, &QAbstractButton::clicked, this, &TMachineConfig::ButtonSetBiasClick);
    if (auto* b = find<QAbstractButton>("ButtonGoBias"))
        connect(b, &QAbstractButton::clicked, this, &TMachineConfig::ButtonGoBiasClick);
    // The page is an ordinary widget without a signal for being shown, so its show event is caught
    // by a filter.
    if (auto* page = find<QWidget>("TabSheet11"))
        page->installEventFilter(this);
    // Initial values emit no signal, so both handlers run once here to give the link its steps per
    // millimetre and laser offset.
    EditDPIChange();
    EditBiasChange();
}

TMachineConfig::~TMachineConfig() = default;

bool TMachineConfig::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched == find<QWidget>("TabSheet11"))
        TabSheet11Show();
    // False lets the event go on to the page; true would swallow it.
    return false;
}

void TMachineConfig::SettingsLoaded() {
    // Must come first: the chart methods return at once while this is false.
    FLoaded = true;
    UpdateTrackAndPowerLabels();
    RefreshStepperTrackLabels();
    refreshPeriodLabels(true);
    refreshPeriodLabels(false);
    // One call is enough for both axes, as the Y redraw ends with the X redraw and its upload
    // request.
    GenTuningChartY();
}

// Works out the X mode from the current controls, adjusts what the page allows in that mode, then
// rewrites the labels. Ranges come before labels, so the labels show values already cut to the new
// limits.
void TMachineConfig::UpdateTrackAndPowerLabels() {
    TXModeInputs m = FLink->ReadXInputs().Modes;
    const TXMotorModeParams p = GetMotorXParams(m);
    // Page side effects of the mode: power caps in the bridge modes, which tracker page is shown.
    if (p.ModeID == 1 || p.ModeID == 2) {
        auto* cap = find<QAbstractSlider>(p.ModeID == 2 ? "TBXModeDualMaxPower" : "TBXModeSingleMaxPower");
        // If a slider stands above the cap, setMaximum lowers it and its valueChanged runs this
        // method again from inside the loop. The nested run sets the same caps, finds nothing more
        // to lower and ends. A new connection that moves the cap slider in response could break
        // that.
        for (const char* name : {"TrackBarMaxPowerST", "TrackBarMaxPowerTR"})
            if (auto* s = find<QAbstractSlider>(name); s && cap)
                s->setMaximum(cap->value());
    }
    // Mode 0 leaves the tabs as they are; any other mode shows either TabSheet12 (stepper) or
    // TabSheet9 and TabSheet10.
    if (p.ModeID != 0)
        if (auto* pc3 = find<QTabWidget>("PageControl3")) {
            const bool stepper = p.ModeID == XModeStepper;
            for (const char* name : {"TabSheet9", "TabSheet10"})
                if (auto* page = find<QWidget>(name))
                    pc3->setTabVisible(pc3->indexOf(page), !stepper);
            if (auto* page = find<QWidget>("TabSheet12"))
                pc3->setTabVisible(pc3->indexOf(page), stepper);
        }
    // Stored for mode 0 as well, so the link does not keep an earlier mode.
    FLink->SetStoredXMode(p.ModeID);
    if (auto* speed = find<QAbstractSlider>("TrackBarPrintSpeed")) {
        // Changing the range can move the speed itself: 3000 set in stepper mode becomes 1000 in
        // another mode, and 25 becomes 30.
        if (p.ModeID == XModeStepper) {
            speed->setMaximum(5000);
            speed->setMinimum(20);
        } else {
            speed->setMaximum(1000);
            speed->setMinimum(30);
        }
    }
    auto pos = [this](const char* n) {
        auto* s = find<QAbstractSlider>(n);
        return s ? s->value() : 0;
    };
    auto set = [this](const char* n, const QString& t) {
        if (auto* l = find<QLabel>(n))
            l->setText(t);
    };
    const std::pair<const char*, const char*> percent[] = {{"LBXModeDualMaxPower", "TBXModeDualMaxPower"},
                                                           {"LBXModeSingleMaxPower", "TBXModeSingleMaxPower"},
                                                           {"LabelMaxPowerTR", "TrackBarMaxPowerTR"},
                                                           {"LabelMaxPowerST", "TrackBarMaxPowerST"}};
    // The sliders count tenths of a percent: 455 is shown as "45.5 %".
    for (const auto& [label, bar] : percent)
        set(label, QString::asprintf("%0.1f %%", pos(bar) / 10.0));
    // The ident lies on both sides of the track. With ident 200 and track 1000 the left end is
    // -200, the right end 1200 and the whole length 1400.
    const int ident = pos("TrackBarIdentX"), track = pos("TrackBarTrackX");
    set("LabelIdentX", QStringLiteral("%1 px").arg(ident));
    set("LabelTrackX", QStringLiteral("%1 px").arg(track));
    set("LabelTerkXL", msg("X_position_left_d", -ident));
    set("LabelTerkXR", msg("X_position_right_d", ident + track));
    set("LabelTerkXLR", msg("X_track_length_d", 2 * ident + track));
    set("LabelSetKP", QStringLiteral("%1 %").arg(pos("TrackBarSetKP")));
    set("LabelSetKI", QStringLiteral("%1 %").arg(pos("TrackBarSetKI")));
    set("LabelSetKP_POS", QString::number(pos("TrackBarSetKP_POS")));
    set("LabeMaxPowerST", QString::number(pos("TrackBarStepPowST")));
    // While no resolution has been set the speed labels keep their old text.
    if (FLink->StepsPerMmX() != 0) {
        set("LabelGetSpeedTR", msg("Speed_d_mm_s", pos("TrackBarSetSpeedTR")));
        set("LabelGetSpeedST", msg("Speed_d_mm_s", pos("TrackBarSetSpeedST")));
    }
    // Called on every refresh, whether or not the speed range changed, so the callback must
    // tolerate repeated calls.
    if (OnPrintSpeedChange)
        OnPrintSpeedChange();
}

void TMachineConfig::RefreshChartTitles() {
    const QString speed = LangText(QStringLiteral("Speed"));
    // Also runs on each language change, so the titles are looked up again instead of being kept.
    if (FChartX)
        FChartX->SetTitles(LangText(QStringLiteral("X_axis_motor_tuning")), speed);
    if (FChartY)
        FChartY->SetTitles(LangText(QStringLiteral("Y_axis_motor_tuning")), speed);
}

void TMachineConfig::RefreshStepperTrackLabels() {
    auto pos = [this](const char* n) {
        auto* s = find<QAbstractSlider>(n);
        return s ? s->value() : 0;
    };
    // Same arithmetic as for the ident, with the acceleration distance as the margin: accel 300
    // and track 1000 give -300, 1300 and 1600.
    const int accel = pos("TrackBarAccelX"), track = pos("TrackBarTrackX_Stepper");
    const std::pair<const char*, QString> texts[] = {
        {"LabelTrackX_S", QStringLiteral("%1 px").arg(track)},
        {"LabelTerkXL_S", msg("X_position_left_d", -accel)},
        {"LabelTerkXR_S", msg("X_position_right_d", accel + track)},
        {"LabelTerkXLR_S", msg("X_track_length_d", 2 * accel + track)}};
    for (const auto& [name, text] : texts)
        if (auto* l = find<QLabel>(name))
            l->setText(text);
}

void TMachineConfig::periodMoved(bool xAxis, bool longest) {
    auto* mx = find<QAbstractSlider>(xAxis ? "TrackBarPowerMaxX" : "TrackBarPowerMaxY");
    auto* mn = find<QAbstractSlider>(xAxis ? "TrackBarPowerMinX" : "TrackBarPowerMinY");
    if (mx && mn) {
        QAbstractSlider* moved = longest ? mx : mn;
        QAbstractSlider* partner = longest ? mn : mx;
        // If the longest bar is moved to 70 while the shortest stands at 72, the shortest is
        // pushed to 80.
        const int to = PushPeriodPartner(longest, moved->value(), partner->value());
        if (to != partner->value()) {
            // With its signals blocked the partner cannot start its own periodMoved, which would
            // redraw and request an upload a second time. The bar still moves on screen, and its
            // label is rewritten below because both labels of the axis are refreshed.
            const QSignalBlocker block(partner); // one redraw for the pair
            partner->setValue(to);
        }
    }
    refreshPeriodLabels(xAxis);
    if (xAxis)
        GenTuningChartX();
    else
        GenTuningChartY();
}

void TMachineConfig::refreshPeriodLabels(bool xAxis) {
    const std::pair<const char*, const char*> pairs[] = {
        {xAxis ? "TrackBarPowerMaxX" : "TrackBarPowerMaxY", xAxis ? "LabePowerMaxX" : "LabePowerMaxY"},
        {xAxis ? "TrackBarPowerMinX" : "TrackBarPowerMinY", xAxis ? "LabePowerMinX" : "LabePowerMinY"}};
    for (const auto& [bar, label] : pairs) {
        auto* s = find<QAbstractSlider>(bar);
        auto* l = find<QLabel>(label);
        // The slider position is converted using the slider's own range, so changing minimum or
        // maximum in the form changes the frequency shown for the same position.
        if (s && l)
            l->setText(QString::asprintf(
                "%.2f kHz", PeriodToKHz(LogSliderValue(s->minimum(), s->maximum(), s->value()))));
    }
}

// Redraws Y and then always X, even when the Y chart or one of its sliders is missing, because the
// upload request sits at the end of the X method.
void TMachineConfig::GenTuningChartY() {
    if (!FLoaded)
        return;
    if (FChartY) {
        auto* mx = find<QAbstractSlider>("TrackBarPowerMaxY");
        auto* mn = find<QAbstractSlider>("TrackBarPowerMinY");
        auto* a = find<QAbstractSlider>("TrackBarAccelY");
        auto* k = find<QAbstractSlider>("TrackBarKoefKY");
        // All four sliders are needed for a curve; otherwise the chart keeps its last one. The
        // acceleration value serves both as a curve input and as the horizontal range.
        if (mx && mn && a && k)
            FChartY->Show(ComputeTuningCurve(LogSliderValue(mx->minimum(), mx->maximum(), mx->value()),
                                             LogSliderValue(mn->minimum(), mn->maximum(), mn->value()),
                                             a->value(), k->value()),
                          a->value());
    }
    GenTuningChartX();
}

// Reached from X changes directly and from Y changes through GenTuningChartY, so a change on
// either axis ends in exactly one upload request.
void TMachineConfig::GenTuningChartX() {
    if (!FLoaded)
        return;
    if (FChartX) {
        auto* mx = find<QAbstractSlider>("TrackBarPowerMaxX");
        auto* mn = find<QAbstractSlider>("TrackBarPowerMinX");
        auto* a = find<QAbstractSlider>("TrackBarAccelX");
        auto* k = find<QAbstractSlider>("TrackBarKoefKX");
        if (mx && mn && a && k)
            FChartX->Show(ComputeTuningCurve(LogSliderValue(mx->minimum(), mx->maximum(), mx->value()),
                                             LogSliderValue(mn->minimum(), mn->maximum(), mn->value()),
                                             a->value(), k->value()),
                          a->value());
    }
    FLink->Write_USB_TUNING_Y(); // only while on line; the X table follows the Y table
}

void TMachineConfig::EditDPIChange() {
    auto v = [this](const char* n) {
        auto* e = find<QDoubleSpinBox>(n);
        return e ? e->value() : 0.0;
    };
    // 600 dots over 25400 mkm give about 42.33 mkm per step, 23.62 steps per mm and 600 dpi.
    FResolution.Update(
        {v("EditDPI_X"), v("EditDPI_MKM_X"), v("EditDPI_Y"), v("EditDPI_MKM_Y"), v("EditDLazerMKM")});
    auto set = [this](const char* n, const QString& t) {
        if (auto* l = find<QLabel>(n))
            l->setText(t);
    };
    // With a zero input the resolution keeps its previous values, and the labels are left alone to
    // match. The laser label is rewritten regardless and shows 0.0 for a zero diameter.
    if (v("EditDPI_X") != 0 && v("EditDPI_MKM_X") != 0) {
        set("LabelDPmkm_X", TResolution::MkmText(FResolution.X.MkmPerStep));
        set("LabelmmD_X", TResolution::StepsText(FResolution.X.StepsPerMm));
        set("LabelDPI_X", TResolution::DpiText(FResolution.X.Dpi));
    }
    if (v("EditDPI_Y") != 0 && v("EditDPI_MKM_Y") != 0) {
        set("LabelDPmkm_Y", TResolution::MkmText(FResolution.Y.MkmPerStep));
        set("LabelmmD_Y", TResolution::StepsText(FResolution.Y.StepsPerMm));
        set("LabelDPI_Y", TResolution::DpiText(FResolution.Y.Dpi));
    }
    set("LabelLazerDPI", TResolution::LazerDpiText(FResolution.LazerDpi));
    // Passes on the last valid value, or 0 if there has been none, in which case the X speed
    // labels are not updated.
    FLink->SetStepsPerMmX(FResolution.X.StepsPerMm);
}

void TMachineConfig::EditBiasChange() {
    auto* x = find<QDoubleSpinBox>("EditBiasX");
    auto* y = find<QDoubleSpinBox>("EditBiasY");
    const auto bx = static_cast<int32_t>(RoundHalfEven(x ? x->value() : 0));
    const auto by = static_cast<int32_t>(RoundHalfEven(y ? y->value() : 0));
    // The link must hold the new offset before the positions are refreshed from it. A missing
    // field counts as 0.
    FLink->SetLaserOffset(bx, by);
    FLink->UpdatePositionsInfo(); // the laser positions move with the offset
    if (FLaserOffsetSink)
        FLaserOffsetSink(bx, by);
}

void TMachineConfig::SetLaserOffsetSink(std::function<void(int32_t x, int32_t y)> sink) {
    FLaserOffsetSink = std::move(sink);
    // Called at once with the current offset, since the constructor set it before a sink could
    // exist. An empty function detaches the sink.
    if (FLaserOffsetSink)
        FLaserOffsetSink(FLink->LaserOffsetX(), FLink->LaserOffsetY());
}

void TMachineConfig::ButtonSetBiasClick() {
    // Takes the current position as the offset. Setting X may already trigger EditBiasChange with
    // the old Y.
    if (auto* x = find<QDoubleSpinBox>("EditBiasX"))
        x->setValue(XPosition(FLink->Record(QOR_CODE_SET_X)));
    if (auto* y = find<QDoubleSpinBox>("EditBiasY"))
        y->setValue(YPosition(FLink->Record(QOR_CODE_SET_Y)));
    // Needed even though the fields signal changes themselves: a field that already held the value
    // emits nothing, and this call hands over the final pair.
    EditBiasChange();
}

void TMachineConfig::ButtonGoBiasClick() {
    auto* x = find<QDoubleSpinBox>("EditBiasX");
    auto* y = find<QDoubleSpinBox>("EditBiasY");
    // Moves by the numbers in the fields, not by the offset stored in the link.
    FLink->Motion().GoBy(static_cast<int32_t>(RoundHalfEven(x ? x->value() : 0)),
                         static_cast<int32_t>(RoundHalfEven(y ? y->value() : 0)));
}

void TMachineConfig::TabSheet11Show() {
    // Reads the link's stored offset, the rounded values, rather than the edit fields.
    if (auto* l = find<QLabel>("LabelShiftLazerX"))
        l->setText(QStringLiteral("X: %1").arg(FLink->LaserOffsetX()));
    if (auto* l = find<QLabel>("LabelShiftLazerY"))
        l->setText(QStringLiteral("Y: %1").arg(FLink->LaserOffsetY()));
}

} // namespace qor
