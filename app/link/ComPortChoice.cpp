/*
 * Picks the serial port to offer, words the note that goes with the pick, and checks through the
 * file system whether a port text names a terminal. The choice itself touches no device: the
 * detected ports and the existence test come in as arguments, and its outcome decides which note,
 * if any, is shown.
 */
#include "link/ComPortChoice.h"

#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace qor {

TComPortChoice ChooseComPort(const QString& stored, const QStringList& detected,
                             const std::function<bool(const QString&)>& exists) {
    const QString port = stored.trimmed();
    // An empty callback counts as "not found". With "COM3" stored, "ttyUSB0" detected and the test
    // failing, the result is "ttyUSB0" with coReplaced.
    if (!port.isEmpty() && exists && exists(port))
        return {port, TComPortChoice::coKept};
    if (detected.isEmpty())
        return {stored, TComPortChoice::coNoPort};
    return {detected.first(), port.isEmpty() ? TComPortChoice::coFirstDetected : TComPortChoice::coReplaced};
}

QString ComPortNote(const TComPortChoice& choice, const QString& stored) {
    switch (choice.Outcome) {
    case TComPortChoice::coReplaced:
        return LangFormat(QStringLiteral("Serial_port_s_not_found_s_chosen"),
                          {stored.trimmed(), choice.Port});
    case TComPortChoice::coNoPort:
        return LangText(QStringLiteral("No_serial_port_found"));
    case TComPortChoice::coKept:
    case TComPortChoice::coFirstDetected:
        break;
    }
    return {};
}

bool IsBackedSerialNode(const QString& name) {
    return QFileInfo::exists(QStringLiteral("/sys/class/tty/%1/device/driver").arg(name));
}

bool IsExistingTty(const QString& port) {
    const QString text = port.trimmed();
    if (text.isEmpty())
        return false;
    // "ttyUSB0" becomes "/dev/ttyUSB0"; a text with a slash is taken as a path as it stands.
    const QString path = text.contains(QLatin1Char('/')) ? text : QStringLiteral("/dev/") + text;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(real).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Pseudo-terminals have no entry under /sys/class/tty, so they must be accepted before that
    // lookup.
    if (real.startsWith(QLatin1String("/dev/pts/")))
        return true;
    const QString name = QFileInfo(real).fileName();
    if (!QFileInfo::exists(QStringLiteral("/sys/class/tty/") + name))
        return false;
    return !name.startsWith(QLatin1String("ttyS")) || IsBackedSerialNode(name);
}

} // namespace qor
