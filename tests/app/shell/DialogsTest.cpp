/*
 * Drives the program's dialogs as a user would, finding their controls by object name and then
 * clicking, typing or closing. A modal dialog blocks its caller, so whenShown must be set up
 * before the call that opens it; its timer then acts from inside the dialog's own event loop. The
 * remaining tests cover the message window, which disables the main window while it is open, and a
 * form whose options come from the settings file.
 */
#include "shell/Dialogs.h"
#include "shell/IniFile.h"
#include "shell/LangDictionary.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
// Runs `act` once the modal dialog is up.
void whenShown(QWidget* dialog, std::function<void()> act) {
    // The dialog owns the timer, so a timer that never fired goes away with it.
    auto* t = new QTimer(dialog);
    // The action is copied into the handler because it runs after this function has returned.
    QObject::connect(t, &QTimer::timeout, dialog, [dialog, t, act] {
        if (dialog->isVisible()) {
            // Stopped before the action runs, so that the action happens once even if it processes
            // events itself.
            t->stop();
            // Deletion is deferred because the timer is still emitting the signal being handled.
            t->deleteLater();
            act();
        }
    });
    t->start(5);
}
} // namespace

TEST(MessageDialog, ConfirmationAnswers) {
    QWidget main;
    TForm4 dlg(&main);
    struct Case {
        bool confirmation;
        const char* press; // button object name, or "" for a close by the window system
        bool result;
    } cases[] = {{true, "ButtonOK", true},
                 {true, "ButtonCancel", false},
                 {false, "ButtonOK", true},
                 {false, "", false},
                 {true, "", false}};
    for (const auto& c : cases) {
        // Capturing by reference is sound because ShowMessageDialog returns only after the dialog
        // is closed, while c is still alive.
        whenShown(&dlg, [&] {
            // An empty name has the terminating zero as its first character and selects the close
            // by the window system, which must count as a refusal.
            if (*c.press)
                dlg.findChild<QPushButton*>(c.press)->click();
            else
                dlg.close();
        });
        EXPECT_EQ(dlg.ShowMessageDialog("Question?", c.confirmation), c.result) << c.press << c.confirmation;
    }
}

TEST(MessageDialog, ButtonsOfAConfirmationAndOfAMessage) {
    // The button captions depend on the active language, so it is fixed before they are prepared.
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
    QWidget main;
    TForm4 dlg(&main);
    auto* ok = dlg.findChild<QPushButton*>("ButtonOK");
    auto* cancel = dlg.findChild<QPushButton*>("ButtonCancel");
    dlg.Prepare("?", true);
    EXPECT_EQ(ok->text(), QString::fromUtf8("Да"));
    EXPECT_EQ(cancel->text(), QString::fromUtf8("Нет"));
    // The dialog is never shown here, so isVisible() would be false for every button; isHidden()
    // tells whether the button itself was hidden.
    EXPECT_FALSE(cancel->isHidden());
    dlg.Prepare("!", false);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(cancel->isHidden());
}

TEST(ProfileNameDialog, EnterInTheEmptyFieldClosesWithOk) {
    QWidget main;
    TForm6 dlg(&main);
    whenShown(&dlg, [&] {
        auto* edit = dlg.findChild<QLineEdit*>("EdtProfileName");
        EXPECT_TRUE(edit->text().isEmpty());
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(dlg.ProfileName().isEmpty());
    whenShown(&dlg, [&] {
        auto* edit = dlg.findChild<QLineEdit*>("EdtProfileName");
        // Text is typed before Cancel, so the rejection is shown to hold for a filled field too.
        QTest::keyClicks(edit, "Film 2");
        dlg.findChild<QPushButton*>("BtnCancel")->click();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

TEST(MessageWindow, LocksTheMainWindowUntilClosedByItsButton) {
    QWidget main;
    main.resize(800, 600);
    main.show();
    TForm3 f3(&main);
    f3.ShowWindow();
    EXPECT_FALSE(main.isEnabled());
    // Formats in the manner of printf, so the arguments must match the placeholders in type and
    // order.
    f3.PrintText("%s: %d", "rows", 12);
    EXPECT_EQ(f3.Text(), "rows: 12");
    auto* close = f3.findChild<QPushButton*>("ButtonClose");
    EXPECT_FALSE(close->isEnabled());
    // While the button is disabled, a close request to the window itself is refused as well.
    // CloseEnabled(true) lifts this, and it must come before the click, since clicking a disabled
    // button does nothing.
    f3.close();
    EXPECT_TRUE(f3.isVisible()) << "not closable while the operation runs";
    f3.CloseEnabled(true);
    close->click();
    EXPECT_FALSE(f3.isVisible());
    EXPECT_TRUE(main.isEnabled());
    f3.ShowWindow();
    EXPECT_TRUE(f3.Text().isEmpty()) << "each operation starts with an empty window";
}

TEST(ExcellonOptions, KeptInTheSettingsFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("setting.dat");
    {
        // The inner block closes the file, so its content is on disk before the form reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DAT]\nForm7.CBInvertPolarity.Checked=1\nForm7.EditBorder.Value=12\n");
    }
    {
        // The form reads the file as it is constructed. Keys absent from the file keep their
        // defaults: uniform drills off and a diameter of 0.5.
        TForm7 f7(nullptr, file);
        EXPECT_TRUE(f7.InvertPolarity());
        EXPECT_EQ(f7.Border(), 12);
        EXPECT_FALSE(f7.UniformDrills());
        EXPECT_DOUBLE_EQ(f7.UniformDrillDiameter(), 0.5);
        f7.findChild<QCheckBox*>("CBUniformDrills")->setChecked(true);
        // The existing settings are loaded before the options are added, and UpdateFile then
        // writes them out for the next form to read.
        TIniFile ini(file);
        ASSERT_TRUE(ini.Load());
        f7.SaveOptions(ini);
        ASSERT_TRUE(ini.UpdateFile());
    }
    // A fresh form sees both the changed check box and the border of 12 that was not touched.
    TForm7 again(nullptr, file);
    EXPECT_TRUE(again.UniformDrills());
    EXPECT_EQ(again.Border(), 12);
}
