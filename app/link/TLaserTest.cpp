#include "link/TLaserTest.h"

#include "link/ControlFinder.h"
#include "link/SettingReports.h"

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

TLaserTest::TLaserTest(THidSession& session, const TControlFinder& controls, QObject* parent)
    : QObject(parent), FSession(session), FControls(controls) {
    FFlash = FControls.Find<QTimer>("TimerFlashLazer");
    if (!FFlash) {
        FFlash = new QTimer(this);
        FFlash->setObjectName(QStringLiteral("TimerFlashLazer"));
    }
    FFlash->stop();
    connect(FFlash, &QTimer::timeout, this, &TLaserTest::TimerFlashLazerTimer);
    connectControls();
    lightsChanged();
}

void TLaserTest::putFrequency() {
    auto* freq = FControls.Find<QComboBox>("CBoxLazerLightFreq");
    qor_put_i32(FSession.Records[QOR_CODE_LASER_SET].data(), QOR_LASER_FREQUENCY,
                LaserFrequencyOf(freq ? freq->currentIndex() : 0));
}

void TLaserTest::laserWrite(int power) {
    TReportRecord& r = FSession.Records[QOR_CODE_LASER_SET];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_LASER_SET;
    qor_put_i16(r.data(), QOR_LASER_POWER, static_cast<int16_t>(power));
    FSession.WriteHID(r);
}

void TLaserTest::laserClicked() {
    putFrequency();
    auto* box = FControls.Find<QAbstractButton>("CheckBoxEnableLazer");
    if (!box || !box->isChecked()) {
        laserWrite(0);
        return;
    }
    auto* mode = FControls.Find<QComboBox>("CBoxFlash");
    const int m = mode ? mode->currentIndex() : 0;
    auto* power = FControls.Find<QAbstractSlider>("TrackBarLazerPower");
    if (m >= 1 && m <= 4)
        laserFlash(kCheckBoxFlashMs[m - 1]);
    else
        laserWrite(power ? power->value() : 0);
}

void TLaserTest::laserFlash(int ms) {
    auto* power = FControls.Find<QAbstractSlider>("TrackBarLazerPower");
    laserWrite(power ? power->value() : 0);
    FFlash->setInterval(ms);
    FFlash->start();
}

void TLaserTest::TimerFlashLazerTimer() {
    if (OnFlashEnd)
        OnFlashEnd();
    FFlash->stop();
    laserWrite(0);
    if (auto* box = FControls.Find<QAbstractButton>("CheckBoxEnableLazer"))
        box->setChecked(false);
}

void TLaserTest::powerChanged(int power) {
    // A continuous laser follows the slider; a flash keeps the power it started with.
    auto* mode = FControls.Find<QComboBox>("CBoxFlash");
    auto* box = FControls.Find<QAbstractButton>("CheckBoxEnableLazer");
    if (mode && mode->currentIndex() == 0 && box && box->isChecked()) {
        putFrequency();
        laserWrite(power);
    }
    if (QLabel* l = FControls.Find<QLabel>("LLazerPower"))
        l->setText(QStringLiteral("%1 %").arg(power));
}

void TLaserTest::lightsChanged() {
    auto* l1 = FControls.Find<QAbstractSlider>("TBarLight1");
    auto* l2 = FControls.Find<QAbstractSlider>("TBarLight2");
    if (QLabel* l = FControls.Find<QLabel>("LLight1"))
        l->setText(QStringLiteral("%1%").arg(l1 ? l1->value() : 0));
    if (QLabel* l = FControls.Find<QLabel>("LLight2"))
        l->setText(QStringLiteral("%1%").arg(l2 ? l2->value() : 0));
}

void TLaserTest::ApplyLaserLightState() {
    auto* port1 = FControls.Find<QComboBox>("CBoxLed1Port");
    auto* port2 = FControls.Find<QComboBox>("CBoxLed2Port");
    if (!port1)
        return; // no pin assignment page: every light row stays usable
    const bool light1 = port1->currentIndex() > 0;
    const bool light2 = port2 && port2->currentIndex() > 0;
    // Unassigned light rows are hidden: row 2 shows with a pin for light 2, row 1 with a pin for either
    // (disabled without its own). The panel takes the height of its rows from its layout.
    for (const char* name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
        if (QWidget* w = FControls.Find<QWidget>(name)) {
            w->setEnabled(light1);
            w->setVisible(light1 || light2);
        }
    for (const char* name : {"CBoxEnableLight2", "TBarLight2", "LLight2"})
        if (QWidget* w = FControls.Find<QWidget>(name))
            w->setVisible(light2);
}

void TLaserTest::connectControls() {
    if (auto* b = FControls.Find<QAbstractButton>("CheckBoxEnableLazer"))
        connect(b, &QAbstractButton::toggled, this, &TLaserTest::laserClicked);
    if (auto* c = FControls.Find<QComboBox>("CBoxFlash"))
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            if (auto* box = FControls.Find<QAbstractButton>("CheckBoxEnableLazer"))
                box->setChecked(false);
        });
    if (auto* s = FControls.Find<QAbstractSlider>("TrackBarLazerPower"))
        connect(s, &QAbstractSlider::valueChanged, this, &TLaserTest::powerChanged);
    if (auto* b = FControls.Find<QAbstractButton>("ButtonFlashLazer"))
        connect(b, &QAbstractButton::clicked, this, [this] {
            putFrequency();
            auto* len = FControls.Find<QComboBox>("CBoxFlashLazer");
            const int i = len ? len->currentIndex() : 0;
            laserFlash(kButtonFlashMs[i >= 0 && i < 5 ? i : 0]);
        });
    for (const char* name : {"TBarLight1", "TBarLight2"})
        if (auto* s = FControls.Find<QAbstractSlider>(name))
            connect(s, &QAbstractSlider::valueChanged, this, &TLaserTest::lightsChanged);
    for (const char* name : {"CBoxEnableLight1", "CBoxEnableLight2"})
        if (auto* b = FControls.Find<QAbstractButton>(name))
            connect(b, &QAbstractButton::toggled, this, &TLaserTest::lightsChanged);
    for (const char* name : {"CBoxLed1Port", "CBoxLed2Port"})
        if (auto* c = FControls.Find<QComboBox>(name))
            connect(c, &QComboBox::currentIndexChanged, this, &TLaserTest::ApplyLaserLightState);
}

} // namespace qor
