#pragma once
// Print profiles: named pairs of print laser power and print speed, kept in "setting.dat" (section
// "PrintProfiles" lists the names in order, "PrintProfiles_<name>" holds each pair, "DAT" the selected
// index). Names are unique without regard to letter case.
#include "shell/IniFile.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace qor {

struct TPrintProfile {
    QString Name;
    int32_t LaserPower = 50;
    int32_t PrintSpeed = 6000;
    bool operator==(const TPrintProfile&) const = default;
};

class TPrintProfileList {
public:
    enum TAddResult { arAdded, arEmpty, arDuplicate, arInvalidName };

    static constexpr const char* SectionList = "PrintProfiles";
    static constexpr const char* SectionPrefix = "PrintProfiles_";
    static constexpr const char* SelectedKey = "Form1.CmbProfileListPrint.ItemIndex";

    const std::vector<TPrintProfile>& Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }
    int Selected() const { return FSelected; }
    // -1 or out of range selects nothing.
    void Select(int index) { FSelected = (index >= 0 && index < Count()) ? index : -1; }
    const TPrintProfile* SelectedProfile() const {
        return FSelected >= 0 ? &FItems[size_t(FSelected)] : nullptr;
    }
    int IndexOf(const QString& name) const;

    // Reads the profiles and the selected index (an index outside the list selects nothing).
    void Load(const TIniFile& ini);
    // Erases every profile section (so deleted profiles leave nothing behind), then writes the list and
    // the selected index.
    void Save(TIniFile& ini) const;

    // Trims blanks; an empty name adds nothing; a name the settings file cannot carry is refused; a name
    // that exists (any letter case) is refused. The new profile becomes the selected one.
    TAddResult Add(const QString& rawName, int32_t power, int32_t speed);
    // Removes a profile keeping the order; selects entry 0 when entries remain, else nothing.
    bool Remove(int index);
    // Slider write-back into the selected profile.
    void SetSelectedPower(int32_t power);
    void SetSelectedSpeed(int32_t speed);

    // A name can be a key and part of a section name of the settings file: no "=", "[", "]", no line
    // breaks or other control characters, no leading ";" (a comment line), no blanks at either end.
    static bool IsValidName(const QString& name);

private:
    std::vector<TPrintProfile> FItems;
    int FSelected = -1;
};

} // namespace qor
