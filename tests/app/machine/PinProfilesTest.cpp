// The pin profiles without the page: the table of a new profile, the entry rule, the duplicate-pin
// check, the profile file and its damaged values, deleting, automatic selection.
#include "machine/PinProfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qor {
namespace {

// The tests change pins through TPinProfiles and check the result in three places: the table in
// memory, the selected items, and the settings file read back from disk. PinRig keeps that file in
// a temporary directory and can rebuild the object on it, which stands for a program restart.
// Signals are changed by the index this lookup finds for a stem, while Table() and EntryBytes()
// are read at fixed positions, such as 8 for YStep and 14 for LaserPwm. The Applied counter shows
// how often a change or a load reached OnPinsApplied.
int signalOf(const char* stem) {
    for (int s = 0; s < kPinSignalCount; ++s)
        if (QLatin1String(kPinSignals[size_t(s)].Stem) == QLatin1String(stem))
            return s;
    // No signal has this stem. The comparison is exact, including case.
    return -1;
}

struct PinRig {
    // Declared first because File is built from it, and so destroyed last, which removes the
    // directory after the profiles object is gone.
    QTemporaryDir Dir;
    QString File = Dir.filePath(QStringLiteral("settings_port.ini"));
    // A running total: reopen() does not reset it, so tests compare it with an earlier value.
    int Applied = 0;
    std::unique_ptr<TPinProfiles> P;
    PinRig() { reopen(); }
    // The callback is set before LoadProfileList, so that an apply caused by the load itself is
    // counted.
    void reopen() {
        P = std::make_unique<TPinProfiles>(File);
        P->OnPinsApplied = [this] { ++Applied; };
        P->LoadProfileList();
    }
    // Replaces the whole file. It is closed before reopen() so that the text is on disk when the
    // profiles are loaded.
    void write(const QByteArray& text) {
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        reopen();
    }
    // Reads the file afresh each time, so a check sees what was saved and not what is held in
    // memory.
    TIniFile file() const {
        TIniFile ini(File);
        ini.Load();
        return ini;
    }
};

TEST(PinProfiles, ANewProfileReadsAllDisabled) {
    PinRig rig;
    EXPECT_EQ(rig.P->List().Count(), 0); // a missing file: no profiles, auto on
    EXPECT_TRUE(rig.P->List().AutoProfile());
    EXPECT_EQ(rig.P->Table(), TPinArray{}); // all zero until a profile loads
    ASSERT_EQ(rig.P->AddProfile(QStringLiteral("Board")), TProfileList::arAdded);
    // One apply in total, counting both the load of the missing file and the added profile.
    EXPECT_EQ(rig.Applied, 1);
    const TPinArray& t = rig.P->Table();
    for (int i = 0; i < QOR_PIN_COUNT; ++i) {
        SCOPED_TRACE(i);
        const bool spare = (i >= 11 && i <= 13) || i == 19 || i == 20;
        // These positions stay all zero even with a profile loaded, unlike a disabled signal,
        // whose port is 255.
        if (spare) {
            EXPECT_EQ(t[size_t(i)], TPinSimple{});
            continue;
        }
        EXPECT_EQ(t[size_t(i)].port, 255);
        EXPECT_EQ(t[size_t(i)].used, 0);
        EXPECT_EQ(t[size_t(i)].mode, (i == 17 || i == 18) ? 2 : 1); // inputs; outputs "Push-Pull"
    }
    EXPECT_EQ(rig.P->ComparisonCopy(), t);
    EXPECT_FALSE(rig.P->Settings().LedStatusInvert);
    EXPECT_EQ(rig.file().ReadString(QStringLiteral("Profiles"), QStringLiteral("CurrentProfile"), {}),
              "Board");
}

// PinEntry turns four combo items (port, pin, output, pull) into port, pin, mode, output, pull,
// used. Port item 0 means disabled and gives port 255 with used 0; otherwise the port is the item
// less one, so item 2 becomes port 1, GPIOB. With all four at -1 the mode is 0 as well, while a
// disabled output keeps mode 1.
TEST(PinProfiles, EntryRule) {
    struct TCase {
        TPinChoice Choice;
        bool HasOutput;
        TPinSimple Entry;
    };
    const TCase cases[] = {
        {{{2, 5, 1, 2}}, true, {1, 5, 1, 1, 2, 1}},       // GPIOB 5 open-drain pull-down
        {{{0, 7, 0, 1}}, true, {255, 7, 1, 0, 1, 0}},     // disabled keeps its pin and pull
        {{{-1, -1, -1, -1}}, true, {255, 0, 0, 0, 0, 0}}, // nothing selected anywhere
        {{{4, 15, 0, 0}}, false, {3, 15, 2, 0, 0, 1}},    // an input: mode 2, no output type
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PinEntry(c.Choice, c.HasOutput), c.Entry);
}

TEST(PinProfiles, ATakenPinIsRefusedAndDisablesTheNewSignal) {
    PinRig rig;
    rig.P->AddProfile(QStringLiteral("Board"));
    const int xStep = signalOf("XStep"), yStep = signalOf("YStep");
    EXPECT_TRUE(rig.P->PortSetingChange(xStep, pfPort, 2).Accepted); // GPIOB
    EXPECT_TRUE(rig.P->PortSetingChange(xStep, pfPin, 5).Accepted);
    // Both signals now hold pin 5, but a disabled signal takes no pin, so this is no clash yet.
    EXPECT_FALSE(rig.P->PortSetingChange(yStep, pfPin, 5).Duplicate); // YStep still disabled
    const int applied = rig.Applied;
    // Choosing GPIOB enables YStep on the pin XStep holds, so the clash shows up with the port and
    // not with the pin.
    const TPinChangeResult r = rig.P->PortSetingChange(yStep, pfPort, 2);
    EXPECT_TRUE(r.Duplicate);
    EXPECT_EQ(r.PortName, QStringLiteral("GPIOB"));
    EXPECT_EQ(r.Pin, 5);
    // The refused signal falls back to port item 0, disabled; XStep keeps its GPIOB entry.
    EXPECT_EQ(rig.P->Settings().Signals[size_t(yStep)][pfPort], 0);
    EXPECT_EQ(rig.P->Table()[8].used, 0);
    EXPECT_EQ(rig.P->Table()[8].port, 255);
    EXPECT_EQ(rig.P->Table()[0].port, 1);
    EXPECT_EQ(rig.P->ComparisonCopy(), rig.P->Table());
    // A refusal also applies the table once, since the new signal was switched off, and that is
    // saved too.
    EXPECT_EQ(rig.Applied, applied + 1);
    // The default of -7 is no combo item, so a missing key cannot pass for a stored 0.
    EXPECT_EQ(rig.file().ReadInteger(QStringLiteral("Board"), QStringLiteral("YStepPort"), -7), 0);
    EXPECT_EQ(rig.file().ReadInteger(QStringLiteral("Board"), QStringLiteral("XStepPin"), -7), 5);
}

TEST(PinProfiles, PullAndOutputChangesNeverRunTheDuplicateCheck) {
    PinRig rig;
    // A file where two signals already share GPIOA 3 (written by hand).
    rig.write("[Profiles]\nCount=1\n0=Shared\nCurrentProfile=Shared\n"
              "[Shared]\nXStepPort=1\nXStepPin=3\nYStepPort=1\nYStepPin=3\n");
    ASSERT_TRUE(rig.P->List().HasCurrent());
    const int yStep = signalOf("YStep");
    // Each item differs from the one held before, so none counts as a repeat: pull goes to 1 and
    // then 2, output to 1. YStep stays in use although it shares its pin with XStep.
    for (const auto& [field, item] : {std::pair{pfPull, 1}, std::pair{pfOutput, 1}, std::pair{pfPull, 2}}) {
        const TPinChangeResult r = rig.P->PortSetingChange(yStep, field, item);
        EXPECT_TRUE(r.Accepted);
        EXPECT_FALSE(r.Duplicate);
        EXPECT_EQ(rig.P->Table()[8].used, 1);
    }
    EXPECT_EQ(rig.P->Table()[8].output, 1);
    EXPECT_EQ(rig.P->Table()[8].pull, 2);
    // Re-choosing the same item changes nothing and writes nothing.
    const int applied = rig.Applied;
    EXPECT_FALSE(rig.P->PortSetingChange(yStep, pfPull, 2).Accepted);
    EXPECT_EQ(rig.Applied, applied);
}

TEST(PinProfiles, StoredIndicesTheCombosCannotShowSelectNothing) {
    PinRig rig;
    // CurrentProfile=p has to find the profile P, so names match without regard to case. XDir's
    // values lie beyond its combos' items and must read just like XStep's -1.
    rig.write("[setting]\nAutoProfile=0\n[Profiles]\nCount=1\n0=P\nCurrentProfile=p\n"
              "[P]\nXStepPort=-1\nXStepPin=-1\nXStepOutput=-1\nXStepPull=-1\n"
              "XDirPort=9\nXDirPin=16\nXDirOutput=2\nXDirPull=3\nLedStatusInvert=1\n"
              "LaserPwmPort=3\nLaserPwmPin=12\n");
    EXPECT_FALSE(rig.P->List().AutoProfile());
    EXPECT_EQ(rig.P->List().Current(), 0);
    EXPECT_EQ(rig.Applied, 1);
    const TPinArray& t = rig.P->Table();
    EXPECT_EQ(t[0], (TPinSimple{255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t[1], (TPinSimple{255, 0, 0, 0, 0, 0}));
    // Port item 3 gives port 2 and pin 12 is kept; the output and pull keys missing from the file
    // count as 0.
    EXPECT_EQ(t[14], (TPinSimple{2, 12, 1, 0, 0, 1}));
    EXPECT_TRUE(rig.P->Settings().LedStatusInvert);
}

TEST(PinProfiles, ProfileBodyRoundTripsInKeyOrder) {
    PinRig rig;
    rig.P->AddProfile(QStringLiteral("A"));
    rig.P->PortSetingChange(signalOf("Led2"), pfPort, 4);
    rig.P->PortSetingChange(signalOf("XEncB"), pfPull, 1);
    rig.P->SetLedStatusInvert(true);
    const QStringList keys = rig.file().ReadSection(QStringLiteral("A"));
    // Fifteen outputs with four keys, two inputs with three because they have no output type, and
    // the LED flag: 60 + 6 + 1 = 67.
    ASSERT_EQ(keys.size(), 15 * 4 + 2 * 3 + 1);
    EXPECT_EQ(keys.first(), QStringLiteral("XStepPort"));
    // Eight outputs of four keys fill positions 0 to 31, so the first encoder key is at 32.
    EXPECT_EQ(keys[32], QStringLiteral("XEncAPort")); // after the eight X outputs
    EXPECT_FALSE(keys.contains(QStringLiteral("XEncAOutput")));
    EXPECT_EQ(keys.last(), QStringLiteral("LedStatusInvert"));
    // A copy, because reopen() destroys the object the table came from.
    const TPinArray table = rig.P->Table();
    rig.reopen();
    EXPECT_EQ(rig.P->Table(), table);
    EXPECT_TRUE(rig.P->Settings().LedStatusInvert);
}

TEST(PinProfiles, DeletingAndAutomaticSelection) {
    PinRig rig;
    rig.P->AddProfile(QStringLiteral("stm32f103c8tx"));
    rig.P->PortSetingChange(signalOf("LaserPwm"), pfPort, 1);
    rig.P->AddProfile(QStringLiteral("Other"));
    // Adding a profile also selects it, so the table now shows the new one, where LaserPwm is
    // disabled.
    EXPECT_EQ(rig.P->Table()[14].used, 0);
    // The name differs from the stored one in case alone and must still match.
    EXPECT_TRUE(rig.P->TryActivateProfile(QStringLiteral("STM32F103C8Tx")));
    EXPECT_EQ(rig.P->List().CurrentName(), QStringLiteral("stm32f103c8tx"));
    EXPECT_EQ(rig.P->Table()[14].used, 1);
    rig.P->SetAutoProfile(false);
    rig.P->SelectProfile(1);
    // With automatic selection off, a matching name is refused and the manual choice stays.
    EXPECT_FALSE(rig.P->TryActivateProfile(QStringLiteral("STM32F103C8Tx")));
    EXPECT_EQ(rig.P->List().Current(), 1);
    // Deleting the selected one of two selects and loads the other.
    ASSERT_TRUE(rig.P->DeleteProfile(1));
    EXPECT_EQ(rig.P->List().CurrentName(), QStringLiteral("stm32f103c8tx"));
    EXPECT_EQ(rig.P->Table()[14].used, 1);
    // Deleting takes the profile's own section out of the file, not just its name off the list.
    EXPECT_FALSE(rig.file().SectionExists(QStringLiteral("Other")));
    rig.reopen();
    EXPECT_FALSE(rig.P->List().AutoProfile());
    EXPECT_EQ(rig.P->List().Names(), QStringList{QStringLiteral("stm32f103c8tx")});
    // The bytes run port, pin, mode, output, pull, used: port item 1 is stored as 0 (GPIOA), pin
    // 0, mode 1 for an output, and used 1.
    EXPECT_EQ(rig.P->EntryBytes(14), (std::array<uint8_t, 6>{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(rig.P->EntryBytes(22), (std::array<uint8_t, 6>{}));
}

} // namespace
} // namespace qor
