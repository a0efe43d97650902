/*
 * Keeps an ordered list of profile names with the index of the selected one, and carries both to
 * and from a TIniFile. Duplicates and lookups ignore letter case. The current index is -1 or a
 * position inside the list, so adding, removing and loading set it again together with the names.
 * Loading is more lenient than adding: it takes stored names without the validity or duplicate
 * checks.
 */
#include "shell/ProfileList.h"

#include <algorithm>

namespace qor {

namespace {
const QString kCount = QStringLiteral("Count");
const QString kCurrent = QStringLiteral("CurrentProfile");
const QString kAuto = QStringLiteral("AutoProfile");
// Profiles the file could hold; a larger stored count is a damaged file, not a list.
constexpr int kMaxProfiles = 10000;
} // namespace

int TProfileList::IndexOf(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (FNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TProfileList::IsValidName(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty())
        return false;
    for (const char* reserved : {"setting", "Profiles", "[setting]", "[Profiles]"})
        if (n.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return false;
    for (const QChar c : n)
        if (c == QLatin1Char(']') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

TProfileList::TAddResult TProfileList::Add(const QString& rawName) {
    const QString name = rawName.trimmed();
    if (!IsValidName(name))
        return arInvalidName;
    if (IndexOf(name) >= 0)
        return arDuplicate;
    FNames << name;
    FCurrent = Count() - 1;
    return arAdded;
}

bool TProfileList::Remove(int index) {
    if (index < 0 || index >= Count())
        return false;
    FNames.removeAt(index);
    // The old selection is not kept: with A, B, C and C selected, removing B selects A, and
    // removing the only name gives -1.
    FCurrent = Count() > 0 ? 0 : -1;
    return true;
}

int TProfileList::AutoMatch(const QString& name) const {
    if (!FAutoProfile || !IsValidName(name))
        return -1;
    // IsValidName trims its own copy, so the name is trimmed again before it is compared.
    return IndexOf(name.trimmed());
}

void TProfileList::Load(const TIniFile& ini) {
    const QString list = QLatin1String(SectionList);
    if (FLayout.HasAutoProfile)
        FAutoProfile = ini.ReadBool(QLatin1String(SectionSetting), kAuto, true);
    FNames.clear();
    FCurrent = -1;
    // A count of 25000 is cut to 10000; -3 passes through and the loop below runs zero times.
    const int count = std::min(ini.ReadInteger(list, kCount, 0), kMaxProfiles);
    for (int i = 0; i < count; ++i)
        FNames << ini.ReadString(list, QString::number(i), QString());
    if (FNames.isEmpty())
        return;
    const QString current = ini.ReadString(list, kCurrent, QString());
    if (current.isEmpty())
        return; // nothing was selected
    // IndexOf would give the first match: for "Steel", "steel" and a stored "STEEL" it returns 0,
    // while this loop ends on 1.
    for (int i = 0; i < Count(); ++i)
        if (FNames[i].compare(current, Qt::CaseInsensitive) == 0)
            FCurrent = i; // the last equal entry wins
}

void TProfileList::Save(TIniFile& ini) const {
    const QString list = QLatin1String(SectionList);
    // Erased first, or a list cut from five names to three would leave entries "3" and "4" behind.
    ini.EraseSection(list);
    ini.WriteInteger(list, kCount, Count());
    for (int i = 0; i < Count(); ++i)
        ini.WriteString(list, QString::number(i), FNames[i]);
    if (HasCurrent() || FLayout.WriteEmptyCurrent)
        ini.WriteString(list, kCurrent, CurrentName());
}

void TProfileList::SaveAutoProfile(TIniFile& ini) const {
    if (FLayout.HasAutoProfile)
        ini.WriteBool(QLatin1String(SectionSetting), kAuto, FAutoProfile);
}

} // namespace qor
