// Parsers of the transports' configuration strings. Pure functions: outside input in, a plain record or
// "not understood" out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fanlink {

struct ComConfig {
    std::string port; // device name ("ttyUSB0", mapped to /dev/ttyUSB0) or a path under /dev/
    long baud = 0;
    int dataBits = 8;
    char parity = 'N'; // N, E or O
    int stopBits = 1;
    int dtr = -1; // -1 unchanged, 0 low, 1 high
    int rts = -1;
};

// "PORT:BAUD[:KEY=VALUE...]", keys DATA, PARITY, STOP, RTS, DTR; at most 20 parts are read.
std::optional<ComConfig> parseComConfig(std::string_view text);
// The device path a serial port name stands for ("ttyUSB0" -> "/dev/ttyUSB0").
std::string comDevicePath(const std::string& port);

struct TcpConfig {
    bool server = false;
    bool reject = false;   // server refuses a second client instead of replacing the first
    std::string host;      // client only: dotted IPv4 address
    uint32_t hostAddr = 0; // network byte order
    uint16_t port = 0;
};

// Client "A.B.C.D:PORT" or server ":PORT[:reject]", PORT 1..65535, no name lookup.
std::optional<TcpConfig> parseTcpConfig(std::string_view text);

struct HidConfig {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// "VVVV:PPPP", two hexadecimal 16-bit numbers; 0 matches any.
std::optional<HidConfig> parseHidConfig(std::string_view text);

} // namespace fanlink
