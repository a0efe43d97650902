/*
 * Checks how TIniFile parses, converts, writes and saves settings text. Most cases feed bytes
 * straight to the parser or write values into an empty object, while the last two go through real
 * files in a temporary folder. Numbers that cannot be read come back as the caller's default, so
 * the defaults are picked to be told apart from the stored values. The float test changes the
 * process-wide default locale and puts it back at its end.
 */
#include "shell/IniFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using qor::TIniFile;

namespace {
// Uses Parse and not Load, so line ends and odd spacing reach the parser exactly as the test
// spells them.
TIniFile parsed(const char* text) {
    TIniFile ini;
    ini.Parse(QByteArray(text));
    return ini;
}
} // namespace

TEST(IniFile, SectionsAndKeysIgnoreCaseAndFirstMatchWins) {
    // Three spellings of one key sit in two spellings of one section. A lookup therefore has three
    // candidates and must give "first", while ReadSection still lists all three.
    const TIniFile ini = parsed(
        "junk=1\r\n[Dat]\r\nKey=first\r\nkey=second\r\n[OTHER]\nx = spaced value \n[dat]\nKEY=third\n");
    EXPECT_EQ(ini.ReadString("DAT", "KEY", "def"), "first");
    EXPECT_EQ(ini.ReadString("other", "X", "def"), " spaced value ") << "values are kept verbatim";
    EXPECT_EQ(ini.ReadString("none", "junk", "def"), "def") << "lines before any section belong to none";
    EXPECT_EQ(ini.ReadSection("dat"), QStringList({"Key", "key", "KEY"}))
        << "a repeated section merges, order kept";
}

TEST(IniFile, IntegerAndBooleanConventions) {
    struct Case {
        const char* value;
        int asInt;
        bool asBool;
    } cases[] = {
        {"42", 42, true},  {"-7", -7, true}, {"0x1F", 31, true}, {"0X10", 16, true}, {"0", 0, false},
        {"yes", 99, true}, {"", 99, true},   {"1.5", 99, true},  {"0xZZ", 99, true}, {" 12 ", 12, true},
    };
    // Each value is read with the defaults 99 and true. So "yes" gives 99 and true because it is
    // no number, while "0" gives 0 and is the one row that reads as false.
    for (const auto& c : cases) {
        const TIniFile ini = parsed(QByteArray("[S]\nk=").append(c.value).constData());
        EXPECT_EQ(ini.ReadInteger("S", "k", 99), c.asInt) << c.value;
        EXPECT_EQ(ini.ReadBool("S", "k", true), c.asBool) << c.value;
    }
    // The same text with the opposite default shows that the true above came from the default and
    // not from the word "yes".
    EXPECT_FALSE(parsed("[S]\nk=yes\n").ReadBool("S", "k", false)) << "not a number gives the default";
}

TEST(IniFile, FloatsUseTheLocaleSeparator) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TIniFile ini;
    ini.WriteFloat("DAT", "bias", -1020.5);
    ini.WriteFloat("DAT", "big", 1234567.25);
    EXPECT_EQ(ini.ReadString("DAT", "bias", {}), "-1020,5");
    EXPECT_EQ(ini.ReadString("DAT", "big", {}), "1234567,25") << "no group separators";
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DAT", "bias", 0), -1020.5);
    // The stored text is still "-1020,5". The default passed is -1020, half a unit away from the
    // value written, so a pass proves that the text was refused.
    QLocale::setDefault(QLocale::c());
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DAT", "bias", -1020), -1020)
        << "a comma under a point locale gives the default";
    ini.WriteFloat("DAT", "tenth", 0.1);
    EXPECT_EQ(ini.ReadString("DAT", "tenth", {}), "0.1") << "shortest form that reads back the same";
    QLocale::setDefault(saved);
}

TEST(IniFile, SaveRoundTripKeepsOrderAndOtherKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath("setting.dat");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file opens with a UTF-8 byte order mark. If it were taken as part of the first line,
        // the [DAT] header would be missed and Foreign lost.
        f.write("\xEF\xBB\xBF[DAT]\r\nForeign=kept\r\nForm1.Top=5\r\n[PrintProfiles]\r\nCount=0\r\n");
    }
    TIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    // Names in another case must update the existing entry in place. The key list read back keeps
    // the spelling Form1.Top and its position before New.
    ini.WriteInteger("dat", "form1.top", 70);
    ini.WriteString("DAT", "New", "line\nbreak");
    ASSERT_TRUE(ini.UpdateFile()) << ini.ErrorString().toStdString();
    TIniFile back(path);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.ReadSection("DAT"), QStringList({"Foreign", "Form1.Top", "New"}));
    EXPECT_EQ(back.ReadInteger("DAT", "Form1.Top", 0), 70);
    EXPECT_EQ(back.ReadString("DAT", "New", {}), "line break") << "a value never spills onto a new line";
    EXPECT_EQ(back.ReadInteger("PrintProfiles", "Count", -1), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"setting.dat"})) << "no temporary left";
}

TEST(IniFile, MissingFileIsEmptyAndUnwritableTargetFails) {
    QTemporaryDir dir;
    TIniFile missing(dir.filePath("none.ini"));
    EXPECT_TRUE(missing.Load());
    EXPECT_EQ(missing.ReadInteger("DAT", "x", 3), 3);
    // The parent folders do not exist, so UpdateFile has to fail and leave a message behind.
    TIniFile nowhere(dir.filePath("no/such/folder/x.ini"));
    nowhere.WriteInteger("A", "b", 1);
    EXPECT_FALSE(nowhere.UpdateFile());
    EXPECT_FALSE(nowhere.ErrorString().isEmpty());
    TIniFile folder(dir.path()); // a folder is not a readable file
    EXPECT_FALSE(folder.Load());
}
