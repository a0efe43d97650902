#include "shell/SystemCritical.h"

#include "shell/Log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace qor {

namespace {
const char* kService = "org.freedesktop.ScreenSaver";
const char* kPath = "/org/freedesktop/ScreenSaver";
} // namespace

TSystemCritical::~TSystemCritical() {
    SetIsCritical(false);
}

void TSystemCritical::SetIsCritical(bool on) {
    if (on == FCritical)
        return;
    FCritical = on;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LogInfo(QStringLiteral("keep-awake: no session bus, request %1 ignored").arg(on ? "on" : "off"));
        return;
    }
    QDBusInterface iface(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                         QString::fromLatin1(kService), bus);
    if (on) {
        QDBusReply<uint32_t> r = iface.call(QStringLiteral("Inhibit"), QStringLiteral("QOR"),
                                            QStringLiteral("laser photoplotter control is running"));
        if (r.isValid())
            FCookie = r.value();
        else
            LogInfo(QStringLiteral("keep-awake: inhibit not available: ") + r.error().message());
    } else if (FCookie != 0) {
        iface.call(QStringLiteral("UnInhibit"), FCookie);
        FCookie = 0;
    }
}

} // namespace qor
