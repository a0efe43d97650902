#pragma once
// The small windows shared by many parts of the program: the message window TForm3, the message
// dialog TForm4, the profile-name dialog TForm6, the Excellon options TForm7 and the firmware progress
// window TForm2.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TForm2;
class TForm3;
class TForm4;
class TForm6;
class TForm7;
} // namespace Ui

namespace qor {

class TIniFile;

// Message window of long operations: while shown, the main window is disabled; it closes only
// through its close button, which the operation enables when it ends.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* mainWindow);
    ~TForm3() override;
    // Centres over the main window, clears the text, disables the close button and the main window.
    void ShowWindow();
    // Appends one line (already formatted) and logs it.
    void PrintText(const QString& line);
    template <typename... Args>
    void PrintText(const char* format, Args... args) {
        PrintText(QString::asprintf(format, args...));
    }
    void CloseEnabled(bool enabled);
    QString Text() const;

protected:
    void reject() override {} // Escape and the window manager cannot close it
    void closeEvent(QCloseEvent* e) override;

private:
    void closeByButton();
    std::unique_ptr<Ui::TForm3> ui;
    QWidget* FMainWindow;
    bool FClosing = false;
};

// Message and confirmation dialog.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* mainWindow);
    ~TForm4() override;
    // Shows AMessage modally; true only when the operator pressed OK or Yes.
    bool ShowMessageDialog(const QString& AMessage, bool AConfirmation);
    // Lays out the buttons as for a message or a confirmation, without showing (used by tests).
    void Prepare(const QString& AMessage, bool AConfirmation);
    bool DialogResult = false;

private:
    std::unique_ptr<Ui::TForm4> ui;
    QWidget* FMainWindow;
};

// Profile-name dialog: Enter in the field closes it with OK.
class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* mainWindow);
    ~TForm6() override;
    QString ProfileName() const;
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::unique_ptr<Ui::TForm6> ui;
};

// Excellon export options, kept in "setting.dat": read when created, written by the main window's
// settings save (SaveOptions into its file), so that the settings at close are written once, whole.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    TForm7(QWidget* mainWindow, QString settingsFile);
    ~TForm7() override;
    void SaveOptions(TIniFile& ini) const;
    bool InvertPolarity() const;
    bool UniformDrills() const;
    int Border() const;
    double UniformDrillDiameter() const;

private:
    std::unique_ptr<Ui::TForm7> ui;
    QString FSettingsFile;
};

// Firmware update progress.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* mainWindow);
    ~TForm2() override;
    void SetStatus(const QString& text);
    void SetProgress(int percent);
    // "OK" answers an update offer; it is enabled only while one is shown.
    void SetOkEnabled(bool enabled);
    bool Cancelled() const { return FCancelled; }
    void ResetCancel() { FCancelled = false; }

signals:
    void OkRequested();
    void CancelRequested();

private:
    std::unique_ptr<Ui::TForm2> ui;
    bool FCancelled = false;
};

} // namespace qor
