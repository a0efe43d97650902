/*
 * Tests the translation dictionary on a small text of its own and on the one built into the
 * program. The small one drives the lookup order, the refusal of damaged data and the translation
 * of a window whose object names match its keys. The built-in one is checked for completeness
 * against the identifiers found in the program's sources and against its own key list. Each test
 * makes its own TLangDictionary, so no active language carries over from one to the next.
 */
#include "shell/LangDictionary.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
// The fields of an entry are Russian and then English, each closed by the delimiter that [OPTIONS]
// names. An empty field means no text in that language: RuOnly has no English and EnOnly has no
// Russian. TWin.TWin, where the window's name stands twice, carries the window title.
const char* kDict =
    "[OPTIONS]\nDelimiter=@\nIsUTF8File=1\n"
    "[Captions]\nTWin.ButtonGo=Пуск@Go@\nTWin.LabelOnlyRu=Только@@\nTWin.PageA=Страница@Page@\n"
    "TWin.TWin=Окно@Window@\n"
    "[Multilines]\nTWin.ComboLang.Items=\"RUS - Русский\",\"ENG - Английский\"@\"RUS - Russian\",\"ENG - "
    "English\"@\n"
    "[Strings]\nTForm1.Both=Оба %d@Both %d@\nTForm1.RuOnly=Русский@@\nTForm1.EnOnly=@English@\n"
    "TForm2.Erasing_Boot=Стирание@Erasing\\nboot@\n";

// A window with one widget for each kind of caption. The design texts differ from the
// dictionary's, so an untranslated widget shows up. LabelNotInDictionary has no entry and must
// keep its text.
struct Window {
    QWidget w;
    QPushButton* go;
    QLabel* onlyRu;
    QLabel* design;
    QComboBox* combo;
    QTabWidget* tabs;
    Window() {
        w.setObjectName("TWin");
        w.setWindowTitle("design title");
        auto* l = new QVBoxLayout(&w);
        go = new QPushButton("design go", &w);
        go->setObjectName("ButtonGo");
        onlyRu = new QLabel("design ru", &w);
        onlyRu->setObjectName("LabelOnlyRu");
        design = new QLabel("stays", &w);
        design->setObjectName("LabelNotInDictionary");
        combo = new QComboBox(&w);
        combo->setObjectName("ComboLang");
        combo->addItems({"a", "b"});
        tabs = new QTabWidget(&w);
        // The page is made without a parent because addTab hands it to the tab widget. Its own
        // object name is what the tab's caption is looked up by.
        auto* page = new QWidget;
        page->setObjectName("PageA");
        tabs->addTab(page, "design page");
        // The casts give the braced list a single element type, without which the loop would not
        // compile.
        for (QWidget* x :
             {static_cast<QWidget*>(go), static_cast<QWidget*>(onlyRu), static_cast<QWidget*>(design),
              static_cast<QWidget*>(combo), static_cast<QWidget*>(tabs)})
            l->addWidget(x);
    }
};
} // namespace

TEST(LangDictionary, LookupFallsBackToDefaultLanguageThenDesignText) {
    TLangDictionary d;
    ASSERT_TRUE(d.LoadFromData(kDict));
    d.SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_EQ(d.Text("Both"), "Both %d");
    // The fallback works one way. English falls back to Russian, but for EnOnly under Russian the
    // English text is not used and the caller's design text comes back.
    EXPECT_EQ(d.Text("RuOnly"), QString::fromUtf8("Русский")) << "empty English: the default language";
    EXPECT_EQ(d.Text("EnOnly"), "English");
    EXPECT_EQ(d.Text("Missing", "built in"), "built in");
    EXPECT_EQ(d.Text("Missing"), "");
    // Short identifiers such as Both are found under TForm1, while a text of another form needs
    // its full name. The dictionary stores a backslash and an n, which the lookup turns into a
    // real line break.
    EXPECT_EQ(d.Text("TForm2.Erasing_Boot"), "Erasing\nboot") << "other forms and line breaks";
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    EXPECT_EQ(d.Text("EnOnly", "design"), "design") << "no Russian: design text";
    EXPECT_EQ(d.Text("both"), QString::fromUtf8("Оба %d")) << "identifiers ignore case";
}

TEST(LangDictionary, DamagedDictionaryIsRefusedAndTheOldOneKept) {
    TLangDictionary d;
    ASSERT_TRUE(d.LoadFromData(kDict));
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end and leave nothing to refuse.
    EXPECT_FALSE(d.LoadFromData(QByteArray("\x00\x01garbage", 9)));
    EXPECT_FALSE(d.ErrorString().isEmpty());
    // No language was set here, so this also shows that a new dictionary starts in Russian.
    EXPECT_EQ(d.Text("Both"), QString::fromUtf8("Оба %d"));
}

TEST(LangDictionary, SwitchingLanguageAndBackRestoresEveryCaption) {
    TLangDictionary d;
    ASSERT_TRUE(d.LoadFromData(kDict));
    Window win;
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    d.Translate(&win.w);
    EXPECT_EQ(win.go->text(), QString::fromUtf8("Пуск"));
    EXPECT_EQ(win.w.windowTitle(), QString::fromUtf8("Окно"));
    EXPECT_EQ(win.tabs->tabText(0), QString::fromUtf8("Страница"));
    EXPECT_EQ(win.combo->itemText(1), QString::fromUtf8("ENG - Английский"));
    const auto snapshot = [&] {
        return QStringList{win.go->text(),         win.onlyRu->text(),     win.design->text(),
                           win.combo->itemText(0), win.combo->itemText(1), win.tabs->tabText(0),
                           win.w.windowTitle()};
    };
    // Taken after the first translation, so the comparison at the end is with Russian captions and
    // not design texts. The second and third Translate calls work on a window that already carries
    // translated text and must still find each widget's entry.
    const QStringList russian = snapshot();
    d.SetActiveLanguage(TLangDictionary::LangEnglish);
    d.Translate(&win.w);
    EXPECT_EQ(win.go->text(), "Go");
    EXPECT_EQ(win.onlyRu->text(), QString::fromUtf8("Только")) << "no English: Russian";
    EXPECT_EQ(win.design->text(), "stays");
    EXPECT_EQ(win.combo->itemText(0), "RUS - Russian");
    EXPECT_EQ(win.tabs->tabText(0), "Page");
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    d.Translate(&win.w);
    EXPECT_EQ(snapshot(), russian);
}

TEST(LangDictionary, ItemListsWithQuotesAndCommas) {
    // Quotes protect spaces and commas, and a doubled quote inside them stands for one quote
    // character. The four items thus contain a comma in the third and quotes in the fourth.
    EXPECT_EQ(SplitItemList("a,\"b c\",\"d, e\",\"say \"\"hi\"\"\""),
              QStringList({"a", "b c", "d, e", "say \"hi\""}));
    EXPECT_EQ(SplitItemList(""), QStringList());
    EXPECT_EQ(SplitItemList("one"), QStringList({"one"}));
}

TEST(LangDictionary, BuiltInDictionaryHasEveryIdentifierTheProgramUses) {
    TLangDictionary d;
    ASSERT_TRUE(d.LoadFromFile(":/sysdata.bin")) << d.ErrorString().toStdString();
    // Every LangText("...") / Text("...") lookup with a literal identifier in the program's sources.
    static const QRegularExpression call(QStringLiteral(
        R"re((?:LangText|LangFormat|\.Text)\(\s*(?:QStringLiteral|QLatin1String)?\(?\s*"([A-Za-z0-9_.]+)")re"));
    QStringList used;
    // QOR_SOURCE_DIR comes from the build, so the test needs the source tree at run time.
    // Identifiers built from variables are not found by this search.
    QDirIterator it(QStringLiteral(QOR_SOURCE_DIR "/app"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file is searched as one string, so a call whose identifier stands on the next line
        // is found too.
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();)
            used << m.next().captured(1);
    }
    used.removeDuplicates();
    // Without this a wrong source folder would give an empty list and the loop below would pass
    // without checking anything.
    ASSERT_GT(used.size(), 5);
    for (const QString& id : used) {
        // HasText is asked for each language by itself, since Text would hide a missing English
        // entry behind the Russian one.
        EXPECT_TRUE(d.HasText(id, TLangDictionary::LangRussian)) << id.toStdString() << " (Russian)";
        EXPECT_TRUE(d.HasText(id, TLangDictionary::LangEnglish)) << id.toStdString() << " (English)";
    }
}

TEST(LangDictionary, BuiltInDictionaryGivesBothTextsOfEveryMessage) {
    TLangDictionary d;
    ASSERT_TRUE(d.LoadFromFile(":/sysdata.bin"));
    const QStringList keys = d.StringKeys();
    EXPECT_GT(keys.size(), 200);
    for (const QString& k : keys) {
        if (k.endsWith(".tpf0"))
            continue; // a form-stream marker without text
        EXPECT_TRUE(d.HasText(k, TLangDictionary::LangRussian)) << k.toStdString();
        EXPECT_TRUE(d.HasText(k, TLangDictionary::LangEnglish)) << k.toStdString();
    }
    d.SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_EQ(d.Text("Print_completed_successfully"), "Print completed successfully!");
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    EXPECT_EQ(d.Text("Print_completed_successfully"), QString::fromUtf8("Печать успешно завершена!"));
}
