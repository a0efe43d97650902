// The emulated HID device: handles, broadcast, presence, restarts, report lengths and the real-time
// clock.
#include "HostScript.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace qoremu;
using namespace emutest;

TEST(Device, InputReportsGoToEveryOpenHandle) {
    VirtualController vc;
    vc.plug();
    auto a = vc.open();
    auto b = vc.open();
    std::vector<Report> viaCallback;
    b->setInputCallback([&](const uint8_t* d, size_t n) {
        // A failed ASSERT here leaves only the callback, not the test; it keeps a short report
        // from being copied as 64 bytes.
        ASSERT_EQ(n, 64u);
        Report r;
        std::copy_n(d, 64, r.begin());
        viaCallback.push_back(r);
    });
    // The two requests go in through different handles, yet each handle is expected to receive
    // both answers.
    ASSERT_EQ(a->write(record(QOR_CODE_GET_INFO).data(), 64), 64);
    ASSERT_EQ(b->write(record(QOR_CODE_SET_Y).data(), 64), 64);
    vc.advance(1);
    Report r;
    std::vector<uint8_t> codesA;
    // A timeout of 0 returns at once, so the loop drains what is queued and ends at the first read
    // without a full report.
    while (a->read(r.data(), r.size(), 0) == 64) {
        codesA.push_back(r[1]);
    }
    EXPECT_EQ(codesA, (std::vector<uint8_t>{QOR_CODE_GET_INFO, QOR_CODE_SET_Y}));
    ASSERT_EQ(viaCallback.size(), 2u);
    EXPECT_EQ(viaCallback[0][1], QOR_CODE_GET_INFO);
    EXPECT_EQ(viaCallback[1][1], QOR_CODE_SET_Y);

    // A closed handle hears nothing more; the other one still does.
    a->close();
    b->write(record(QOR_CODE_GET_INFO).data(), 64);
    vc.advance(1);
    // A closed handle gives -1, an error, rather than the result of an open handle with nothing
    // queued.
    EXPECT_EQ(a->read(r.data(), r.size(), 0), -1);
    EXPECT_EQ(viaCallback.size(), 3u);
    EXPECT_EQ(a->write(record(QOR_CODE_GET_INFO).data(), 64), -1);
}

TEST(Device, WriteLengthsFollowTheHidRules) {
    VirtualController vc;
    Host host(vc);
    const Report info = record(QOR_CODE_GET_INFO);
    struct Case {
        size_t length;
        int result;
        size_t answers;
    };
    // Each row holds the length, the value write returns and the number of answers. One byte is
    // accepted but has no room for a code, so nothing answers; two bytes are enough. 65 is the
    // longest length taken, 66 is refused.
    const Case cases[] = {{0, -1, 0},  {1, 1, 0},   {2, 2, 1},    {64, 64, 1},
                          {65, 65, 1}, {66, -1, 0}, {4096, -1, 0}};
    // Lengths above 64 need a larger buffer, as reading them from the 64-byte report would run
    // past its end.
    std::vector<uint8_t> big(4096, 0);
    big[1] = QOR_CODE_GET_INFO;
    for (const auto& c : cases) {
        const uint8_t* data = c.length <= 64 ? info.data() : big.data();
        EXPECT_EQ(host.handle->write(data, c.length), c.result) << c.length;
        EXPECT_EQ(host.run(1).size(), c.answers) << c.length;
    }
    EXPECT_EQ(host.handle->write(nullptr, 64), -1);
}

TEST(Device, UnplugAndPlugAreReportedAndKillHandles) {
    VirtualController vc;
    std::vector<bool> events;
    const int id = vc.addPresenceListener([&](bool arrived) { events.push_back(arrived); });
    EXPECT_FALSE(vc.plugged());
    // Opening gives null while nothing is plugged in, so callers have to check the handle.
    EXPECT_EQ(vc.open(), nullptr);
    vc.plug();
    vc.plug(); // already plugged: nothing new
    auto h = vc.open();
    ASSERT_TRUE(h);
    h->write(record(QOR_CODE_GET_INFO).data(), 64);
    vc.unplug(); // the pending answer is lost with the device
    vc.advance(5);
    Report r;
    EXPECT_EQ(h->read(r.data(), r.size(), 0), -1);
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    // From here on the listener must stay silent, so the plug below leaves the count at two.
    vc.removePresenceListener(id);
    vc.plug();
    EXPECT_EQ(events.size(), 2u);
}

TEST(Device, RestartLooksLikeRemovalThenArrival) {
    ControllerOptions o;
    o.restartDelayMs = 20;
    VirtualController vc(o);
    Host host(vc);
    // Events carry the virtual time, which moves only as the test advances it, so the delay can be
    // compared exactly with 20.
    std::vector<std::pair<int64_t, bool>> events;
    vc.addPresenceListener([&](bool arrived) { events.emplace_back(vc.nowMs(), arrived); });
    // The position is RAM state: a restart forgets it.
    Report x = record(QOR_CODE_SET_X);
    qor_put_i32(x.data(), QOR_SETX_TARGET, 30);
    x[QOR_SETX_GO] = 1;
    // Moves the carriage away from 0 first; otherwise the final position check would pass without
    // any reset.
    host.exchange(x);
    host.run(10);
    host.send(record(QOR_CODE_RESTART));
    host.send(record(QOR_CODE_GET_INFO)); // the firmware is going down: no answer
    EXPECT_TRUE(host.run(1).empty());
    host.run(30);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].second);
    EXPECT_TRUE(events[1].second);
    EXPECT_EQ(events[1].first - events[0].first, 20);
    // The device was away in between, so the host opens a new handle instead of using the one from
    // before the restart.
    host.handle = vc.open();
    const auto out = host.exchange(record(QOR_CODE_SET_X));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(qor_get_i32(out[0].data(), QOR_SETX_POSITION), 0);
}

TEST(Device, UnplugDuringARestartCancelsTheArrival) {
    ControllerOptions o;
    o.restartDelayMs = 10;
    VirtualController vc(o);
    Host host(vc);
    int arrivals = 0;
    // Adds 1 for an arrival and 0 for a removal, so removals do not disturb the count.
    vc.addPresenceListener([&](bool arrived) { arrivals += arrived; });
    host.send(record(QOR_CODE_RESTART));
    // 2 ms falls inside the 10 ms delay, so the unplug arrives while the restart is still pending;
    // the 50 ms afterwards go well past the moment it would have ended.
    host.run(2);
    vc.unplug();
    host.run(50);
    EXPECT_EQ(arrivals, 0);
    EXPECT_FALSE(vc.plugged());
}

TEST(Device, QueueKeepsTheNewestReportsWhenNobodyReads) {
    VirtualController vc;
    Host host(vc);
    for (int i = 0; i < 300; ++i) {
        Report r = record(QOR_CODE_SPEED_TEST);
        // The number is cut to a byte, so the last report, 299, carries 43 (299 - 256).
        r[2] = uint8_t(i);
        host.send(r);
    }
    const auto out = host.run(1);
    // The 300 echoes exceed the limit. The size shows that the surplus is dropped, and the last
    // entry that the newest report is kept.
    ASSERT_EQ(out.size(), DeviceHandle::kQueueLimit);
    EXPECT_EQ(out.back()[2], uint8_t(299));
}

TEST(Device, RealTimeClockAnswersOnItsOwnThread) {
    VirtualController vc({}, VirtualController::Clock::RealTime);
    vc.plug();
    vc.start();
    auto a = vc.open();
    auto b = vc.open();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->write(record(QOR_CODE_GET_INFO).data(), 64), 64);
    Report r{};
    // The 5000 ms are an upper bound for a slow machine, not a delay: read returns as soon as the
    // report is there.
    EXPECT_EQ(a->read(r.data(), r.size(), 5000), 64);
    EXPECT_EQ(r[1], QOR_CODE_GET_INFO);
    EXPECT_EQ(b->read(r.data(), r.size(), 5000), 64);
    EXPECT_EQ(r[1], QOR_CODE_GET_INFO);
    // A reader blocked for ever wakes up with -1 when the device goes away.
    std::thread unplugger([&] {
        // Gives the reader time to block first. If the unplug wins the race, read still returns
        // -1, so the result does not depend on timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        vc.unplug();
    });
    EXPECT_EQ(a->read(r.data(), r.size(), -1), -1);
    // Joined before the thread object goes out of scope, since destroying a joinable std::thread
    // ends the program.
    unplugger.join();
    vc.stop();
}

TEST(Device, RealTimeClockSurvivesConcurrentHostsAndPresenceChanges) {
    ControllerOptions o;
    o.restartDelayMs = 3;
    VirtualController vc(o, VirtualController::Clock::RealTime);
    // Atomic because the callbacks and the main thread may touch the counters from different
    // threads.
    std::atomic<int> arrivals{0}, inputs{0};
    vc.addPresenceListener([&](bool arrived) { arrivals += arrived; });
    vc.plug();
    vc.start();
    std::atomic<bool> done{false};
    // A host that answers from inside its callback, as the program's input handler does.
    auto answering = [&] {
        while (!done) {
            auto h = vc.open();
            if (!h) {
                std::this_thread::yield();
                continue;
            }
            // The callback keeps a plain pointer, so the handle is not owned by its own callback;
            // close comes before h leaves scope.
            h->setInputCallback([&, raw = h.get()](const uint8_t* d, size_t n) {
                ++inputs;
                if (n == 64 && d[1] == QOR_CODE_SPEED_TEST) {
                    // Each echo is sent back and echoed again, so the single speed test report
                    // written below keeps the exchange going until the handle closes.
                    raw->write(d, n);
                }
            });
            h->write(record(QOR_CODE_SPEED_TEST).data(), 64);
            // After about 20 ms the handle is closed and a new one opened, so opening and closing
            // also run against the presence changes.
            for (int i = 0; i < 20 && !done; ++i) {
                h->write(record(QOR_CODE_SET_X).data(), 64);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            h->close();
        }
    };
    auto reading = [&] {
        while (!done) {
            auto h = vc.open();
            Report r;
            // h is tested first because open gives null while the device is away; a negative read
            // ends the loop and leads to a fresh open.
            for (int i = 0; h && i < 10 && h->read(r.data(), r.size(), 5) >= 0; ++i) {
                h->write(record(QOR_CODE_GET_INFO).data(), 64);
            }
        }
    };
    std::thread t1(answering), t2(reading);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        vc.unplug();
        vc.plug();
        if (auto h = vc.open()) {
            // The restart takes 3 ms and the next unplug comes 30 ms later, so the device usually
            // returns by itself in between.
            h->write(record(QOR_CODE_RESTART).data(), 64);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done = true;
    // Both hosts are joined before the clock stops and before the locals they capture by reference
    // are destroyed.
    t1.join();
    t2.join();
    vc.stop();
    EXPECT_GT(inputs.load(), 0);
    // One arrival from the first plug and five from the loop make 6; completed restarts add more,
    // so this is a lower bound.
    EXPECT_GE(arrivals.load(), 6);
}
