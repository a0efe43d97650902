// The keep-awake guard against a private message bus started by the test, on which the test serves
// the desktop's screen-saver service and logind: the inhibit cookie and the sleep lock are taken while
// the guard is on and given back when it goes off.
#include "shell/SystemCritical.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace qor;

namespace {

// Both services in one object, living on a thread of its own so that the guard's blocking calls from
// the test's thread are answered.
class TFakeDesktop : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList Calls;
public slots:
    uint Inhibit(const QString& who, const QString&) {
        Calls << QStringLiteral("Inhibit ") + who;
        return 42;
    }
    void UnInhibit(uint cookie) { Calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

class TFakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList Calls;
    int LockReadEnd = -1;
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString&,
                                    const QString& mode) {
        Calls << QStringList{what, who, mode}.join(QLatin1Char(' '));
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        LockReadEnd = fds[0];
        QDBusUnixFileDescriptor lock(fds[1]); // keeps a copy of its own
        close(fds[1]);
        return lock;
    }
};

// A message bus of the test's own, ended with the test.
struct TPrivateBus {
    QProcess Daemon;
    QString Address;
    TPrivateBus() {
        Daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        if (Daemon.waitForStarted(5000) && Daemon.waitForReadyRead(5000))
            Address = QString::fromUtf8(Daemon.readLine()).trimmed();
    }
    ~TPrivateBus() {
        Daemon.kill();
        Daemon.waitForFinished(5000);
    }
};

bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return read(fd, &c, 1) == 0;
}

} // namespace

TEST(SystemCritical, TakesAndGivesBackTheInhibitAndTheSleepLock) {
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    QThread serviceThread;
    serviceThread.start();
    TFakeDesktop desktop;
    TFakeLogin login;
    desktop.moveToThread(&serviceThread);
    login.moveToThread(&serviceThread);
    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.Address, QStringLiteral("fake-services"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &desktop,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &login,
                                           QDBusConnection::ExportAllSlots));
        QDBusConnection client = QDBusConnection::connectToBus(bus.Address, QStringLiteral("guard"));
        ASSERT_TRUE(client.isConnected());

        TSystemCritical guard(client, client);
        guard.SetIsCritical(true);
        EXPECT_TRUE(guard.Inhibited());
        EXPECT_TRUE(guard.SleepLocked());
        EXPECT_EQ(login.Calls, QStringList{QStringLiteral("sleep:idle QOR block")});
        ASSERT_GE(login.LockReadEnd, 0);
        QTest::qWait(50);
        EXPECT_FALSE(Closed(login.LockReadEnd)); // the lock is held

        guard.SetIsCritical(false);
        EXPECT_FALSE(guard.Inhibited());
        EXPECT_FALSE(guard.SleepLocked());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Closed(login.LockReadEnd); }, 5000)) << "lock not released";
        EXPECT_EQ(desktop.Calls,
                  (QStringList{QStringLiteral("Inhibit QOR"), QStringLiteral("UnInhibit 42")}));
        close(login.LockReadEnd);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("guard"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-services"));
    serviceThread.quit();
    serviceThread.wait();
}

// Without buses both requests are logged no-ops and nothing is held.
TEST(SystemCritical, NoBusesNoLocks) {
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("nowhere"));
    TSystemCritical guard(none, none);
    guard.SetIsCritical(true);
    EXPECT_TRUE(guard.IsCritical());
    EXPECT_FALSE(guard.Inhibited());
    EXPECT_FALSE(guard.SleepLocked());
    guard.SetIsCritical(false);
    EXPECT_FALSE(guard.IsCritical());
}

#include "SystemCriticalTest.moc"
