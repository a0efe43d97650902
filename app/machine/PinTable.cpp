/*
 * Translates between three forms of a pin assignment: combo indices per signal, keys in a profile
 * section and entries of the controller's table. The signal list ties them together, since a
 * position in it also indexes the settings while its Index field picks the table entry. Reading a
 * profile and building the table are separate steps, and the comparison functions work on finished
 * tables only.
 */
#include "machine/PinTable.h"

namespace qor {

// Positions differ from table entries: XEncA is at position 8 but fills entry 17, and YStep at
// position 10 fills entry 8. Entries 11, 12, 13, 19 and 20 have no signal. Reordering rows is
// harmless to the table as long as Index stays with its stem.
const std::array<TPinSignal, kPinSignalCount> kPinSignals = {{
    {"XStep", 0, true},
    {"XDir", 1, true},
    {"XEn", 2, true},
    {"XHMOR", 3, true},
    {"XHMOL", 4, true},
    {"XStepDB25", 5, true},
    {"XDirDB25", 6, true},
    {"XEnDB25", 7, true},
    {"XEncA", 17, false},
    {"XEncB", 18, false},
    {"YStep", 8, true},
    {"YDir", 9, true},
    {"YEn", 10, true},
    {"LaserPwm", 14, true},
    {"Led1", 15, true},
    {"Led2", 16, true},
    {"LedStatus", 21, true},
}};

int PinSignalOfEntry(int entry) {
    for (int s = 0; s < kPinSignalCount; ++s)
        if (kPinSignals[size_t(s)].Index == entry)
            return s;
    return -1;
}

const char* PinFieldName(TPinField field) {
    static const char* const names[kPinFieldCount] = {"Port", "Pin", "Output", "Pull"};
    return names[field];
}

int PinFieldItems(TPinField field) {
    static const int items[kPinFieldCount] = {5, 16, 2, 3};
    return items[field];
}

// Port item 0 means "Disabled", so real ports are shifted down by one: items {2, 5, 1, 0} with an
// output give port 1, pin 5, mode 1, output 1, pull 0, used 1. Unselected pin and pull items (-1)
// become 0.
TPinSimple PinEntry(const TPinChoice& c, bool hasOutput) {
    TPinSimple e;
    if (c[pfPort] > 0) {
        e.port = uint8_t(c[pfPort] - 1);
        e.used = 1;
    } else {
        e.port = 255;
        e.used = 0;
    }
    e.pin = c[pfPin] >= 0 ? uint8_t(c[pfPin]) : 0;
    // A signal without an output type is an input whatever its output item holds.
    if (!hasOutput) {
        e.mode = 2;
        e.output = 0;
    } else if (c[pfOutput] < 0) {
        e.mode = 0;
        e.output = 0;
    } else {
        e.mode = 1;
        e.output = uint8_t(c[pfOutput]);
    }
    e.pull = c[pfPull] >= 0 ? uint8_t(c[pfPull]) : 0;
    return e;
}

TPinArray LoadPinsSimple(const TPinSettings& settings) {
    // Starting from a cleared table keeps the entries without a signal equal in every table, so
    // they never show up as a change.
    TPinArray t{};
    for (int s = 0; s < kPinSignalCount; ++s) {
        const TPinSignal& sig = kPinSignals[size_t(s)];
        t[size_t(sig.Index)] = PinEntry(settings.Signals[size_t(s)], sig.HasOutput);
    }
    return t;
}

namespace {
QString key(const TPinSignal& s, TPinField f) {
    return QLatin1String(s.Stem) + QLatin1String(PinFieldName(f));
}
const QString kInvert = QStringLiteral("LedStatusInvert");
} // namespace

TPinSettings ReadPinProfile(const TIniFile& ini, const QString& profile) {
    TPinSettings p;
    for (int s = 0; s < kPinSignalCount; ++s) {
        const TPinSignal& sig = kPinSignals[size_t(s)];
        for (int f = 0; f < kPinFieldCount; ++f) {
            const auto field = TPinField(f);
            if (field == pfOutput && !sig.HasOutput) {
                p.Signals[size_t(s)][field] = 0; // no such combo
                continue;
            }
            const int v = ini.ReadInteger(profile, key(sig, field), 0);
            // For a pin, 15 is kept while 16 becomes -1. A stored -1 also stays -1, so an
            // unselected combo survives saving and loading.
            p.Signals[size_t(s)][field] = (v >= 0 && v < PinFieldItems(field)) ? v : -1;
        }
    }
    p.LedStatusInvert = ini.ReadBool(profile, kInvert, false);
    return p;
}

void WritePinProfile(TIniFile& ini, const QString& profile, const TPinSettings& settings) {
    for (int s = 0; s < kPinSignalCount; ++s) {
        const TPinSignal& sig = kPinSignals[size_t(s)];
        for (int f = 0; f < kPinFieldCount; ++f) {
            const auto field = TPinField(f);
            if (field == pfOutput && !sig.HasOutput)
                continue;
            ini.WriteInteger(profile, key(sig, field), settings.Signals[size_t(s)][field]);
        }
    }
    ini.WriteBool(profile, kInvert, settings.LedStatusInvert);
}

int FirstPinChange(const TPinArray& now, const TPinArray& before, bool* placement) {
    for (size_t i = 0; i < now.size(); ++i) {
        const TPinSimple& a = now[i];
        const TPinSimple& b = before[i];
        // Mode is not compared: it follows from the signal's kind and its output item.
        const bool moved = a.port != b.port || a.pin != b.pin || a.used != b.used;
        if (moved || a.output != b.output || a.pull != b.pull) {
            if (placement)
                *placement = moved;
            return int(i);
        }
    }
    return -1;
}

int PinDuplicateOf(const TPinArray& table, int entry) {
    const TPinSimple& e = table[size_t(entry)];
    // The entry itself is skipped, as it would always match, and so are unused entries, whose pin
    // numbers may coincide.
    for (size_t i = 0; i < table.size(); ++i)
        if (int(i) != entry && table[i].used == 1 && table[i].port == e.port && table[i].pin == e.pin)
            return int(i);
    return -1;
}

QString PinPortName(uint8_t port) {
    if (port <= 3)
        return QStringLiteral("GPIO") + QChar(u'A' + port);
    return QStringLiteral("Unknown");
}

} // namespace qor
