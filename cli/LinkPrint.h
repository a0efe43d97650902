#pragma once
// A print session over the program's transports: a real HID controller ("hid" or "hid:VID:PID"), or
// the router's TCP client ("tcp:HOST:PORT") and serial port ("pty:PATH", also a pseudo-terminal of
// qor-emulator --pty). The link must come up within a few seconds, else the device is not there.
#include "print/PrintSession.h"

#include <QImage>
#include <QString>
#include <functional>

namespace qorcli {

// True when `device` names one of these transports.
bool IsLinkDevice(const QString& device);

// Runs the print to its end and returns the session's end status; throws ECliError when the link
// does not come up. `progress(rowsDone, rowsInAll)` about every 100 ms.
int PrintOverLink(const QString& device, const QImage& image, const qor::TMarkerSet& markers,
                  const qor::TPrintStartParams& params, const std::function<void(int, int)>& progress,
                  const std::function<void(const QString&)>& line);

} // namespace qorcli
