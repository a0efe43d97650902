/*
 * Turns button clicks, held jog buttons, digit keys and calls from other code into controller
 * records and arrow-key states. A jog writes no record here: a press tells the message hook that
 * an arrow key is down, and a timer repeats that until a release or StopJogs ends it. Go-to, reset
 * and restart fill the session's shared records in place and write them at once. The buttons and
 * sliders do nothing until Bind has run, while the application-wide event filter works from
 * construction on.
 */
#include "link/TManualMotion.h"

#include "link/MotionRules.h"
#include "link/TNavigationPage.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/MessageHook.h"
#include "ui_TNavigationPage.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

namespace qor {

TMotionControls TMotionControls::Of(TNavigationPage& page) {
    Ui::TNavigationPage* f = page.Form();
    TMotionControls c;
    c.Jogs = {f->ButtonMuveLEFT, f->ButtonMuveUP, f->ButtonMuveRIGHT, f->ButtonMuveDOWN};
    c.StepX = f->TBarJampX;
    c.StepY = f->TBarJampY;
    c.GotoXY0 = f->ButtonGotoXY0;
    c.ResetXY = f->ButtonResetXY;
    c.ResetMK = f->ButtonResetMK;
    c.StepDivisors = {f->EditStepDivKey0, f->EditStepDivKey1, f->EditStepDivKey2, f->EditStepDivKey3,
                      f->EditStepDivKey4, f->EditStepDivKey5, f->EditStepDivKey6, f->EditStepDivKey7,
                      f->EditStepDivKey8, f->EditStepDivKey9};
    // JogTimers and ResetBias stay null here; the caller has to add them before Bind for the jogs
    // to repeat and the second reset button to work.
    return c;
}

TManualMotion::TManualMotion(THidSession& session, THandleMessages* hook, QWidget* mainWindow,
                             QObject* parent)
    : QObject(parent), FSession(session), FHook(hook), FMain(mainWindow) {
    qApp->installEventFilter(this);
}

TManualMotion::~TManualMotion() {
    qApp->removeEventFilter(this);
}

void TManualMotion::motionRequested() {
    if (OnMotionRequest)
        OnMotionRequest();
}

void TManualMotion::ButtonGotoXY0Click() {
    GoTo(0, 0);
}

// The targets go into the session's own records, where GoBy later reads them. The results of
// WriteHID are ignored, so OnMotionRequest fires even when no controller took the records.
void TManualMotion::GoTo(int32_t x, int32_t y) {
    SetGoTarget(FSession.Records[QOR_CODE_SET_X], QOR_CODE_SET_X, x);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_X]);
    SetGoTarget(FSession.Records[QOR_CODE_SET_Y], QOR_CODE_SET_Y, y);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_Y]);
    motionRequested();
}

void TManualMotion::ButtonResetXYClick() {
    SetResetRequest(FSession.Records[QOR_CODE_SET_Y], QOR_CODE_SET_Y);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_Y]);
    SetResetRequest(FSession.Records[QOR_CODE_SET_X], QOR_CODE_SET_X);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_X]);
    motionRequested();
}

void TManualMotion::ButtonResetMKClick() {
    TReportRecord& r = FSession.Records[QOR_CODE_RESTART];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_RESTART;
    FSession.WriteHID(r);
}

// Moves relative to the target held in the record, not to a measured position: with an X target of
// 1000, dx = -250 gives 750. A delta of 0 still writes that axis with its present target.
void TManualMotion::GoBy(int32_t dx, int32_t dy) {
    TReportRecord& x = FSession.Records[QOR_CODE_SET_X];
    // Adding two int32_t values could overflow, which is undefined for signed types, so the sum is
    // formed in 64 bits and then narrowed to the field's width.
    SetGoTarget(x, QOR_CODE_SET_X,
                static_cast<int32_t>(int64_t(qor_get_i32(x.data(), QOR_SETX_TARGET)) + dx));
    FSession.WriteHID(x);
    TReportRecord& y = FSession.Records[QOR_CODE_SET_Y];
    SetGoTarget(y, QOR_CODE_SET_Y,
                static_cast<int32_t>(int64_t(qor_get_i32(y.data(), QOR_SETY_TARGET)) + dy));
    FSession.WriteHID(y);
    motionRequested();
}

void TManualMotion::jogPress(TJogHold& jog, bool down) {
    // Runs on press and on release, and ahead of the hook check, so the request is announced even
    // without a hook.
    motionRequested();
    if (!FHook)
        return;
    jog.Held = down;
    if (down) {
        FHook->ArrowDown(jog.Vk);
        if (jog.Timer)
            jog.Timer->start();
    } else {
        FHook->ArrowUp(jog.Vk);
        if (jog.Timer)
            jog.Timer->stop();
    }
}

void TManualMotion::writeCaptions(bool xAxis, int step) {
    // The jogs are left, up, right, down.
    const std::pair<size_t, const char*> captions[] = {
        {0, "Move_left_d"}, {2, "Move_right_d"}, {1, "Move_up_d"}, {3, "Move_down_d"}};
    // X takes entries 0 and 1 (left, right), Y entries 2 and 3 (up, down). The table is grouped by
    // axis but Jogs is not, hence the button index stored in each entry.
    for (int i = xAxis ? 0 : 2, end = i + 2; i < end; ++i)
        if (QAbstractButton* b = FC.Jogs[captions[i].first])
            b->setText(LangFormat(QLatin1String(captions[i].second), {step}));
}

void TManualMotion::RefreshJogCaptions() {
    writeCaptions(true, EffectiveStep(FC.StepX ? FC.StepX->value() : 1, FDivisor));
    writeCaptions(false, EffectiveStep(FC.StepY ? FC.StepY->value() : 1, FDivisor));
}

bool TManualMotion::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        QWidget* main = FMain;
        // Dropping auto-repeat lets a held digit set the divisor once. The window check keeps
        // digits typed in other windows from changing the step.
        if (key->isAutoRepeat() || !w || !main || w->window() != main)
            return false;
        // A key event that a widget ignores is offered to its parents in turn and passes this
        // filter each time; without this test one key press would be handled repeatedly.
        if (watched !=
            (QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow()))
            return false; // act on the first delivery only
        if (type == QEvent::KeyPress)
            FormKeyDown(key->key());
        else
            FormKeyUp(key->key());
        // The event is not consumed, so a digit still reaches the edit that has the focus.
        return false;
    }
    // The window going away ends every jog, the arrow keys' too: their key-up goes to another window.
    QWidget* main = FMain;
    if ((main && watched == main &&
         (type == QEvent::WindowDeactivate || type == QEvent::Hide ||
          (type == QEvent::WindowStateChange && main->isMinimized()))) ||
        (watched == qApp && type == QEvent::ApplicationStateChange &&
         QGuiApplication::applicationState() != Qt::ApplicationActive)) {
        StopJogs();
        return false;
    }
    // The release reaches the pressed button wherever the pointer is; a button released outside
    // itself does not say "released", so the event itself ends the jog.
    if (anyJogHeld() && jogButton(watched) &&
        (type == QEvent::MouseButtonRelease || type == QEvent::FocusOut || type == QEvent::Hide))
        StopJogs();
    return false;
}

bool TManualMotion::anyJogHeld() const {
    for (const TJogHold& j : FJogs)
        if (j.Held)
            return true;
    return false;
}

bool TManualMotion::jogButton(QObject* o) const {
    for (const TJogHold& j : FJogs)
        if (j.Button == o)
            return true;
    return false;
}

// Releases all four directions whatever Held says, because Held is set by the jog buttons only and
// a pressed arrow key leaves no mark there.
void TManualMotion::StopJogs() {
    for (TJogHold& j : FJogs) {
        if (j.Timer)
            j.Timer->stop();
        if (FHook)
            FHook->ArrowUp(j.Vk);
        j.Held = false;
    }
}

void TManualMotion::FormKeyDown(int qtKey) {
    if (qtKey < Qt::Key_0 || qtKey > Qt::Key_9)
        return;
    QString text;
    if (QSpinBox* spin = FC.StepDivisors[size_t(qtKey - Qt::Key_0)])
        text = QString::number(spin->value());
    FDivisor = StepDivisor(text);
    RefreshJogCaptions();
}

void TManualMotion::FormKeyUp(int qtKey) {
    if (qtKey < Qt::Key_0 || qtKey > Qt::Key_9)
        return;
    FDivisor = 1;
    RefreshJogCaptions();
}

void TManualMotion::Bind(const TMotionControls& controls) {
    FC = controls;
    const int keys[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
    for (size_t i = 0; i < FJogs.size(); ++i) {
        TJogHold& j = FJogs[i];
        j.Button = FC.Jogs[i];
        j.Timer = FC.JogTimers[i];
        // Set before the null check, so StopJogs releases the right key even for a direction that
        // has no button.
        j.Vk = keys[i];
        QAbstractButton* b = j.Button;
        if (!b)
            continue;
        b->setFocusPolicy(Qt::StrongFocus);
        // The lambdas keep references into FJogs. These stay valid because it is a fixed-size
        // member array and the connections end with this object.
        connect(b, &QAbstractButton::pressed, this, [this, b, &j] {
            // Focus is taken before the jog starts, so that losing it later arrives as FocusOut
            // and eventFilter can stop the jog.
            b->setFocus(Qt::MouseFocusReason);
            jogPress(j, true);
        });
        connect(b, &QAbstractButton::released, this, [this, &j] { jogPress(j, false); });
        if (j.Timer)
            connect(j.Timer, &QTimer::timeout, this, [this, b, &j] {
                // A button that is no longer down (dragged off, or its release went astray) holds nothing.
                if (!b->isDown()) {
                    StopJogs();
                    return;
                }
                if (FHook)
                    FHook->ArrowDown(j.Vk);
            });
    }
    // TBarJampXChange / TBarJampYChange: the axis's captions show the slider position itself.
    for (const bool xAxis : {true, false})
        if (QAbstractSlider* s = xAxis ? FC.StepX : FC.StepY)
            connect(s, &QAbstractSlider::valueChanged, this,
                    [this, xAxis](int v) { writeCaptions(xAxis, v); });
    if (FC.GotoXY0)
        connect(FC.GotoXY0, &QAbstractButton::clicked, this, &TManualMotion::ButtonGotoXY0Click);
    for (QAbstractButton* b : {FC.ResetXY, FC.ResetBias})
        if (b)
            connect(b, &QAbstractButton::clicked, this, &TManualMotion::ButtonResetXYClick);
    if (FC.ResetMK)
        connect(FC.ResetMK, &QAbstractButton::clicked, this, &TManualMotion::ButtonResetMKClick);
}

} // namespace qor
