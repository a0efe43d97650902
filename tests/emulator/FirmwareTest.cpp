// Firmware update dialogue: erase and write over the emulated flash, restarts between the
// application and the boot loader, and what the controller reports afterwards.
#include "HostScript.h"

#include <gtest/gtest.h>

using namespace qoremu;
using namespace emutest;

namespace {

// Keeps the controller's presence changes in order, false for a removal and true for an arrival.
// The listener captures this, so the object must stay at the address where it was built.
struct Presence {
    explicit Presence(VirtualController& vc) {
        vc.addPresenceListener([this](bool arrived) { events.push_back(arrived); });
    }
    std::vector<bool> events;
};

Report info(Host& host) {
    const auto out = host.exchange(record(QOR_CODE_GET_INFO));
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Report{} : out[0];
}

// A firmware image for a region with the model's identity of that role and a version.
std::vector<uint8_t> image(uint32_t regionStart, uint32_t regionLength, uint32_t blockAddress,
                           const uint32_t* id, uint32_t version) {
    // The filler differs from the 0xFF of erased flash, so a block that was never written shows
    // when flash and image are compared.
    std::vector<uint8_t> img(regionLength, 0x5A);
    // The block address must lie inside the region with at least 20 bytes left: four identity
    // words at offsets 0 to 12, then the version at 16.
    uint8_t* block = img.data() + (blockAddress - regionStart);
    for (int i = 0; i < 4; ++i) {
        qor_put_u32(block, size_t(i) * 4, id[i]);
    }
    qor_put_u32(block, 16, version);
    return img;
}

// Erases and writes an image as the host's update does; false when an answer is missing.
bool flashImage(Host& host, uint32_t start, uint32_t length, const std::vector<uint8_t>& img) {
    Report e = record(QOR_CODE_FLASH_ERASE);
    qor_put_u32(e.data(), QOR_ERASE_ADDRESS, start);
    qor_put_u32(e.data(), QOR_ERASE_LENGTH, length);
    auto out = host.exchange(e);
    if (out.size() != 1 || out[0][1] != QOR_CODE_FLASH_ERASE) {
        return false;
    }
    Report w = record(QOR_CODE_FLASH_WRITE);
    w[QOR_WRITE_LENGTH] = QOR_WRITE_BLOCK_SIZE;
    // One block below the start, because the loop adds a block before each send. With 56-byte
    // blocks and a start of 0x08008000 this is 0x08007FC8, and the first block goes out with
    // 0x08008000.
    qor_put_u32(w.data(), QOR_WRITE_ADDRESS, start - QOR_WRITE_BLOCK_SIZE);
    for (size_t sent = 0; sent < img.size(); sent += QOR_WRITE_BLOCK_SIZE) {
        for (size_t k = 0; k < QOR_WRITE_BLOCK_SIZE; ++k) {
            // The last block is filled up with 0xFF, the erased value, which the controller
            // accepts even past the flash end. A 32768-byte image in 56-byte blocks leaves 8 bytes
            // for block 586, followed by 48 bytes of padding.
            w[QOR_WRITE_DATA + k] = sent + k < img.size() ? img[sent + k] : 0xFF;
        }
        qor_put_u32(w.data(), QOR_WRITE_ADDRESS,
                    qor_get_u32(w.data(), QOR_WRITE_ADDRESS) + QOR_WRITE_BLOCK_SIZE);
        out = host.exchange(w);
        if (out.size() != 1 || out[0][1] != QOR_CODE_FLASH_WRITE) {
            return false;
        }
        w = out[0]; // the answer carries the address of the block just written
    }
    return true;
}

} // namespace

TEST(Firmware, FullUpdateChangesWhatTheControllerReports) {
    ControllerOptions o;
    // Long enough for run(1) to see the removal alone; run(60) then passes the arrival.
    o.restartDelayMs = 50;
    VirtualController vc(o);
    Host host(vc);
    Presence presence(vc);
    const QorMcuIdentity* f103 = qor_mcu_by_model(0x10300000u);
    ASSERT_NE(f103, nullptr);

    // Application mode: write a new boot loader (version 7).
    const auto boot =
        image(QOR_BOOT_REGION_START, QOR_BOOT_REGION_LENGTH, QOR_BOOT_ID_BLOCK_ADDRESS, f103->boot, 7);
    ASSERT_TRUE(flashImage(host, QOR_BOOT_REGION_START, QOR_BOOT_REGION_LENGTH, boot));
    Report i = info(host);
    EXPECT_EQ(i[QOR_INFO_MODE], QOR_MODE_APPLICATION);
    // The new version shows without a restart, while the application's stays at 1 because its
    // region was not written.
    EXPECT_EQ(qor_get_u32(i.data(), QOR_INFO_BOOT_VERSION), 7u);
    EXPECT_EQ(qor_get_u32(i.data(), QOR_INFO_APP_VERSION), 1u);

    // ENTER_BOOT: removal, then arrival in the boot loader.
    host.send(record(QOR_CODE_ENTER_BOOT));
    host.run(1);
    EXPECT_EQ(presence.events, (std::vector<bool>{false}));
    EXPECT_FALSE(host.handle->isOpen());
    // The removal closes the handle and a write on it fails with -1, so the test has to open a new
    // one once the controller is back.
    EXPECT_EQ(host.handle->write(record(QOR_CODE_GET_INFO).data(), 64), -1);
    host.run(60);
    EXPECT_EQ(presence.events, (std::vector<bool>{false, true}));
    host.handle = vc.open();
    ASSERT_TRUE(host.handle);
    EXPECT_EQ(info(host)[QOR_INFO_MODE], QOR_MODE_BOOT_LOADER);

    // Boot mode: write the application (version 9, an odd size: the last block is padded).
    auto app = image(QOR_APP_REGION_START, QOR_APP_REGION_LENGTH, QOR_APP_ID_BLOCK_ADDRESS, f103->app, 9);
    ASSERT_TRUE(flashImage(host, QOR_APP_REGION_START, QOR_APP_REGION_LENGTH, app));

    // Restart into the application.
    host.send(record(QOR_CODE_RESTART));
    host.run(60);
    EXPECT_EQ(presence.events, (std::vector<bool>{false, true, false, true}));
    host.handle = vc.open();
    i = info(host);
    EXPECT_EQ(i[QOR_INFO_MODE], QOR_MODE_APPLICATION);
    EXPECT_EQ(qor_get_u32(i.data(), QOR_INFO_APP_VERSION), 9u);
    EXPECT_EQ(qor_get_u32(i.data(), QOR_INFO_BOOT_VERSION), 7u);
    // flashImage checked only the answers, so the contents are compared here. The comparison
    // starts at the first flash byte and relies on the application region beginning there.
    vc.withModel([&](ControllerModel& m) {
        EXPECT_TRUE(std::equal(app.begin(), app.end(), m.flash().bytes().begin()));
    });
}

TEST(Firmware, AnImageForAnotherModelRenamesTheController) {
    VirtualController vc;
    Host host(vc);
    const QorMcuIdentity* g431 = qor_mcu_by_model(0x43100000u);
    const auto boot =
        image(QOR_BOOT_REGION_START, QOR_BOOT_REGION_LENGTH, QOR_BOOT_ID_BLOCK_ADDRESS, g431->boot, 3);
    ASSERT_TRUE(flashImage(host, QOR_BOOT_REGION_START, QOR_BOOT_REGION_LENGTH, boot));
    const Report i = info(host);
    uint32_t bootId[4];
    for (int k = 0; k < 4; ++k) {
        bootId[k] = qor_get_u32(i.data(), QOR_INFO_BOOT_ID + size_t(k) * 4);
    }
    // Null in the first place leaves only the boot identity to find the name by; the application
    // region was not rewritten.
    EXPECT_STREQ(qor_mcu_name(nullptr, bootId), "STM32G431CBTx");
}

// A refused command gets no answer in the next millisecond and leaves the flash as it was. Both
// are checked, since silence alone could hide a partial write.
TEST(Firmware, TheRunningImageAndForeignAddressesAreRefused) {
    struct Case {
        const char* what;
        bool bootMode;
        uint8_t code;
        uint32_t address;
        uint32_t length;
        uint8_t fill;
    };
    // The address sums matter here. 0x08007000 + 0x2000 ends at 0x08009000, across the middle at
    // 0x08008000. 0xFFFFFFF0 + 0x100 wraps to 0xF0 in 32 bits, so an end computed that way looks
    // small. The write at the top carries 0xFF, so its refusal cannot come from the padding rule,
    // which the 0x00 bytes at 0x0800FFF0 test.
    const Case cases[] = {
        {"application erases itself", false, QOR_CODE_FLASH_ERASE, QOR_APP_REGION_START, 0x8000, 0},
        {"boot loader erases itself", true, QOR_CODE_FLASH_ERASE, QOR_BOOT_REGION_START, 0x8000, 0},
        {"erase across both halves", false, QOR_CODE_FLASH_ERASE, 0x08007000u, 0x2000, 0},
        {"erase outside the flash", false, QOR_CODE_FLASH_ERASE, 0x20000000u, 0x100, 0},
        {"erase of nothing", false, QOR_CODE_FLASH_ERASE, QOR_BOOT_REGION_START, 0, 0},
        {"erase wrapping the address space", false, QOR_CODE_FLASH_ERASE, 0xFFFFFFF0u, 0x100, 0},
        {"application writes itself", false, QOR_CODE_FLASH_WRITE, QOR_APP_REGION_START, 56, 0},
        {"data past the flash end", false, QOR_CODE_FLASH_WRITE, 0x0800FFF0u, 56, 0x00},
        {"block length above 56", false, QOR_CODE_FLASH_WRITE, QOR_BOOT_REGION_START, 57, 0},
        {"block length 0", false, QOR_CODE_FLASH_WRITE, QOR_BOOT_REGION_START, 0, 0},
        {"write at the top of the address space", false, QOR_CODE_FLASH_WRITE, 0xFFFFFFF0u, 56, 0xFF},
    };
    for (const auto& c : cases) {
        // Each case gets a new controller, so that flash and mode left by one cannot influence the
        // next.
        ControllerOptions o;
        o.startInBootLoader = c.bootMode;
        VirtualController vc(o);
        Host host(vc);
        std::vector<uint8_t> before;
        vc.withModel([&](ControllerModel& m) { before = m.flash().bytes(); });
        Report r = record(c.code);
        if (c.code == QOR_CODE_FLASH_ERASE) {
            qor_put_u32(r.data(), QOR_ERASE_ADDRESS, c.address);
            qor_put_u32(r.data(), QOR_ERASE_LENGTH, c.length);
        } else {
            qor_put_u32(r.data(), QOR_WRITE_ADDRESS, c.address);
            r[QOR_WRITE_LENGTH] = uint8_t(c.length);
            std::fill(r.begin() + QOR_WRITE_DATA, r.end(), c.fill);
        }
        EXPECT_TRUE(host.exchange(r).empty()) << c.what;
        vc.withModel([&](ControllerModel& m) { EXPECT_EQ(m.flash().bytes(), before) << c.what; });
    }
}

// The counterpart of the refused write at the same address: there the bytes past the end were
// 0x00, here they are 0xFF and the block is taken.
TEST(Firmware, TheLastBlockMayRunPastTheRegionWithErasedPadding) {
    VirtualController vc;
    Host host(vc);
    Report e = record(QOR_CODE_FLASH_ERASE);
    qor_put_u32(e.data(), QOR_ERASE_ADDRESS, QOR_BOOT_REGION_START);
    qor_put_u32(e.data(), QOR_ERASE_LENGTH, QOR_BOOT_REGION_LENGTH);
    ASSERT_EQ(host.exchange(e).size(), 1u);
    Report w = record(QOR_CODE_FLASH_WRITE);
    w[QOR_WRITE_LENGTH] = 56;
    qor_put_u32(w.data(), QOR_WRITE_ADDRESS, 0x0800FFF0u); // 16 bytes inside, 40 beyond the flash
    std::fill(w.begin() + QOR_WRITE_DATA, w.end(), 0xFF);
    std::fill_n(w.begin() + QOR_WRITE_DATA, 16, 0x12);
    const auto out = host.exchange(w);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(qor_get_u32(out[0].data(), QOR_WRITE_ADDRESS), 0x0800FFF0u);
    vc.withModel([&](ControllerModel& m) {
        EXPECT_EQ(m.flash().read(0x0800FFF0u), 0x12);
        EXPECT_EQ(m.flash().read(0x0800FFFFu), 0x12);
    });
}

TEST(Firmware, ABlankApplicationKeepsTheControllerInItsBootLoader) {
    ControllerOptions o;
    // The boot loader must be running, because a running application refuses to have its own
    // region erased.
    o.startInBootLoader = true;
    o.restartDelayMs = 5;
    VirtualController vc(o);
    Host host(vc);
    Report e = record(QOR_CODE_FLASH_ERASE);
    qor_put_u32(e.data(), QOR_ERASE_ADDRESS, QOR_APP_REGION_START);
    qor_put_u32(e.data(), QOR_ERASE_LENGTH, QOR_APP_REGION_LENGTH);
    ASSERT_EQ(host.exchange(e).size(), 1u);
    // The same command starts the application in the full update; with that region erased the
    // controller has to come back in the boot loader.
    host.send(record(QOR_CODE_RESTART));
    host.run(10);
    host.handle = vc.open();
    ASSERT_TRUE(host.handle);
    EXPECT_EQ(info(host)[QOR_INFO_MODE], QOR_MODE_BOOT_LOADER);
}
