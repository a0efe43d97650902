/*
 * Runs a print session against the emulated controller inside this process. The session's writes
 * go into a device handle, and the handle's input callback stores each report and passes it to the
 * session. Time moves only when the loop in PrintOnEmulator advances the virtual clock, which also
 * runs the session's delayed steps. CommandEvents collects what the session says, and StartOrThrow
 * turns those lines into the error when the start is refused.
 */
#include "EmulatorPrint.h"

#include "CliArgs.h"

#include "emulator/VirtualClock.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"
#include "shell/ErrorText.h"

#include <cstring>
#include <map>
#include <memory>

namespace qorcli {

using namespace qor;

void StartOrThrow(TPrintSession& session, const QImage& image, const TMarkerSet& markers,
                  const TPrintStartParams& params, const QStringList& said) {
    if (session.Start(image, markers, params) != TPrintSession::srStarted)
        throw ECliError(said.isEmpty() ? QStringLiteral("the print did not start")
                                       : said.join(QLatin1Char(' ')));
}

TPrintSession::TEvents CommandEvents(QStringList& said, const std::function<void(const QString&)>& line,
                                     int& status) {
    TPrintSession::TEvents events;
    // Both callbacks hold references to the caller's objects, including the std::function passed
    // as line, and not copies.
    events.Line = [&said, &line](const TError& message) {
        const QString l = ErrorText(message);
        said << l;
        if (line)
            line(l);
    };
    events.Ended = [&status](int s) { status = s; };
    return events;
}

TEmulatorPrintResult PrintOnEmulator(const QImage& image, const TMarkerSet& markers,
                                     const TPrintStartParams& params,
                                     const std::function<void(int, int)>& progress,
                                     const std::function<void(const QString&)>& line) {
    qoremu::VirtualController vc({}, qoremu::VirtualController::Clock::Virtual);
    vc.plug();
    std::map<uint8_t, TReportRecord> records;
    qoremu::VirtualClock clock(vc);
    TEmulatorPrintResult result;

    TPrintSession::THost host;
    std::shared_ptr<qoremu::DeviceHandle> handle = vc.open();
    host.Write = [&](const uint8_t* r) { return handle && handle->write(r, 64) > 0; };
    host.IsOnline = [] { return true; };
    host.NowMs = [&] { return vc.nowMs(); };
    // The step is only queued here; it runs from a later clock.advance in the loop below.
    host.Delay = [&](int ms, std::function<void()> step) { clock.delay(ms, std::move(step)); };
    host.Record = [&](uint8_t code) -> TReportRecord& { return records[code]; };
    host.Position = [&] {
        std::pair<int32_t, int32_t> p;
        vc.withModel([&](qoremu::ControllerModel& m) {
            p = {int32_t(m.x().position), int32_t(m.y().position)};
        });
        return p;
    };
    // Declared before the session, whose events write into it, so it is destroyed after the
    // session.
    QStringList said;
    TPrintSession session(host, CommandEvents(said, line, result.Status));
    // Set before the start request, so that replies to the first writes already reach the session.
    handle->setInputCallback([&](const uint8_t* d, size_t n) {
        TReportRecord r{};
        // A shorter report leaves the rest of the record zero, and bytes beyond 64 are cut off.
        std::memcpy(r.data(), d, std::min<size_t>(n, 64));
        // Stored before OnReport, so a lookup through host.Record during that call finds the new
        // report.
        records[r[QOR_REPORT_CODE_OFFSET]] = r;
        session.OnReport(r.data());
    });

    StartOrThrow(session, image, markers, params, said);
    const int64_t start = vc.nowMs();
    int64_t nextTick = start;
    // A stalled controller ends the print with an error well within this bound.
    const int64_t limit = start + 24LL * 3600 * 1000;
    // Delayed steps still waiting when the print ends are run too, and their time counts in
    // ElapsedMs. If the limit ends the loop before the session reports an end, Status keeps its
    // initial -1.
    while ((session.IsPrinting() || !clock.idle()) && vc.nowMs() < limit) {
        clock.advance(1);
        if (vc.nowMs() >= nextTick) {
            // Adding to the previous tick, not to the current time, keeps the rhythm from
            // drifting. The first call comes on the first pass.
            nextTick += 100;
            if (progress)
                progress(session.Progress(), image.height());
        }
    }
    result.ElapsedMs = vc.nowMs() - start;
    vc.withModel([&](qoremu::ControllerModel& m) { result.Film = m.film().toImage(); });
    // The callback refers to local variables, so the handle is closed before they go out of scope,
    // after the film has been taken.
    handle->close();
    return result;
}

} // namespace qorcli
