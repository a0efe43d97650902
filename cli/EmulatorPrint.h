#pragma once
// A print session against the in-process controller emulator on its virtual clock: the session's
// writes go to a device handle, the handle's reports to the session, and the clock runs as fast as the
// machine computes. The film the laser exposed is kept for the caller.
#include "print/PrintSession.h"

#include <QImage>
#include <QStringList>
#include <functional>

namespace qorcli {

struct TEmulatorPrintResult {
    int Status = -1;       // the session's end status
    int64_t ElapsedMs = 0; // on the emulator's clock
    QImage Film;           // 0 where exposed, 255 clear
};

// The session's events of a command: its lines worded, collected in `said` and handed to `line`; its
// end status into `status`. The references must outlive the session.
qor::TPrintSession::TEvents CommandEvents(QStringList& said, const std::function<void(const QString&)>& line,
                                          int& status);

// Sends the start request; a refused start ends the command with the session's own reason (the lines
// it said, collected in `said` by the caller's Line event).
void StartOrThrow(qor::TPrintSession& session, const QImage& image, const qor::TMarkerSet& markers,
                  const qor::TPrintStartParams& params, const QStringList& said);

// Runs the print; `progress(rowsDone, rowsInAll)` is called about every 100 ms of machine time.
TEmulatorPrintResult PrintOnEmulator(const QImage& image, const qor::TMarkerSet& markers,
                                     const qor::TPrintStartParams& params,
                                     const std::function<void(int, int)>& progress,
                                     const std::function<void(const QString&)>& line);

} // namespace qorcli
