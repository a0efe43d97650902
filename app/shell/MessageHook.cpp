/*
 * Filters key and wheel events, tracking whether X or Y is held and passing arrow keys to a key
 * table. An arrow press is recorded and swallowed only while the focus is in a jog control,
 * whereas its release is recorded without that test and still reaches the widget. The constructor
 * does not install the filter; the owner has to.
 */
#include "shell/MessageHook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace qor {

int ArrowVirtualKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return 0;
    }
}

const QSet<QString>& THandleMessages::JogFocusControls() {
    static const QSet<QString> names = {
        "ButtonMuveUP",       "ButtonMuveDOWN",    "ButtonMuveLEFT",     "ButtonMuveRIGHT", "TBarJampX",
        "TBarJampY",          "TrackBarPowerMaxY", "TrackBarPowerMinY",  "TrackBarAccelY",  "Chart2",
        "TrackBarMaxPowerST", "TrackBarStepPowST", "TrackBarSetSpeedST", "TBarMaxStepX",    "CheckBoxDriverY",
        "IEVCamera",          "ButtonGotoXY0",     "ButtonResetXY",      "CheckBoxDriverX"};
    return names;
}

THandleMessages::THandleMessages(QWidget* mainWindow, QObject* parent)
    : QObject(parent), FMainWindow(mainWindow) {
    // Static, so instances share one time base. The cast below wraps the milliseconds after about
    // 49.7 days.
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    FClock = [] { return static_cast<uint32_t>(since.elapsed()); };
}

uint32_t THandleMessages::now() const {
    return FClock();
}

bool THandleMessages::jogFocus() const {
    // Climbs through the parents because the focus may sit in an inner child of a listed control.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (JogFocusControls().contains(w->objectName()))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

void THandleMessages::ArrowDown(int vk) {
    if (OnMotionRequest)
        OnMotionRequest();
    KeyStates.KeyDown(vk, now());
}

void THandleMessages::ArrowUp(int vk) {
    KeyStates.KeyUp(vk);
}

bool THandleMessages::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Wheel) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Comparing windows lets the wheel keep working in separate dialogs while X or Y is held.
        if (XOrYHeld() && w && FMainWindow && w->window() == FMainWindow)
            return true;
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key event travels from the focus widget up through its parents; act on its first delivery.
    auto* key = static_cast<QKeyEvent*>(event);
    // Without this test, a Ctrl+D that the focus widget ignores would toggle the mode again at
    // each parent.
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (watched != first)
        return false;
    const bool down = type == QEvent::KeyPress;
    // Auto-repeat can send release and press pairs while the key stays down, which would make the
    // flag flicker.
    if (key->key() == Qt::Key_X && !key->isAutoRepeat())
        FXHeld = down;
    if (key->key() == Qt::Key_Y && !key->isAutoRepeat())
        FYHeld = down;
    if (down && key->key() == Qt::Key_D && (key->modifiers() & Qt::ControlModifier) && !key->isAutoRepeat() &&
        OnToggleDatasetMode)
        OnToggleDatasetMode();
    const int vk = ArrowVirtualKey(key->key());
    if (!vk)
        return false;
    if (!down) {
        // Released wherever the focus went meanwhile: a jog held by the key ends with it.
        if (!key->isAutoRepeat())
            ArrowUp(vk);
        return false;
    }
    if (!jogFocus())
        return false;
    ArrowDown(vk);
    return true;
}

} // namespace qor
