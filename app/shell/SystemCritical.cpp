/*
 * Turns one on/off request into two D-Bus inhibitions. SetIsCritical passes a change first to the
 * screen-saver service, whose cookie is kept in FCookie, then to logind, whose descriptor is kept
 * in FSleepLock. The two are independent: when one is refused or its bus is absent, that is logged
 * and the other is still tried.
 */
#include "shell/SystemCritical.h"

#include "shell/Log.h"

#include <QDBusInterface>
#include <QDBusReply>

namespace qor {

namespace {
const char* kScreenSaver = "org.freedesktop.ScreenSaver";
const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
const char* kLogin = "org.freedesktop.login1";
const char* kLoginPath = "/org/freedesktop/login1";
const char* kLoginManager = "org.freedesktop.login1.Manager";
const char* kWhy = "laser photoplotter control is running";
// A service that does not answer must not hold up the start for long.
constexpr int kTimeoutMs = 3000;
} // namespace

TSystemCritical::TSystemCritical()
    : TSystemCritical(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

TSystemCritical::TSystemCritical(const QDBusConnection& session, const QDBusConnection& system)
    : FSession(session), FSystem(system) {}

// Gives up both inhibitions; does nothing when the guard is already off.
TSystemCritical::~TSystemCritical() {
    SetIsCritical(false);
}

void TSystemCritical::SetIsCritical(bool on) {
    if (on == FCritical)
        return;
    // Records what was asked for, not what was granted: after a refused request another call with
    // true returns early, so a new attempt needs a call with false first.
    FCritical = on;
    InhibitScreenSaver(on);
    LockSleep(on);
}

void TSystemCritical::InhibitScreenSaver(bool on) {
    if (!FSession.isConnected()) {
        LogInfo(QStringLiteral("keep-awake: no session bus, request %1 ignored").arg(on ? "on" : "off"));
        return;
    }
    QDBusInterface iface(QString::fromLatin1(kScreenSaver), QString::fromLatin1(kScreenSaverPath),
                         QString::fromLatin1(kScreenSaver), FSession);
    iface.setTimeout(kTimeoutMs);
    if (on) {
        QDBusReply<uint32_t> r =
            iface.call(QStringLiteral("Inhibit"), QStringLiteral("QOR"), QString::fromLatin1(kWhy));
        if (r.isValid())
            FCookie = r.value();
        else
            LogInfo(QStringLiteral("keep-awake: inhibit not available: ") + r.error().message());
    } else if (FCookie != 0) {
        // The cookie tells the service which request to end. Zero stands for none held, so after a
        // refused inhibit nothing is sent here.
        iface.call(QStringLiteral("UnInhibit"), FCookie);
        FCookie = 0;
    }
}

void TSystemCritical::LockSleep(bool on) {
    if (!on) {
        if (FSleepLock.isValid())
            LogInfo(QStringLiteral("keep-awake: sleep lock released"));
        // Overwriting closes the descriptor held here, and that is the whole release. It needs no
        // bus call, so it comes before the connection check.
        FSleepLock = QDBusUnixFileDescriptor();
        return;
    }
    if (!FSystem.isConnected()) {
        LogInfo(QStringLiteral("keep-awake: no system bus, sleep lock not taken"));
        return;
    }
    QDBusInterface iface(QString::fromLatin1(kLogin), QString::fromLatin1(kLoginPath),
                         QString::fromLatin1(kLoginManager), FSystem);
    iface.setTimeout(kTimeoutMs);
    // The "block" mode holds sleep off until the release, where logind's "delay" would only
    // postpone it.
    QDBusReply<QDBusUnixFileDescriptor> r =
        iface.call(QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"), QStringLiteral("QOR"),
                   QString::fromLatin1(kWhy), QStringLiteral("block"));
    if (r.isValid() && r.value().isValid()) {
        FSleepLock = r.value();
        LogInfo(QStringLiteral("keep-awake: sleep lock taken"));
    } else {
        LogInfo(QStringLiteral("keep-awake: sleep lock not available: ") + r.error().message());
    }
}

} // namespace qor
