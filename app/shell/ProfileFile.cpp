#include "shell/ProfileFile.h"

#include "shell/Log.h"

#include <QFileInfo>
#include <QSet>

namespace qor {

TProfileFile::TProfileFile(QString fileName, TProfileFileLayout layout,
                           std::function<bool(const QString&)> validName)
    : FIni(std::move(fileName)), FList(layout), FValidName(std::move(validName)) {}

bool TProfileFile::Load() {
    const QString file = QFileInfo(FIni.FileName()).fileName();
    if (!FIni.Load()) {
        LogError(file + QStringLiteral(": ") + FIni.ErrorString());
        FIni = TIniFile(FIni.FileName());
        FList.Load(FIni);
        return false;
    }
    FList.Load(FIni);
    // Names that cannot be a section, and repeats of a name, are dropped (one log line for them all):
    // what is left is a list the program could have written itself.
    const QString current = FList.CurrentName();
    QStringList names;
    QSet<QString> seen; // lower case
    int dropped = 0;
    QString firstDropped;
    for (const QString& n : FList.Names()) {
        if (FValidName(n) && n == n.trimmed() && !seen.contains(n.toLower())) {
            seen.insert(n.toLower());
            names << n;
        } else if (dropped++ == 0) {
            firstDropped = n;
        }
    }
    if (dropped == 0)
        return true;
    LogWarning(QStringLiteral("%1: %2 profile name(s) ignored, the first \"%3\"")
                   .arg(file)
                   .arg(dropped)
                   .arg(firstDropped));
    TIniFile rebuilt;
    const QString list = QLatin1String(TProfileList::SectionList);
    rebuilt.WriteInteger(list, QStringLiteral("Count"), int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        rebuilt.WriteString(list, QString::number(i), names[i]);
    // The selection read (the last entry equal to "CurrentProfile") is kept through the first of its
    // repeats, the one that stays.
    if (names.contains(current, Qt::CaseInsensitive))
        rebuilt.WriteString(list, QStringLiteral("CurrentProfile"), current);
    TProfileList clean(FList);
    clean.Load(rebuilt);
    FList = clean;
    return true;
}

TProfileList::TAddResult TProfileFile::Add(const QString& rawName) {
    if (!FValidName(rawName))
        return TProfileList::arInvalidName;
    const TProfileList::TAddResult r = FList.Add(rawName);
    if (r == TProfileList::arAdded)
        SaveList();
    return r;
}

bool TProfileFile::Remove(int index) {
    if (index < 0 || index >= FList.Count())
        return false;
    FIni.EraseSection(FList.Names()[index]);
    FList.Remove(index);
    SaveList();
    return true;
}

void TProfileFile::Select(int index) {
    FList.Select(index);
    SaveList();
}

bool TProfileFile::SaveList() {
    FList.Save(FIni);
    return Update();
}

bool TProfileFile::Update() {
    if (FIni.UpdateFile())
        return true;
    LogError(QFileInfo(FIni.FileName()).fileName() + QStringLiteral(": ") + FIni.ErrorString());
    return false;
}

} // namespace qor
