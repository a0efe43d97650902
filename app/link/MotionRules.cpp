/*
 * Turns arrow-key states into jog fields and fills in go-to and reset commands, all by editing a
 * report record that the caller sends. A single step comes from comparing the current keys with
 * TPrevKeys, which each build updates, so a held key steps once and moves on only through
 * auto-repeat. Targets are counted from the position already in the record.
 */
#include "link/MotionRules.h"

#include <algorithm>

namespace qor {

int StepDivisor(const QString& fieldText) {
    bool ok = false;
    // Surrounding blanks are accepted: " 10 " gives 10, while "0", "2.5" and an empty field give
    // 1.
    const int v = fieldText.trimmed().toInt(&ok);
    return ok && v >= 1 ? v : 1;
}

int EffectiveStep(int sliderPosition, int divisor) {
    // The inner max prevents a division by zero, the outer one a step of nothing: slider 50 with
    // divisor 8 gives 6, slider 3 with divisor 10 gives 0 and is raised to 1.
    return std::max(1, sliderPosition / std::max(1, divisor));
}

namespace {
bool rising(const TKeyStateTable& keys, const TPrevKeys& prev, int vk) {
    return keys[vk].Pressed && !prev.Pressed[TPrevKeys::Index(vk)];
}
int32_t target(int64_t v) {
    // The sum arrives in 64 bits, so a step past the end of the range stops at the limit instead
    // of wrapping to the opposite sign.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

void ApplyJogX(TReportRecord& r, const TKeyStateTable& keys, TPrevKeys& prev, int step) {
    const int32_t x = qor_get_i32(r.data(), QOR_SETX_POSITION);
    if (rising(keys, prev, VK_RIGHT)) {
        qor_put_i32(r.data(), QOR_SETX_TARGET, target(int64_t(x) + step));
        r[QOR_SETX_GO] = 1;
    }
    // When both keys go down within one build, left is written last and wins: position 1000 with
    // step 50 gives target 950.
    if (rising(keys, prev, VK_LEFT)) {
        qor_put_i32(r.data(), QOR_SETX_TARGET, target(int64_t(x) - step));
        r[QOR_SETX_GO] = 1;
    }
    for (int vk : {VK_RIGHT, VK_LEFT})
        prev.Pressed[TPrevKeys::Index(vk)] = keys[vk].Pressed;
    // Right is tested first, so it wins while both keys repeat.
    r[QOR_SETX_CONTINUOUS] = keys[VK_RIGHT].AutoRepeat  ? QOR_MOTION_POSITIVE
                             : keys[VK_LEFT].AutoRepeat ? QOR_MOTION_NEGATIVE
                                                        : QOR_MOTION_NONE;
    for (int vk : {VK_RIGHT, VK_LEFT})
        prev.AutoRepeat[TPrevKeys::Index(vk)] = keys[vk].AutoRepeat;
}

void ApplyJogY(TReportRecord& r, const TKeyStateTable& keys, TPrevKeys& prev, int step) {
    const int32_t y = qor_get_i32(r.data(), QOR_SETY_POSITION);
    const bool ready = r[QOR_SETY_READY] == 1;
    struct TDir {
        int Vk;
        int Sign;
        uint8_t Motion;
    };
    for (const TDir d : {TDir{VK_UP, 1, QOR_MOTION_POSITIVE}, TDir{VK_DOWN, -1, QOR_MOTION_NEGATIVE}}) {
        const int i = TPrevKeys::Index(d.Vk);
        if (keys[d.Vk].Pressed && !prev.Pressed[i] && ready) {
            // A new step cancels continuous motion left in the record from before.
            r[QOR_SETY_CONTINUOUS] = QOR_MOTION_NONE;
            qor_put_i32(r.data(), QOR_SETY_TARGET, target(int64_t(y) + int64_t(d.Sign) * step));
            r[QOR_SETY_GO] = 1;
        }
        // Copied on every build: a press that found Y busy is used up; the key must be pressed again.
        prev.Pressed[i] = keys[d.Vk].Pressed;
    }
    if (keys[VK_UP].AutoRepeat)
        r[QOR_SETY_CONTINUOUS] = QOR_MOTION_POSITIVE;
    // Written after up, so down wins while both keys repeat.
    if (keys[VK_DOWN].AutoRepeat)
        r[QOR_SETY_CONTINUOUS] = QOR_MOTION_NEGATIVE;
    for (int vk : {VK_UP, VK_DOWN}) {
        const int i = TPrevKeys::Index(vk);
        // Only the end of a repeat writes the stop value; with no change the byte keeps what the
        // record held.
        if (prev.AutoRepeat[i] && !keys[vk].AutoRepeat) {
            r[QOR_SETY_CONTINUOUS] = QOR_MOTION_NONE;
        }
        prev.AutoRepeat[i] = keys[vk].AutoRepeat;
    }
}

void SetGoTarget(TReportRecord& r, uint8_t code, int32_t t) {
    r[QOR_REPORT_CODE_OFFSET] = code;
    // Any code other than SET_X is treated as SET_Y.
    if (code == QOR_CODE_SET_X) {
        qor_put_i32(r.data(), QOR_SETX_TARGET, t);
        r[QOR_SETX_GO] = 1;
    } else {
        qor_put_i32(r.data(), QOR_SETY_TARGET, t);
        r[QOR_SETY_GO] = 1;
    }
}

void SetResetRequest(TReportRecord& r, uint8_t code) {
    r[QOR_REPORT_CODE_OFFSET] = code;
    r[code == QOR_CODE_SET_X ? QOR_SETX_RESET : QOR_SETY_RESET] = 1;
}

} // namespace qor
