/*
 * Finds hidraw nodes through libudev, as a one-time listing or through a thread that follows their
 * arrival and removal. Both take the IDs from the parent HID device and pass over a node whose IDs
 * cannot be read. The monitor starts receiving, then fills its map of known nodes from the
 * listing, and only then starts the thread, which alone uses the map from there on, so no lock is
 * needed. A separate lookup takes the output report length from sysfs.
 */
#include "SystemBackend.h"

#include "HidParsers.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qorhid {

namespace {
// 64 data bytes plus one for the report ID, counted as OutputReportLength does.
constexpr size_t kDefaultOutputLength = 65;

// Vendor and product of a hidraw device from its parent HID device.
bool idsOf(udev_device* dev, uint16_t& vendor, uint16_t& product) {
    // The parent belongs to dev and carries no reference of its own, so it is not released here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
    const char* id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    return id && ParseHidId(id, vendor, product);
}
} // namespace

void SystemEnumerate(const std::function<void(const qor_hid_device_info&)>& each) {
    udev* u = udev_new();
    if (!u)
        return;
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "hidraw");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!dev)
            continue;
        const char* node = udev_device_get_devnode(dev);
        uint16_t v = 0, p = 0;
        if (node && idsOf(dev, v, p))
            each(qor_hid_device_info{node, v, p});
        // node points into dev, so dev is released only after the callback has returned.
        udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
}

size_t SystemOutputReportLength(const std::string& devnode) {
    // "/dev/hidraw3" gives "hidraw3"; a name without a slash is used as it stands.
    const size_t slash = devnode.rfind('/');
    const std::string name = slash == std::string::npos ? devnode : devnode.substr(slash + 1);
    std::ifstream f("/sys/class/hidraw/" + name + "/device/report_descriptor", std::ios::binary);
    if (!f)
        return kDefaultOutputLength;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    const size_t n = OutputReportLength(bytes.data(), bytes.size());
    return n ? n : kDefaultOutputLength;
}

struct TUdevMonitor::TImpl {
    TNotify Notify;
    udev* U = nullptr;
    udev_monitor* Mon = nullptr;
    int WakeFd = -1;
    std::thread Thread;
    std::map<std::string, std::pair<uint16_t, uint16_t>> Known; // devnode -> IDs, for removals

    void run() {
        pollfd fds[2] = {{udev_monitor_get_fd(Mon), POLLIN, 0}, {WakeFd, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0)
                continue;
            // Tested before the device events, so a queue of them does not hold up shutdown.
            if (fds[1].revents)
                return;
            udev_device* dev = udev_monitor_receive_device(Mon);
            if (!dev)
                continue;
            const char* action = udev_device_get_action(dev);
            const char* node = udev_device_get_devnode(dev);
            if (action && node) {
                const std::string a = action;
                uint16_t v = 0, p = 0;
                // An add event queued while the constructor was listing devices finds its node in
                // Known and is dropped.
                if (a == "add" && !Known.count(node) && idsOf(dev, v, p)) {
                    Known[node] = {v, p};
                    Notify(qor_hid_device_info{node, v, p}, true);
                } else if (a == "remove") {
                    // The parent may be gone by now, so the IDs come from the map; a node that is
                    // not in it is passed over.
                    auto it = Known.find(node);
                    if (it != Known.end()) {
                        const auto ids = it->second;
                        Known.erase(it);
                        Notify(qor_hid_device_info{node, ids.first, ids.second}, false);
                    }
                }
            }
            udev_device_unref(dev);
        }
    }
};

TUdevMonitor::TUdevMonitor(TNotify notify) : FImpl(new TImpl) {
    FImpl->Notify = std::move(notify);
    FImpl->U = udev_new();
    if (FImpl->U)
        FImpl->Mon = udev_monitor_new_from_netlink(FImpl->U, "udev");
    if (FImpl->Mon && udev_monitor_filter_add_match_subsystem_devtype(FImpl->Mon, "hidraw", nullptr) == 0 &&
        udev_monitor_enable_receiving(FImpl->Mon) == 0) {
        // Created last, so a valid WakeFd also tells that the monitor is receiving.
        FImpl->WakeFd = eventfd(0, EFD_CLOEXEC);
    }
    if (FImpl->WakeFd >= 0) {
        // Devices present now are known, so that their removal is reported with their IDs.
        SystemEnumerate([this](const qor_hid_device_info& i) {
            FImpl->Known[i.path] = {i.vendor_id, i.product_id};
        });
        FImpl->Thread = std::thread([this] { FImpl->run(); });
    }
}

TUdevMonitor::~TUdevMonitor() {
    // The join waits for a running Notify, so the monitor must not be destroyed from inside that
    // callback.
    if (FImpl->Thread.joinable()) {
        const uint64_t one = 1;
        // An eventfd takes an eight-byte count; a nonzero one makes it readable, which ends the
        // poll in run().
        [[maybe_unused]] const ssize_t n = write(FImpl->WakeFd, &one, sizeof one);
        FImpl->Thread.join();
    }
    if (FImpl->WakeFd >= 0)
        close(FImpl->WakeFd);
    if (FImpl->Mon)
        udev_monitor_unref(FImpl->Mon);
    if (FImpl->U)
        udev_unref(FImpl->U);
    delete FImpl;
}

bool TUdevMonitor::Running() const {
    return FImpl->Thread.joinable();
}

} // namespace qorhid
