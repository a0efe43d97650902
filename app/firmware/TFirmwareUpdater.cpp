#include "firmware/TFirmwareUpdater.h"

#include "firmware/FirmwareProtocol.h"

#include <algorithm>

namespace qor {

namespace {
// Pauses of the closing steps, so the user can read the last message before the window goes.
constexpr int kFinishPauseMs = 1000;
constexpr int kRestartPauseMs = 500;
// Shown when a report of the exchange could not be sent; the exchange then waits (Cancel ends it).
constexpr const char* kWriteFailedText = "Error";
} // namespace

TRegionImage ImageInRegion(const TFirmwareChoice& AChoice, TFirmwareRole ARole) {
    const TFlashRegion region = FlashRegion(ARole);
    const uint64_t imageEnd = AChoice.StartAddress + AChoice.Image.size();
    const uint64_t start = std::max<uint64_t>(AChoice.StartAddress, region.Start);
    const uint64_t end = std::min<uint64_t>(imageEnd, uint64_t{region.Start} + region.Length);
    TRegionImage out;
    out.Start = static_cast<uint32_t>(start);
    if (end > start) {
        const auto from = AChoice.Image.begin() + static_cast<std::ptrdiff_t>(start - AChoice.StartAddress);
        out.Bytes.assign(from, from + static_cast<std::ptrdiff_t>(end - start));
    }
    return out;
}

TFirmwareUpdater::TFirmwareUpdater(IFirmwarePort& APort, std::filesystem::path AUpdateFolder,
                                   std::span<const TMcuModel> AModels, TTranslate ATranslate)
    : FPort(APort), FModels(AModels), FCatalog(std::move(AUpdateFolder), AModels),
      FTranslate(std::move(ATranslate)) {}

void TFirmwareUpdater::Say(const std::string& AText) {
    FLastMessage = AText;
    FPort.SetMessage(AText);
}

namespace {
// A skipped file is told again only when it changed (or the fault did).
std::string SkipKey(const TFirmwareSkip& ASkip) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(ASkip.File, ec);
    const auto time = std::filesystem::last_write_time(ASkip.File, ec);
    return ASkip.File.string() + '\n' + std::to_string(ASkip.Reason) + ':' + std::to_string(ASkip.HexCode) +
           ':' + std::to_string(ASkip.Line) + ':' + std::to_string(ASkip.Role) + ':' +
           std::to_string(ec ? 0 : size) + ':' + std::to_string(time.time_since_epoch().count());
}
} // namespace

void TFirmwareUpdater::TellSkipped() {
    std::string text;
    for (const TFirmwareSkip& skip : FScan.Skipped) {
        if (!FToldSkips.insert(SkipKey(skip)).second)
            continue;
        const std::string line = FirmwareSkipText(skip, FTranslate);
        FPort.Log(line);
        text += (text.empty() ? "" : "\n") + line;
    }
    if (!text.empty())
        FPort.ShowError(text);
}

void TFirmwareUpdater::ShowErased(TFirmwareRole ARole) {
    FPort.ShowControllerState(
        FMcuName + " - " +
        Text(ARole == frApplication ? fwmsg::Firmware_app_erased : fwmsg::Firmware_boot_erased));
}

std::string TFirmwareUpdater::Text(std::string_view AId) const {
    return FTranslate ? FTranslate(AId) : std::string(AId);
}

std::string TFirmwareUpdater::TextWithNumber(std::string_view AId, uint32_t ANumber) const {
    // The number replaces "%u" as text: a dictionary file is never used as a format string.
    std::string text = Text(AId);
    const size_t at = text.find("%u");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(ANumber));
    return text;
}

bool TFirmwareUpdater::OnInfo() {
    ++FGeneration; // whatever was pending belongs to the controller's previous run
    FState = usIdle;
    TReportRecord& info = FPort.Record(QOR_CODE_GET_INFO);
    FInfo.Mode = info[QOR_INFO_MODE];
    FInfo.AppVersion = qor_get_u32(info.data(), QOR_INFO_APP_VERSION);
    FInfo.BootVersion = qor_get_u32(info.data(), QOR_INFO_BOOT_VERSION);
    if (FInfo.Mode != QOR_MODE_APPLICATION && FInfo.Mode != QOR_MODE_BOOT_LOADER)
        return false;

    FScan = FCatalog.Scan({InfoIdentity(info, frApplication), InfoIdentity(info, frBootLoader)});
    TellSkipped();
    PutInfoIdentity(info, frApplication, FScan.AppIdentity);
    PutInfoIdentity(info, frBootLoader, FScan.BootIdentity);
    FMcuName = std::string(McuName(FModels, FScan.AppIdentity, FScan.BootIdentity));
    FImageErased = false; // the controller has told what it holds
    // An erased identity block carries no version: nothing of that role counts as installed.
    if (FScan.AppErased)
        FInfo.AppVersion = 0;
    if (FScan.BootErased)
        FInfo.BootVersion = 0;
    if (FScan.AppErased || FScan.BootErased)
        ShowErased(FScan.AppErased ? frApplication : frBootLoader);

    if (FInfo.Mode == QOR_MODE_BOOT_LOADER) {
        FPort.StopPollCycle();
        const TFirmwareStep step = DecideBootMode(FScan.Selection, FInfo.AppVersion);
        if (step.Action == faStartApp && FScan.AppErased) {
            // Starting an erased application only brings the boot loader back, for ever: say what is
            // missing instead. A file placed in the folder is taken at the next information answer.
            FState = usNoApplication;
            FPort.ShowWindow();
            Say(Text(fwmsg::Firmware_app_missing));
            return true;
        }
        if (step.Action == faEraseApp && FAskFirst) {
            // The user stopped the update before: erase nothing until asked again.
            FOffer = BootModeOffer(FScan.Selection);
            Ask();
            return true;
        }
        Run(step);
        return true;
    }
    FOffer = DecideApplicationMode(FScan.Selection, FInfo.AppVersion, FInfo.BootVersion);
    if (!FOffer.Show) {
        FPort.HideWindow(); // a window left from the previous run of the controller
        return false;
    }
    FPort.StopPollCycle();
    Ask();
    return true;
}

void TFirmwareUpdater::Ask() {
    FState = usOffer;
    FLastMessage = FirmwareOfferText(FOffer, FTranslate);
    FPort.Offer(FLastMessage);
}

void TFirmwareUpdater::Accept() {
    if (FState != usOffer)
        return;
    FAskFirst = false;
    FPort.StopPollCycle();
    if (FInfo.Mode == QOR_MODE_BOOT_LOADER)
        Run(DecideBootMode(FScan.Selection, FInfo.AppVersion));
    else
        Run(DecideOfferAccepted(FOffer, FScan.Selection));
}

void TFirmwareUpdater::Cancel() {
    if (FState == usFinishing) {
        // Everything is written; only the closing pause and the restart (or the information request)
        // are left. Dropping them would leave the controller waiting in the boot loader: the window
        // closes now and the last step still runs.
        FPort.HideWindow();
        return;
    }
    const TState was = FState;
    ++FGeneration;
    CloseAndResume();
    if (was == usIdle)
        return;
    FAskFirst = true;
    std::string step = FLastMessage;
    if (was == usWriting)
        step += " (" + std::to_string(FBlocks.Sent()) + "/" + std::to_string(FBlocks.Size()) + ")";
    FPort.Log(FillText(Text(fwmsg::Firmware_update_cancelled), {step}));
    if (FImageErased)
        ShowErased(FRole);
    else if (FScan.AppErased || FScan.BootErased)
        ShowErased(FScan.AppErased ? frApplication : frBootLoader);
}

void TFirmwareUpdater::CloseAndResume() {
    FState = usIdle;
    FPort.StartPollCycle();
    FPort.HideWindow();
}

void TFirmwareUpdater::Run(const TFirmwareStep& AStep) {
    if (AStep.Action == faNone) {
        CloseAndResume();
        return;
    }
    FPort.ShowWindow();
    Say(Text(AStep.Message));
    switch (AStep.Action) {
    case faEraseApp:
    case faEraseBoot: {
        FRole = AStep.Action == faEraseApp ? frApplication : frBootLoader;
        FState = usErasing;
        FPort.SetProgress(0, 0);
        TReportRecord& r = FPort.Record(QOR_CODE_FLASH_ERASE);
        PutFlashErase(r, FRole);
        FImageErased = Send(r);
        break;
    }
    case faEnterBoot:
        FState = usRestarting;
        SendCode(QOR_CODE_ENTER_BOOT);
        break;
    case faStartApp:
        FState = usRestarting;
        SendCode(QOR_CODE_RESTART);
        break;
    case faRequestInfo:
        FState = usFinishing;
        Later(kFinishPauseMs, [this] {
            FPort.HideWindow();
            FState = usRestarting;
            // The information request goes out on the record as last received.
            Send(FPort.Record(QOR_CODE_GET_INFO));
        });
        break;
    case faNone:
        break;
    }
}

bool TFirmwareUpdater::Send(TReportRecord& ARecord) {
    const bool sent = FPort.Write(ARecord);
    if (!sent) {
        Say(kWriteFailedText);
        FPort.Log(std::string(kWriteFailedText) + ": report " +
                  std::to_string(ARecord[QOR_REPORT_CODE_OFFSET]) + " could not be sent");
        if (FImageErased)
            ShowErased(FRole);
    }
    return sent;
}

void TFirmwareUpdater::SendCode(uint8_t ACode) {
    TReportRecord& r = FPort.Record(ACode);
    r.fill(0);
    r[QOR_REPORT_CODE_OFFSET] = ACode;
    Send(r);
}

void TFirmwareUpdater::OnEraseAnswer() {
    if (FState != usErasing)
        return; // late answer of a cancelled exchange
    BeginWrite();
}

void TFirmwareUpdater::BeginWrite() {
    const TFirmwareChoice& choice = FScan.Selection[FRole];
    TRegionImage image = ImageInRegion(choice, FRole);
    FWriteStart = image.Start;
    FBlocks.Assign(std::move(image.Bytes));
    FPort.ShowWindow();
    Say(TextWithNumber(FRole == frApplication ? fwmsg::Updating_App_firmware_to_version
                                              : fwmsg::Updating_Boot_firmware_to_version,
                       choice.Version));
    FPort.SetProgress(0, FBlocks.Size());
    FState = usWriting;
    if (!FBlocks.HasMore()) {
        AfterLastBlock();
        return;
    }
    TReportRecord& r = FPort.Record(QOR_CODE_FLASH_WRITE);
    PutFirstFlashWrite(r, FWriteStart, FBlocks);
    Send(r);
    FPort.SetProgress(FBlocks.Sent(), FBlocks.Size());
}

void TFirmwareUpdater::OnWriteAnswer() {
    if (FState != usWriting)
        return;
    if (!FBlocks.HasMore()) {
        AfterLastBlock();
        return;
    }
    // The answer has replaced the record: the next block goes one block after its address.
    TReportRecord& r = FPort.Record(QOR_CODE_FLASH_WRITE);
    PutNextFlashWrite(r, FBlocks);
    Send(r);
    FPort.SetProgress(FBlocks.Sent(), FBlocks.Size());
}

void TFirmwareUpdater::AfterLastBlock() {
    FImageErased = false;
    if (FRole == frBootLoader) {
        // The application runs and has rewritten the boot loader.
        Run(DecideAfterBootLoaderWritten(FScan.Selection, FInfo.AppVersion));
        return;
    }
    // The boot loader has rewritten the application: start it.
    FState = usFinishing;
    Say(Text(fwmsg::Firmware_update_complete));
    Later(kFinishPauseMs, [this] {
        Say(Text(fwmsg::Restarting_controller));
        Later(0, [this] {
            FState = usRestarting;
            SendCode(QOR_CODE_RESTART);
            Later(kRestartPauseMs, [this] {
                FState = usIdle;
                FPort.HideWindow();
            });
        });
    });
}

void TFirmwareUpdater::Later(int AMs, std::function<void()> AThen) {
    const unsigned generation = FGeneration;
    FPort.Wait(AMs, [this, generation, then = std::move(AThen)] {
        if (generation == FGeneration)
            then();
    });
}

} // namespace qor
