#pragma once
// The controller pin table: which microcontroller pin drives which signal. Seventeen signals, each
// chosen on the page "Порты" by a port, a pin, an output type and a pull resistor (item indices of
// the combos, -1 when nothing is selected), become the 22-entry table that SET_PARAM carries one entry
// per report. Also the profile body in "settings_port.ini" and the change rules of the page.
#include "qor_protocol.h"
#include "shell/IniFile.h"

#include <QString>
#include <array>
#include <cstdint>

namespace qor {

// One table entry, six bytes in this order.
struct TPinSimple {
    uint8_t port = 0;   // 0 = A .. 3 = D; 255 = not assigned
    uint8_t pin = 0;    // 0..15
    uint8_t mode = 0;   // 1 output with an output type, 2 input, 0 output type unselected
    uint8_t output = 0; // 0 push-pull, 1 open-drain
    uint8_t pull = 0;   // 0 none, 1 pull-up, 2 pull-down
    uint8_t used = 0;   // 1 the signal is assigned
    bool operator==(const TPinSimple&) const = default;
    std::array<uint8_t, QOR_PIN_ENTRY_SIZE> Bytes() const { return {port, pin, mode, output, pull, used}; }
};
static_assert(QOR_PIN_ENTRY_SIZE == 6);

using TPinArray = std::array<TPinSimple, QOR_PIN_COUNT>;

struct TPinSignal {
    const char* Stem; // control and key stem ("XStep": CBoxXStepPort, key "XStepPort")
    int Index;        // table entry
    bool HasOutput;   // the encoder inputs have no output type
};

// In the order of the profile's keys.
constexpr int kPinSignalCount = 17;
extern const std::array<TPinSignal, kPinSignalCount> kPinSignals;
// Signal (position in kPinSignals) of a table entry; -1 for the entries that stay zero.
int PinSignalOfEntry(int entry);
constexpr int kLaserPwmEntry = 14;
constexpr int kLed1Entry = 15;
constexpr int kLed2Entry = 16;

enum TPinField { pfPort, pfPin, pfOutput, pfPull };
constexpr int kPinFieldCount = 4;
// Key suffix and combo stem suffix of a field ("Port", "Pin", "Output", "Pull").
const char* PinFieldName(TPinField field);
// Items of each combo: port "Disabled", "GPIOA".."GPIOD"; pin "0".."15"; output 2; pull 3.
int PinFieldItems(TPinField field);

// The combos of one signal, as item indices (-1 when nothing is selected).
struct TPinChoice {
    std::array<int, kPinFieldCount> Item{0, 0, 0, 0};
    int& operator[](TPinField f) { return Item[size_t(f)]; }
    int operator[](TPinField f) const { return Item[size_t(f)]; }
    bool operator==(const TPinChoice&) const = default;
};

// One profile: every signal's combos and the status LED's inversion.
struct TPinSettings {
    std::array<TPinChoice, kPinSignalCount> Signals{};
    bool LedStatusInvert = false;
    bool operator==(const TPinSettings&) const = default;
};

// The entry of one signal from its combos.
TPinSimple PinEntry(const TPinChoice& choice, bool hasOutput);
// LoadPinsSimple: a cleared table with every signal's entry filled.
TPinArray LoadPinsSimple(const TPinSettings& settings);

// The profile's section: every key read with default 0; a stored index the combo cannot show (beyond
// its items, or below -1) selects nothing, as the combo would.
TPinSettings ReadPinProfile(const TIniFile& ini, const QString& profile);
void WritePinProfile(TIniFile& ini, const QString& profile, const TPinSettings& settings);

// Change detection: the first entry (0..21) whose port, pin, used, output or pull differ; -1 when the
// tables agree. `placement` tells whether port, pin or used differ there.
int FirstPinChange(const TPinArray& now, const TPinArray& before, bool* placement = nullptr);
// Another used entry than `entry` with the same port and pin; -1 when none.
int PinDuplicateOf(const TPinArray& table, int entry);
// "GPIOA".."GPIOD" for ports 0..3, "Unknown" otherwise.
QString PinPortName(uint8_t port);

} // namespace qor
