/*
 * Builds the complete main window on an empty program folder for each test and checks it through
 * its named child widgets. Start values, timers, captions and page switches are read from the live
 * form, while the settings tests also look at what is left in the program folder. Windows made one
 * after another share that folder and the single language dictionary, so a test that switches to
 * English switches back before it ends.
 */
#include "hub/TForm1.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramDir.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramDir();
        // Whatever ProgramDir() names is deleted with all its contents before each test, so it
        // must be a disposable folder. This keeps a setting.dat written by one test from changing
        // the start values seen by the next.
        QDir(ProgramDir()).removeRecursively();
        ResetProgramDir();
        QDir().mkpath(ProgramDir());
    }
    static std::unique_ptr<TForm1> make() {
        TStartOptions o;
        // Constructing the form must not register file types for the account that runs the tests.
        o.RegisterFileTypes = false;
        auto f = std::make_unique<TForm1>(o);
        f->CreateOtherWindows();
        return f;
    }
    static QStringList tabTexts(QTabWidget* t) {
        QStringList out;
        // count() includes hidden tabs, so the transport page is still found by its text although
        // it starts invisible.
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i);
        return out;
    }
};
} // namespace

TEST_F(MainWindowTest, EveryPageIsPresentInOrder) {
    auto f = make();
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
    // QSlider clamps a value to its range and its default maximum is 99, so 247 shows only if the
    // maximum was raised before the value was set.
    EXPECT_EQ(f->findChild<QSlider*>("TBarJampX")->value(), 247);
    EXPECT_EQ(f->findChild<QSlider*>("TBarJampY")->maximum(), 1469);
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
                 {"TimerTraining", 100, true},    {"TimerHoleAI", 1000, false}};
    for (const auto& c : cases) {
        QTimer* t = f->Timer(c.name);
        // Stops the test before a missing timer is dereferenced.
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->interval(), c.interval) << c.name;
        EXPECT_EQ(t->isActive(), c.active) << c.name;
    }
    // QTimer is coarse by default, so this holds only if the form asks for precision.
    EXPECT_EQ(f->Timer("TimUdateDataHID")->timerType(), Qt::PreciseTimer);
}

TEST_F(MainWindowTest, LanguageSwitchAndBackRestoresEveryCaption) {
    auto f = make();
    auto* lang = f->findChild<QComboBox*>("ComboBoxLang");
    // Flattens all tab, button and label texts, then the two language names, into one list.
    // Position i means the same caption in both snapshots only while the switch neither adds,
    // removes nor reorders widgets.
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
    EXPECT_NE(captions(), russian);
    lang->setCurrentIndex(0);
    const QStringList back = captions();
    // Equal sizes are required before the loop indexes both lists.
    ASSERT_EQ(back.size(), russian.size());
    for (qsizetype i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], russian[i]) << "caption " << i;
    EXPECT_EQ(TLangDictionary::Instance().ActiveLanguage(), TLangDictionary::LangRussian);
}

TEST_F(MainWindowTest, TabsStayWhilePrintingAndDrawing) {
    auto f = make();
    // The flag is set directly, with no print job behind it. A refused switch shows as the index
    // being back at 0 right after setCurrentIndex returns.
    f->IsPrinting = true;
    f->MainTabs()->setCurrentIndex(1);
    EXPECT_EQ(f->MainTabs()->currentIndex(), 0);
    f->PrintTabs()->setCurrentIndex(2);
    EXPECT_EQ(f->PrintTabs()->currentIndex(), 0);
    f->IsPrinting = false;
    f->PenDrawingActive = true;
    f->PrintTabs()->setCurrentIndex(3);
    EXPECT_EQ(f->PrintTabs()->currentIndex(), 0);
    f->PenDrawingActive = false;
    // The same request that was refused above now succeeds, so the drawing flag alone was holding
    // the page.
    f->PrintTabs()->setCurrentIndex(3);
    EXPECT_EQ(f->PrintTabs()->currentIndex(), 3);
    // View and tab numbers differ: print tab 3 brings up view 2.
    EXPECT_EQ(f->findChild<QWidget*>("PanelImageViews")->property("currentIndex").toInt(), 2)
        << "the print page shows the print view";
}

TEST_F(MainWindowTest, SettingsSurviveARestart) {
    {
        auto f = make();
        EXPECT_EQ(f->geometry().left(), 108);
        EXPECT_EQ(f->geometry().width(), 1454);
        // 321 differs from the start value 247 and lies below the maximum 689, so it is neither
        // the default nor clamped. The first window is destroyed before the second is made, which
        // leaves the settings file as the only source of 321.
        f->findChild<QSlider*>("TBarJampX")->setValue(321);
        f->findChild<QComboBox*>("ComboBoxLang")->setCurrentIndex(1);
        f->show();
        f->close();
    }
    ASSERT_TRUE(QFile::exists(ProgramPath("setting.dat")));
    auto g = make();
    EXPECT_EQ(g->findChild<QSlider*>("TBarJampX")->value(), 321);
    EXPECT_EQ(g->PrintTabs()->tabText(0), "1. Import layers");
    // The dictionary outlives the window, so Russian is made active again for whatever runs next.
    g->findChild<QComboBox*>("ComboBoxLang")->setCurrentIndex(0);
}

TEST_F(MainWindowTest, UnreadableSettingsNeverStopStartUpAndAreNotOverwritten) {
    // A folder at this path can be neither read nor written as a file, so loading and saving both
    // fail.
    QDir().mkpath(ProgramPath("setting.dat")); // a folder where the file should be
    {
        auto f = make();
        // With nothing loaded, the setting keeps its built-in 300.
        EXPECT_EQ(f->Settings.Int("Form1.TrackBarPrintSpeed.Value"), 300);
        EXPECT_FALSE(f->SaveSeting());
    }
    // Checked after the window is gone, so its destruction must not have replaced the folder
    // either.
    EXPECT_TRUE(QFileInfo(ProgramPath("setting.dat")).isDir());
}

TEST_F(MainWindowTest, TheBuiltInDictionaryLeavesNoTemporaryCopy) {
    auto f = make();
    EXPECT_FALSE(QFile::exists(ProgramPath("temp/sysdata_tmp.bin")));
    // The fixture emptied the program folder, so temp was created during this start and only the
    // copy in it is absent.
    EXPECT_TRUE(QDir(ProgramPath("temp")).exists());
    EXPECT_FALSE(TLangDictionary::Instance().Text("Print_completed_successfully").isEmpty());
}
