#pragma once
// The pin profiles of the page "Порты" without the page: the profile list of "settings_port.ini", the
// current profile's combos, the current pin table and its copy as it was after the last accepted
// change, and the rules of loading, adding, deleting, automatic selection and pin changes (the
// duplicate-pin check). Every list change is written to the file at once.
#include "machine/PinTable.h"
#include "shell/IniFile.h"
#include "shell/ProfileList.h"

#include <QString>
#include <functional>

namespace qor {

// What a pin change came to.
struct TPinChangeResult {
    bool Accepted = false;  // the table changed and the profile was saved
    bool Duplicate = false; // the pin was taken: the signal's port went back to "Disabled"
    QString PortName;       // of the taken pin ("GPIOA".."GPIOD", "Unknown")
    int Pin = 0;
};

class TPinProfiles {
public:
    explicit TPinProfiles(QString fileName);

    const TProfileList& List() const { return FList; }
    const TPinSettings& Settings() const { return FSettings; }
    const TPinArray& Table() const { return FTable; }
    const TPinArray& ComparisonCopy() const { return FCompare; }
    std::array<uint8_t, QOR_PIN_ENTRY_SIZE> EntryBytes(int index) const;

    // Start-up: the switch, the names and the current profile (loaded). A missing file reads as no
    // profiles with the switch on.
    void LoadProfileList();
    // Selecting a profile (index -1: none): its settings, the table and its copy, the list saved.
    void SelectProfile(int index);
    // "Добавить": appends and selects a new profile (every signal "Disabled").
    TProfileList::TAddResult AddProfile(const QString& name);
    // "Удалить": erases the profile's section, selects the first remaining one; false without one.
    bool DeleteProfile(int index);
    // With the switch on, selects the profile named like the controller's microcontroller; true when
    // one was selected.
    bool TryActivateProfile(const QString& mcuName);

    // One combo of a signal changed (PortSetingChange); ignored without a selected profile.
    TPinChangeResult PortSetingChange(int signal, TPinField field, int item);
    void SetLedStatusInvert(bool on);
    void SetAutoProfile(bool on);

    // Runs after every profile load and accepted change (the light rows follow the assignment).
    std::function<void()> OnPinsApplied;

private:
    void loadProfile(const QString& name);
    void saveProfile();
    void saveList();
    void writeFile();
    void applied();

    QString FFileName;
    TIniFile FIni;
    TProfileList FList{TProfileFileLayout::Pins()};
    TPinSettings FSettings;
    TPinArray FTable{};
    TPinArray FCompare{};
};

} // namespace qor
