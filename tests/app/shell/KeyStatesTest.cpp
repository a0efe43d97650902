/*
 * Drives TKeyStateTable with key messages and made-up tick values, so no real time passes. A held
 * key keeps the tick of its first press, and auto-repeat is judged by the distance from that tick
 * until KeyUp clears the state.
 */
#include "shell/KeyStates.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

TEST(KeyStates, AutoRepeatOnlyAfterHalfASecond) {
    struct Case {
        uint32_t heldMs;
        bool autoRepeat;
    } cases[] = {{400, false}, {500, false}, {501, true}, {600, true}};
    for (const auto& c : cases) {
        TKeyStateTable t;
        // Key-down messages arrive every 33 ms while the key is held, as keyboard repeat sends them.
        const uint32_t start = 0xFFFFFF00u; // the tick counter wraps during the hold
        // For 501 the loop stops at 495 and the call below adds the last 6 ms, so the limit is met
        // exactly. The tick passes zero 256 ms after the start, so the age must come from unsigned
        // subtraction.
        for (uint32_t dt = 0; dt <= c.heldMs; dt += 33)
            t.KeyDown(VK_LEFT, start + dt);
        t.KeyDown(VK_LEFT, start + c.heldMs);
        EXPECT_TRUE(t[VK_LEFT].Pressed);
        EXPECT_EQ(t[VK_LEFT].DownTick, start);
        EXPECT_EQ(t[VK_LEFT].AutoRepeat, c.autoRepeat) << c.heldMs;
        t.KeyUp(VK_LEFT);
        EXPECT_FALSE(t[VK_LEFT].Pressed);
        EXPECT_FALSE(t[VK_LEFT].AutoRepeat);
        EXPECT_EQ(t[VK_LEFT].DownTick, 0u);
    }
}

TEST(KeyStates, KeysAreIndependentAndOutOfRangeIsIgnored) {
    TKeyStateTable t;
    t.KeyDown(VK_UP, 10);
    t.KeyDown(VK_DOWN, 20);
    t.KeyUp(VK_UP);
    EXPECT_FALSE(t[VK_UP].Pressed);
    EXPECT_TRUE(t[VK_DOWN].Pressed);
    t.KeyDown(-1, 0);
    t.KeyDown(300, 0);
    t.KeyUp(999);
    EXPECT_TRUE(TKeyStateTable::IsArrow(VK_RIGHT));
    EXPECT_FALSE(TKeyStateTable::IsArrow(41));
}
