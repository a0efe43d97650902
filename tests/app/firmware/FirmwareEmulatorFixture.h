#pragma once
// The update procedure against the controller emulator: the emulated controller is the process's HID
// device, the link's HID session talks to it (restarts, arrivals and all), and a port records what
// the progress window would show. Time is the emulator's virtual clock; the updater's pauses fall
// due on the same clock.
#include "HexFixtures.h"
#include "emulator/EmulatorBackend.h"
#include "firmware/FirmwareProtocol.h"
#include "firmware/TFirmwareUpdater.h"
#include "link/HidSession.h"
#include "shell/LangDictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qortest {

inline std::string EnglishText(std::string_view id) {
    static bool loaded = [] {
        auto& d = qor::TLangDictionary::Instance();
        d.LoadFromFile(QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin"));
        d.SetActiveLanguage(qor::TLangDictionary::LangEnglish);
        return true;
    }();
    (void)loaded;
    return qor::LangText(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()))).toStdString();
}

// A 32 KiB image of a role filled with a pattern, with the identity block of AId and AVersion.
inline std::vector<uint8_t> RoleImage(qor::TFirmwareRole role, const qor::TMcuIdentity& id, uint32_t version,
                                      unsigned seed) {
    const qor::TFlashRegion region = qor::FlashRegion(role);
    std::vector<uint8_t> image = RandomBytes(region.Length, seed);
    const auto block = IdentityBlock(id, version);
    std::copy(block.begin(), block.end(), image.begin() + (qor::IdentityAddress(role) - region.Start));
    return image;
}

class TRecordingPort : public qor::IFirmwarePort {
public:
    explicit TRecordingPort(qor::THidSession& session) : FSession(session) {}

    qor::TReportRecord& Record(uint8_t code) override { return FSession.Records[code]; }
    bool Write(qor::TReportRecord& r) override {
        ++Writes[r[QOR_REPORT_CODE_OFFSET]];
        return !FailWrites && FSession.WriteHID(r);
    }
    // As the link does it: the cycle only runs while the controller is on line (its application).
    void StartPollCycle() override {
        Polling = FSession.HasDevice() &&
                  FSession.Records[QOR_CODE_GET_INFO][QOR_INFO_MODE] == QOR_MODE_APPLICATION;
    }
    void StopPollCycle() override { Polling = false; }
    void ShowWindow() override {
        if (!WindowShown)
            Position = 0;
        WindowShown = true;
    }
    void HideWindow() override { WindowShown = false; }
    void SetMessage(const std::string& text) override { Messages.push_back(text); }
    void SetProgress(size_t position, size_t maximum) override {
        Monotonic = Monotonic && (position >= Position || maximum != Maximum);
        Position = position;
        Maximum = maximum;
    }
    void Offer(const std::string& text) override { Offers.push_back(text); }
    void ShowError(const std::string& text) override { Errors.push_back(text); }
    void ShowControllerState(const std::string& text) override { States.push_back(text); }
    void Log(const std::string& text) override { Logs.push_back(text); }
    void Wait(int ms, std::function<void()> then) override { Waits.push_back({Now + ms, std::move(then)}); }

    // Runs the pauses that have fallen due.
    void RunDue() {
        for (size_t i = 0; i < Waits.size();) {
            if (Waits[i].first <= Now) {
                auto then = std::move(Waits[i].second);
                Waits.erase(Waits.begin() + static_cast<std::ptrdiff_t>(i));
                then();
                i = 0;
            } else {
                ++i;
            }
        }
    }

    int64_t Now = 0;
    bool Polling = false;
    bool WindowShown = false;
    bool FailWrites = false;
    bool Monotonic = true;
    size_t Position = 0, Maximum = 0;
    std::vector<std::string> Messages, Offers, Errors, States, Logs;
    std::map<uint8_t, int> Writes;
    std::vector<std::pair<int64_t, std::function<void()>>> Waits;

private:
    qor::THidSession& FSession;
};

// The controller, the session and the updater wired as the machine link does it: the information
// answer goes to the update check and, when the update does not take over, the normal start runs
// (here: the poll cycle starts); a removal stops the poll cycle.
class FirmwareEmulator : public ::testing::Test {
protected:
    static qoremu::ControllerOptions Options(uint32_t app, uint32_t boot) {
        qoremu::ControllerOptions o;
        o.appVersion = app;
        o.bootVersion = boot;
        o.restartDelayMs = 20;
        return o;
    }

    void Start(uint32_t appVersion, uint32_t bootVersion) {
        Controller = std::make_unique<qoremu::VirtualController>(Options(appVersion, bootVersion));
        Backend = std::make_unique<qorhid::TEmulatorBackend>();
        Backend->Add(*Controller);
        ASSERT_TRUE(Backend->Install());
        Session = std::make_unique<qor::THidSession>();
        Session->SetArrivalDelayMs(0);
        Port = std::make_unique<TRecordingPort>(*Session);
        Updater = std::make_unique<qor::TFirmwareUpdater>(*Port, Folder.Path(), qor::ProtocolMcuModels(),
                                                          &EnglishText);
        Session->OnInput = [this](uint8_t code) {
            if (code == QOR_CODE_GET_INFO) {
                ++InfoAnswers;
                const bool app = Session->Records[code][QOR_INFO_MODE] == QOR_MODE_APPLICATION;
                if (!Updater->OnInfo() && app)
                    Port->StartPollCycle();
            } else if (code == QOR_CODE_FLASH_ERASE) {
                Updater->OnEraseAnswer();
            } else if (code == QOR_CODE_FLASH_WRITE) {
                Updater->OnWriteAnswer();
            }
        };
        Session->OnRemoved = [this] { Port->StopPollCycle(); };
        Session->Start();
        Controller->plug();
    }

    void TearDown() override {
        Updater.reset();
        Session.reset();
        Backend.reset();
        Controller.reset();
    }

    // One millisecond: the controller answers, due pauses run, and an open offer is answered.
    void Step() {
        Controller->advance(1);
        ++Port->Now;
        Port->RunDue();
        if (Updater->State() == qor::TFirmwareUpdater::usOffer && AutoAccept)
            Updater->Accept();
    }
    // Steps until APredicate holds (checked before every step); false when it never did.
    bool RunUntil(const std::function<bool()>& APredicate, int maxMs = 20000) {
        for (int i = 0; i < maxMs; ++i) {
            if (APredicate())
                return true;
            Step();
        }
        return APredicate();
    }
    // Steps until the exchange has come to rest: the updater idle, no pause pending, and the
    // controller in its application with the poll cycle running (or, in the boot loader, quiet).
    bool Settle() {
        int quiet = 0;
        return RunUntil([&] {
            const bool rest = Updater->State() == qor::TFirmwareUpdater::usIdle && Port->Waits.empty() &&
                              Session->HasDevice();
            quiet = rest ? quiet + 1 : 0;
            return quiet > 50;
        });
    }
    // Asks the controller for its information, as the check-for-update button does.
    void RequestInfo() {
        qor::TReportRecord& r = Session->Records[QOR_CODE_GET_INFO];
        r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_GET_INFO;
        ASSERT_TRUE(Session->WriteHID(r));
    }

    qoremu::ImageIdentity FlashIdentity(qor::TFirmwareRole role) {
        qoremu::ImageIdentity id;
        Controller->withModel([&](qoremu::ControllerModel& m) {
            id = role == qor::frApplication ? m.flash().appIdentity() : m.flash().bootIdentity();
        });
        return id;
    }
    int Mode() {
        int mode = -1;
        Controller->withModel([&](qoremu::ControllerModel& m) { mode = m.mode(); });
        return mode;
    }
    bool FlashHolds(qor::TFirmwareRole role, const std::vector<uint8_t>& image) {
        bool same = false;
        const size_t offset = qor::FlashRegion(role).Start - QOR_FLASH_BASE;
        Controller->withModel([&](qoremu::ControllerModel& m) {
            const auto& bytes = m.flash().bytes();
            same =
                std::equal(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        });
        return same;
    }

    // Writes a role image as an Intel HEX file made by objcopy.
    std::vector<uint8_t> PlaceImage(const std::string& name, qor::TFirmwareRole role,
                                    const qor::TMcuIdentity& id, uint32_t version, unsigned seed = 1) {
        std::vector<uint8_t> image = RoleImage(role, id, version, seed);
        EXPECT_TRUE(ObjcopyHex(image, qor::FlashRegion(role).Start, Folder.Path() / name)) << name;
        return image;
    }

    static const qor::TMcuModel& Model(uint32_t word) {
        return *qor::FindMcuModel(qor::ProtocolMcuModels(), word);
    }

    TempFolder Folder;
    std::unique_ptr<qoremu::VirtualController> Controller;
    std::unique_ptr<qorhid::TEmulatorBackend> Backend;
    std::unique_ptr<qor::THidSession> Session;
    std::unique_ptr<TRecordingPort> Port;
    std::unique_ptr<qor::TFirmwareUpdater> Updater;
    bool AutoAccept = true;
    int InfoAnswers = 0;
};

} // namespace qortest
