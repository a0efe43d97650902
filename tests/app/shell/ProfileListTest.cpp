// The profile list shared by the pin, vision and training profile files: name rules, add, delete and
// select, automatic selection, and the "Profiles" section as each file keeps it.
#include "shell/ProfileList.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

// Case, outer blanks and enclosing brackets do not make a reserved name usable: " setting ",
// "SETTING" and "[setting]" are all refused. The whole name is compared, so "Profiles2" passes. A
// closing bracket is refused even inside a name, as in "a]b", while a lone opening one, "[x", is
// accepted.
TEST(ProfileList, NameRules) {
    struct TCase {
        const char* Name;
        bool Valid;
    };
    const TCase cases[] = {
        {"Profiles", false},     {"[Profiles]", false}, {" setting ", false}, {"SETTING", false},
        {"[setting]", false},    {"", false},           {"   ", false},       {"Profiles2", true},
        {"stm32f103c8tx", true}, {"a]b", false},        {"tab\there", false}, {"[x", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TProfileList::IsValidName(QString::fromUtf8(c.Name)), c.Valid) << c.Name;
}

TEST(ProfileList, AddDeleteAndSelect) {
    TProfileList l(TProfileFileLayout::Pins());
    EXPECT_EQ(l.Current(), -1);
    EXPECT_EQ(l.Add(QStringLiteral("  One ")), TProfileList::arAdded);
    EXPECT_EQ(l.CurrentName(), QStringLiteral("One")); // trimmed and selected
    // Duplicates are found without regard to case. Neither refused name enters the list, which is
    // why "Two" lands at index 1 below.
    EXPECT_EQ(l.Add(QStringLiteral("ONE")), TProfileList::arDuplicate);
    EXPECT_EQ(l.Add(QStringLiteral("[Profiles]")), TProfileList::arInvalidName);
    EXPECT_EQ(l.Add(QStringLiteral("Two")), TProfileList::arAdded);
    EXPECT_EQ(l.Current(), 1);
    // An index past the end clears the selection instead of keeping the old one or clamping to the
    // last profile.
    l.Select(5);
    EXPECT_EQ(l.Current(), -1);
    l.Select(1);
    EXPECT_TRUE(l.Remove(1)); // deleting one of two selects the other
    EXPECT_EQ(l.Names(), QStringList{QStringLiteral("One")});
    EXPECT_EQ(l.Current(), 0);
    EXPECT_FALSE(l.Remove(-1));
    EXPECT_TRUE(l.Remove(0));
    EXPECT_EQ(l.Current(), -1);
}

// AutoMatch returns the index of the profile named like its argument, here 1, or -1 when there is
// none. With the switch off it gives -1 even for a name that matched before.
TEST(ProfileList, AutomaticSelectionFollowsTheSwitchAndIgnoresCase) {
    TProfileList l(TProfileFileLayout::Pins());
    l.Add(QStringLiteral("Other"));
    l.Add(QStringLiteral("stm32f103c8tx"));
    EXPECT_EQ(l.AutoMatch(QStringLiteral("STM32F103C8Tx")), 1);
    EXPECT_EQ(l.AutoMatch(QStringLiteral("Profiles")), -1);
    EXPECT_EQ(l.AutoMatch(QStringLiteral("Unknown")), -1);
    l.SetAutoProfile(false);
    EXPECT_EQ(l.AutoMatch(QStringLiteral("STM32F103C8Tx")), -1);
}

TEST(ProfileList, FileLayouts) {
    struct TCase {
        const char* Name;
        TProfileFileLayout Layout;
        bool EmptyCurrentWritten, AutoWritten;
    };
    const TCase cases[] = {
        {"pins", TProfileFileLayout::Pins(), true, true},
        {"vision", TProfileFileLayout::Vision(), false, false},
        {"training", TProfileFileLayout::Training(), false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIniFile ini;
        TProfileList l(c.Layout);
        l.Add(QStringLiteral("A"));
        l.Add(QStringLiteral("B"));
        l.Save(ini);
        // The switch is turned off before saving because a list that finds no stored switch loads
        // it as on; only a written value can make the reloaded list report off.
        l.SetAutoProfile(false);
        l.SaveAutoProfile(ini);
        TIniFile back;
        back.Parse(ini.Serialize());
        EXPECT_EQ(back.ReadString(QStringLiteral("Profiles"), QStringLiteral("CurrentProfile"), {}), "B");
        TProfileList r(c.Layout);
        r.Load(back);
        EXPECT_EQ(r.Names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        EXPECT_EQ(r.Current(), 1);
        EXPECT_EQ(r.AutoProfile(), !c.AutoWritten); // only the pin file keeps the switch
        // This saves into the same ini, which still holds CurrentProfile=B from the first Save.
        // With nothing selected, the vision and training layouts must remove that key, while the
        // pin layout keeps it.
        l.Select(-1);
        l.Save(ini);
        EXPECT_EQ(ini.ValueExists(QStringLiteral("Profiles"), QStringLiteral("CurrentProfile")),
                  c.EmptyCurrentWritten);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Profiles"), QStringLiteral("Count"), -1), 2);
    }
}

// Load accepts what Add would refuse: "a" and "A" both stay in the list, and CurrentProfile=A
// selects index 2, not 0. A negative Count reads as no profiles, so the stored current name finds
// nothing. A Count of 2 with one name stored yields an empty second name, and the empty
// CurrentProfile does not select it.
TEST(ProfileList, LoadingEdgeCases) {
    struct TCase {
        const char* Name;
        const char* Text;
        QStringList Names;
        int Current;
        bool Auto;
    };
    const TCase cases[] = {
        {"missing file", "", {}, -1, true},
        {"current absent", "[Profiles]\nCount=1\n0=A\n", {"A"}, -1, true},
        {"last equal wins",
         "[setting]\nAutoProfile=0\n[Profiles]\nCount=3\n0=a\n1=B\n2=A\nCurrentProfile=A\n",
         {"a", "B", "A"},
         2,
         false},
        {"negative count", "[Profiles]\nCount=-4\n0=A\nCurrentProfile=A\n", {}, -1, true},
        {"count beyond names", "[Profiles]\nCount=2\n0=A\nCurrentProfile=\n", {"A", ""}, -1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIniFile ini;
        ini.Parse(c.Text);
        TProfileList l(TProfileFileLayout::Pins());
        l.Load(ini);
        EXPECT_EQ(l.Names(), c.Names);
        EXPECT_EQ(l.Current(), c.Current);
        EXPECT_EQ(l.AutoProfile(), c.Auto);
    }
}

} // namespace
} // namespace qor
