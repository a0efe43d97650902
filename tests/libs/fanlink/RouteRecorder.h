// Records what a route reports through its callbacks and lets a test wait for it.
#pragma once

#include "fanlink/fanlink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

namespace fanlinktest {

// Collects the statuses and messages a route hands to its callbacks and lets a test thread block
// until an expected one is there. The static callbacks get the recorder back from the user
// pointer, append under the mutex and wake the waiters; waits and queries take the same mutex.
// Both lists only grow, so every wait judges the whole history, not just what comes after the
// call.
struct RouteRecorder {
    // Not recursive: a test that holds it to read the lists directly must release it before
    // calling any method here that locks.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RouteStatusInfo> statuses;
    std::vector<std::vector<uint8_t>> messages;

    static void onData(const uint8_t* data, int32_t size, void* user) {
        auto* self = static_cast<RouteRecorder*>(user);
        std::lock_guard lock(self->mutex);
        self->messages.emplace_back(data, data + size);
        self->changed.notify_all();
    }
    static void onStatus(const RouteStatusInfo* status, void* user) {
        auto* self = static_cast<RouteRecorder*>(user);
        std::lock_guard lock(self->mutex);
        self->statuses.push_back(*status);
        self->changed.notify_all();
    }

    RouteHandle* open(int32_t type, const char* config) {
        // The route gets this object's address, so the recorder must outlive the handle; the
        // caller closes the handle.
        return route_init(type, config, onData, onStatus, this);
    }

    // Waits until a status with this event (and, when given, this error) has been reported.
    bool waitEvent(int32_t event, int32_t error = -1,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so an event already recorded returns at once; a
        // time-out gives false. With error 303, an entry (201, error 0) is passed over, while the
        // default -1 accepts it.
        return changed.wait_for(lock, limit, [&] {
            for (const auto& s : statuses)
                if (s.event == event && (error < 0 || s.error == error))
                    return true;
            return false;
        });
    }
    bool waitMessages(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        // The count is a total: after one message has arrived, waiting for 1 again returns
        // immediately, so wait for 2 to see the next.
        return changed.wait_for(lock, limit, [&] { return messages.size() >= count; });
    }
    bool waitEventCount(int32_t event, std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            std::size_t n = 0;
            for (const auto& s : statuses)
                n += s.event == event ? 1 : 0;
            // More than count also passes; check countEvent afterwards when the number must be
            // exact.
            return n >= count;
        });
    }
    std::size_t countEvent(int32_t event) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& s : statuses)
            n += s.event == event ? 1 : 0;
        return n;
    }
    RouteStatusInfo last() {
        std::lock_guard lock(mutex);
        // The -9 filler makes a comparison with an expected status fail cleanly, where back() on
        // an empty vector would be undefined.
        return statuses.empty() ? RouteStatusInfo{-9, -9, -9, -9} : statuses.back();
    }
    std::vector<RouteStatusInfo> snapshot() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::size_t messageCount() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
};

} // namespace fanlinktest

// Found by argument lookup for the global RouteStatusInfo: comparisons and readable test output.
inline bool operator==(const RouteStatusInfo& a, const RouteStatusInfo& b) {
    // The system error counts too: (0, 201, 301, EBUSY) differs from (0, 201, 301, 0).
    return a.state == b.state && a.event == b.event && a.error == b.error && a.sysError == b.sysError;
}
inline void PrintTo(const RouteStatusInfo& s, std::ostream* os) {
    *os << "(" << s.state << ", " << s.event << ", " << s.error << ", " << s.sysError << ")";
}
