#pragma once
// A print session wired straight to the controller emulator on its virtual clock: the session's writes
// go to a device handle, the handle's input reports to OnReport, removal of the device to End(8).
#include "emulator/VirtualClock.h"
#include "emulator/VirtualController.h"
#include "print/PrintSession.h"
#include "qor_protocol.h"

#include <QStringList>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace qortest {

// A machine far faster than the link, so that the exchange sets the pace of these prints.
inline qoremu::ControllerOptions FastMachine() {
    qoremu::ControllerOptions o;
    o.printBitsPerMs = 2000;
    return o;
}

struct PrintRig {
    qoremu::VirtualController vc;
    std::shared_ptr<qoremu::DeviceHandle> handle;
    std::map<uint8_t, qor::TReportRecord> records; // the controller's last report of each code
    std::vector<qor::TReportRecord> written;       // everything the session wrote
    qoremu::VirtualClock clock{vc};                // runs the session's delayed steps
    bool online = true;
    QStringList lines;
    int ended = -1;
    bool closeEnabled = false;
    int windowShown = 0;
    qor::TPrintSession session;

    explicit PrintRig(qoremu::ControllerOptions options = FastMachine())
        : vc(options, qoremu::VirtualController::Clock::Virtual), session(host(), events()) {
        vc.plug();
        attach();
        vc.addPresenceListener([this](bool arrived) {
            if (!arrived && session.IsPrinting()) {
                online = false;
                session.End(QOR_PRINT_USB_DISCONNECTED);
            }
        });
    }

    void attach() {
        handle = vc.open();
        handle->setInputCallback([this](const uint8_t* d, size_t n) {
            qor::TReportRecord r{};
            std::memcpy(r.data(), d, std::min<size_t>(n, 64));
            records[r[QOR_REPORT_CODE_OFFSET]] = r;
            session.OnReport(r.data());
        });
    }

    qor::TPrintSession::THost host() {
        qor::TPrintSession::THost h;
        h.Write = [this](const uint8_t* r) {
            qor::TReportRecord rec;
            std::memcpy(rec.data(), r, 64);
            written.push_back(rec);
            return handle && handle->write(r, 64) > 0;
        };
        h.IsOnline = [this] { return online; };
        h.NowMs = [this] { return vc.nowMs(); };
        h.Delay = [this](int ms, std::function<void()> step) { clock.delay(ms, std::move(step)); };
        h.Record = [this](uint8_t code) -> qor::TReportRecord& { return records[code]; };
        h.Position = [this] {
            std::pair<int32_t, int32_t> p;
            vc.withModel([&](qoremu::ControllerModel& m) {
                p = {int32_t(m.x().position), int32_t(m.y().position)};
            });
            return p;
        };
        return h;
    }

    qor::TPrintSession::TEvents events() {
        qor::TPrintSession::TEvents e;
        e.ShowWindow = [this] {
            ++windowShown;
            lines.clear();
            closeEnabled = false;
        };
        e.Line = [this](const QString& l) { lines << l; };
        e.CloseEnabled = [this](bool b) { closeEnabled = b; };
        e.Ended = [this](int status) { ended = status; };
        return e;
    }

    // Advances the virtual clock, running due delayed steps after each millisecond.
    void run(int ms) { clock.advance(ms); }
    // Runs until the session is idle again (or the limit passes); true when it ended.
    bool runToEnd(int limitMs) {
        for (int t = 0; t < limitMs; t += 10) {
            run(10);
            if (!session.IsPrinting() && clock.idle())
                return true;
        }
        return false;
    }

    int countWritten(uint8_t code) const {
        int n = 0;
        for (const auto& r : written)
            n += r[QOR_REPORT_CODE_OFFSET] == code;
        return n;
    }
};

} // namespace qortest
