/*
 * Mirrors the profile list of a TProfileFile into a combo box and passes loading, saving and
 * questions on to the owner's hooks. Add and Delete first change the profile file, then refill the
 * box with showList and last call a settings hook, so that the hook gets the name that is current
 * after the change.
 */
#include "camera/ProfileCombo.h"

#include "shell/LangDictionary.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace qor {

TProfileCombo::TProfileCombo(TProfileFile& profiles, QComboBox* box, QString addCaptionId, THooks hooks)
    : FProfiles(profiles), FBox(box), FAddCaptionId(std::move(addCaptionId)), FHooks(std::move(hooks)) {}

void TProfileCombo::showList() {
    // Clearing and refilling change the current index; blocked signals keep that from looking like
    // a pick and loading settings in between.
    const QSignalBlocker block(FBox);
    FBox->clear();
    FBox->addItems(FProfiles.List().Names());
    FBox->setCurrentIndex(FProfiles.List().Current());
}

void TProfileCombo::LoadList() {
    FProfiles.Load();
    showList();
    if (FProfiles.List().HasCurrent())
        FHooks.LoadSettings(FProfiles.List().CurrentName());
}

void TProfileCombo::Select(int index) {
    if (index < 0 || index >= FProfiles.List().Count())
        return;
    FProfiles.Select(index);
    FHooks.LoadSettings(FProfiles.List().CurrentName());
}

void TProfileCombo::Add() {
    QString name;
    if (!FHooks.AskName || !FHooks.AskName(LangText(FAddCaptionId), name))
        return;
    switch (FProfiles.Add(name)) {
    case TProfileList::arInvalidName:
        if (FHooks.Show)
            FHooks.Show(LangText(QStringLiteral("Invalid_profile_name")), false);
        return;
    case TProfileList::arDuplicate:
        if (FHooks.Show)
            FHooks.Show(LangText(QStringLiteral("Profile_already_exists")), false);
        return;
    case TProfileList::arAdded:
        break;
    }
    showList();
    FHooks.SaveSettings(FProfiles.List().CurrentName());
}

void TProfileCombo::Delete() {
    const int index = FProfiles.List().Current();
    if (index < 0)
        return;
    const QString question = LangText(QStringLiteral("Confirm_deletion")) + QStringLiteral(" \"") +
                             FProfiles.List().Names()[index] + QStringLiteral("\"?");
    // Without a Show hook nothing can be confirmed, so nothing is deleted.
    if (!FHooks.Show || !FHooks.Show(question, true))
        return;
    FProfiles.Remove(index);
    showList();
    // With no current profile left, no settings are loaded.
    if (FProfiles.List().HasCurrent())
        FHooks.LoadSettings(FProfiles.List().CurrentName());
}

} // namespace qor
