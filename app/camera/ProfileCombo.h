#pragma once
// A profile file shown in a combo box with "add" and "delete" buttons, as the vision and training pages
// have it: the list mirrored into the combo, selecting loads a profile's settings, adding asks for a
// name and saves the current settings under it, deleting asks first. The owner supplies the settings
// and the dialogs.
#include "shell/ProfileFile.h"

#include <QString>
#include <functional>

class QComboBox;

namespace qor {

class TProfileCombo {
public:
    struct THooks {
        std::function<void(const QString& name)> LoadSettings;
        std::function<void(const QString& name)> SaveSettings;
        std::function<bool(const QString& caption, QString& name)> AskName; // may be empty
        std::function<bool(const QString& text, bool confirmation)> Show;   // may be empty
    };

    // `addCaptionId`: the dictionary identifier of the name dialog's caption.
    TProfileCombo(TProfileFile& profiles, QComboBox* box, QString addCaptionId, THooks hooks);

    // Reads the file, shows the list and loads the selected profile.
    void LoadList();
    // The combo picked an entry.
    void Select(int index);
    void Add();
    void Delete();

private:
    void showList();

    TProfileFile& FProfiles;
    QComboBox* FBox;
    QString FAddCaptionId;
    THooks FHooks;
};

} // namespace qor
