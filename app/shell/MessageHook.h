#pragma once
// The application-wide message hook (HandleMessages): an event filter on the application that sees
// every key and wheel event before its widget does. It stops the wheel over the main window while
// X or Y is held, toggles the dataset work mode on Ctrl+D, and turns arrow keys into jog input
// while a machine control has the focus.
#include "shell/KeyStates.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QWidget;

namespace qor {

class THandleMessages : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<uint32_t()>;

    explicit THandleMessages(QWidget* mainWindow, QObject* parent = nullptr);

    TKeyStateTable KeyStates;
    TKeyStateTable PrevKeyStates;

    // Controls whose focus lets arrow keys jog the machine.
    static const QSet<QString>& JogFocusControls();

    void SetClock(TClock clock) { FClock = std::move(clock); }
    std::function<void()> OnToggleDatasetMode; // Ctrl+D
    std::function<void()> OnMotionRequest;     // an arrow key went down

    // Feeds an arrow key as the jog buttons do (synthetic key-down/up of the same table).
    void ArrowDown(int vk);
    void ArrowUp(int vk);

    bool XOrYHeld() const { return FXHeld || FYHeld; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool jogFocus() const;
    uint32_t now() const;

    QWidget* FMainWindow;
    TClock FClock;
    bool FXHeld = false;
    bool FYHeld = false;
};

// The classic virtual-key code of a Qt key (arrows only), or 0.
int ArrowVirtualKey(int qtKey);

} // namespace qor
