#pragma once
// Which serial port the "Транспорт" page offers once the ports present have been looked up. The stored
// port may name no port of this computer: the settings file's factory value is the Windows name "COM3".
#include <QString>
#include <QStringList>

#include <functional>

namespace qor {

struct TComPortChoice {
    enum TOutcome {
        coKept,          // the stored port exists
        coFirstDetected, // nothing was stored: the first port present
        coReplaced,      // the stored port does not exist: the first port present instead
        coNoPort,        // no port present: the stored text stays
    };
    QString Port;
    TOutcome Outcome = coKept;
};

// stored: the port text from the settings; detected: the ports present, best first; exists: whether a
// port text names an existing terminal device (IsExistingTty).
TComPortChoice ChooseComPort(const QString& stored, const QStringList& detected,
                             const std::function<bool(const QString&)>& exists);

// The note shown under the port list for a choice, in the active language; empty when all is as stored.
QString ComPortNote(const TComPortChoice& choice, const QString& stored);

// Whether a port text (a device name such as "ttyUSB0", or a path) names an existing terminal device:
// a character device, after links are followed, that the kernel lists as a tty or a pseudo-terminal.
// Nothing is opened (opening a serial port may reset the device behind it).
bool IsExistingTty(const QString& port);

// Whether a ttyS* node is backed by a device; most of them are placeholders.
bool IsBackedSerialNode(const QString& name);

} // namespace qor
