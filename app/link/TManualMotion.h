#pragma once
// Manual motion of the navigation page: the jog buttons (one step on a click, continuous while held,
// through the message hook's arrow-key states), the step sliders and the digit keys that divide the
// step while held, the jog captions, go to origin, reset of the positions and the controller restart.
#include "link/HidSession.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>

class QAbstractButton;
class QAbstractSlider;
class QSpinBox;
class QTimer;
class QWidget;

namespace qor {

class THandleMessages;
class TNavigationPage;

// The controls of manual motion, from the pages that hold them; any may be null.
struct TMotionControls {
    std::array<QAbstractButton*, 4> Jogs{};   // ButtonMuveLEFT, ButtonMuveUP, ButtonMuveRIGHT, ButtonMuveDOWN
    std::array<QTimer*, 4> JogTimers{};       // TimerMuveLEFT .. TimerMuveDOWN: repeat while held
    QAbstractSlider* StepX = nullptr;         // TBarJampX
    QAbstractSlider* StepY = nullptr;         // TBarJampY
    QAbstractButton* GotoXY0 = nullptr;       // ButtonGotoXY0
    QAbstractButton* ResetXY = nullptr;       // ButtonResetXY
    QAbstractButton* ResetBias = nullptr;     // ButtonResetBias (offsets page)
    QAbstractButton* ResetMK = nullptr;       // ButtonResetMK
    std::array<QSpinBox*, 10> StepDivisors{}; // EditStepDivKey0 .. EditStepDivKey9

    // The navigation page's share.
    static TMotionControls Of(TNavigationPage& page);
};

class TManualMotion : public QObject {
    Q_OBJECT
public:
    // Watches the application's key events for the digit keys of `mainWindow`.
    TManualMotion(THidSession& session, THandleMessages* hook, QWidget* mainWindow,
                  QObject* parent = nullptr);
    ~TManualMotion() override;

    // Connects the controls (once).
    void Bind(const TMotionControls& controls);

    void ButtonGotoXY0Click();
    void ButtonResetXYClick();
    void ButtonResetMKClick();
    void GoTo(int32_t x, int32_t y);   // both targets with their go flags (a point chosen on a view)
    void GoBy(int32_t dx, int32_t dy); // adds to the current targets and raises the go flags
    // Digit keys '0'..'9' (Qt key codes) anywhere in the main window: the jog step divisor while held.
    void FormKeyDown(int qtKey);
    void FormKeyUp(int qtKey);
    int Divisor() const { return FDivisor; }
    // Jog button captions with the effective steps (the divisor of a digit key held included); the hub
    // calls this after a language change. Moving a step slider writes its axis's captions with the
    // slider position itself.
    void RefreshJogCaptions();
    // Ends every held jog (buttons and arrow keys): on any release of a jog button wherever the pointer
    // is, its focus loss or hiding, the main window losing activation or hiding, and the link dropping.
    void StopJogs();

    std::function<void()> OnMotionRequest; // any manual motion action

private:
    struct TJogHold {
        QAbstractButton* Button = nullptr;
        QTimer* Timer = nullptr; // repeats the key-down while held
        int Vk = 0;
        bool Held = false;
    };
    void jogPress(TJogHold& jog, bool down);
    bool anyJogHeld() const;
    bool jogButton(QObject* o) const;
    void writeCaptions(bool xAxis, int step);
    void motionRequested();
    bool eventFilter(QObject* watched, QEvent* event) override;

    THidSession& FSession;
    QPointer<THandleMessages> FHook;
    QPointer<QWidget> FMain;
    TMotionControls FC;
    int FDivisor = 1;
    std::array<TJogHold, 4> FJogs; // left, up, right, down
};

} // namespace qor
