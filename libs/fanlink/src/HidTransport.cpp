// HID transport on hidapi: the first present device with the given vendor and product ID, one output
// report per message, one reader thread handing every input report to the data callback.
#include "FrameHunter.h"
#include "RouteConfig.h"
#include "RouteHandle.h"

#include <hidapi/hidapi.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace fanlink {
namespace {

constexpr int kReadTimeoutMs = 100;

bool hidLayerReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = hid_init() == 0; });
    return ready;
}

// The first device in enumeration order whose IDs match (0 matches any). Only that one is tried.
hid_device* openFirst(uint16_t vendorId, uint16_t productId) {
    hid_device_info* list = hid_enumerate(vendorId, productId);
    hid_device* dev = nullptr;
    if (list && list->path)
        dev = hid_open_path(list->path);
    hid_free_enumeration(list);
    return dev;
}

class HidTransport final : public Transport {
public:
    explicit HidTransport(hid_device* dev) : FDevice(dev) {}
    ~HidTransport() override {
        stop();
        if (FDevice)
            hid_close(FDevice);
    }

    void start(RouteHandle& h) {
        FRun = true;
        FThread = std::thread([this, &h] { readLoop(h); });
    }

    int32_t send(RouteHandle& h, const uint8_t* message) override {
        if (!FDevice) {
            h.report(0, ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_NOT_FOUND, 0);
            return -1;
        }
        // Report ID 0 first, then the message.
        std::array<uint8_t, kMessageSize + 1> report{};
        std::copy(message, message + kMessageSize, report.begin() + 1);
        if (hid_write(FDevice, report.data(), report.size()) < 0) {
            h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_HID_WRITE, 0);
            return -1;
        }
        h.report(1, ROUTE_EV_SENT, 0, 0);
        return static_cast<int32_t>(kMessageSize);
    }

    void stop() override {
        FRun = false;
        if (FThread.joinable())
            FThread.join(); // at most one read time-out
    }

private:
    void readLoop(RouteHandle& h) {
        std::array<uint8_t, kMessageSize> buf{};
        while (FRun) {
            const int n = hid_read_timeout(FDevice, buf.data(), buf.size(), kReadTimeoutMs);
            if (n > 0) {
                h.deliver(buf.data(), n);
                h.report(1, ROUTE_EV_RECEIVED, 0, 0);
            } else if (n == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                h.report(0, ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_READ, 0);
                return;
            }
        }
    }

    hid_device* FDevice;
    std::atomic<bool> FRun{false};
    std::thread FThread;
};

} // namespace

RouteHandle* openHid(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user) {
    RouteHandle* h = newHandle(ROUTE_TYPE_HID, onData, onStatus, user);
    const auto cfg = parseHidConfig(config);
    if (!cfg)
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_HID_CONFIG, 0);
    hid_device* dev = hidLayerReady() ? openFirst(cfg->vendorId, cfg->productId) : nullptr;
    if (!dev)
        return h->fail(ROUTE_EV_HID_CLOSED, ROUTE_ERR_HID_NOT_FOUND, 0);
    auto transport = std::make_unique<HidTransport>(dev);
    h->report(1, ROUTE_EV_HID_OPEN, 0, 0);
    try {
        transport->start(*h);
    } catch (const std::system_error& e) {
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_THREAD, e.code().value()); // transport closes the device
    }
    h->transport = std::move(transport);
    return h;
}

} // namespace fanlink
