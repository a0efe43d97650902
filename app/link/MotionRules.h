#pragma once
// Manual motion: how the arrow-key states become the jog fields of SET_X and SET_Y, the step divisor
// of the digit keys, and the go-to and reset commands. UI-free.
#include "link/ReportRecords.h"
#include "shell/KeyStates.h"

#include <QString>

namespace qor {

// Step divisor of a digit key's field: its integer value, 1 when it is not an integer or below 1.
int StepDivisor(const QString& fieldText);
// Effective jog step: max(1, slider div divisor).
int EffectiveStep(int sliderPosition, int divisor);

// The key states seen at the previous build of each record (the previous-state table of the jog
// rules: Pressed and AutoRepeat per arrow key).
struct TPrevKeys {
    bool Pressed[4] = {};
    bool AutoRepeat[4] = {};
    static int Index(int vk) { return vk - VK_LEFT; }
};

// Jog fields of SET_X from the keys: target and go flag on a rising edge of right or left, and the
// continuous-motion byte from their auto-repeat (recomputed every build).
void ApplyJogX(TReportRecord& setX, const TKeyStateTable& keys, TPrevKeys& prev, int step);
// Jog fields of SET_Y: a step only on a rising edge while Y is ready; continuous motion changes only
// when up or down gains or loses auto-repeat.
void ApplyJogY(TReportRecord& setY, const TKeyStateTable& keys, TPrevKeys& prev, int step);

// Go to a position: target and go flag (the caller writes the record).
void SetGoTarget(TReportRecord& r, uint8_t code, int32_t target);
// Coordinate reset request of SET_X or SET_Y.
void SetResetRequest(TReportRecord& r, uint8_t code);

} // namespace qor
