// HID transport over the process's HID layer (qor_hid): the first present device with the given vendor
// and product ID, one output report per message. The layer hands every input report to the data
// callback from its reader thread (or, with a virtual backend such as the controller emulator, from the
// thread that drives it) and announces the device's removal, which ends the route.
#include "FrameHunter.h"
#include "RouteConfig.h"
#include "RouteHandle.h"
#include "qor_hid/qor_hid.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace fanlink {
namespace {

// The path of the first device in enumeration order whose IDs match (0 matches any). Only that one is
// tried.
std::optional<std::string> firstPath(uint16_t vendorId, uint16_t productId) {
    std::optional<std::string> path;
    qor_hid_enumerate(
        vendorId, productId,
        [](void* user, const qor_hid_device_info* info) {
            auto* found = static_cast<std::optional<std::string>*>(user);
            if (!*found)
                found->emplace(info->path ? info->path : "");
        },
        &path);
    return path;
}

class HidTransport final : public Transport {
public:
    HidTransport(RouteHandle& h, std::string path) : FHandle(h), FPath(std::move(path)) {}
    ~HidTransport() override {
        stop();
        if (FDevice)
            qor_hid_close(FDevice);
    }

    // Watches for the device's removal first, so that none goes unnoticed, then opens the device.
    bool open() {
        FListener = qor_hid_add_presence_listener(&HidTransport::onPresence, this);
        FDevice = qor_hid_open(FPath.c_str());
        return FDevice != nullptr;
    }

    // Starts the delivery of input reports (throws std::system_error when the layer's reader thread
    // cannot start). A removal announced before is reported now, after the open event.
    void start() {
        if (qor_hid_set_input_callback(FDevice, &HidTransport::onInput, this) != 0)
            throw std::system_error(ENODEV, std::generic_category());
        std::lock_guard lock(FLossMutex);
        FLive = true;
        if (FLost)
            FHandle.report(0, ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_READ, 0);
    }

    int32_t send(RouteHandle& h, const uint8_t* message) override {
        if (!FDevice) {
            h.report(0, ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_NOT_FOUND, 0);
            return -1;
        }
        // Report ID 0 first, then the message; a device with a shorter output report gets what fits.
        std::array<uint8_t, kMessageSize + 1> report{};
        std::copy(message, message + kMessageSize, report.begin() + 1);
        const std::size_t length = std::min(report.size(), qor_hid_output_report_length(FDevice));
        if (length == 0 || qor_hid_write(FDevice, report.data(), length) < 0) {
            h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_HID_WRITE, 0);
            return -1;
        }
        h.report(1, ROUTE_EV_SENT, 0, 0);
        return static_cast<int32_t>(kMessageSize);
    }

    // Both calls wait for a delivery or a presence call still running on another thread.
    void stop() override {
        if (FDevice)
            qor_hid_set_input_callback(FDevice, nullptr, nullptr);
        if (FListener > 0)
            qor_hid_remove_presence_listener(FListener);
        FListener = -1;
    }

private:
    static void onInput(void* user, const uint8_t* data, std::size_t length) {
        auto* self = static_cast<HidTransport*>(user);
        const std::size_t n = std::min(length, kMessageSize);
        if (n == 0)
            return;
        self->FHandle.deliver(data, static_cast<int32_t>(n));
        self->FHandle.report(1, ROUTE_EV_RECEIVED, 0, 0);
    }

    static void onPresence(void* user, const qor_hid_device_info* info, int arrived) {
        auto* self = static_cast<HidTransport*>(user);
        if (arrived || !info->path || self->FPath != info->path)
            return;
        std::lock_guard lock(self->FLossMutex);
        if (self->FLost)
            return;
        self->FLost = true;
        if (self->FLive)
            self->FHandle.report(0, ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_READ, 0);
    }

    RouteHandle& FHandle;
    const std::string FPath;
    qor_hid_device* FDevice = nullptr;
    int FListener = -1;
    std::mutex FLossMutex; // orders the loss report after the open event
    bool FLive = false;    // the open event has been reported
    bool FLost = false;    // the layer announced the device's removal
};

} // namespace

RouteHandle* openHid(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user) {
    RouteHandle* h = newHandle(ROUTE_TYPE_HID, onData, onStatus, user);
    const auto cfg = parseHidConfig(config);
    if (!cfg)
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_HID_CONFIG, 0);
    const auto path = firstPath(cfg->vendorId, cfg->productId);
    if (!path)
        return h->fail(ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_NOT_FOUND, 0);
    auto transport = std::make_unique<HidTransport>(*h, *path);
    if (!transport->open())
        return h->fail(ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_NOT_FOUND, 0); // transport stops watching
    h->report(1, ROUTE_EV_HID_OPEN, 0, 0);
    try {
        transport->start();
    } catch (const std::system_error& e) {
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_THREAD, e.code().value()); // transport closes the device
    }
    h->transport = std::move(transport);
    return h;
}

} // namespace fanlink
