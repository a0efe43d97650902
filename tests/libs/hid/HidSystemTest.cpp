// The system backend where no controller is attached: the udev monitor starts and stops cleanly and
// every call fails safely.
#include "qor_hid/qor_hid.h"

#include <gtest/gtest.h>

namespace {

void ignorePresence(void*, const qor_hid_device_info*, int) {}

TEST(HidSystem, NoControllerAttached) {
    EXPECT_EQ(qor_hid_is_virtual(), 0);
    EXPECT_EQ(qor_hid_enumerate(0xFFFE, 0xFFFE, nullptr, nullptr), 0);
    EXPECT_EQ(qor_hid_add_presence_listener(nullptr, nullptr), -1);
    for (int round = 0; round < 3; ++round) { // the monitor thread starts and joins each time
        const int id = qor_hid_add_presence_listener(&ignorePresence, nullptr);
        ASSERT_GT(id, 0);
        qor_hid_remove_presence_listener(id);
    }
    qor_hid_remove_presence_listener(12345); // unknown ids are ignored
    EXPECT_EQ(qor_hid_open("/dev/qor-no-such-hidraw"), nullptr);
    EXPECT_EQ(qor_hid_open(nullptr), nullptr);
    uint8_t r[64] = {};
    EXPECT_EQ(qor_hid_write(nullptr, r, sizeof r), -1);
    EXPECT_EQ(qor_hid_output_report_length(nullptr), 0u);
    EXPECT_EQ(qor_hid_set_input_callback(nullptr, nullptr, nullptr), -1);
    qor_hid_close(nullptr);
}

} // namespace
