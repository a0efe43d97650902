/*
 * Keeps the selected pin profile in three forms that must agree: the combo indices, the pin table
 * built from them and a comparison copy of that table. Selecting a profile reloads all three. A
 * combo change rebuilds the table, finds the changed entry against the copy, resolves a pin clash,
 * saves, and only then renews the copy. File writes go through one helper that logs a failure and
 * carries on.
 */
#include "machine/PinProfiles.h"

#include "shell/Log.h"

namespace qor {

TPinProfiles::TPinProfiles(QString fileName) : FFileName(std::move(fileName)), FIni(FFileName) {}

std::array<uint8_t, QOR_PIN_ENTRY_SIZE> TPinProfiles::EntryBytes(int index) const {
    if (index < 0 || index >= QOR_PIN_COUNT)
        return {};
    return FTable[size_t(index)].Bytes();
}

void TPinProfiles::LoadProfileList() {
    FIni = TIniFile(FFileName);
    if (!FIni.Load())
        LogWarning(QStringLiteral("%1 cannot be read: %2").arg(FFileName, FIni.ErrorString()));
    FList.Load(FIni);
    if (FList.HasCurrent()) {
        loadProfile(FList.CurrentName());
        applied();
    }
}

void TPinProfiles::SelectProfile(int index) {
    FList.Select(index);
    if (FList.HasCurrent())
        loadProfile(FList.CurrentName());
    saveList();
    applied();
}

TProfileList::TAddResult TPinProfiles::AddProfile(const QString& name) {
    const TProfileList::TAddResult r = FList.Add(name);
    // Selecting loads the new name like any other profile; keys missing from the file read as 0,
    // which is port "Disabled".
    if (r == TProfileList::arAdded)
        SelectProfile(FList.Current());
    return r;
}

bool TPinProfiles::DeleteProfile(int index) {
    if (index < 0 || index >= FList.Count())
        return false;
    // The section goes while the list still holds its name. SelectProfile then writes the file and
    // loads whichever profile is current after the removal.
    FIni.EraseSection(FList.Names()[index]);
    FList.Remove(index);
    SelectProfile(FList.Current());
    return true;
}

bool TPinProfiles::TryActivateProfile(const QString& mcuName) {
    const int i = FList.AutoMatch(mcuName);
    if (i < 0)
        return false;
    SelectProfile(i);
    return true;
}

TPinChangeResult TPinProfiles::PortSetingChange(int signal, TPinField field, int item) {
    TPinChangeResult r;
    if (!FList.HasCurrent() || signal < 0 || signal >= kPinSignalCount)
        return r;
    FSettings.Signals[size_t(signal)][field] = item;
    FTable = LoadPinsSimple(FSettings);
    bool placement = false;
    const int entry = FirstPinChange(FTable, FCompare, &placement);
    // The combo can change without changing the table: a pin item of -1 and one of 0 both give pin
    // 0. Nothing is saved then.
    if (entry < 0)
        return r;
    // Only a changed port, pin or used flag can cause a clash. If XStep holds GPIOA pin 3 and
    // YStep is moved there, entry 8 differs and entry 0 is the other user; YStep loses its port,
    // XStep keeps its pin, and the result names GPIOA and 3.
    if (placement && FTable[size_t(entry)].used == 1) {
        const int other = PinDuplicateOf(FTable, entry);
        if (other >= 0) {
            const int changed = PinSignalOfEntry(entry);
            FSettings.Signals[size_t(changed)][pfPort] = 0; // "Disabled"
            r.Duplicate = true;
            r.PortName = PinPortName(FTable[size_t(other)].port);
            r.Pin = FTable[size_t(other)].pin;
            // The table must be rebuilt before saving and notifying, or it would still show the
            // pin used twice.
            FTable = LoadPinsSimple(FSettings);
        }
    }
    saveProfile();
    applied();
    // Renewed last, so the next call finds only its own change; a callback run by applied() still
    // sees the previous copy.
    FCompare = FTable;
    r.Accepted = true;
    return r;
}

void TPinProfiles::SetLedStatusInvert(bool on) {
    FSettings.LedStatusInvert = on;
    if (FList.HasCurrent())
        saveProfile();
}

void TPinProfiles::SetAutoProfile(bool on) {
    FList.SetAutoProfile(on);
    FList.SaveAutoProfile(FIni);
    writeFile();
}

void TPinProfiles::loadProfile(const QString& name) {
    if (!TProfileList::IsValidName(name))
        return;
    FSettings = ReadPinProfile(FIni, name.trimmed());
    FTable = LoadPinsSimple(FSettings);
    FCompare = FTable;
}

void TPinProfiles::saveProfile() {
    const QString name = FList.CurrentName();
    if (!TProfileList::IsValidName(name))
        return;
    WritePinProfile(FIni, name.trimmed(), FSettings);
    writeFile();
}

void TPinProfiles::saveList() {
    FList.Save(FIni);
    writeFile();
}

void TPinProfiles::writeFile() {
    if (!FIni.UpdateFile())
        LogWarning(QStringLiteral("%1 cannot be written: %2").arg(FFileName, FIni.ErrorString()));
}

void TPinProfiles::applied() {
    if (OnPinsApplied)
        OnPinsApplied();
}

} // namespace qor
