#pragma once
// A feature's profile file on disk ("settings_vision.ini", "settings_train.ini"): the named list of
// TProfileList plus the file it lives in. Loading keeps only names a section can carry (each refused
// name is logged); removing a profile erases its section; every change is written at once. The
// profile bodies are read and written by the feature through Ini().
#include "shell/IniFile.h"
#include "shell/ProfileList.h"

#include <functional>

namespace qor {

class TProfileFile {
public:
    TProfileFile(QString fileName, TProfileFileLayout layout, std::function<bool(const QString&)> validName);

    const TProfileList& List() const { return FList; }
    TIniFile& Ini() { return FIni; }
    QString FileName() const { return FIni.FileName(); }

    // Reads the file and the list. False (and logged) when the file could not be read; the list is
    // then empty.
    bool Load();
    // Refuses an invalid or existing name; otherwise appends and selects it and saves the list.
    TProfileList::TAddResult Add(const QString& rawName);
    // Erases the profile's section and removes it; the first remaining one is selected. Saves.
    bool Remove(int index);
    // Selects (an index outside the list selects nothing) and saves the list.
    void Select(int index);
    // Rewrites section "Profiles" and the file.
    bool SaveList();
    // Writes the file as it stands (after a body change). False, logged, when it failed.
    bool Update();

private:
    TIniFile FIni;
    TProfileList FList;
    std::function<bool(const QString&)> FValidName;
};

} // namespace qor
