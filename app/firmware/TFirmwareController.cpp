/*
 * Connects the firmware updater to the controller link, the progress window and the user's
 * messages. Reports and button clicks arrive through handlers set in the constructor and are
 * passed to FUpdater, which calls back through the port methods to send records, show progress and
 * ask questions. The window and the messenger may be absent, and message boxes or a question then
 * take their place. FMainDisabled is shared by ShowWindow and HideWindow so that the main window
 * is locked and released in pairs.
 */
#include "firmware/TFirmwareController.h"

#include "firmware/FirmwareProtocol.h"
#include "link/TMachineLink.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "shell/Log.h"
#include "shell/Messenger.h"
#include "shell/ProgramDir.h"
#include "shell/ProgramEvents.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace qor {

namespace {

std::string Translate(std::string_view AId) {
    const QString id = QString::fromUtf8(AId.data(), static_cast<qsizetype>(AId.size()));
    // An identifier without a dictionary entry is shown itself, so a missing translation never
    // leaves a message blank.
    const QString text = LangText(id);
    return (text.isEmpty() ? id : text).toStdString();
}

} // namespace

TFirmwareController::TFirmwareController(TMachineLink* ALink, TForm2* AWindow, IMessenger* AMessenger,
                                         QAbstractButton* ACheckButton, QWidget* AMainWindow,
                                         QString AUpdateFolder)
    : QObject(AMainWindow), FLink(ALink), FWindow(AWindow), FMessenger(AMessenger),
      FCheckButton(ACheckButton), FMain(AMainWindow) {
    if (AUpdateFolder.isEmpty())
        AUpdateFolder = ProgramPath(QStringLiteral("update"));
    // The updater is created before the handlers below are set, since they use FUpdater without
    // testing it. ProtocolMcuModels returns a static table, which outlives the updater.
    FUpdater = std::make_unique<TFirmwareUpdater>(static_cast<IFirmwarePort&>(*this),
                                                  std::filesystem::path(AUpdateFolder.toStdString()),
                                                  ProtocolMcuModels(), &Translate);
    AskUser = [this](const QString& text) {
        if (FMessenger)
            return FMessenger->ShowMessage(text, true);
        return QMessageBox::question(FMain, QString(), text) == QMessageBox::Yes;
    };
    TellUser = [this](const QString& text) {
        if (FMessenger)
            FMessenger->ShowMessage(text, false);
        else
            QMessageBox::warning(FMain, QString(), text);
    };

    FLink->FirmwareCheck = [this](const TControllerInfo& info) {
        // A boot loader gets its restart enabled before the updater sees the information, whatever
        // OnInfo then decides.
        if (info.Mode == QOR_MODE_BOOT_LOADER)
            EnableRestart();
        return FUpdater->OnInfo();
    };
    FLink->SetReportHandler(QOR_CODE_FLASH_ERASE, [this](const uint8_t*) { FUpdater->OnEraseAnswer(); });
    FLink->SetReportHandler(QOR_CODE_FLASH_WRITE, [this](const uint8_t*) { FUpdater->OnWriteAnswer(); });
    if (FWindow) {
        connect(FWindow, &TForm2::CancelRequested, this, [this] { FUpdater->Cancel(); });
        connect(FWindow, &TForm2::OkRequested, this, [this] {
            // OK is switched off before the updater runs, so a second click cannot accept the same
            // offer twice; the state test drops a click that comes when no offer is open.
            FWindow->SetOkEnabled(false);
            if (FUpdater->State() == TFirmwareUpdater::usOffer)
                FUpdater->Accept();
        });
        // Escape or the window manager closing the window cancel as well.
        connect(FWindow, &QDialog::rejected, this, [this] {
            // A window closed while the updater is idle has nothing to cancel.
            if (FUpdater->State() != TFirmwareUpdater::usIdle)
                FUpdater->Cancel();
        });
    }
    if (FCheckButton)
        connect(FCheckButton, &QAbstractButton::clicked, this, &TFirmwareController::CheckForUpdate);
}

void TFirmwareController::ConnectEvents(TProgramEvents* AEvents) {
    if (!AEvents || !FCheckButton)
        return;
    // The signal reports only later changes, so the present state is set by hand first.
    FCheckButton->setEnabled(AEvents->Online());
    connect(AEvents, &TProgramEvents::OnlineChanged, FCheckButton,
            [button = FCheckButton](bool online) { button->setEnabled(online); });
}

TFirmwareController::~TFirmwareController() {
    if (!FLink)
        return;
    // These handlers hold a pointer to this object, so they are removed in case the link lives
    // longer.
    FLink->FirmwareCheck = nullptr;
    FLink->SetReportHandler(QOR_CODE_FLASH_ERASE, nullptr);
    FLink->SetReportHandler(QOR_CODE_FLASH_WRITE, nullptr);
}

void TFirmwareController::CheckForUpdate() {
    if (!FLink)
        return;
    // Only the request is sent here; no scan is started by this call itself.
    TReportRecord& info = FLink->Record(QOR_CODE_GET_INFO);
    info[QOR_REPORT_CODE_OFFSET] = QOR_CODE_GET_INFO;
    FLink->WriteHID(info);
}

TReportRecord& TFirmwareController::Record(uint8_t ACode) {
    // The caller needs a reference that stays valid after the return, hence a static record. Write
    // refuses to send without a link, so its contents go nowhere.
    static TReportRecord spare{}; // only while the program closes, after the link is gone
    return FLink ? FLink->Record(ACode) : spare;
}

bool TFirmwareController::Write(TReportRecord& ARecord) {
    return FLink && FLink->WriteHID(ARecord);
}

void TFirmwareController::StartPollCycle() {
    if (FLink)
        FLink->StartPollCycle();
}

void TFirmwareController::StopPollCycle() {
    if (FLink)
        FLink->StopPollCycle();
}

void TFirmwareController::ShowWindow() {
    if (!FWindow)
        return;
    FWindow->SetOkEnabled(false); // only an offer enables it
    // A window already on screen keeps its place and its progress; only OK has been switched off
    // again.
    if (FWindow->isVisible())
        return;
    FWindow->SetProgress(0, 100);
    if (FMain) {
        const QRect m = FMain->frameGeometry();
        // Centres the window on the main window's frame: a frame at left 100 with width 800 and a
        // window 300 wide gives 100 + 250 = 350.
        FWindow->move(m.left() + (m.width() - FWindow->width()) / 2,
                      m.top() + (m.height() - FWindow->height()) / 2);
        // The flag is set only if the main window was enabled until now, so HideWindow does not
        // enable one that something else had disabled.
        if (FMain->isEnabled()) {
            FMain->setEnabled(false);
            FMainDisabled = true;
        }
    }
    FWindow->setEnabled(true); // a child of the main window stays usable
    FWindow->show();
    FWindow->raise();
}

void TFirmwareController::HideWindow() {
    if (FWindow)
        FWindow->SetOkEnabled(false);
    if (FWindow && FWindow->isVisible())
        FWindow->hide();
    if (FMainDisabled && FMain)
        FMain->setEnabled(true);
    // Clearing the flag makes a repeated call harmless to a main window disabled later by other
    // code.
    FMainDisabled = false;
}

void TFirmwareController::SetMessage(const std::string& AText) {
    if (FWindow)
        FWindow->SetStatus(QString::fromStdString(AText));
}

void TFirmwareController::SetProgress(size_t APosition, size_t AMaximum) {
    if (!FWindow)
        return;
    // An image is at most a few MiB, well inside the bar's int range.
    FWindow->SetProgress(static_cast<int>(std::min(APosition, AMaximum)),
                         static_cast<int>(std::max<size_t>(AMaximum, 1)));
}

void TFirmwareController::Offer(const std::string& AText) {
    const QString text = QString::fromStdString(AText);
    if (FWindow) {
        // The progress window asks: the offer text, "OK" to update, "Cancel" to leave it.
        SetMessage(AText);
        // ShowWindow switches OK off, so OK can be enabled only after it. The progress is reset
        // separately because ShowWindow leaves it alone when the window is already visible.
        ShowWindow();
        SetProgress(0, 1);
        FWindow->SetOkEnabled(true);
        return;
    }
    // Without the window a question box asks, after the input handling has returned: a modal
    // question must not run inside it.
    QTimer::singleShot(0, this, [this, text] {
        if (FUpdater->State() != TFirmwareUpdater::usOffer)
            return; // the controller went away or started over meanwhile
        // With no way to ask, the offer counts as declined, so the updater is not left waiting in
        // usOffer.
        if (AskUser && AskUser(text))
            FUpdater->Accept();
        else
            FUpdater->Cancel();
    });
}

void TFirmwareController::ShowError(const std::string& AText) {
    const QString text = QString::fromStdString(AText);
    // Deferred like the question in Offer, so a modal box does not hold up the updater's call.
    QTimer::singleShot(0, this, [this, text] {
        if (TellUser)
            TellUser(text);
    });
}

void TFirmwareController::ShowControllerState(const std::string& AText) {
    const QString text = QString::fromStdString(AText);
    if (FLink)
        FLink->ShowStatus(text); // logged there
    else
        LogInfo(text);
}

void TFirmwareController::Log(const std::string& AText) {
    LogInfo(QString::fromStdString(AText));
}

void TFirmwareController::EnableRestart() {
    // The restart stays usable for a boot loader, so a controller left there by a cancelled update can
    // be restarted without restarting the program.
    if (FLink)
        FLink->KeepRestartUsable();
}

void TFirmwareController::Wait(int AMs, std::function<void()> AThen) {
    // Returns at once; AThen runs later from the event loop, and not at all if this object is
    // destroyed before then.
    QTimer::singleShot(AMs, this, std::move(AThen));
}

} // namespace qor
