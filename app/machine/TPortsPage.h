#pragma once
// The page "Порты" of the main window: the pin profile list with "Добавить", "Удалить" and
// "Авто профиль", and for each of the 17 signals its port, pin, output type and pull combos. The rules
// live in TPinProfiles; the page shows its state and passes the operator's changes on.
#include "machine/PinProfiles.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QComboBox;
class QVBoxLayout;

namespace Ui {
class TPortsPage;
}

namespace qor {

class TPortsPage : public QWidget {
    Q_OBJECT
public:
    // fileName: the pin profile file ("settings_port.ini" of the settings folder when empty).
    explicit TPortsPage(QWidget* parent = nullptr, const QString& fileName = {});
    ~TPortsPage() override;
    Ui::TPortsPage* Form() const { return ui.get(); }
    TPinProfiles& Profiles() { return FProfiles; }

    // Hooks the hub sets: the message dialog (true on OK / Yes), the profile-name dialog (false on
    // Cancel), and what follows every profile load and accepted change (the light rows).
    std::function<bool(const QString& text, bool confirmation)> ShowMessage;
    std::function<bool(const QString& caption, QString& name)> AskProfileName;
    std::function<void()> OnPinsApplied;

    void LoadProfileList();
    void TryActivateProfile(const QString& mcuName);
    void BtnAddProfilePinClick();
    void BtnDeleteProfilePinClick();
    void CBoxProfilePinChange(int index);
    void PortSetingChange(int signal, TPinField field, int item);
    // The pin rows other than the lights are made when the page is first shown; this makes them now.
    void EnsurePinRows();
    bool PinRowsBuilt() const { return FPinRowsBuilt; }
    void EnableAllPinControls() { setPinControlsEnabled(true); }
    void DisableAllPinControls() { setPinControlsEnabled(false); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void buildGroups(bool eager);
    void fillItems();
    void showProfiles();
    void setPinControlsEnabled(bool on);
    bool message(const QString& text, bool confirmation = false);

    std::unique_ptr<Ui::TPortsPage> ui;
    TPinProfiles FProfiles;
    std::array<std::array<QComboBox*, kPinFieldCount>, kPinSignalCount> FCombos{};
    QComboBox* FProfileBox = nullptr;
    QAbstractButton* FAdd = nullptr;
    QAbstractButton* FDelete = nullptr;
    QAbstractButton* FAuto = nullptr;
    QAbstractButton* FInvert = nullptr;
    QVBoxLayout* FColumn = nullptr;
    bool FPinRowsBuilt = false;
};

} // namespace qor
