#pragma once
// A list of named profiles as the feature settings files keep it ("settings_port.ini",
// "settings_vision.ini", "settings_train.ini"): section "Profiles" with "Count", the names under "0",
// "1", ... and "CurrentProfile", one section per profile named after it, and, in the pin file, the
// "Авто профиль" switch under "setting". Holds the names in order, the current one and the add,
// delete, select and automatic-selection rules; the profile bodies belong to each feature.
#include "shell/IniFile.h"

#include <QString>
#include <QStringList>

namespace qor {

// What distinguishes the three files.
struct TProfileFileLayout {
    bool HasAutoProfile = false;    // "setting" / "AutoProfile" (pin file only)
    bool WriteEmptyCurrent = false; // "CurrentProfile" written empty when nothing is selected

    static TProfileFileLayout Pins() { return {true, true}; }
    static TProfileFileLayout Vision() { return {false, false}; }
    static TProfileFileLayout Training() { return {false, false}; }
};

class TProfileList {
public:
    enum TAddResult { arAdded, arInvalidName, arDuplicate };

    static constexpr const char* SectionList = "Profiles";
    static constexpr const char* SectionSetting = "setting";

    explicit TProfileList(TProfileFileLayout layout = {}) : FLayout(layout) {}

    const QStringList& Names() const { return FNames; }
    int Count() const { return int(FNames.size()); }
    // Index of the selected profile, -1 when none is.
    int Current() const { return FCurrent; }
    QString CurrentName() const { return FCurrent >= 0 ? FNames[FCurrent] : QString(); }
    bool HasCurrent() const { return FCurrent >= 0; }
    // An index outside the list selects nothing.
    void Select(int index) { FCurrent = (index >= 0 && index < Count()) ? index : -1; }
    // First profile with this name, letter case ignored; -1 when none.
    int IndexOf(const QString& name) const;

    bool AutoProfile() const { return FAutoProfile; }
    void SetAutoProfile(bool on) { FAutoProfile = on; }

    // Trimmed, not empty, not a section name of the file itself ("setting", "Profiles", also in square
    // brackets), letter case ignored; and something a section header can carry: no "]" (the header
    // would end there) and no control characters.
    static bool IsValidName(const QString& name);

    // Trims the name; refuses an invalid one or one that exists in any letter case; appends it and
    // selects it.
    TAddResult Add(const QString& rawName);
    // Removes a profile keeping the order; the first remaining one becomes current, or none.
    bool Remove(int index);
    // The profile automatic selection switches to: with the switch on and a valid name, the first one
    // of that name in any letter case; -1 otherwise.
    int AutoMatch(const QString& name) const;

    // Reads the switch (default on), "Count" and the names, and selects "CurrentProfile" (letter case
    // ignored, the last equal name wins; none when absent). A negative or missing count reads as no
    // profiles; names are read as stored.
    void Load(const TIniFile& ini);
    // Rewrites section "Profiles": "Count", the names, "CurrentProfile".
    void Save(TIniFile& ini) const;
    // Writes the automatic-selection switch (pin file only).
    void SaveAutoProfile(TIniFile& ini) const;

private:
    TProfileFileLayout FLayout;
    QStringList FNames;
    int FCurrent = -1;
    bool FAutoProfile = true;
};

} // namespace qor
