/*
 * Drives the test laser from the page controls and keeps the light rows in step with their sliders
 * and pins. Each laser action fills the session's one LASER_SET record, frequency first and then
 * power, and sends it at once. A timed flash sends the power, starts the flash timer and relies on
 * the timeout to send power 0. Bind must run before the controls have any effect, and each of them
 * may be null.
 */
#include "link/TLaserTest.h"

#include "link/SettingReports.h"
#include "link/TNavigationPage.h"
#include "ui_TNavigationPage.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace qor {

namespace {
// Timed flash lengths of the laser check box's modes 1..4 and of the flash button's list.
constexpr int kCheckBoxFlashMs[] = {1000, 500, 100, 10};
constexpr int kButtonFlashMs[] = {500, 200, 100, 50, 20};
} // namespace

TLaserControls TLaserControls::Of(TNavigationPage& page) {
    Ui::TNavigationPage* f = page.Form();
    TLaserControls c;
    c.Enable = f->CheckBoxEnableLazer;
    c.FlashMode = f->CBoxFlash;
    c.Power = f->TrackBarLazerPower;
    c.PowerLabel = f->LLazerPower;
    c.Frequency = f->CBoxLazerLightFreq;
    c.Lights = {f->TBarLight1, f->TBarLight2};
    c.LightLabels = {f->LLight1, f->LLight2};
    c.LightSwitches = {f->CBoxEnableLight1, f->CBoxEnableLight2};
    // The flash button, its length list and the light ports stay null here; they sit on other
    // pages and have to be filled in before Bind.
    return c;
}

TLaserTest::TLaserTest(THidSession& session, QTimer* flash, QObject* parent)
    : QObject(parent), FSession(session), FFlash(flash) {
    if (!FFlash) {
        FFlash = new QTimer(this);
        FFlash->setObjectName(QStringLiteral("TimerFlashLazer"));
    }
    // A timer handed over already running must not time out before a flash has begun.
    FFlash->stop();
    connect(FFlash, &QTimer::timeout, this, &TLaserTest::TimerFlashLazerTimer);
}

// Only fills in the record: the frequency reaches the controller with the next laserWrite, so
// callers set it first.
void TLaserTest::putFrequency() {
    qor_put_i32(FSession.Records[QOR_CODE_LASER_SET].data(), QOR_LASER_FREQUENCY,
                LaserFrequencyOf(FC.Frequency ? FC.Frequency->currentIndex() : 0));
}

void TLaserTest::laserWrite(int power) {
    TReportRecord& r = FSession.Records[QOR_CODE_LASER_SET];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_LASER_SET;
    qor_put_i16(r.data(), QOR_LASER_POWER, static_cast<int16_t>(power));
    FSession.WriteHID(r);
}

void TLaserTest::laserClicked() {
    putFrequency();
    if (!FC.Enable || !FC.Enable->isChecked()) {
        laserWrite(0);
        return;
    }
    // Mode 0 is continuous; modes 1..4 index the table from 0, so mode 3 flashes for 100 ms. A
    // list with no selection (-1) also counts as continuous.
    const int m = FC.FlashMode ? FC.FlashMode->currentIndex() : 0;
    if (m >= 1 && m <= 4)
        laserFlash(kCheckBoxFlashMs[m - 1]);
    else
        laserWrite(FC.Power ? FC.Power->value() : 0);
}

void TLaserTest::laserFlash(int ms) {
    laserWrite(FC.Power ? FC.Power->value() : 0);
    FFlash->setInterval(ms);
    // Starting a running timer restarts it, so a second flash gets its full length.
    FFlash->start();
}

void TLaserTest::TimerFlashLazerTimer() {
    if (OnFlashEnd)
        OnFlashEnd();
    // QTimer repeats unless set to single shot, so it is stopped here to end the flash once.
    FFlash->stop();
    // Sent explicitly because a flash from the button may run with the check box clear, and then
    // clearing the box emits no signal. If the box was checked, clearing it sends power 0 once
    // more through laserClicked.
    laserWrite(0);
    if (FC.Enable)
        FC.Enable->setChecked(false);
}

void TLaserTest::powerChanged(int power) {
    // A continuous laser follows the slider; a flash keeps the power it started with.
    if (FC.FlashMode && FC.FlashMode->currentIndex() == 0 && FC.Enable && FC.Enable->isChecked()) {
        putFrequency();
        laserWrite(power);
    }
    if (FC.PowerLabel)
        FC.PowerLabel->setText(QStringLiteral("%1 %").arg(power));
}

void TLaserTest::lightsChanged() {
    for (size_t i = 0; i < 2; ++i)
        if (FC.LightLabels[i])
            FC.LightLabels[i]->setText(QStringLiteral("%1%").arg(FC.Lights[i] ? FC.Lights[i]->value() : 0));
}

void TLaserTest::ApplyLaserLightState() {
    QComboBox* port1 = FC.LightPorts[0];
    QComboBox* port2 = FC.LightPorts[1];
    if (!port1)
        return; // no pin assignment page: every light row stays usable
    const bool light1 = port1->currentIndex() > 0;
    const bool light2 = port2 && port2->currentIndex() > 0;
    // Unassigned light rows are hidden: row 2 shows with a pin for light 2, row 1 with a pin for either
    // (disabled without its own). The panel takes the height of its rows from its layout.
    for (QWidget* w : {static_cast<QWidget*>(FC.LightSwitches[0]), static_cast<QWidget*>(FC.Lights[0]),
                       static_cast<QWidget*>(FC.LightLabels[0])})
        if (w) {
            // Row 1 stays visible but disabled when only light 2 has a pin.
            w->setEnabled(light1);
            w->setVisible(light1 || light2);
        }
    for (QWidget* w : {static_cast<QWidget*>(FC.LightSwitches[1]), static_cast<QWidget*>(FC.Lights[1]),
                       static_cast<QWidget*>(FC.LightLabels[1])})
        if (w)
            w->setVisible(light2);
}

void TLaserTest::Bind(const TLaserControls& controls) {
    FC = controls;
    if (FC.Enable)
        connect(FC.Enable, &QAbstractButton::toggled, this, &TLaserTest::laserClicked);
    if (FC.FlashMode)
        connect(FC.FlashMode, &QComboBox::currentIndexChanged, this, [this] {
            // Clearing the box goes through laserClicked, so changing the mode switches a lit
            // laser off; the new mode applies from the next check.
            if (FC.Enable)
                FC.Enable->setChecked(false);
        });
    if (FC.Power)
        connect(FC.Power, &QAbstractSlider::valueChanged, this, &TLaserTest::powerChanged);
    if (FC.FlashButton)
        connect(FC.FlashButton, &QAbstractButton::clicked, this, [this] {
            putFrequency();
            const int i = FC.FlashLength ? FC.FlashLength->currentIndex() : 0;
            // An index outside the list falls back to the first length, 500 ms.
            laserFlash(kButtonFlashMs[i >= 0 && i < 5 ? i : 0]);
        });
    for (QAbstractSlider* s : FC.Lights)
        if (s)
            connect(s, &QAbstractSlider::valueChanged, this, &TLaserTest::lightsChanged);
    for (QAbstractButton* b : FC.LightSwitches)
        if (b)
            connect(b, &QAbstractButton::toggled, this, &TLaserTest::lightsChanged);
    for (QComboBox* c : FC.LightPorts)
        if (c)
            connect(c, &QComboBox::currentIndexChanged, this, &TLaserTest::ApplyLaserLightState);
    // The labels show the sliders' present values from the start, before any of them moves.
    lightsChanged();
}

} // namespace qor
