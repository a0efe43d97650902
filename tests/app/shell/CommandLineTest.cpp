/*
 * Checks how the program's arguments become an action and how that action is worded for the user.
 * DecideCommandLineFile yields a kind, a path and an extension; CommandLineMessage words a file
 * that is missing or unsupported, and CommandLineLoadError words a failed load by the action's
 * kind. The wording comes from the process-wide dictionary, which has to be loaded and given a
 * language before the texts are compared.
 */
#include "shell/CommandLineFile.h"
#include "shell/LangDictionary.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

TEST(CommandLineFile, DispatchByExtension) {
    QTemporaryDir dir;
    // The files are created empty, so the decision can rest only on their existence and extension,
    // not on their content.
    for (const char* name : {"board.QOR", "cal.aix", "notes.txt", "noext"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QStringList args;
        TCommandLineAction::TKind kind;
        // The expected extension is in lower case with its dot, so board.QOR gives ".qor"; a name
        // without one gives an empty string. A missing file still reports its extension, as
        // gone.qor does.
        const char* ext;
    } cases[] = {
        {{}, TCommandLineAction::ckNone, ""},
        {{dir.filePath("board.QOR")}, TCommandLineAction::ckProject, ".qor"},
        {{dir.filePath("cal.aix"), dir.filePath("board.QOR")}, TCommandLineAction::ckCalibration, ".aix"},
        {{dir.filePath("notes.txt")}, TCommandLineAction::ckUnsupported, ".txt"},
        {{dir.filePath("noext")}, TCommandLineAction::ckUnsupported, ""},
        {{dir.filePath("gone.qor")}, TCommandLineAction::ckMissing, ".qor"},
    };
    for (const auto& c : cases) {
        const auto a = DecideCommandLineFile(c.args);
        // value(0) yields an empty string for the case without arguments, where indexing would be
        // out of range.
        EXPECT_EQ(a.Kind, c.kind) << c.args.value(0).toStdString();
        EXPECT_EQ(a.Extension, QString::fromLatin1(c.ext));
    }
}

TEST(CommandLineFile, MessagesInBothLanguages) {
    TLangDictionary& d = TLangDictionary::Instance();
    ASSERT_TRUE(d.LoadFromFile(":/sysdata.bin")) << d.ErrorString().toStdString();
    TCommandLineAction missing{TCommandLineAction::ckMissing, "/x/a.qor", ".qor"};
    TCommandLineAction other{TCommandLineAction::ckUnsupported, "/x/a.png", ".png"};
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    // A missing file is named by its whole path, an unsupported one only by its extension.
    EXPECT_EQ(CommandLineMessage(missing), QString::fromUtf8("Файл не найден: /x/a.qor"));
    EXPECT_EQ(CommandLineMessage(other), QString::fromUtf8("Неподдерживаемый формат файла: .png"));
    d.SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_EQ(CommandLineMessage(missing), "File not found: /x/a.qor");
    TCommandLineAction aix{TCommandLineAction::ckCalibration, "/x/a.aix", ".aix"};
    TCommandLineAction project{TCommandLineAction::ckProject, "/x/a.qor", ".qor"};
    EXPECT_EQ(CommandLineLoadError(aix, "bad header"), "Calibration file loading error: bad header");
    // A bad project is reported as a project, not as a calibration file.
    EXPECT_EQ(CommandLineLoadError(project, "bad"), "Project loading error: bad");
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    EXPECT_EQ(CommandLineLoadError(project, "x"), QString::fromUtf8("Ошибка при загрузке проекта: x"));
    // The dictionary is shared by the whole process, so the language set here stays active for the
    // tests that run next.
    d.SetActiveLanguage(TLangDictionary::LangRussian);
}
