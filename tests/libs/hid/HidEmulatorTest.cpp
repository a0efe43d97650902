// The HID layer's interface driven through the controller emulator as its virtual backend: the same
// calls the program and the tracker-monitor library make.
#include "emulator/EmulatorBackend.h"
#include "qor_hid/qor_hid.h"
#include "qor_protocol.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct TPresenceLog {
    std::vector<std::pair<std::string, int>> Events;
    std::vector<std::pair<uint16_t, uint16_t>> Ids;
    static void cb(void* user, const qor_hid_device_info* info, int arrived) {
        auto* self = static_cast<TPresenceLog*>(user);
        self->Events.push_back({info->path, arrived});
        self->Ids.push_back({info->vendor_id, info->product_id});
    }
};

struct TInputLog {
    std::vector<std::vector<uint8_t>> Reports;
    qor_hid_device* CloseFromCallback = nullptr;
    static void cb(void* user, const uint8_t* data, size_t length) {
        auto* self = static_cast<TInputLog*>(user);
        self->Reports.emplace_back(data, data + length);
        if (self->CloseFromCallback) {
            qor_hid_close(self->CloseFromCallback);
            self->CloseFromCallback = nullptr;
        }
    }
};

class HidEmulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Backend.Install()); }
    void TearDown() override { Backend.Uninstall(); }

    // Declared before the backend: the controllers outlive it.
    qoremu::VirtualController Controller;
    qoremu::VirtualController Other;
    qorhid::TEmulatorBackend Backend;
};

TEST_F(HidEmulator, PresenceEnumerationAndRemoval) {
    const std::string path = Backend.Add(Controller);
    qoremu::VirtualController& other = Other;
    Backend.Add(other, 0x1234, 0x5678);
    EXPECT_EQ(qor_hid_is_virtual(), 1);

    TPresenceLog log;
    const int id = qor_hid_add_presence_listener(&TPresenceLog::cb, &log);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(log.Events.empty()); // nothing plugged yet

    Controller.plug();
    other.plug();
    ASSERT_EQ(log.Events.size(), 2u);
    EXPECT_EQ(log.Events[0], std::make_pair(path, 1));
    EXPECT_EQ(log.Ids[1], std::make_pair(uint16_t(0x1234), uint16_t(0x5678)));
    EXPECT_EQ(qor_hid_enumerate(QOR_USB_VID, QOR_USB_PID, nullptr, nullptr), 1);
    EXPECT_EQ(qor_hid_enumerate(0, 0, nullptr, nullptr), 2);

    // A listener registered later hears the present devices at once.
    TPresenceLog late;
    const int id2 = qor_hid_add_presence_listener(&TPresenceLog::cb, &late);
    EXPECT_EQ(late.Events.size(), 2u);

    // The backend cannot change while listeners are registered.
    EXPECT_EQ(qor_hid_use_virtual_backend(nullptr, nullptr), -1);

    Controller.unplug();
    EXPECT_EQ(log.Events.back(), std::make_pair(path, 0));
    EXPECT_EQ(late.Events.back(), std::make_pair(path, 0));
    qor_hid_remove_presence_listener(id2);
    qor_hid_remove_presence_listener(id);
    other.plug(); // no listener left: nobody is called
    EXPECT_EQ(log.Events.size(), 3u);
}

TEST_F(HidEmulator, WriteReadAndDeviceGone) {
    const std::string path = Backend.Add(Controller);
    Controller.plug();
    qor_hid_device* dev = qor_hid_open(path.c_str());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(qor_hid_output_report_length(dev), 65u);
    EXPECT_EQ(qor_hid_use_virtual_backend(nullptr, nullptr), -1); // a device is open

    TInputLog in;
    ASSERT_EQ(qor_hid_set_input_callback(dev, &TInputLog::cb, &in), 0);
    uint8_t info[64] = {0, QOR_CODE_GET_INFO};
    EXPECT_EQ(qor_hid_write(dev, info, sizeof info), 65); // padded to the output report length
    Controller.advance(2);
    ASSERT_FALSE(in.Reports.empty());
    EXPECT_EQ(in.Reports[0].size(), 64u);
    EXPECT_EQ(in.Reports[0][1], QOR_CODE_GET_INFO);
    EXPECT_EQ(in.Reports[0][QOR_INFO_MODE], QOR_MODE_APPLICATION);

    uint8_t tooLong[66] = {};
    EXPECT_EQ(qor_hid_write(dev, tooLong, sizeof tooLong), -1);
    EXPECT_EQ(qor_hid_write(dev, info, 0), -1);

    Controller.unplug();
    EXPECT_EQ(qor_hid_write(dev, info, sizeof info), -1); // the handle died with the device
    qor_hid_close(dev);
    EXPECT_EQ(qor_hid_open("emulator:99"), nullptr);
    EXPECT_EQ(qor_hid_open(path.c_str()), nullptr); // unplugged
}

TEST_F(HidEmulator, CloseFromOwnInputCallback) {
    const std::string path = Backend.Add(Controller);
    Controller.plug();
    qor_hid_device* dev = qor_hid_open(path.c_str());
    ASSERT_NE(dev, nullptr);
    TInputLog in;
    in.CloseFromCallback = dev;
    qor_hid_set_input_callback(dev, &TInputLog::cb, &in);
    uint8_t info[64] = {0, QOR_CODE_GET_INFO};
    qor_hid_write(dev, info, sizeof info);
    qor_hid_write(dev, info, sizeof info);
    Controller.advance(3);
    EXPECT_EQ(in.Reports.size(), 1u); // closed inside the first callback: no more deliveries
    EXPECT_EQ(qor_hid_use_virtual_backend(nullptr, nullptr), 0); // nothing open any more
    EXPECT_TRUE(Backend.Install());
}

} // namespace
