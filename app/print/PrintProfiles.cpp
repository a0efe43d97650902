/*
 * Keeps an ordered list of print profiles with one selected index, and moves both between memory
 * and the settings file. Add and Remove change the list in memory and move the selection with it;
 * the file changes only when Save runs. The selection is either -1 or a valid index, which lets
 * the setters index the list after a mere sign test.
 */
#include "print/PrintProfiles.h"

namespace qor {

int TPrintProfileList::IndexOf(const QString& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TPrintProfileList::Load(const TIniFile& ini) {
    FItems.clear();
    const QStringList names = ini.ReadSection(QLatin1String(SectionList));
    FItems.reserve(size_t(names.size()));
    for (const QString& name : names) {
        const QString sect = QLatin1String(SectionPrefix) + name;
        TPrintProfile p;
        p.Name = name;
        p.LaserPower = ini.ReadInteger(sect, QStringLiteral("LaserPower"), 50);
        p.PrintSpeed = ini.ReadInteger(sect, QStringLiteral("PrintSpeed"), 6000);
        FItems.push_back(p);
    }
    // Select checks the index against Count(), so it has to follow the filling of the list;
    // earlier, every index would be turned into -1.
    Select(ini.ReadInteger(QStringLiteral("DAT"), QLatin1String(SelectedKey), -1));
}

void TPrintProfileList::Save(TIniFile& ini) const {
    const QString prefix = QLatin1String(SectionPrefix);
    // Erasing comes before writing, or the sections of removed profiles would stay in the file.
    for (const QString& s : ini.ReadSections())
        if (s == QLatin1String(SectionList) || s.startsWith(prefix, Qt::CaseSensitive))
            ini.EraseSection(s);
    for (const TPrintProfile& p : FItems) {
        ini.WriteString(QLatin1String(SectionList), p.Name, p.Name);
        ini.WriteInteger(prefix + p.Name, QStringLiteral("LaserPower"), p.LaserPower);
        ini.WriteInteger(prefix + p.Name, QStringLiteral("PrintSpeed"), p.PrintSpeed);
    }
    if (FItems.empty() && !ini.SectionExists(QLatin1String(SectionList))) {
        // An empty list still leaves its (empty) section, so the file says there are no profiles.
        ini.WriteString(QLatin1String(SectionList), QStringLiteral("_"), QString());
        ini.DeleteKey(QLatin1String(SectionList), QStringLiteral("_"));
    }
    ini.WriteInteger(QStringLiteral("DAT"), QLatin1String(SelectedKey), FSelected);
}

bool TPrintProfileList::IsValidName(const QString& name) {
    if (name.isEmpty() || name != name.trimmed() || name.startsWith(QLatin1Char(';')))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
            c.category() == QChar::Other_Control)
            return false;
    return true;
}

TPrintProfileList::TAddResult TPrintProfileList::Add(const QString& rawName, int32_t power, int32_t speed) {
    // Blanks at both ends go; other white space at the ends makes the name unusable.
    QString name = rawName;
    // Only the space character is stripped here. " A " becomes "A", while a leading tab survives
    // and makes IsValidName refuse the name.
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.isEmpty())
        return arEmpty;
    if (!IsValidName(name))
        return arInvalidName;
    // Runs on the stripped name, so "fast " is a duplicate of "Fast".
    if (IndexOf(name) >= 0)
        return arDuplicate;
    FItems.push_back({name, power, speed});
    FSelected = Count() - 1;
    return arAdded;
}

bool TPrintProfileList::Remove(int index) {
    if (index < 0 || index >= Count())
        return false;
    FItems.erase(FItems.begin() + index);
    // The selection goes back to the first entry whichever one was removed, so an old index never
    // points past the shortened list.
    FSelected = FItems.empty() ? -1 : 0;
    return true;
}

void TPrintProfileList::SetSelectedPower(int32_t power) {
    // Without a selection the value is dropped.
    if (FSelected >= 0)
        FItems[size_t(FSelected)].LaserPower = power;
}

void TPrintProfileList::SetSelectedSpeed(int32_t speed) {
    if (FSelected >= 0)
        FItems[size_t(FSelected)].PrintSpeed = speed;
}

} // namespace qor
