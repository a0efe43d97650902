// Print profiles without widgets: names, selection, and the settings-file layout.
#include "print/PrintProfiles.h"

#include <gtest/gtest.h>

using namespace qor;

// Cases share one list and run in order, so each refusal is judged against the names already
// added, and a refused name must leave the count unchanged.
TEST(PrintProfiles, AddRefusesDuplicatesBlankAndUncarriableNames) {
    TPrintProfileList l;
    EXPECT_EQ(l.Add("resist a", 40, 500), TPrintProfileList::arAdded);
    struct Case {
        const char* name;
        TPrintProfileList::TAddResult result;
    } cases[] = {
        {"Resist A", TPrintProfileList::arDuplicate}, {"  resist a  ", TPrintProfileList::arDuplicate},
        {"    ", TPrintProfileList::arEmpty},         {"", TPrintProfileList::arEmpty},
        {"a=b", TPrintProfileList::arInvalidName},    {"film [1]", TPrintProfileList::arInvalidName},
        {"x]", TPrintProfileList::arInvalidName},     {";comment", TPrintProfileList::arInvalidName},
        {"\tTab", TPrintProfileList::arInvalidName},  {"two\nlines", TPrintProfileList::arInvalidName},
        {"  Film 2  ", TPrintProfileList::arAdded},
    };
    // Surrounding spaces are dropped and case is ignored before comparing, so "  resist a  "
    // collides with "resist a". A leading tab is not dropped this way: "\tTab" is refused as
    // invalid.
    for (const auto& c : cases)
        EXPECT_EQ(l.Add(QString::fromUtf8(c.name), 1, 2), c.result) << c.name;
    ASSERT_EQ(l.Count(), 2);
    // The name is stored trimmed but keeps its own case.
    EXPECT_EQ(l.Items()[1], (TPrintProfile{"Film 2", 1, 2}));
    // A successful Add moves the selection to the new profile, which the two setters below then
    // change.
    EXPECT_EQ(l.Selected(), 1);
    EXPECT_EQ(l.IndexOf("FILM 2"), 1);
    l.SetSelectedPower(77);
    l.SetSelectedSpeed(900);
    EXPECT_EQ(l.Items()[1], (TPrintProfile{"Film 2", 77, 900}));
    EXPECT_TRUE(l.Remove(0));
    // Removing a profile selects the first one left, or -1 once the list is empty.
    EXPECT_EQ(l.Selected(), 0);
    EXPECT_TRUE(l.Remove(0));
    EXPECT_EQ(l.Selected(), -1);
    EXPECT_FALSE(l.Remove(0));
    l.SetSelectedPower(1); // no selection: nothing to write into
}

TEST(PrintProfiles, SettingsFileLayoutAndRoundTrip) {
    TIniFile ini;
    // The keys of [PrintProfiles] define the list and its order; the values of each profile sit in
    // a section named by the prefix plus its name.
    ini.Parse("[DAT]\nForm1.Other=5\nForm1.CmbProfileListPrint.ItemIndex=1\n"
              "[PrintProfiles]\nFilm=Film\nResist=Resist\nOld=Old\n"
              "[PrintProfiles_Film]\nLaserPower=30\nPrintSpeed=400\n"
              "[PrintProfiles_Resist]\nLaserPower=70\n"
              "[printprofiles_Stray]\nLaserPower=1\n"
              "[Other]\nA=1\n");
    TPrintProfileList l;
    l.Load(ini);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Items()[0], (TPrintProfile{"Film", 30, 400}));
    // An absent value falls back on its own: power 70 is read while speed takes the default 6000.
    EXPECT_EQ(l.Items()[1], (TPrintProfile{"Resist", 70, 6000})); // missing speed
    EXPECT_EQ(l.Items()[2], (TPrintProfile{"Old", 50, 6000}));    // missing section
    EXPECT_EQ(l.Selected(), 1);

    l.Remove(2);
    // Saving goes into the already filled file, so leftovers of the old list must go while foreign
    // sections and keys stay.
    l.Save(ini);
    EXPECT_EQ(ini.ReadSection("PrintProfiles"), (QStringList{"Film", "Resist"}));
    EXPECT_FALSE(ini.SectionExists("PrintProfiles_Old"));
    EXPECT_TRUE(ini.SectionExists("printprofiles_Stray")); // the prefix test is case-sensitive
    EXPECT_TRUE(ini.SectionExists("Other"));
    EXPECT_EQ(ini.ReadInteger("DAT", "Form1.Other", 0), 5);
    // Selection was 1 and row 2 was removed, yet 0 is saved, because Remove reselects the first
    // profile. The fallback 9 would reveal a key that was never written.
    EXPECT_EQ(ini.ReadInteger("DAT", "Form1.CmbProfileListPrint.ItemIndex", 9), 0);

    TPrintProfileList back;
    back.Load(ini);
    EXPECT_EQ(back.Items(), l.Items());
    EXPECT_EQ(back.Selected(), 0);

    // Deleting the last profile: an empty list section and -1.
    back.Remove(0);
    // Index 0 again, since the second profile moved up after the first removal.
    back.Remove(0);
    back.Save(ini);
    EXPECT_TRUE(ini.ReadSection("PrintProfiles").isEmpty());
    EXPECT_EQ(ini.ReadInteger("DAT", "Form1.CmbProfileListPrint.ItemIndex", 9), -1);

    // A saved index beyond the list selects nothing.
    TIniFile bad;
    // Three profiles allow 0 to 2; 5 is not clamped to the last one.
    bad.Parse("[DAT]\nForm1.CmbProfileListPrint.ItemIndex=5\n[PrintProfiles]\nA=A\nB=B\nC=C\n");
    TPrintProfileList none;
    none.Load(bad);
    EXPECT_EQ(none.Count(), 3);
    EXPECT_EQ(none.Selected(), -1);
}
