#pragma once
// The controller firmware update as a state machine paced by the controller's answers.
//
// Every information answer (GET_INFO) scans the update folder and decides: in application mode it
// offers newer (or mandatory) files to the user; in boot-loader mode it erases and rewrites the
// application or starts it. The exchange itself is
//   offer -> (accepted) erase boot loader -> write boot loader -> restart into the boot loader (when
//   the application must change) -> erase application -> write application -> restart into the
//   application -> normal operation,
// one report exchange per arrow. There are no time-outs: a lost answer leaves the window open, and
// Cancel (possible at every step) starts the poll cycle again and closes the window; the next
// information answer starts over. After a Cancel the update is offered again before anything is
// erased, in the boot loader too (where it otherwise goes on by itself), and an image that the
// cancelled exchange had erased is shown as such instead of its old version.
//
// Files of the update folder that cannot be used (unreadable, not Intel HEX, no program code) are
// skipped with one message per file, told once for as long as the file stays as it is.
//
// The updater holds no widgets and no session: it talks through IFirmwarePort, which the program
// implements over the machine link and the progress window, and the tests over the emulator.
#include "firmware/FirmwareBlocks.h"
#include "firmware/FirmwareCatalog.h"
#include "firmware/FirmwareDecision.h"
#include "link/ReportRecords.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>

namespace qor {

class IFirmwarePort {
public:
    virtual ~IFirmwarePort() = default;

    // The session's record of a report code (one per code for the whole run).
    virtual TReportRecord& Record(uint8_t ACode) = 0;
    // Writes a record to the controller; false when it could not be sent.
    virtual bool Write(TReportRecord& ARecord) = 0;

    // The controller poll cycle.
    virtual void StartPollCycle() = 0;
    virtual void StopPollCycle() = 0;

    // The progress window: shown (a hidden window comes up centred with its bar reset) and hidden,
    // its message and its bar.
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual void SetMessage(const std::string& AText) = 0;
    virtual void SetProgress(size_t APosition, size_t AMaximum) = 0;

    // Asks the user whether to update; the answer comes back through Accept() or Cancel().
    virtual void Offer(const std::string& AText) = 0;
    // Tells the user about a fault that is not part of the exchange (a skipped file).
    virtual void ShowError(const std::string& AText) = 0;
    // Shows the controller's state where its information is shown (the status bar), when it differs
    // from what the controller last reported: an image erased by an update that did not end.
    virtual void ShowControllerState(const std::string& AText) = 0;
    // A line in the program's log.
    virtual void Log(const std::string& AText) = 0;

    // Runs AThen after AMs milliseconds with the interface repainted meanwhile. The updater drops
    // the continuation itself when the exchange was cancelled or started over in between.
    virtual void Wait(int AMs, std::function<void()> AThen) = 0;
};

class TFirmwareUpdater {
public:
    enum TState {
        usIdle,          // nothing going on
        usOffer,         // the offer waits for the user's answer
        usErasing,       // FLASH_ERASE sent, waiting for its answer
        usWriting,       // FLASH_WRITE blocks going out, paced by the answers
        usRestarting,    // ENTER_BOOT, restart or GET_INFO sent, waiting for the next information
        usFinishing,     // the closing pauses after the last step
        usNoApplication, // boot loader with an erased application and no file to write: waits for Cancel
    };

    // AModels must outlive the updater. ATranslate turns a dictionary identifier into its text.
    TFirmwareUpdater(IFirmwarePort& APort, std::filesystem::path AUpdateFolder,
                     std::span<const TMcuModel> AModels, TTranslate ATranslate);

    // The controller sent its information (the port's GET_INFO record). Scans and decides; returns
    // true when the update takes over the link (the poll cycle stays stopped), false when the normal
    // start goes on.
    bool OnInfo();
    // The answers of the exchange (their records hold the answer).
    void OnEraseAnswer();
    void OnWriteAnswer();

    // The user's answer to the offer.
    void Accept();
    // Cancel, possible at every step: the poll cycle runs again, the window closes, late answers are
    // ignored, the cancel is logged, and an image it leaves erased is shown as erased.
    void Cancel();

    TState State() const { return FState; }
    TFirmwareRole WritingRole() const { return FRole; }
    const TFirmwareSelection& Selection() const { return FScan.Selection; }
    const TFirmwareScanResult& LastScan() const { return FScan; }

private:
    struct TInfo {
        uint8_t Mode = 0;
        uint32_t AppVersion = 0;
        uint32_t BootVersion = 0;
    };
    std::string Text(std::string_view AId) const;
    void Say(const std::string& AText);
    void Ask();
    void TellSkipped();
    void ShowErased(TFirmwareRole ARole);
    std::string TextWithNumber(std::string_view AId, uint32_t ANumber) const;
    void Run(const TFirmwareStep& AStep);
    void SendCode(uint8_t ACode);
    bool Send(TReportRecord& ARecord);
    void BeginWrite();
    void AfterLastBlock();
    void Later(int AMs, std::function<void()> AThen);
    void CloseAndResume();

    IFirmwarePort& FPort;
    std::span<const TMcuModel> FModels;
    TFirmwareCatalog FCatalog;
    TTranslate FTranslate;
    TFirmwareScanResult FScan;
    TInfo FInfo;
    TFirmwareOffer FOffer;
    TState FState = usIdle;
    TFirmwareRole FRole = frBootLoader;
    TFirmwareBlocks FBlocks;
    uint32_t FWriteStart = 0;
    unsigned FGeneration = 0;         // bumped by Cancel and by every information answer
    std::string FMcuName;             // of the last information answer
    std::string FLastMessage;         // the progress window's message, for the log of a cancel
    bool FImageErased = false;        // FLASH_ERASE of FRole went out and its image is not written whole
    bool FAskFirst = false;           // a cancel happened: the boot loader asks before it erases again
    std::set<std::string> FToldSkips; // skipped files already told, with their size and time
};

// The part of a role's image that lies inside the flash region erased for it, and its address.
// Bytes outside the region are never written: they belong to the other image (a file may carry
// both) or lie beyond the flash.
struct TRegionImage {
    uint32_t Start = 0;
    std::vector<uint8_t> Bytes;
};
TRegionImage ImageInRegion(const TFirmwareChoice& AChoice, TFirmwareRole ARole);

} // namespace qor
