/*
 * Tracks which keys are held; codes outside the table are ignored, and repeat needs further
 * KeyDown calls.
 */
#include "shell/KeyStates.h"

namespace qor {

void TKeyStateTable::KeyDown(int vk, uint32_t tick) {
    if (vk < 0 || vk >= static_cast<int>(FKeys.size()))
        return;
    TKeyState& k = FKeys[static_cast<std::size_t>(vk)];
    if (!k.Pressed) {
        k.Pressed = true;
        // Later ticks are subtracted unsigned, so a clock wrap is harmless: 0x100 - 0xFFFFFF00
        // gives 512.
        k.DownTick = tick;
        k.AutoRepeat = false;
    } else if (!k.AutoRepeat && tick - k.DownTick > AutoRepeatDelayMs) {
        k.AutoRepeat = true;
    }
}

void TKeyStateTable::KeyUp(int vk) {
    if (vk < 0 || vk >= static_cast<int>(FKeys.size()))
        return;
    TKeyState& k = FKeys[static_cast<std::size_t>(vk)];
    if (k.Pressed)
        k = {};
}

} // namespace qor
