// The handle's status record: written by reader threads and by the caller's thread, always read whole.
#pragma once

#include "fanlink/fanlink.h"

#include <mutex>

namespace fanlink {

class StatusRecord {
public:
    RouteStatusInfo get() const {
        std::lock_guard lock(FMutex);
        return FInfo;
    }
    void set(const RouteStatusInfo& info) {
        std::lock_guard lock(FMutex);
        FInfo = info;
    }

private:
    mutable std::mutex FMutex;
    RouteStatusInfo FInfo{0, 0, 0, 0};
};

} // namespace fanlink
