// The connection object behind the opaque RouteHandle of the C interface, and the transport interface
// the three transports implement.
#pragma once

#include "StatusRecord.h"
#include "fanlink/fanlink.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace fanlink {

struct Transport;

} // namespace fanlink

struct RouteHandle {
    int32_t type = -1;
    RouteDataCallback onData = nullptr;
    RouteStatusCallback onStatus = nullptr;
    void* userData = nullptr;
    std::atomic<bool> failed{false};
    int32_t closeEvent = ROUTE_EV_ERROR; // reported by route_close: 101, 201, 301 or 401
    fanlink::StatusRecord status;
    std::mutex sendMutex; // one frame at a time on the wire
    std::unique_ptr<fanlink::Transport> transport;

    // Stores the record and reports a private copy of it through onStatus.
    void report(int32_t state, int32_t event, int32_t error, int32_t sysError) {
        const RouteStatusInfo info{state, event, error, sysError};
        status.set(info);
        if (onStatus)
            onStatus(&info, userData);
    }
    void deliver(const uint8_t* data, int32_t size) {
        if (onData)
            onData(data, size, userData);
    }
    // Marks the handle failed with the given status.
    RouteHandle* fail(int32_t event, int32_t error, int32_t sysError) {
        failed = true;
        report(0, event, error, sysError);
        return this;
    }
};

namespace fanlink {

struct Transport {
    virtual ~Transport() = default;
    // Sends one 64-byte message (length checked by the caller) and reports the outcome; 64 or -1.
    virtual int32_t send(RouteHandle& h, const uint8_t* message) = 0;
    // Stops every thread and releases a send blocked in the transport; no callback runs afterwards.
    // Descriptors and devices are released by the destructor, once no send uses them any more.
    virtual void stop() = 0;
    virtual int32_t setLine(int32_t /*line*/, int32_t /*level*/) { return -1; }
};

// Openers: always return a handle (failed or not) unless memory runs out (std::bad_alloc escapes).
RouteHandle* openHid(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user);
RouteHandle* openCom(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user);
RouteHandle* openTcp(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user);

// Allocates a handle of the given type with its callbacks and the type's closed event.
RouteHandle* newHandle(int32_t type, RouteDataCallback onData, RouteStatusCallback onStatus, void* user);
// Length error of route_send for a transport type.
int32_t lengthErrorFor(int32_t type);

} // namespace fanlink
