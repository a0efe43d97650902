/*
 * Drives the forms of the program's small dialogs and carries their answers back to the callers.
 * The message window takes the main window out of use when it is shown and gives it back when it
 * is closed, so its show and close paths belong together. The message and name dialogs are modal
 * questions set afresh for each showing. The options dialog fills its controls once, in its
 * constructor, and later copies them into an ini object that the caller owns. The progress window
 * decides nothing itself: it passes button presses on as signals and remembers a cancel.
 */
#include "shell/Dialogs.h"

#include "shell/IniFile.h"
#include "shell/LangDictionary.h"
#include "shell/Log.h"
#include "ui_TForm2.h"
#include "ui_TForm3.h"
#include "ui_TForm4.h"
#include "ui_TForm6.h"
#include "ui_TForm7.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>

namespace qor {

namespace {
// Centres w on the main window's outer frame: with a frame at left 100 and 1000 wide, a dialog 400
// wide goes to x = 100 + 600 / 2 = 400. A dialog wider than the frame gets a negative offset and
// sticks out equally on both sides.
void centreOver(QWidget* w, QWidget* main) {
    if (!main)
        return;
    const QRect m = main->frameGeometry();
    w->move(m.left() + (m.width() - w->width()) / 2, m.top() + (m.height() - w->height()) / 2);
}
} // namespace

// ---- TForm3

TForm3::TForm3(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TForm3>()), FMainWindow(mainWindow) {
    ui->setupUi(this);
    setModal(false);
    connect(ui->ButtonClose, &QPushButton::clicked, this, &TForm3::closeByButton);
}

TForm3::~TForm3() = default;

void TForm3::ShowWindow() {
    ui->Memo1->clear();
    // Until CloseEnabled(true) neither the button nor a close event ends this window, so an
    // operation must enable it on its failure paths too, or the main window stays disabled.
    ui->ButtonClose->setEnabled(false);
    centreOver(this, FMainWindow);
    if (FMainWindow)
        FMainWindow->setEnabled(false);
    // This has to follow the disabling of the main window, which reaches this window as its child;
    // in the other order it would be undone at once.
    setEnabled(true); // a child of the main window stays usable
    show();
    raise();
}

void TForm3::PrintText(const QString& line) {
    ui->Memo1->appendPlainText(line);
    LogInfo(line);
}

void TForm3::CloseEnabled(bool enabled) {
    ui->ButtonClose->setEnabled(enabled);
}

QString TForm3::Text() const {
    return ui->Memo1->toPlainText();
}

// FClosing marks a hide begun here, so that a close event arriving during it neither starts this
// method again nor gets ignored.
void TForm3::closeByButton() {
    FClosing = true;
    hide();
    FClosing = false;
    if (FMainWindow)
        FMainWindow->setEnabled(true);
}

// With the close button enabled, a close event takes the same path as the button, so the main
// window is enabled again. With the button disabled the event is ignored and the window stays.
void TForm3::closeEvent(QCloseEvent* e) {
    if (!FClosing && ui->ButtonClose->isEnabled()) {
        closeByButton();
        e->accept();
        return;
    }
    if (!FClosing)
        e->ignore();
}

// ---- TForm4

TForm4::TForm4(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TForm4>()), FMainWindow(mainWindow) {
    ui->setupUi(this);
    setModal(true);
    connect(ui->ButtonOK, &QPushButton::clicked, this, [this] {
        DialogResult = true;
        accept();
    });
    connect(ui->ButtonCancel, &QPushButton::clicked, this, [this] {
        DialogResult = false;
        reject();
    });
}

TForm4::~TForm4() = default;

void TForm4::Prepare(const QString& AMessage, bool AConfirmation) {
    ui->LabelMessage->setText(AMessage);
    // Escape ends the dialog without passing through either button's handler, so the answer has to
    // start as false at every showing, or an earlier Yes would remain in the field.
    DialogResult = false;
    ui->ButtonOK->setVisible(true);
    ui->ButtonCancel->setVisible(AConfirmation);
    // These two words are chosen here and not looked up in the dictionary; every active language
    // other than Russian gets the English pair.
    const bool ru = TLangDictionary::Instance().ActiveLanguage() == TLangDictionary::LangRussian;
    if (AConfirmation) {
        ui->ButtonOK->setText(ru ? QStringLiteral("Да") : QStringLiteral("Yes"));
        ui->ButtonCancel->setText(ru ? QStringLiteral("Нет") : QStringLiteral("No"));
    } else {
        ui->ButtonOK->setText(QStringLiteral("OK"));
    }
    ui->TForm4_layout_row1->setSpacing(5);
    // The text and the visible buttons determine the size, and centreOver uses the size as it
    // stands, so the order is fill, adjust, centre.
    adjustSize();
    centreOver(this, FMainWindow);
    LogInfo(QStringLiteral("message: ") + AMessage);
}

bool TForm4::ShowMessageDialog(const QString& AMessage, bool AConfirmation) {
    Prepare(AMessage, AConfirmation);
    // exec() runs an event loop of its own, so timers and other events are still handled while the
    // caller waits here for the answer.
    const int r = exec();
    return r == QDialog::Accepted && DialogResult;
}

// ---- TForm6

TForm6::TForm6(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TForm6>()) {
    ui->setupUi(this);
    connect(ui->BtnSaveProfile, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->EdtProfileName->installEventFilter(this);
    // A push button in a dialog is auto-default unless told otherwise, so Enter could press one of
    // these two; Enter in the name field is answered by eventFilter instead.
    ui->BtnSaveProfile->setAutoDefault(false);
    ui->BtnCancel->setAutoDefault(false);
}

TForm6::~TForm6() = default;

// Returns the field as typed, untrimmed and possibly empty; accepting the dialog does not check
// it. Read it before the next showing, which clears the field.
QString TForm6::ProfileName() const {
    return ui->EdtProfileName->text();
}

void TForm6::showEvent(QShowEvent* e) {
    ui->EdtProfileName->clear();
    ui->EdtProfileName->setFocus();
    if (parentWidget())
        centreOver(this, parentWidget());
    QDialog::showEvent(e);
}

bool TForm6::eventFilter(QObject* o, QEvent* e) {
    if (o == ui->EdtProfileName && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter.
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            accept();
            return true; // the Enter key itself goes nowhere else
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- TForm7

TForm7::TForm7(QWidget* mainWindow, QString settingsFile)
    : QDialog(mainWindow), ui(std::make_unique<Ui::TForm7>()), FSettingsFile(std::move(settingsFile)) {
    ui->setupUi(this);
    connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    if (QFile::exists(FSettingsFile)) {
        TIniFile ini(FSettingsFile);
        if (ini.Load()) {
            // Each control's present value serves as the default, so a key that is missing or does
            // not parse leaves what the form itself set.
            const QString s = QStringLiteral("DAT");
            ui->CBInvertPolarity->setChecked(ini.ReadBool(s, QStringLiteral("Form7.CBInvertPolarity.Checked"),
                                                          ui->CBInvertPolarity->isChecked()));
            ui->CBUniformDrills->setChecked(ini.ReadBool(s, QStringLiteral("Form7.CBUniformDrills.Checked"),
                                                         ui->CBUniformDrills->isChecked()));
            ui->EditBorder->setValue(
                ini.ReadInteger(s, QStringLiteral("Form7.EditBorder.Value"), ui->EditBorder->value()));
            ui->EditUniformDrillDiameter->setValue(
                ini.ReadFloat(s, QStringLiteral("Form7.EditUniformDrillDiameter.Value"),
                              ui->EditUniformDrillDiameter->value()));
        }
    }
}

TForm7::~TForm7() = default;

// Changes the caller's ini in memory; the disk is reached by that object's UpdateFile. The section
// and key names must match those read in the constructor, or the choices fall back to the form's
// values at the next start.
void TForm7::SaveOptions(TIniFile& ini) const {
    const QString s = QStringLiteral("DAT");
    ini.WriteBool(s, QStringLiteral("Form7.CBInvertPolarity.Checked"), InvertPolarity());
    ini.WriteBool(s, QStringLiteral("Form7.CBUniformDrills.Checked"), UniformDrills());
    ini.WriteInteger(s, QStringLiteral("Form7.EditBorder.Value"), Border());
    ini.WriteFloat(s, QStringLiteral("Form7.EditUniformDrillDiameter.Value"), UniformDrillDiameter());
}

bool TForm7::InvertPolarity() const {
    return ui->CBInvertPolarity->isChecked();
}
bool TForm7::UniformDrills() const {
    return ui->CBUniformDrills->isChecked();
}
int TForm7::Border() const {
    return ui->EditBorder->value();
}
double TForm7::UniformDrillDiameter() const {
    return ui->EditUniformDrillDiameter->value();
}

// ---- TForm2

TForm2::TForm2(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    connect(ui->ButtonOK, &QPushButton::clicked, this, &TForm2::OkRequested);
    connect(ui->ButtonCancel, &QPushButton::clicked, this, [this] {
        // Set before the signal, so that a directly connected slot already sees Cancelled() as
        // true. It stays set until ResetCancel(), so a new run must reset it first.
        FCancelled = true;
        emit CancelRequested();
    });
}

TForm2::~TForm2() = default;

void TForm2::SetStatus(const QString& text) {
    ui->LabelStatus->setText(text);
    LogInfo(text);
}

void TForm2::SetProgress(int percent) {
    ui->ProgressBar1->setValue(percent);
}

void TForm2::SetOkEnabled(bool enabled) {
    ui->ButtonOK->setEnabled(enabled);
}

} // namespace qor
