#pragma once
// The main window as `QOR --emulator` runs it, for tests: a fresh program folder, TForm1 with the
// emulated controller in real time, an operator who answers the modal dialogs, and the small steps
// an operator takes (wait for a message, close the message window, pick a page, switch the language).
#include "BoundMarkers.h"
#include "hub/TForm1.h"
#include "link/EmulatorDevice.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace hubtest {

// A program folder of its own: the settings, the log and temp/ start empty, as on a fresh install.
struct THome {
    QTemporaryDir Dir;
    THome() {
        qputenv("QOR_HOME", Dir.path().toUtf8());
        qor::ResetProgramDir();
    }
    ~THome() { qor::ResetProgramDir(); }
};

// Presses a button as the operator would; a button of a window that a message window holds disabled
// still gets its click, as the dialog buttons of nested modal windows do.
inline void Press(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    if (b->isEnabled())
        b->click();
    else
        emit b->clicked(false);
}

// Answers modal dialogs while the event loop runs: the message dialog (kept, then OK or Yes, or No
// when Confirm is false), the profile-name dialog (the next of Names, else Cancel), the Excellon
// options (OK) and plain message boxes (kept, then OK).
class TOperator : public QObject {
public:
    QStringList Messages;
    QStringList Names;
    bool Confirm = true;

    TOperator() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { answer(); });
        FTimer.start();
    }

private:
    void answer() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* f4 = qobject_cast<qor::TForm4*>(w)) {
            Messages << f4->findChild<QLabel*>(QStringLiteral("LabelMessage"))->text();
            Press(f4->findChild<QAbstractButton*>(Confirm ? QStringLiteral("ButtonOK")
                                                          : QStringLiteral("ButtonCancel")));
        } else if (auto* f6 = qobject_cast<qor::TForm6*>(w)) {
            if (Names.isEmpty()) {
                Press(f6->findChild<QAbstractButton*>(QStringLiteral("BtnCancel")));
                return;
            }
            f6->findChild<QLineEdit*>(QStringLiteral("EdtProfileName"))->setText(Names.takeFirst());
            Press(f6->findChild<QAbstractButton*>(QStringLiteral("BtnSaveProfile")));
        } else if (auto* f7 = qobject_cast<qor::TForm7*>(w)) {
            Press(f7->findChild<QAbstractButton*>(QStringLiteral("ButtonOK")));
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            Messages << box->text();
            box->accept();
        }
    }
    QTimer FTimer;
};

// TForm1 started as `QOR --emulator` starts it, shown, with its other windows.
inline std::unique_ptr<qor::TForm1> StartMainWindow(const QStringList& fileArgs = {}) {
    qor::TStartOptions o;
    o.FileArgs = fileArgs;
    o.Emulator = true;
    o.RegisterFileTypes = false;   // the desktop's file types are not the test's to change
    o.AskAboutUnsavedWork = false; // tests that close with work open leave it; the question has its own test
    auto form = std::make_unique<qor::TForm1>(o);
    form->show();
    return form;
}

// Closes the main window as the operator does (settings saved), then destroys it.
inline void CloseMainWindow(std::unique_ptr<qor::TForm1>& form) {
    form->close();
    QApplication::processEvents();
    form.reset();
    QApplication::processEvents();
}

inline bool WaitFor(const std::function<bool()>& done, int limitMs) {
    return QTest::qWaitFor(done, limitMs);
}

// Waits until the message window offers its close button (the operation ended), keeps its text and
// closes it. Empty when the operation did not end in time.
inline QString CloseMessageWindow(qor::TForm1& form, int limitMs = 120000) {
    qor::TForm3* f3 = form.Form3();
    auto* close = f3->findChild<QAbstractButton*>(QStringLiteral("ButtonClose"));
    if (!WaitFor([&] { return f3->isVisible() && close->isEnabled(); }, limitMs))
        return {};
    const QString text = f3->Text();
    close->click();
    QApplication::processEvents();
    return text;
}

template <typename T>
T* Control(qor::TForm1& form, const char* name) {
    T* w = form.findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Shows a page of the print steps by its object name ("TSPrint", ...), as a click on its tab.
inline void ShowPrintPage(qor::TForm1& form, const char* pageName) {
    QWidget* page = form.PrintTabs()->findChild<QWidget*>(QLatin1String(pageName));
    ASSERT_NE(page, nullptr) << pageName;
    form.PrintTabs()->setCurrentWidget(page);
    QApplication::processEvents();
}

// Puts a print image in place as a finished generation leaves it: layer 0 of the print view named
// after its interpolation, markers transformed with the print scale, "Печать" enabled.
inline void PlacePrintImage(qor::TForm1& form, const QImage& image, double scale, const QString& name) {
    TLayeredImageView* view = form.PrintView();
    view->Clear();
    view->Layer(0).SetBitmap(image);
    view->Layer(0).Name = name;
    form.MarkerSet.Initialize();
    qortest::BindMarkers(form.MarkerSet);
    form.MarkerSet.IsTransformed = true;
    form.MarkerSet.ScaleImage = scale;
    form.MarkerSet.Results.shiftX = -120; // column 0 at X 120
    form.MarkerSet.Results.shiftY = -40;
    form.MarkerSet.Results.scaleYtoXRatio = scale >= 1 ? scale : 1.0; // one film row per print row
    Control<QAbstractButton>(form, "ButtonPrintSart")->setEnabled(true);
    // The emulator's carriage runs at the print speed: the fastest keeps these prints short.
    Control<QSlider>(form, "TrackBarPrintSpeed")->setValue(1000);
}

// Switches the language on the General page (0 Russian, 1 English).
inline void SetLanguage(qor::TForm1& form, int index) {
    auto* lang = Control<QComboBox>(form, "ComboBoxLang");
    lang->setCurrentIndex(index);
    QApplication::processEvents();
}

// Lines of shown text that are message identifiers instead of texts: a word made of letters, digits
// and at least one underscore that the dictionary knows as an identifier.
inline QStringList BareIdentifiers(const QString& text) {
    QStringList ids;
    for (const QString& key : qor::TLangDictionary::Instance().StringKeys())
        ids << key.section(QLatin1Char('.'), -1).toLower();
    QStringList found;
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9]*(?:_[A-Za-z0-9]+)+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured(0);
        if (ids.contains(w.toLower()))
            found << w;
    }
    return found;
}

} // namespace hubtest
