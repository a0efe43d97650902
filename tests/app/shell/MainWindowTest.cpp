/*
 * Runs the real main window against a throwaway program folder. Each test builds the window with
 * make(), reaches its widgets by object name and, where a restart matters, destroys it and builds
 * a second one from the files the first left behind. The later tests put damaged, misplaced or
 * read-only settings in the way before the start and check both the files and the messages. The
 * folder, the language dictionary, the writable-folder probe and the environment variables are
 * shared by the whole process, so tests that change them put them back.
 */
#include "hub/TForm1.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramDir.h"
#include "shell/WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
// Gives each test an empty program folder. SetUp is also called by hand within tests that need a
// fresh folder for several cases in turn.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder is emptied before each test: never let it be the executable's folder.
        static QTemporaryDir home;
        // A folder chosen from outside is respected, but it is emptied like the temporary one. The
        // variable has to be in place before ProgramDir() is asked below, since whatever that
        // returns is deleted with its contents.
        if (qEnvironmentVariableIsEmpty("QOR_HOME"))
            qputenv("QOR_HOME", home.filePath("home").toUtf8());
        ResetProgramDir();
        QDir(ProgramDir()).removeRecursively();
        ResetProgramDir();
        QDir().mkpath(ProgramDir());
    }
    // Builds the window in two steps, the constructor first and then the other windows. File type
    // registration is switched off so that a test run does not ask for it.
    static std::unique_ptr<TForm1> make() {
        TStartOptions o;
        o.RegisterFileTypes = false;
        auto f = std::make_unique<TForm1>(o);
        f->CreateOtherWindows();
        return f;
    }
    static QStringList tabTexts(QTabWidget* t) {
        QStringList out;
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i);
        return out;
    }
};
} // namespace

TEST_F(MainWindowTest, EveryPageIsPresentInOrder) {
    auto f = make();
    // The print tabs are compared as a whole list, so their order counts. The settings pages below
    // are only looked up by name, and their order is left open.
    EXPECT_EQ(tabTexts(f->PrintTabs()),
              QStringList({"1. Импорт слоев", "2. Калибровка", "3. Редактирование", "4. Печать", "Проект"}));
    const QStringList settings = tabTexts(f->SettingsTabs());
    for (const char* page : {"Навигация", "Транспорт", "Общие", "Разрешения", "Смещения Камера Лазер",
                             "Порты", "Ось X", "Ось Y"})
        EXPECT_TRUE(settings.contains(QString::fromUtf8(page))) << page;
    EXPECT_FALSE(f->SettingsTabs()->isTabVisible(1)) << "the transport page starts hidden";
    for (const char* name :
         {"SPTabsMainMenu", "Panel1", "Panel9", "IEVLayers", "IEVCalibration", "IEVPrinting", "IEVCamera",
          "SSPanel1", "SSPanel3", "PageControl3", "PageControlModesX"})
        EXPECT_NE(f->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_GE(f->LeftPanel()->minimumWidth(), 400);
    EXPECT_EQ(f->findChild<QLabel*>("StatusPanelImageInfoWH")->text(), QString::fromUtf8("950×950 px"))
        << "the empty 1000 x 1000 layer canvas less its padding";
}

// Values the settings load unchanged (equal to the form's) still reach what depends on them.
TEST_F(MainWindowTest, StartValuesReachTheirUsers) {
    auto f = make();
    EXPECT_EQ(f->MarkerSet.LaserOffset.X, -1020);
    EXPECT_EQ(f->MarkerSet.LaserOffset.Y, -1857);
    EXPECT_EQ(f->findChild<QSlider*>("TBarJampX")->maximum(), 689);
    EXPECT_EQ(f->findChild<QSlider*>("TBarJampX")->value(), 247);
    EXPECT_EQ(f->findChild<QSlider*>("TBarJampY")->maximum(), 1469);
    // The label must show the same limit as the slider's maximum checked above.
    EXPECT_EQ(f->findChild<QLabel*>("LabelMaxStepX")->text(), QStringLiteral("689"));
    // One status panel each for the image's name, size and path.
    for (const char* name : {"StatusPanelImage", "StatusPanelImageInfoWH", "StatusPanelimagePath"})
        EXPECT_NE(f->findChild<QLabel*>(name), nullptr) << name;
}

TEST_F(MainWindowTest, TimersStartAsTheProgramNeedsThem) {
    auto f = make();
    struct Case {
        const char* name;
        int interval;
        bool active;
    } cases[] = {{"TimUdateDataHID", 1, false},   {"TimerPrintInfoUpdate", 100, false},
                 {"TimerMuveUP", 10, false},      {"TimerMuveLEFT", 10, false},
                 {"TimerFlashLazer", 500, false}, {"TimerLedIndicator", 150, true},
                 {"TimerSeppedTest", 1000, true}, {"TimerCamUpdate", 1000, false},
                 {"TimerTraining", 100, true}};
    for (const auto& c : cases) {
        QTimer* t = f->Timer(c.name);
        // Stops the test here, because the pointer is used on the next lines.
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->interval(), c.interval) << c.name;
        EXPECT_EQ(t->isActive(), c.active) << c.name;
    }
    // Qt's default coarse timers may be off by some per cent of their interval, while a precise
    // one aims at the millisecond, which matters at an interval of 1.
    EXPECT_EQ(f->Timer("TimUdateDataHID")->timerType(), Qt::PreciseTimer);
    // The periodic hole search runs exactly while "Разпознать" is ticked (restored from the settings).
    QTimer* holeAI = f->Timer("TimerHoleAI");
    ASSERT_NE(holeAI, nullptr);
    EXPECT_EQ(holeAI->interval(), 1000);
    auto* useNeural = f->findChild<QAbstractButton*>("chkCVUseNeural");
    ASSERT_NE(useNeural, nullptr);
    // The start state comes from the settings, so it is compared with the tick box and not with a
    // fixed value. Clearing and then ticking the box passes through both states whatever it began
    // with.
    EXPECT_EQ(holeAI->isActive(), useNeural->isChecked());
    useNeural->setChecked(false);
    EXPECT_FALSE(holeAI->isActive());
    useNeural->setChecked(true);
    EXPECT_TRUE(holeAI->isActive());
}

TEST_F(MainWindowTest, LanguageSwitchAndBackRestoresEveryCaption) {
    auto f = make();
    auto* lang = f->findChild<QComboBox*>("ComboBoxLang");
    // Gathers tab, button and label texts in the order findChildren gives them, which stays the
    // same as long as no widget is added or removed. The language list's items belong to none of
    // these kinds and are added by hand.
    auto captions = [&] {
        QStringList all;
        for (QTabWidget* t : f->findChildren<QTabWidget*>())
            all += tabTexts(t);
        for (QAbstractButton* b : f->findChildren<QAbstractButton*>())
            all << b->text();
        for (QLabel* l : f->findChildren<QLabel*>())
            all << l->text();
        all << lang->itemText(0) << lang->itemText(1);
        return all;
    };
    const QStringList russian = captions();
    lang->setCurrentIndex(1);
    EXPECT_EQ(f->PrintTabs()->tabText(0), "1. Import layers");
    EXPECT_EQ(lang->itemText(1), "ENG - English");
    // If the switch changed nothing, the comparison after switching back would pass without
    // meaning.
    EXPECT_NE(captions(), russian);
    lang->setCurrentIndex(0);
    const QStringList back = captions();
    // Has to hold before the loop indexes both lists.
    ASSERT_EQ(back.size(), russian.size());
    for (qsizetype i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], russian[i]) << "caption " << i;
    EXPECT_EQ(TLangDictionary::Instance().ActiveLanguage(), TLangDictionary::LangRussian);
}

TEST_F(MainWindowTest, TabsStayWhilePrintingAndDrawing) {
    auto f = make();
    f->IsPrinting = true;
    // The refused switch is checked by its result: the tab index must read 0 again right after the
    // call.
    f->MainTabs()->setCurrentIndex(1);
    EXPECT_EQ(f->MainTabs()->currentIndex(), 0);
    f->PrintTabs()->setCurrentIndex(2);
    EXPECT_EQ(f->PrintTabs()->currentIndex(), 0);
    f->IsPrinting = false;
    // Drawing with the pen is tested with printing off, so that only this flag can hold the tab
    // back. Once it is cleared, the same call has to succeed.
    f->PenDrawingActive = true;
    f->PrintTabs()->setCurrentIndex(3);
    EXPECT_EQ(f->PrintTabs()->currentIndex(), 0);
    f->PenDrawingActive = false;
    f->PrintTabs()->setCurrentIndex(3);
    EXPECT_EQ(f->PrintTabs()->currentIndex(), 3);
    // The view is read through its Qt property, so the test need not know the widget's class.
    // Print tab index 3 goes with view index 2.
    EXPECT_EQ(f->findChild<QWidget*>("PanelImageViews")->property("currentIndex").toInt(), 2)
        << "the print page shows the print view";
}

TEST_F(MainWindowTest, SettingsSurviveARestart) {
    {
        auto f = make();
        // The default frame (108, 70, 1454 x 719), fitted to this screen.
        const QRect expected = FitWindowToScreen(QRect(108, 70, 1454, 719), f->minimumSizeHint(),
                                                 QGuiApplication::primaryScreen()->availableGeometry());
        EXPECT_EQ(f->geometry(), expected);
        f->findChild<QSlider*>("TBarJampX")->setValue(321);
        f->findChild<QComboBox*>("ComboBoxLang")->setCurrentIndex(1);
        f->show();
        // Closing the window is what writes setting.dat here. The block then destroys it before
        // the second window reads the file.
        f->close();
    }
    ASSERT_TRUE(QFile::exists(ProgramPath("setting.dat")));
    auto g = make();
    EXPECT_EQ(g->findChild<QSlider*>("TBarJampX")->value(), 321);
    EXPECT_EQ(g->PrintTabs()->tabText(0), "1. Import layers");
    // The dictionary is shared by the process, so Russian is put back for whatever runs next.
    g->findChild<QComboBox*>("ComboBoxLang")->setCurrentIndex(0);
}

TEST_F(MainWindowTest, TransportPageChoiceSurvivesARestart) {
    // Finds the page by its object name and asks for its index, so the check does not depend on
    // the tab order.
    auto transportShown = [](TForm1& f) {
        QTabWidget* tabs = f.SettingsTabs();
        return tabs->isTabVisible(tabs->indexOf(f.findChild<QWidget*>("TabSheetTransport")));
    };
    // The order matters. The page is hidden by default, so the second round starts from the file
    // that stored it as shown, and ending hidden proves that the cleared choice is saved too.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden again");
        {
            auto f = make();
            f->findChild<QAbstractButton*>("CBShowTransport")->setChecked(shown);
            EXPECT_EQ(transportShown(*f), shown);
            f->show();
            f->close();
        }
        auto g = make();
        EXPECT_EQ(g->findChild<QAbstractButton*>("CBShowTransport")->isChecked(), shown);
        EXPECT_EQ(transportShown(*g), shown);
    }
}

TEST_F(MainWindowTest, UnreadableSettingsNeverStopStartUpAndAreNotOverwritten) {
    // A folder of that name can neither be read nor replaced as a file, even by a user with full
    // rights.
    QDir().mkpath(ProgramPath("setting.dat")); // a folder where the file should be
    {
        auto f = make();
        EXPECT_EQ(f->Settings.Int("Form1.TrackBarPrintSpeed.Value"), 300);
        // The save has to report failure, and the check after the block shows that the folder is
        // still there.
        EXPECT_FALSE(f->SaveSeting());
    }
    EXPECT_TRUE(QFileInfo(ProgramPath("setting.dat")).isDir());
}

TEST_F(MainWindowTest, TheBuiltInDictionaryLeavesNoTemporaryCopy) {
    auto f = make();
    EXPECT_FALSE(QFile::exists(ProgramPath("temp/sysdata_tmp.bin")));
    EXPECT_TRUE(QDir(ProgramPath("temp")).exists());
    EXPECT_FALSE(TLangDictionary::Instance().Text("Print_completed_successfully").isEmpty());
}

namespace {
// Answers the message dialogs of the start (they come through the event loop) and keeps their texts.
QStringList StartAndCollectMessages(std::unique_ptr<TForm1>& f,
                                    const std::function<std::unique_ptr<TForm1>()>& make) {
    QStringList messages;
    // A modal dialog runs its own event loop, in which this timer keeps firing. It looks every 10
    // ms for an open message and answers it, so the start does not hang waiting for a user.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The active modal widget may be missing or of another class, and the cast gives null in
        // both cases.
        auto* w = qobject_cast<TForm4*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        // The text is taken before the click, which ends the dialog.
        messages << w->findChild<QLabel*>(QStringLiteral("LabelMessage"))->text();
        w->findChild<QAbstractButton*>(QStringLiteral("ButtonOK"))->click();
    });
    answer.start();
    // The window goes to the caller's pointer, so it stays alive for the checks that follow. The
    // wait afterwards leaves 300 ms for messages that were queued during the start.
    f = make();
    QTest::qWait(300);
    return messages;
}

// An unreadable file and an empty one both give an empty array, so callers compare with contents
// that are not empty.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// A setting.dat that holds no readable settings is kept beside the original before anything is
// written, the operator is told once, and the program runs with the defaults.
TEST_F(MainWindowTest, DamagedSettingsFileIsKeptAside) {
    QByteArray noise(3000, '\0');
    // A fixed pattern instead of real randomness, so a failure can be repeated. It runs 7, 138, 13
    // and so on, and since 131 is odd it passes through all 256 byte values.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 256);
    const struct {
        const char* name;
        QByteArray contents;
    } cases[] = {{"random bytes", noise}, {"zero bytes", QByteArray(2048, '\0')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder for this case. Otherwise the copy kept in the first round would still
        // be there and the count of one below would fail in the second.
        SetUp();
        const QString path = ProgramPath("setting.dat");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        std::unique_ptr<TForm1> f;
        const QStringList messages = StartAndCollectMessages(f, [] { return make(); });
        // The end of the copy's name is not known beforehand, so the folder is listed with a
        // wildcard.
        const QStringList aside =
            QDir(ProgramDir()).entryList({QStringLiteral("setting.dat.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(ReadFile(ProgramPath(aside[0])), c.contents);
        ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
        EXPECT_TRUE(messages[0].startsWith(LangText("Settings_file_damaged")));
        // The message has to name the copy, so that the operator can find it.
        EXPECT_TRUE(messages[0].contains(aside[0]));
        EXPECT_EQ(f->Settings.Int("Form1.TrackBarPrintSpeed.Value"), 300); // the default
        // With the copy made, the damaged file may be replaced, and the check on [DAT] below shows
        // that it was.
        EXPECT_TRUE(f->SaveSeting());
        f.reset();
        EXPECT_EQ(ReadFile(ProgramPath(aside[0])), c.contents); // untouched by the save at close
        EXPECT_TRUE(ReadFile(path).contains("[DAT]"));
    }
}

namespace {
QString gReadOnly; // the folder the probe calls read-only ("*" for every folder)
// Takes the place of the real test for a writable folder. The folder itself stays writable, so a
// stray write would succeed and be found, and the result does not depend on the rights of the user
// running the test. Both paths are cleaned because a trailing slash would make equal folders
// differ.
bool ReadOnlyProbe(const QString& dir) {
    if (gReadOnly == QLatin1String("*"))
        return false;
    return QDir::cleanPath(dir) != QDir::cleanPath(gReadOnly) && QFileInfo(dir).isWritable();
}
} // namespace

// An installed program's folder cannot be written by an ordinary user: the dictionary still loads
// (nothing is copied), settings and log go to $XDG_DATA_HOME/qor, scratch to $XDG_CACHE_HOME/qor.
TEST_F(MainWindowTest, ReadOnlyProgramFolderWritesNothingThere) {
    QTemporaryDir xdg;
    ASSERT_TRUE(xdg.isValid());
    qputenv("XDG_DATA_HOME", xdg.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", xdg.filePath("cache").toUtf8());
    // The folder and the probe are set before the window is built, since the places for settings
    // and scratch files are needed during the start.
    gReadOnly = ProgramDir();
    SetDirWritableProbe(&ReadOnlyProbe);
    std::unique_ptr<TForm1> f;
    const QStringList messages = StartAndCollectMessages(f, [] { return make(); });
    // A read-only program folder is a normal installation as long as the settings have another
    // place, so no dialog may appear.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(SettingsDir(), xdg.filePath("data/qor/"));
    EXPECT_EQ(ScratchDir(), xdg.filePath("cache/qor/temp/"));
    EXPECT_FALSE(LangText("Print_completed_successfully").isEmpty());
    EXPECT_FALSE(f->findChild<QAbstractButton*>("ButtonPrintSart")->text().isEmpty());
    EXPECT_TRUE(f->SaveSeting());
    // The window is destroyed before the folders are inspected, so anything written on the way out
    // is counted as well.
    f.reset();
    EXPECT_TRUE(QFile::exists(xdg.filePath("data/qor/setting.dat")));
    // SetUp left this folder empty, so an entry found here can only have come from the run above.
    EXPECT_TRUE(QDir(ProgramDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << QDir(ProgramDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',').toStdString();

    // Nowhere to write the settings: said at start, in the active language.
    gReadOnly = QStringLiteral("*");
    const QStringList nowhere = StartAndCollectMessages(f, [] { return make(); });
    ASSERT_EQ(nowhere.size(), 1) << nowhere.join('\n').toStdString();
    EXPECT_TRUE(nowhere[0].startsWith(LangText("Settings_file_not_writable")));
    f.reset();
    // The probe and the variables outlive this test, and the next one would otherwise start with
    // folders that count as read-only.
    SetDirWritableProbe(nullptr);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
}

// Damaged settings are neither applied as they stand nor replaced without a trace.
TEST_F(MainWindowTest, DamagedSettingsAreClampedKeptAsideOrReadFromAReadOnlyFolder) {
    {
        SCOPED_TRACE("a left panel wider than any window");
        QFile file(ProgramPath("setting.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Both sizes are the largest 32-bit signed integer, which still reads as a number. They
        // therefore pass the parser and have to be limited when they reach the splitter.
        file.write("[DAT]\r\nForm1.Panel1.Width=2147483647\r\nForm1.Panel9.Height=2147483647\r\n");
        file.close();
        auto f = make();
        f->show();
        // Lets the event loop run so that the layout is settled before the splitter's sizes are
        // read.
        QTest::qWait(50);
        auto* splitter = f->findChild<QSplitter*>();
        ASSERT_TRUE(splitter);
        EXPECT_LE(f->Settings.Int("Form1.Panel1.Width"), 2147483647); // as read
        EXPECT_LT(splitter->sizes()[0], f->width()) << "the splitter stays within reach";
        EXPECT_GT(splitter->sizes()[1], 0);
        // Saving collects the real panel width into the record. Before this call the record may
        // still hold the huge number from the file, and after it at most the window's width.
        ASSERT_TRUE(f->SaveSeting());
        EXPECT_LE(f->Settings.Int("Form1.Panel1.Width"), f->width()) << "and is saved so";
        f.reset();
    }
    // Each block needs a clean folder, as the files of the one before would change the start.
    SetUp();
    {
        SCOPED_TRACE("a garbage sight file");
        static const char raw[] = "\x01\x02 not an ini file \xff\xfe\n\x00\x00 garbage";
        // The size is passed because the text contains zero bytes, and one is taken off for the
        // terminator the compiler adds.
        const QByteArray garbage(raw, sizeof raw - 1);
        QFile file(ProgramPath("settings_sight.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
        file.close();
        auto f = make();
        f->show();
        f->close();
        f.reset();
        const QStringList kept =
            QDir(ProgramDir()).entryList({QStringLiteral("settings_sight.ini.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << "a copy is kept before the file is replaced";
        EXPECT_EQ(ReadFile(ProgramPath(kept[0])), garbage);
    }
    SetUp();
    {
        SCOPED_TRACE("a read-only program folder with readable settings");
        QFile file(ProgramPath("setting.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 321 differs from the slider's usual start value of 247, so finding it proves that the
        // file was read.
        file.write("[DAT]\r\nForm1.TBarJampX.Value=321\r\n");
        file.close();
        QTemporaryDir xdg;
        qputenv("XDG_DATA_HOME", xdg.filePath("data").toUtf8());
        qputenv("XDG_CACHE_HOME", xdg.filePath("cache").toUtf8());
        gReadOnly = ProgramDir();
        SetDirWritableProbe(&ReadOnlyProbe);
        {
            auto f = make();
            EXPECT_EQ(f->findChild<QSlider*>("TBarJampX")->value(), 321) << "the existing file is read";
            // The settings are read from the program folder but saved to the data folder. The two
            // checks after the block show the value in the new file and the old one unchanged to
            // the byte.
            EXPECT_TRUE(f->SaveSeting());
        }
        EXPECT_TRUE(ReadFile(xdg.filePath("data/qor/setting.dat")).contains("321"));
        EXPECT_EQ(ReadFile(ProgramPath("setting.dat")), QByteArray("[DAT]\r\nForm1.TBarJampX.Value=321\r\n"));
        SetDirWritableProbe(nullptr);
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CACHE_HOME");
    }
}

// The first placement fits the screen, the video status follows a language switch, and the dark skin
// reaches the charts and the check boxes.
TEST_F(MainWindowTest, PlacementVideoStatusAndDarkSkin) {
    {
        QFile file(ProgramPath("setting.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The position lies far beyond an ordinary screen, and the skin line selects the dark look
        // before the window is built.
        file.write("[DAT]\nForm1.Left=5000\nForm1.Top=5000\nCurrentSkinFileName=skin\\Graphite.sk\n");
    }
    auto f = make();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Asks only for the top left corner, so a window larger than the screen could still pass.
    EXPECT_TRUE(available.contains(f->geometry().topLeft())) << f->geometry().x() << "," << f->geometry().y();

    auto* video = f->findChild<QLabel*>("spSkinStatusPanel1");
    ASSERT_NE(video, nullptr);
    f->findChild<QComboBox*>("ComboBoxLang")->setCurrentIndex(1);
    EXPECT_EQ(video->text(), LangText("Video_Stopped"));
    // LangText falls back to Russian when the English text is missing, so being equal to it is not
    // enough. The label must also be free of Cyrillic letters.
    EXPECT_FALSE(video->text().contains(QRegularExpression(QStringLiteral("\\p{Cyrillic}"))));
    f->findChild<QComboBox*>("ComboBoxLang")->setCurrentIndex(0);
    EXPECT_EQ(video->text(), LangText("Video_Stopped"));

    const QColor face(0x2b, 0x2f, 0x36);
    for (QChartView* chart : f->findChildren<QChartView*>()) {
        SCOPED_TRACE(chart->objectName().toStdString());
        EXPECT_EQ(chart->chart()->backgroundBrush().color(), face);
    }
    // Without a chart the loop above would have checked nothing.
    EXPECT_FALSE(f->findChildren<QChartView*>().isEmpty());

    // An unticked check box shows a frame that stands out from the dark face.
    QCheckBox box(QStringLiteral("x"));
    // The box has no parent and is not part of the main window, so it can get the dark look only
    // from what the skin sets for the whole application.
    box.resize(60, 24);
    // Applies the style without showing the widget, so that the picture below is drawn with it.
    box.ensurePolished();
    const QImage shot = box.grab().toImage();
    // Counts clearly brighter pixels in the 20 leftmost columns. The face colour has a grey value
    // of 46, so a pixel counts from 127 upwards, and more than 20 of them are needed for the frame
    // to pass.
    int contrast = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < 20 && x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) - qGray(face.rgb()) > 80)
                ++contrast;
    EXPECT_GT(contrast, 20);
}
