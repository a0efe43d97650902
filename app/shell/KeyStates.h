#pragma once
// Arrow-key state shared by the keyboard and the jog buttons: when a key went down and whether it
// has been held long enough (more than 500 ms) to repeat. Indexed by the classic virtual-key codes
// (37 left, 38 up, 39 right, 40 down); the clock is passed in so that timing is testable.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qor {

constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;

struct TKeyState {
    bool Pressed = false;
    uint32_t DownTick = 0;
    bool AutoRepeat = false;
};

class TKeyStateTable {
public:
    static constexpr uint32_t AutoRepeatDelayMs = 500;

    void Clear() { FKeys.fill({}); }
    // A key-down message at the given tick: the first one records the tick; a later one more than
    // 500 ms after it switches on auto-repeat.
    void KeyDown(int vk, uint32_t tick);
    // Key-up: clears the entry of a pressed key.
    void KeyUp(int vk);
    const TKeyState& operator[](int vk) const { return FKeys.at(static_cast<std::size_t>(vk)); }
    static bool IsArrow(int vk) { return vk >= VK_LEFT && vk <= VK_DOWN; }

private:
    std::array<TKeyState, 255> FKeys{};
};

} // namespace qor
