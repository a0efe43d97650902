// Delayed steps on the virtual clock: each runs in the first millisecond at or after its time, in the
// order asked for, and steps asked for by a running step are kept.
#include "emulator/VirtualClock.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qoremu;

TEST(VirtualClock, RunsEachStepWhenItsTimeHasPassed) {
    struct Case {
        std::vector<int> delays; // asked for at time 0, named a, b, c, …
        int advance;
        std::string ran; // names and the time each ran, in order
        bool idle;       // nothing waits afterwards
    };
    const Case cases[] = {
        {{}, 5, "", true},
        {{3}, 2, "", false},
        {{3}, 3, "a@3", true},
        {{0}, 1, "a@1", true}, // a zero delay still waits for the clock to move
        {{5, 2, 2}, 10, "b@2 c@2 a@5", true},
        {{5, 2, 2}, 4, "b@2 c@2", false},
        {{-4}, 1, "a@1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ran);
        VirtualController vc;
        VirtualClock clock(vc);
        const int64_t t0 = clock.nowMs();
        std::string ran;
        for (size_t i = 0; i < c.delays.size(); ++i)
            clock.delay(c.delays[i], [&, name = char('a' + i)] {
                ran += (ran.empty() ? "" : " ") + std::string(1, name) + "@" +
                       std::to_string(clock.nowMs() - t0);
            });
        clock.advance(c.advance);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(clock.nowMs() - t0, c.advance);
        EXPECT_EQ(clock.idle(), c.idle);
    }
}

TEST(VirtualClock, StepsAskedForByARunningStepRunLater) {
    VirtualController vc;
    VirtualClock clock(vc);
    const int64_t t0 = clock.nowMs();
    std::vector<int64_t> ran;
    std::function<void()> tick = [&] {
        ran.push_back(clock.nowMs() - t0);
        if (ran.size() < 3)
            clock.delay(10, tick);
    };
    clock.delay(10, tick);
    clock.advance(25);
    EXPECT_EQ(ran, (std::vector<int64_t>{10, 20}));
    EXPECT_FALSE(clock.idle());
    clock.advance(5);
    EXPECT_EQ(ran, (std::vector<int64_t>{10, 20, 30}));
    EXPECT_TRUE(clock.idle());
}
