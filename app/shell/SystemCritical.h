#pragma once
// Keep-awake guard: while IsCritical is true the computer neither sleeps nor blanks the screen. Two
// requests serve that: an inhibit on the desktop's screen-saver service (session bus), and a logind
// "sleep:idle" block lock (system bus), which also holds on desktops whose screen saver does not stop
// suspend. A bus that is not there makes its request a logged no-op.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <cstdint>

namespace qor {

class TSystemCritical {
public:
    // The buses default to the user's session bus and the system bus.
    TSystemCritical();
    TSystemCritical(const QDBusConnection& session, const QDBusConnection& system);
    ~TSystemCritical();
    bool IsCritical() const { return FCritical; }
    // Setting the value it already has does nothing.
    void SetIsCritical(bool on);
    // Whether the screen-saver inhibit cookie is held (for tests and the log).
    bool Inhibited() const { return FCookie != 0; }
    // Whether the logind sleep lock is held.
    bool SleepLocked() const { return FSleepLock.isValid(); }

private:
    void InhibitScreenSaver(bool on);
    void LockSleep(bool on);

    QDBusConnection FSession;
    QDBusConnection FSystem;
    bool FCritical = false;
    uint32_t FCookie = 0;
    // logind keeps the lock while any copy of this descriptor is open; dropping it releases the lock.
    QDBusUnixFileDescriptor FSleepLock;
};

} // namespace qor
