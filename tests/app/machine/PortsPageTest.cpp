// The page "Порты" over the pin profiles: its 66 pin combos, adding and deleting through the dialogs,
// the duplicate-pin message and the light rows that follow every load and accepted change.
#include "machine/TPortsPage.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qor {
namespace {

// Drives a ports page built without a parent, with its dialogs replaced by queued answers and a
// message log, so that the tests click the page's own buttons and read its combos back. A test
// fills Names before it presses the add button; each question takes one name from the front, and
// an empty queue makes the hook return false. The hooks are set before the first LoadProfileList,
// so that load can already reach them. The settings path lies in a new temporary directory, which
// is why each rig starts without profiles.
struct PageRig {
    // Declared before Page, so it is destroyed after it: the directory outlives the page that was
    // given a path inside it.
    QTemporaryDir Dir;
    QStringList Names;    // answers of the name dialog, in turn
    QStringList Messages; // every message shown
    bool Confirm = true;
    QStringList Led1Seen; // CBoxLed1Port's item each time the light rows are re-evaluated
    std::unique_ptr<TPortsPage> Page;

    PageRig() {
        EXPECT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
        Page = std::make_unique<TPortsPage>(nullptr, Dir.filePath(QStringLiteral("settings_port.ini")));
        Page->ShowMessage = [this](const QString& t, bool confirmation) {
            Messages << t;
            // Only a question can be refused. With Confirm false a plain message still returns
            // true.
            return !confirmation || Confirm;
        };
        Page->AskProfileName = [this](const QString&, QString& name) {
            if (Names.isEmpty())
                return false;
            name = Names.takeFirst();
            return true;
        };
        // The combo is read when the page calls the hook, so the list holds the text on show at
        // that moment, not the one set later.
        Page->OnPinsApplied = [this] { Led1Seen << combo("CBoxLed1Port")->currentText(); };
        Page->LoadProfileList();
    }
    QComboBox* combo(const char* name) const {
        auto* c = Page->findChild<QComboBox*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void press(const char* name) { Page->findChild<QAbstractButton*>(QLatin1String(name))->click(); }
};

TEST(PortsPage, ControlsAndAddingAProfile) {
    PageRig rig;
    const QList<QComboBox*> all = rig.Page->findChildren<QComboBox*>();
    int pinCombos = 0;
    for (QComboBox* c : all)
        pinCombos += c->objectName() != QStringLiteral("CBoxProfilePin");
    EXPECT_EQ(pinCombos, 66);
    EXPECT_EQ(rig.Page->findChild<QComboBox*>(QStringLiteral("CBoxXEncAOutput")), nullptr);
    EXPECT_FALSE(rig.combo("CBoxXStepPort")->isEnabled()); // no profiles yet
    EXPECT_FALSE(rig.Page->findChild<QAbstractButton*>(QStringLiteral("BtnDeleteProfilePin"))->isEnabled());
    EXPECT_TRUE(rig.Page->findChild<QAbstractButton*>(QStringLiteral("CB_AutoProfile"))->isChecked());

    // The first name is refused as invalid, the second is accepted, and the third is refused
    // because it differs from "Board" only in case. Three presses therefore give two messages and
    // one profile.
    rig.Names = {QStringLiteral("[Profiles]"), QStringLiteral("Board"), QStringLiteral("BOARD")};
    rig.press("BtnAddProfilePin");
    rig.press("BtnAddProfilePin");
    rig.press("BtnAddProfilePin");
    EXPECT_EQ(rig.Messages, (QStringList{LangText(QStringLiteral("Invalid_profile_name")),
                                         LangText(QStringLiteral("Profile_already_exists"))}));
    EXPECT_EQ(rig.combo("CBoxProfilePin")->currentText(), QStringLiteral("Board"));
    EXPECT_TRUE(rig.combo("CBoxXStepPort")->isEnabled());
    EXPECT_EQ(rig.combo("CBoxXStepPort")->currentText(), QStringLiteral("Disabled"));
    EXPECT_EQ(rig.combo("CBoxXStepOutput")->currentText(), QStringLiteral("Push-Pull"));
    EXPECT_EQ(rig.combo("CBoxXStepPull")->currentText(), QStringLiteral("No pull"));
    // One entry only: the load of the empty list in the rig and the two refused names must not
    // re-evaluate the light rows.
    EXPECT_EQ(rig.Led1Seen, QStringList{QStringLiteral("Disabled")});
}

TEST(PortsPage, DuplicatePinMessageAndLightRows) {
    PageRig rig;
    rig.Names = {QStringLiteral("Board")};
    rig.press("BtnAddProfilePin");
    // Index 0 is "Disabled" and 1 is GPIOA, so 2 is GPIOB; with pin index 5 the X step takes GPIOB
    // 5.
    rig.combo("CBoxXStepPort")->setCurrentIndex(2);
    rig.combo("CBoxXStepPin")->setCurrentIndex(5);
    // The pin is set while the Y port is still disabled, and that alone must give no message. The
    // clash comes with the port on the next line, so it is the port that falls back to index 0.
    rig.combo("CBoxYStepPin")->setCurrentIndex(5);
    rig.combo("CBoxYStepPort")->setCurrentIndex(2);
    EXPECT_EQ(rig.Messages,
              QStringList{LangFormat(QStringLiteral("PinDuplicate"), {QStringLiteral("GPIOB"), 5})});
    EXPECT_TRUE(rig.Messages.value(0).contains(QStringLiteral("GPIOB")));
    EXPECT_EQ(rig.combo("CBoxYStepPort")->currentIndex(), 0);
    // The refusal is checked in the profile table too, not only in what the combo shows.
    EXPECT_EQ(rig.Page->Profiles().Table()[8].used, 0);
    // The light rows are re-evaluated after the combos show the change.
    rig.combo("CBoxLed1Port")->setCurrentIndex(3);
    EXPECT_EQ(rig.Led1Seen.last(), QStringLiteral("GPIOC"));
}

TEST(PortsPage, DeletingAsksAndSelectsTheOther) {
    PageRig rig;
    rig.Names = {QStringLiteral("A"), QStringLiteral("B")};
    rig.press("BtnAddProfilePin");
    // Set while A is the only profile, so that the check after B is deleted can look for a value
    // that was given to A.
    rig.combo("CBoxLed2Port")->setCurrentIndex(1);
    rig.press("BtnAddProfilePin");
    rig.Confirm = false;
    rig.press("BtnDeleteProfilePin");
    // The name in the question is B, which shows that the second add left the new profile
    // selected.
    EXPECT_EQ(rig.Messages.last(), LangText(QStringLiteral("Confirm_profile_deletion")) + "B\"?");
    EXPECT_EQ(rig.combo("CBoxProfilePin")->count(), 2);
    rig.Confirm = true;
    rig.press("BtnDeleteProfilePin");
    EXPECT_EQ(rig.combo("CBoxProfilePin")->count(), 1);
    EXPECT_EQ(rig.combo("CBoxProfilePin")->currentText(), QStringLiteral("A"));
    EXPECT_EQ(rig.combo("CBoxLed2Port")->currentText(), QStringLiteral("GPIOA")); // A's settings
    // Confirm is still true, so this removes A, the last profile, and the page must return to its
    // state without a selection.
    rig.press("BtnDeleteProfilePin");
    EXPECT_EQ(rig.combo("CBoxProfilePin")->currentIndex(), -1);
    EXPECT_FALSE(rig.combo("CBoxLed2Port")->isEnabled());
    EXPECT_FALSE(rig.Page->findChild<QAbstractButton*>(QStringLiteral("BtnDeleteProfilePin"))->isEnabled());
    // Called directly because the button is disabled by now, and click() does nothing on a
    // disabled button.
    rig.Page->BtnDeleteProfilePinClick(); // without a selection it only says so
    EXPECT_EQ(rig.Messages.last(), LangText(QStringLiteral("Select_profile_to_delete")));
}

// At start the pages are built before the dictionary is read, and the active language does not change
// when Russian is kept: the item texts still come with the dictionary.
TEST(PortsPage, ItemTextsArriveWithTheDictionary) {
    TLangDictionary& dict = TLangDictionary::Instance();
    dict.SetActiveLanguage(TLangDictionary::LangRussian);
    // This small dictionary has no texts for the port items, so the page below is built with plain
    // numbers in their place.
    ASSERT_TRUE(dict.LoadFromData("[OPTIONS]\nDelimiter=@\n[Strings]\nTForm1.Other=a@b@\n"));
    QTemporaryDir dir;
    TPortsPage page(nullptr, dir.filePath(QStringLiteral("settings_port.ini")));
    auto* port = page.findChild<QComboBox*>(QStringLiteral("CBoxLed1Port"));
    auto* pull = page.findChild<QComboBox*>(QStringLiteral("CBoxLed1Pull"));
    ASSERT_TRUE(port && pull);
    EXPECT_EQ(port->itemText(1), QStringLiteral("1"));
    // Nothing but this load may refresh the existing page. It also puts the full dictionary back
    // into the instance that the other tests share.
    ASSERT_TRUE(dict.LoadFromFile(QStringLiteral(":/sysdata.bin")));
    EXPECT_EQ(port->itemText(0), QStringLiteral("Disabled"));
    EXPECT_EQ(port->itemText(1), QStringLiteral("GPIOA"));
    EXPECT_EQ(pull->itemText(2), QStringLiteral("Pull-down"));
    EXPECT_EQ(page.findChild<QComboBox*>(QStringLiteral("CBoxLed1Pin"))->itemText(15), QStringLiteral("15"));
}

} // namespace
} // namespace qor
