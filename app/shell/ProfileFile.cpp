#include "shell/ProfileFile.h"

#include "shell/Log.h"

#include <QFileInfo>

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
    // Names that cannot be a section, and repeats of a name, are dropped: what is left is a list the
    // program could have written itself.
    const QString current = FList.CurrentName();
    TProfileList clean(FList);
    bool dropped = false;
    {
        TIniFile rebuilt;
        QStringList names;
        for (const QString& n : FList.Names()) {
            if (!FValidName(n) || n != n.trimmed()) {
                LogWarning(file + QStringLiteral(": profile name \"") + n + QStringLiteral("\" ignored"));
                dropped = true;
                continue;
            }
            bool repeat = false;
            for (const QString& k : names)
                repeat = repeat || k.compare(n, Qt::CaseInsensitive) == 0;
            if (repeat) {
                LogWarning(file + QStringLiteral(": repeated profile name \"") + n +
                           QStringLiteral("\" ignored"));
                dropped = true;
                continue;
            }
            names << n;
        }
        if (!dropped)
            return true;
        rebuilt.WriteInteger(QLatin1String(TProfileList::SectionList), QStringLiteral("Count"),
                             int(names.size()));
        for (int i = 0; i < names.size(); ++i)
            rebuilt.WriteString(QLatin1String(TProfileList::SectionList), QString::number(i), names[i]);
        if (!current.isEmpty() && FValidName(current))
            rebuilt.WriteString(QLatin1String(TProfileList::SectionList), QStringLiteral("CurrentProfile"),
                                current);
        clean.Load(rebuilt);
    }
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
