// Where the main window opens on screens of every size.
#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace qor;

// A frame is moved before it is shrunk: 500 + 719 passes the bottom at 1040, so the top becomes
// 1040 - 719 = 321 and the size stays. Only a side longer than the area is cut to it.
TEST(WindowPlacement, TheStoredFrameIsFittedIntoTheAvailableArea) {
    const QRect screen(0, 0, 1920, 1040); // 1080 less a task bar
    const QRect small(0, 0, 1280, 960);
    const QSize minimum(800, 600);
    // The minimum outranks the area: 700 x 500 still gives 800 x 600, placed at the top left
    // corner and reaching past the edges. An empty area skips every rule, so even 10 x 10 stays.
    const struct {
        const char* name;
        QRect wanted, available, expect;
    } cases[] = {
        {"fits: unchanged", {108, 70, 1454, 719}, screen, {108, 70, 1454, 719}},
        {"hangs off the bottom: moved up", {108, 500, 1454, 719}, screen, {108, 321, 1454, 719}},
        {"off to the right and below", {5000, 5000, 1000, 700}, screen, {920, 340, 1000, 700}},
        {"above and left: moved in", {-300, -50, 1000, 700}, screen, {0, 0, 1000, 700}},
        {"larger than the screen: shrunk", {108, 70, 1454, 1200}, small, {0, 0, 1280, 960}},
        {"never below the minimum", {50, 50, 1454, 719}, QRect(0, 0, 700, 500), {0, 0, 800, 600}},
        {"second screen to the left",
         {-1500, 100, 1000, 700},
         QRect(-1920, 0, 1920, 1040),
         {-1500, 100, 1000, 700}},
        {"no screen: as stored", {5, 5, 10, 10}, QRect(), {5, 5, 10, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitWindowToScreen(c.wanted, minimum, c.available), c.expect) << c.name;
}
