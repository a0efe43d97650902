// The five exported functions and the table of open connections used to refuse duplicates.
#include "RouteHandle.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace fanlink {
namespace {

constexpr std::size_t kSlots = 3;
constexpr std::size_t kMaxConfigCompared = 255;

// A slot is free exactly when handle is null. It only refers to the handle; the caller of
// route_init owns it.
struct Slot {
    int32_t type = -1;
    std::string config;
    RouteHandle* handle = nullptr;
};

// Guarded although callers are expected to open and close from one thread: a lock costs nothing here.
std::mutex gTableMutex;
std::array<Slot, kSlots> gActive;

// A null config and an empty one give the same key, and two configurations that differ only after
// the compared length count as duplicates.
std::string tableKey(const char* config) {
    const char* text = config ? config : "";
    return std::string(text, strnlen(text, kMaxConfigCompared));
}

} // namespace

int32_t lengthErrorFor(int32_t type) {
    switch (type) {
    case ROUTE_TYPE_HID:
        return ROUTE_ERR_HID_LENGTH;
    case ROUTE_TYPE_COM:
        return ROUTE_ERR_COM_LENGTH;
    case ROUTE_TYPE_TCP:
        return ROUTE_ERR_TCP_LENGTH;
    default:
        return ROUTE_ERR_BAD_TYPE;
    }
}

namespace {

// The ROUTE_EV_ERROR of an unknown type doubles as a marker: route_close sees it in closeEvent and
// reports ROUTE_ERR_BAD_TYPE instead of a plain close.
int32_t closedEventFor(int32_t type) {
    switch (type) {
    case ROUTE_TYPE_HID:
        return ROUTE_EV_HID_CLOSED;
    case ROUTE_TYPE_COM:
        return ROUTE_EV_COM_CLOSED;
    case ROUTE_TYPE_TCP:
        return ROUTE_EV_TCP_CLOSED;
    default:
        return ROUTE_EV_ERROR;
    }
}

} // namespace

RouteHandle* newHandle(int32_t type, RouteDataCallback onData, RouteStatusCallback onStatus, void* user) {
    auto* h = new RouteHandle;
    h->type = type;
    h->onData = onData;
    h->onStatus = onStatus;
    h->userData = user;
    h->closeEvent = closedEventFor(type);
    return h;
}

} // namespace fanlink

using namespace fanlink;

extern "C" {

FANLINK_API RouteHandle* route_init(int32_t type, const char* config, RouteDataCallback onData,
                                    RouteStatusCallback onStatus, void* userData) {
    try {
        const std::string key = tableKey(config);
        {
            // The lock covers only the search. Opening can wait seconds for a TCP peer and calls
            // onStatus, and neither should happen with the table locked.
            std::lock_guard lock(gTableMutex);
            // The handle test must stay: a free slot holds type -1 and an empty config, which
            // route_init(-1, "") would otherwise match as a duplicate.
            for (const Slot& s : gActive)
                if (s.handle && s.type == type && s.config == key)
                    return nullptr;
        }
        const char* text = config ? config : "";
        RouteHandle* h = nullptr;
        switch (type) {
        case ROUTE_TYPE_HID:
            h = openHid(text, onData, onStatus, userData);
            break;
        case ROUTE_TYPE_COM:
            h = openCom(text, onData, onStatus, userData);
            break;
        case ROUTE_TYPE_TCP:
            h = openTcp(text, onData, onStatus, userData);
            break;
        default:
            h = newHandle(type, onData, onStatus, userData);
            h->fail(ROUTE_EV_ERROR, ROUTE_ERR_BAD_TYPE, 0);
            break;
        }
        std::lock_guard lock(gTableMutex);
        // The handle is recorded whether or not it opened, so a failed one also blocks its key
        // until route_close. With no free slot the loop ends without effect and the handle is
        // returned unrecorded.
        for (Slot& s : gActive) {
            if (!s.handle) {
                s.type = type;
                s.config = key;
                s.handle = h;
                break;
            }
        }
        return h;
    } catch (...) {
        // Out of memory: nothing is returned and nothing reported.
        return nullptr;
    }
}

FANLINK_API int32_t route_send(RouteHandle* h, const uint8_t* data, int32_t length) {
    if (!h)
        return -1;
    try {
        // Checked before the failed state, so missing data is reported even on a handle that never
        // opened.
        if (!data || length < 1) {
            h->report(0, ROUTE_EV_ERROR, ROUTE_ERR_NO_DATA, 0);
            return -1;
        }
        if (h->failed || !h->transport)
            return -1;
        // State -1 tells the caller that only this call was refused: 63 bytes on a serial handle
        // report -1/900/306 and the connection stays up.
        if (length != static_cast<int32_t>(ROUTE_MESSAGE_SIZE)) {
            h->report(-1, ROUTE_EV_ERROR, lengthErrorFor(h->type), 0);
            return -1;
        }
        // Held during the whole write, so that messages from two threads cannot mix; route_close
        // takes the same mutex to wait for a running send.
        std::lock_guard lock(h->sendMutex);
        return h->transport->send(*h, data);
    } catch (...) {
        // No exception may leave through the C interface, not even one thrown by a status
        // callback.
        return -1;
    }
}

FANLINK_API void route_close(RouteHandle* h) {
    if (!h)
        return;
    try {
        // Stopping comes before the final report, so that no transport thread calls back after the
        // closed state. A handle that failed to open has no transport.
        if (h->transport)
            h->transport->stop();
        // A send still running on another thread finishes before the handle goes away.
        { std::lock_guard wait(h->sendMutex); }
        const int32_t event = h->closeEvent;
        if (event == ROUTE_EV_ERROR)
            h->report(0, ROUTE_EV_ERROR, ROUTE_ERR_BAD_TYPE, 0);
        else
            h->report(0, event, 0, 0);
    } catch (...) {
        // A callback that throws must not keep the handle alive.
    }
    {
        // The slot is cleared before the delete: once freed, the same address could belong to a
        // new handle, whose slot this loop would then empty. An unrecorded handle matches nothing
        // here.
        std::lock_guard lock(gTableMutex);
        for (Slot& s : gActive) {
            if (s.handle == h) {
                s.handle = nullptr;
                s.config.clear();
                s.type = -1;
            }
        }
    }
    delete h;
}

FANLINK_API RouteStatusInfo route_getLastStatusInfo(RouteHandle* h) {
    // The sysError of -1 sets a null handle apart from one of unknown type, which fails with the
    // same codes but 0.
    if (!h)
        return RouteStatusInfo{0, ROUTE_EV_ERROR, ROUTE_ERR_BAD_TYPE, -1};
    return h->status.get();
}

FANLINK_API int32_t route_set_com_line(RouteHandle* h, int32_t line, int32_t level) {
    if (!h || h->type != ROUTE_TYPE_COM || h->failed || !h->transport)
        return -1;
    if (line != ROUTE_LINE_DTR && line != ROUTE_LINE_RTS)
        return -1;
    return h->transport->setLine(line, level);
}

} // extern "C"
