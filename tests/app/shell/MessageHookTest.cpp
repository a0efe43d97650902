/*
 * Sends key and wheel events to a THandleMessages filter and checks what it records, what it
 * swallows and which callbacks it fires. Each test builds its own Rig, which installs the filter
 * on the whole application; press and release deliver the keys, and tick stands in for the clock,
 * so held-key timing needs no waiting. The wheel test calls the filter directly instead.
 */
#include "shell/MessageHook.h"

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
struct Rig {
    QWidget main;
    QSlider* jog;
    QLineEdit* edit;
    // Takes the address of main, so it is declared after it; members are destroyed in reverse
    // order, and the hook goes while main still exists.
    THandleMessages hook{&main};
    uint32_t tick = 1000;
    int motionRequests = 0;
    int toggles = 0;
    Rig() {
        main.setObjectName("TForm1");
        auto* l = new QVBoxLayout(&main);
        jog = new QSlider(&main);
        jog->setObjectName("TBarJampX");
        edit = new QLineEdit(&main);
        edit->setObjectName("EditUserNickDS");
        l->addWidget(jog);
        l->addWidget(edit);
        hook.SetClock([this] { return tick; });
        hook.OnMotionRequest = [this] { ++motionRequests; };
        hook.OnToggleDatasetMode = [this] { ++toggles; };
        qApp->installEventFilter(&hook);
        main.show();
        // A widget gets the keyboard focus only in the active window, so the setFocus in press
        // depends on this.
        QApplication::setActiveWindow(&main);
    }
    ~Rig() { qApp->removeEventFilter(&hook); }
    // Returns whether the widget saw the key (the hook did not swallow it).
    bool press(QWidget* w, Qt::Key key, bool autoRepeat = false,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        w->setFocus();
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), autoRepeat);
        // A new key event starts out accepted; the flag is cleared so that the result comes from
        // the delivery alone.
        e.ignore();
        QApplication::sendEvent(w, &e);
        return e.isAccepted();
    }
    void release(QWidget* w, Qt::Key key, bool autoRepeat = false) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(w, &e);
    }
};
} // namespace

TEST(MessageHook, ArrowsJogOnlyWhileAMachineControlHasTheFocus) {
    Rig r;
    const int before = r.jog->value();
    r.press(r.jog, Qt::Key_Left);
    EXPECT_TRUE(r.hook.KeyStates[VK_LEFT].Pressed);
    EXPECT_EQ(r.hook.KeyStates[VK_LEFT].DownTick, 1000u);
    EXPECT_EQ(r.jog->value(), before) << "the slider never saw the arrow";
    EXPECT_EQ(r.motionRequests, 1);
    // At tick 1450, 450 ms after DownTick, a repeat does not yet set AutoRepeat; at 1550, after
    // 550 ms, it does.
    r.tick += 450;
    r.press(r.jog, Qt::Key_Left, true);
    EXPECT_FALSE(r.hook.KeyStates[VK_LEFT].AutoRepeat);
    r.tick += 100;
    r.release(r.jog, Qt::Key_Left, true); // a repeat's release is not the real one
    EXPECT_TRUE(r.hook.KeyStates[VK_LEFT].Pressed);
    r.press(r.jog, Qt::Key_Left, true);
    EXPECT_TRUE(r.hook.KeyStates[VK_LEFT].AutoRepeat);
    r.release(r.jog, Qt::Key_Left);
    EXPECT_FALSE(r.hook.KeyStates[VK_LEFT].Pressed);

    r.edit->setText("abc");
    r.edit->setCursorPosition(3);
    r.press(r.edit, Qt::Key_Left);
    EXPECT_FALSE(r.hook.KeyStates[VK_LEFT].Pressed);
    EXPECT_EQ(r.edit->cursorPosition(), 2) << "arrows are not swallowed outside machine controls";
}

// Only the first event counts: the second is an auto-repeat and the third lacks Ctrl, so toggles
// ends at 1.
TEST(MessageHook, CtrlDTogglesTheDatasetModeOncePerPress) {
    Rig r;
    r.press(r.edit, Qt::Key_D, false, Qt::ControlModifier);
    r.press(r.edit, Qt::Key_D, true, Qt::ControlModifier);
    r.press(r.edit, Qt::Key_D);
    EXPECT_EQ(r.toggles, 1);
}

TEST(MessageHook, WheelIsStoppedOverTheMainWindowWhileXIsHeld) {
    Rig r;
    QWidget other;
    other.show();
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // The filter is called by hand with a chosen receiver, so the result is its decision alone:
    // true swallows the event, false lets it through.
    QObject& filter = r.hook;
    EXPECT_FALSE(filter.eventFilter(r.jog, &e)) << "no X held: the wheel works";
    r.press(r.edit, Qt::Key_X);
    EXPECT_TRUE(r.hook.XOrYHeld());
    EXPECT_TRUE(filter.eventFilter(r.jog, &e)) << "X held over the main window: swallowed";
    EXPECT_FALSE(filter.eventFilter(&other, &e)) << "another window's wheel passes";
    r.release(r.edit, Qt::Key_X);
    EXPECT_FALSE(r.hook.XOrYHeld());
    EXPECT_FALSE(filter.eventFilter(r.jog, &e));
}
