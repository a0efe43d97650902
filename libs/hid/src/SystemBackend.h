#pragma once
// The system backend: hidraw devices through hidapi, their arrival and removal through a libudev
// monitor thread.
#include "qor_hid/qor_hid.h"

#include <hidapi/hidapi.h>

#include <cstddef>
#include <functional>
#include <string>

namespace qorhid {

// Lists the present hidraw devices with their IDs.
void SystemEnumerate(const std::function<void(const qor_hid_device_info&)>& each);

// The monitor thread: reports every hidraw arrival and removal to `notify` until it is destroyed.
class TUdevMonitor {
public:
    using TNotify = std::function<void(const qor_hid_device_info&, bool arrived)>;
    explicit TUdevMonitor(TNotify notify);
    ~TUdevMonitor();
    TUdevMonitor(const TUdevMonitor&) = delete;
    TUdevMonitor& operator=(const TUdevMonitor&) = delete;
    bool Running() const;

private:
    struct TImpl;
    TImpl* FImpl;
};

// The output report length of a hidraw node from its report descriptor in sysfs; 65 when unknown.
size_t SystemOutputReportLength(const std::string& devnode);

} // namespace qorhid
