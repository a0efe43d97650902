// Configuration strings of the three transports: what is accepted, with which values, and what is refused.
#include "RouteConfig.h"

#include <gtest/gtest.h>

using namespace fanlink;

namespace {

// The defaults are the values expected when a string names no option: 8 data bits, no parity, one
// stop bit. A row therefore lists fields only up to the last one that differs, and a refused row
// needs just its text and false.
struct ComCase {
    const char* text;
    bool ok;
    const char* port = "";
    long baud = 0;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    int dtr = -1;
    int rts = -1;
};

TEST(FanlinkConfig, SerialStrings) {
    // In the long row the port, the speed and seventeen STOP=1 make 19 parts. STOP=2 is the
    // twentieth and overrides the earlier ones, and junk is the twenty-first, which would be
    // refused if it were read. Option names and values are case-sensitive, and the speed in
    // COM3:96OO ends in two letters O.
    const ComCase cases[] = {
        {"COM3:115200", true, "COM3", 115200},
        {"ttyUSB0:115200", true, "ttyUSB0", 115200},
        {"/dev/ttyACM0:9600:PARITY=E", true, "/dev/ttyACM0", 9600, 8, 'E'},
        {"COM4:9600:DATA=7:PARITY=E:STOP=2:DTR=HIGH", true, "COM4", 9600, 7, 'E', 2, 1},
        {"ttyS0:4800:RTS=LOW:DTR=LOW:PARITY=O:DATA=5", true, "ttyS0", 4800, 5, 'O', 1, 0, 0},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:57600", true,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 57600},
        // Parts after the twentieth are not read, whatever they hold.
        {"ttyS1:1200:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:"
         "STOP=1:STOP=1:STOP=1:STOP=1:STOP=1:STOP=2:junk",
         true, "ttyS1", 1200, 8, 'N', 2},
        {"COM3", false},
        {"COM3:0", false},
        {"COM3:-5", false},
        {"COM3:96OO", false},
        {"COM3:", false},
        {":9600", false},
        {"", false},
        {"COM3:115200:PARITY=X", false},
        {"COM3:115200:PARITY=EE", false},
        {"COM3:115200:PARITY=e", false},
        {"COM3:115200:DTR=ON", false},
        {"COM3:115200:FLOW=1", false},
        {"COM3:115200:parity=E", false},
        {"COM3:115200:DATA=9", false},
        {"COM3:115200:DATA=4", false},
        {"COM3:115200:STOP=3", false},
        {"COM3:115200:STOP", false},
        {"COM3:115200:", false},
        {"COM3:9999999999", false},
        // The port must be a device name or a path below /dev: nothing else can be opened.
        {"/etc/passwd:9600", false},
        {"/dev/../etc/passwd:9600", false},
        {"../../etc/passwd:9600", false},
        {"/dev/:9600", false},
        {"tty S0:9600", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cfg = parseComConfig(c.text);
        // A fatal check, because the lines below dereference cfg: if a good string were refused,
        // they would read an empty optional. It also ends the test, so later rows do not run.
        ASSERT_EQ(cfg.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(cfg->port, c.port);
        EXPECT_EQ(cfg->baud, c.baud);
        EXPECT_EQ(cfg->dataBits, c.dataBits);
        EXPECT_EQ(cfg->parity, c.parity);
        EXPECT_EQ(cfg->stopBits, c.stopBits);
        EXPECT_EQ(cfg->dtr, c.dtr);
        EXPECT_EQ(cfg->rts, c.rts);
    }
}

TEST(FanlinkConfig, SerialDevicePath) {
    // A bare name gets /dev/ in front, while a path that already starts there is kept as it is.
    EXPECT_EQ(comDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(comDevicePath("/dev/pts/3"), "/dev/pts/3");
}

// The expected values are compared only for accepted strings. An address before the colon makes a
// client and an empty one a server, and reject is accepted only after a server's port.
struct TcpCase {
    const char* text;
    bool ok;
    bool server = false;
    bool reject = false;
    uint16_t port = 0;
};

TEST(FanlinkConfig, TcpStrings) {
    // The two zero-padded rows differ by one digit: the shorter still reads as port 80, the longer
    // is refused for its length although its value is the same. Host names are refused, localhost
    // included, so an address must be numeric.
    const TcpCase cases[] = {
        {"192.0.2.10:502", true, false, false, 502},
        {"127.0.0.1:65535", true, false, false, 65535},
        {":5000", true, true, false, 5000},
        {":1:reject", true, true, true, 1},
        {":000000000000080", true, true, false, 80},
        {"localhost:502", false},
        {"192.0.2.10", false},
        {"192.0.2.10:", false},
        {"192.0.2.10:0", false},
        {"192.0.2.10:70000", false},
        {"192.0.2.10:502:reject", false},
        {"192.0.2.256:502", false},
        {"192.0.2:502", false},
        {":0", false},
        {":70000", false},
        {":5000:rejectX", false},
        {":5000:reject:", false},
        {":5000:", false},
        {":", false},
        {":+80", false},
        {":0000000000000080", false}, // more than 15 characters
        {"", false},
        {"server:5000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cfg = parseTcpConfig(c.text);
        // Stops the test on a mismatch, before cfg is dereferenced for a string that was refused.
        ASSERT_EQ(cfg.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(cfg->server, c.server);
        EXPECT_EQ(cfg->reject, c.reject);
        EXPECT_EQ(cfg->port, c.port);
    }
}

TEST(FanlinkConfig, HidStrings) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t vid = 0;
        uint16_t pid = 0;
    };
    // IDs are hexadecimal without a prefix, in either letter case, and may be shorter than four
    // digits: FFFF:1 gives product 1. The five digits of 10462 would not fit 16 bits, and the x of
    // 0x462 is no hex digit.
    const Case cases[] = {
        {"0462:573C", true, 0x0462, 0x573C},
        {"0462:573c", true, 0x0462, 0x573C},
        {"0:0", true, 0, 0},
        {"FFFF:1", true, 0xFFFF, 1},
        {"0462573C", false},
        {"VID=0462&PID=573C", false},
        {"", false},
        {":", false},
        {"0462:", false},
        {"10462:573C", false},
        {"0x462:573C", false},
        {"0462:573C:1", false},
        {"04G2:573C", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cfg = parseHidConfig(c.text);
        ASSERT_EQ(cfg.has_value(), c.ok);
        // A refused string leaves no IDs to compare, so only accepted rows look inside cfg.
        if (c.ok) {
            EXPECT_EQ(cfg->vendorId, c.vid);
            EXPECT_EQ(cfg->productId, c.pid);
        }
    }
}

} // namespace
