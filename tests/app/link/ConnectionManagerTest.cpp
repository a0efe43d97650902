// TConnectionManager against real peers (pseudo-terminals and loopback TCP): status changes on the
// user-interface thread, the status texts, switching transports, the page's fields and the retry rule.
#include "link/ConnectionManager.h"
#include "LoopbackPort.h"
#include "link/ComPortChoice.h"
#include "link/RouteFailure.h"
#include "shell/LangDictionary.h"

#include "RussianDictionary.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Everything the manager raises, in order, checked to arrive on the test's (GUI) thread.
struct Recorder {
    std::vector<TConnectionStatus> statuses;
    QStringList messages;
    QStringList log;
    std::vector<QByteArray> data;
    // Set by the status and data handlers only; `|=` keeps it true after a single call from
    // another thread, so one check at the end of a test covers the whole run.
    bool offThread = false;

    explicit Recorder(TConnectionManager& m) {
        QObject::connect(&m, &TConnectionManager::OnStatusChanged, [this](TConnectionStatus s) {
            offThread |= QThread::currentThread() != qApp->thread();
            statuses.push_back(s);
        });
        QObject::connect(&m, &TConnectionManager::OnDataReceived, [this](const QByteArray& d) {
            offThread |= QThread::currentThread() != qApp->thread();
            data.push_back(d);
        });
        QObject::connect(&m, &TConnectionManager::messageRequested,
                         [this](const QString& t) { messages << t; });
        QObject::connect(&m, &TConnectionManager::logLine, [this](const QString& t) { log << t; });
    }
    // Looks through the history from index `from`, so a status counts even if another has followed
    // it, and one already recorded returns at once. Take `statuses.size()` before an action and
    // pass it as `from` to leave out equal statuses from earlier steps.
    bool waitStatus(TConnectionStatus s, std::size_t from = 0) {
        return QTest::qWaitFor(
            [&] {
                for (std::size_t i = from; i < statuses.size(); ++i)
                    if (statuses[i] == s)
                        return true;
                return false;
            },
            5000);
    }
};

using qortest::Fd;

// 64 bytes that count up from `seed`, so message(3) holds 3 to 66: a shifted or cut payload
// compares unequal, and different seeds tell the messages of one test apart.
QByteArray message(char seed) {
    QByteArray m(64, 0);
    for (int i = 0; i < 64; ++i)
        m[i] = char(seed + i);
    return m;
}

// The form on the wire: AA 55, the 64 bytes of the message, then 55, which makes 2 + 64 + 1 = 67
// bytes, the count the tests pass to readSome.
QByteArray frame(const QByteArray& m) {
    return QByteArray("\xAA\x55", 2) + m + QByteArray("\x55", 1);
}

// Collects up to `n` bytes over as many reads as they need. Silence for 3 seconds, a closed peer
// or an error ends it early with what has come, so the caller's comparison fails instead of the
// test hanging.
QByteArray readSome(int fd, int n) {
    QByteArray out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0)
            break;
        char buf[256];
        // The request is capped at what is still missing, so bytes after the n-th stay in the
        // descriptor for the next call.
        const ssize_t r = read(fd, buf, std::min<ssize_t>(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.append(buf, int(r));
    }
    return out;
}

struct Listener {
    // Must stay before `fd`: members are initialised in this order, and the other way round this 0
    // would overwrite the port number that BindLoopback puts here.
    uint16_t port = 0;
    Fd fd{qortest::BindLoopback(port, 4)};
    // Gives up after 300 rounds of 10 ms, about 3 seconds, and returns -1. The accepted descriptor
    // belongs to the caller, which wraps it in an Fd.
    int acceptOne() {
        pollfd p{fd.fd, POLLIN, 0};
        // Keep the event loop turning while waiting: the manager's reports are queued to it.
        for (int i = 0; i < 300; ++i) {
            if (poll(&p, 1, 10) > 0)
                return accept(fd.fd, nullptr, nullptr);
            QCoreApplication::processEvents();
        }
        return -1;
    }
};

struct Pty {
    // The test keeps its own slave end open, so the terminal does not hang up on the master when
    // the manager closes the port.
    int master = -1, slave = -1;
    QString path;
    Pty() {
        char name[128];
        // If no pseudo-terminal can be made, `path` stays empty, which a test can check before it
        // goes on.
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLatin1(name);
            termios t{};
            tcgetattr(master, &t);
            // Raw mode switches off echo and the translation of bytes such as carriage return;
            // without it the terminal could alter binary frames or send them back.
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
        }
    }
    ~Pty() {
        close(master);
        close(slave);
    }
};

TEST(ConnectionManager, FreshAndDisconnected) {
    TConnectionManager m;
    EXPECT_FALSE(m.IsConnected());
    EXPECT_EQ(m.Status(), csDisconnected);
    EXPECT_EQ(m.ConnectionType(), ctNone);
    EXPECT_EQ(m.ReconnectInterval(), 1000);
    EXPECT_EQ(m.StatusText(), QStringLiteral("Отключено / Ошибка"));
    Recorder r(m);
    m.SendData(message(1)); // nothing to send through: nothing happens
    m.Disconnect();
    EXPECT_FALSE(m.IsConnected());
    // Disconnect raises csDisconnected even with nothing open, exactly once and before it returns,
    // since no event loop runs here.
    EXPECT_EQ(r.statuses, std::vector<TConnectionStatus>{csDisconnected});
}

TEST(ConnectionManager, SerialPortThatCannotOpenSaysWhyAndDoesNotRetry) {
    TConnectionManager m;
    Recorder r(m);
    m.ConnectComPort(QStringLiteral("ttyQOR_missing"), 115200);
    const QString why = QStringLiteral("Соединение не открыто: порт ttyQOR_missing не существует");
    // Checked without waiting: the message and the log line must be out before ConnectComPort
    // returns, while the statuses may follow through the event loop.
    EXPECT_EQ(r.messages, QStringList{why});
    EXPECT_EQ(r.log.filter(QStringLiteral("Init OK")), QStringList());
    EXPECT_EQ(r.log, QStringList{QStringLiteral("COM ttyQOR_missing:115200: ") + why});
    // At least two statuses are expected; waiting for them makes sure the checks below see the
    // state after the later report and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.statuses.size() >= 2; }, 3000));
    EXPECT_EQ(m.Status(), csDisconnected);
    EXPECT_EQ(m.StatusText(), QStringLiteral("Отключено / Ошибка"));
    EXPECT_FALSE(m.IsRetrying());
    // The setting remains readable after the failure, as port and baud rate joined by a colon.
    EXPECT_EQ(m.Config(), QStringLiteral("ttyQOR_missing:115200"));
}

// Every way an open can fail on this computer, through the router, with what the operator is told.
TEST(ConnectionManager, FailedOpensSayWhyInBothLanguages) {
    Listener taken;                             // holds a port, so that a server cannot listen there
    const qortest::ClosedLoopbackPort refusing; // nothing listens here
    const int closed = refusing.port();
    struct Case {
        const char* name;
        std::function<void(TConnectionManager&)> open;
        QString russian;
        QString english;
    };
    const QString host = QStringLiteral("127.0.0.1:%1").arg(closed);
    // A bare name such as COM3 counts as a missing device and /dev/null as a device of the wrong
    // kind, but a path outside /dev is refused as a setting. The two TCP rows depend on `refusing`
    // and `taken`, which therefore live until the loop ends.
    const Case cases[] = {
        {"settings default", [](auto& m) { m.ConnectComPort("COM3", 115200); }, "порт COM3 не существует",
         "port COM3 does not exist"},
        {"missing path", [](auto& m) { m.ConnectComPort("/dev/ttyQOR_missing", 9600); },
         "порт /dev/ttyQOR_missing не существует", "port /dev/ttyQOR_missing does not exist"},
        {"not a terminal", [](auto& m) { m.ConnectComPort("/dev/null", 9600); },
         "/dev/null — не последовательный порт", "/dev/null is not a serial port"},
        {"outside /dev", [](auto& m) { m.ConnectComPort("/tmp/ttyQOR", 9600); },
         "настройка /tmp/ttyQOR не понята", "setting /tmp/ttyQOR not understood"},
        {"refused", [&](auto& m) { m.ConnectTcpClient("127.0.0.1", closed); },
         host + " отказал в соединении (там никто не слушает)",
         host + " refused the connection (nothing listens there)"},
        {"server port taken", [&](auto& m) { m.ConnectTcpServer(taken.port); },
         QStringLiteral("порт %1 уже занят").arg(taken.port),
         QStringLiteral("port %1 is already in use").arg(taken.port)},
    };
    auto& dict = qor::TLangDictionary::Instance();
    // Six cases in two languages make twelve opens, each with a fresh manager. The language is set
    // before the open, because the reason is put into words while the open fails.
    for (const Case& c : cases)
        for (const bool english : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (english ? " en" : " ru"));
            dict.SetActiveLanguage(english ? qor::TLangDictionary::LangEnglish
                                           : qor::TLangDictionary::LangRussian);
            TConnectionManager m;
            Recorder r(m);
            c.open(m);
            const QString why = english ? QStringLiteral("Connection not opened: ") + c.english
                                        : QStringLiteral("Соединение не открыто: ") + c.russian;
            EXPECT_EQ(r.messages, QStringList{why});
            // Stops here if the count is not 1, because the next line reads the first entry.
            ASSERT_EQ(r.log.size(), 1);
            EXPECT_TRUE(r.log[0].endsWith(QStringLiteral(": ") + why)) << r.log[0].toStdString();
            ASSERT_TRUE(r.waitStatus(csDisconnected));
            EXPECT_FALSE(m.IsConnected());
            EXPECT_FALSE(m.IsRetrying());
        }
    // The dictionary is one object for the whole process and other tests compare Russian texts, so
    // the language is put back.
    dict.SetActiveLanguage(qor::TLangDictionary::LangRussian);
}

// Reasons that a loopback test cannot bring about, from the router's records.
TEST(ConnectionManager, ReasonsFromTheRoutersRecords) {
    struct Case {
        // Filled in the order state, event, error, sysError: {0, 301, 414, ETIMEDOUT} is state 0,
        // event 301 and error 414 with the system's time-out code.
        RouteStatusInfo info;
        const char* target;
        const char* english;
    };
    // The same event and error can read differently by system code: 301 with 414 is a time-out for
    // ETIMEDOUT and unreachable for EHOSTUNREACH. The last two rows have no wording of their own
    // and fall back to the error number with the system's text, or a dash when the system code is
    // 0.
    const Case cases[] = {
        {{0, 301, 414, ETIMEDOUT}, "192.0.2.9:5000", "192.0.2.9:5000 did not answer, timed out"},
        {{0, 301, 414, EHOSTUNREACH}, "192.0.2.9:5000", "192.0.2.9:5000 is unreachable"},
        {{0, 201, 301, EBUSY}, "ttyUSB0", "port ttyUSB0 is in use by another program"},
        {{0, 201, 301, EACCES}, "ttyUSB0", "no permission to open port ttyUSB0"},
        {{0, 201, 303, EIO}, "ttyUSB0", "port ttyUSB0 hung up"},
        {{0, 301, 0, 0}, "127.0.0.1:5000", "127.0.0.1:5000 closed the connection"},
        {{0, 301, 410, 0}, "127.0.0.1:5000", "127.0.0.1:5000 closed the connection"},
        {{0, 403, 0, 0}, "5000", "the client left port 5000"},
        {{0, 900, 201, 0}, "0462:573C", "USB HID device 0462:573C not found"},
        {{0, 101, 202, 0}, "0462:573C", "USB HID device 0462:573C was removed"},
        {{0, 900, 204, 0}, "zz", "setting zz not understood"},
        {{0, 301, 407, ECONNRESET}, "127.0.0.1:5000", "127.0.0.1:5000 reset the connection"},
        {{0, 900, 406, EPIPE}, "127.0.0.1:5000", "127.0.0.1:5000: error 406 (Broken pipe)"},
        {{0, 900, 103, 0}, "ttyUSB0", "ttyUSB0: error 103 (-)"},
    };
    auto& dict = qor::TLangDictionary::Instance();
    dict.SetActiveLanguage(qor::TLangDictionary::LangEnglish);
    for (const Case& c : cases)
        EXPECT_EQ(qor::RouteFailureReason(c.info, QString::fromLatin1(c.target)),
                  QString::fromUtf8(c.english))
            << c.info.event << "/" << c.info.error << "/" << c.info.sysError;
    dict.SetActiveLanguage(qor::TLangDictionary::LangRussian);
    // The wording follows the language active at the call, so a record that gave English in the
    // table now gives the Russian sentence.
    EXPECT_EQ(qor::RouteFailureReason({0, 301, 414, ETIMEDOUT}, "192.0.2.9:5000"),
              QStringLiteral("192.0.2.9:5000 не ответил, время ожидания истекло"));
}

TEST(ConnectionManager, SwitchingTransportClosesTheOldOneFirst) {
    Pty pty;
    TConnectionManager m;
    Recorder r(m);
    m.ConnectComPort(pty.path, 115200);
    ASSERT_TRUE(r.waitStatus(csConnected));
    EXPECT_EQ(m.StatusText(), QStringLiteral("Подключено"));
    // Serial traffic both ways.
    m.SendData(message(3));
    EXPECT_EQ(readSome(pty.master, 67), frame(message(3)));
    const QByteArray in = frame(message(4));
    ASSERT_EQ(write(pty.master, in.constData(), size_t(in.size())), in.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.data.empty(); }, 3000));
    // Data arrives without its frame: of the 67 bytes written only the 64 of the message are
    // handed on.
    EXPECT_EQ(r.data[0], message(4));

    Listener peer;
    // Taken before the switch, so that the serial link's csConnected cannot satisfy the wait for
    // the TCP one.
    const std::size_t from = r.statuses.size();
    m.ConnectTcpClient(QStringLiteral("127.0.0.1"), peer.port);
    Fd conn(peer.acceptOne());
    ASSERT_TRUE(r.waitStatus(csConnected, from));
    // Leaves time for a late report from the closed serial link to arrive and spoil the exact
    // comparison below.
    QTest::qWait(30);
    // Exactly: the serial link reported gone, then the new one up; nothing late from the old one.
    EXPECT_EQ(std::vector<TConnectionStatus>(r.statuses.begin() + long(from), r.statuses.end()),
              (std::vector<TConnectionStatus>{csDisconnected, csConnected}));
    EXPECT_EQ(m.ConnectionType(), ctTcpClient);
    m.SendData(message(5));
    EXPECT_EQ(readSome(conn.fd, 67), frame(message(5)));
    EXPECT_FALSE(r.offThread);
}

TEST(ConnectionManager, TcpClientLosesItsPeer) {
    Listener peer;
    TConnectionManager m;
    Recorder r(m);
    QStringList lost;
    // Recorder does not follow linkLost, so the test collects the reasons itself.
    QObject::connect(&m, &TConnectionManager::linkLost, [&](const QString& why) { lost << why; });
    m.ConnectTcpClient(QStringLiteral("127.0.0.1"), peer.port);
    // Raised by the connect call itself, before acceptOne has taken the connection: it tells that
    // the opening went through, and only csConnected that the link is up.
    EXPECT_EQ(r.messages, QStringList{QStringLiteral("Init OK")});
    Fd conn(peer.acceptOne());
    ASSERT_TRUE(r.waitStatus(csConnected));
    EXPECT_TRUE(lost.isEmpty());
    const std::size_t from = r.statuses.size();
    // Closing the accepted socket with nothing left unread gives the client an orderly end of the
    // stream, hence the reason "closed" and not "reset".
    conn.reset();
    ASSERT_TRUE(r.waitStatus(csDisconnected, from));
    EXPECT_FALSE(m.IsConnected());
    EXPECT_FALSE(m.IsRetrying()); // a lost link is not reopened by itself
    const QString where = QStringLiteral("127.0.0.1:%1").arg(peer.port);
    EXPECT_EQ(lost, QStringList{where + QStringLiteral(" закрыл соединение")});
    // %1 stands twice in the pattern, and the one arg(where) fills both places.
    EXPECT_EQ(r.log.last(),
              QStringLiteral("TCP client %1: Соединение потеряно: %1 закрыл соединение").arg(where));
    // The operator connects again, and disconnects: that is no loss.
    m.ConnectTcpClient(QStringLiteral("127.0.0.1"), peer.port);
    Fd conn2(peer.acceptOne());
    EXPECT_TRUE(r.waitStatus(csConnected, from + 1));
    EXPECT_TRUE(m.IsConnected());
    m.Disconnect();
    // Gives a wrongly raised linkLost time to arrive before the count is checked.
    QTest::qWait(30);
    EXPECT_EQ(lost.size(), 1);
}

TEST(ConnectionManager, ServerFollowsItsClients) {
    TConnectionManager m;
    Recorder r(m);
    TTransportFields f;
    f.ServerPort = QString::number(qortest::FreeLoopbackPort());
    ASSERT_TRUE(m.ConnectFromPage(ctTcpServer, f));
    ASSERT_TRUE(r.waitStatus(csConnected));
    const int port = f.ServerPort.toInt();
    // The router's string for a server is a colon and the port, with no address before it.
    EXPECT_EQ(m.RouterConfig(), QStringLiteral(":%1").arg(port));
    EXPECT_EQ(m.StatusText(), QStringLiteral("Сервер запущен (ожидает)"));
    EXPECT_TRUE(m.ListeningAddresses().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
    EXPECT_TRUE(m.IsConnected());

    Fd c(qortest::ConnectLoopback(port));
    ASSERT_TRUE(r.waitStatus(csServerClientConnected));
    EXPECT_EQ(m.StatusText(), QStringLiteral("Клиент подключён"));
    const QByteArray in = frame(message(6));
    ASSERT_EQ(write(c.fd, in.constData(), size_t(in.size())), in.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.data.empty(); }, 3000));
    EXPECT_EQ(m.Status(), csServerClientConnected); // traffic keeps the client status
    m.SendData(message(7));
    EXPECT_EQ(readSome(c.fd, 67), frame(message(7)));

    QStringList lost;
    QObject::connect(&m, &TConnectionManager::linkLost, [&](const QString& why) { lost << why; });
    std::size_t from = r.statuses.size();
    c.reset();
    ASSERT_TRUE(r.waitStatus(csServerClientDisconnected, from));
    EXPECT_EQ(lost, QStringList{QStringLiteral("клиент отключился от порта %1").arg(port)});
    EXPECT_EQ(m.StatusText(), QStringLiteral("Клиент отключился (сервер работает)"));
    // False although the server still listens: once a client has left, IsConnected no longer gives
    // the true it gave while waiting for the first one. Code that needs to know whether the server
    // runs has to look at Status().
    EXPECT_FALSE(m.IsConnected());
    m.SendData(message(8)); // no client: the status stays
    QTest::qWait(20);
    EXPECT_EQ(m.Status(), csServerClientDisconnected);

    // A new mark is needed because the first client's csServerClientConnected is still in the
    // list.
    from = r.statuses.size();
    Fd c2(qortest::ConnectLoopback(port));
    ASSERT_TRUE(r.waitStatus(csServerClientConnected, from));
    m.Disconnect();
    // Disconnect has set the status by the time it returns; the wait after it checks that closing
    // the client and the server brings no later status on top.
    EXPECT_EQ(m.Status(), csDisconnected);
    QTest::qWait(20);
    EXPECT_EQ(r.statuses.back(), csDisconnected);
    EXPECT_FALSE(r.offThread);
}

TEST(ConnectionManager, RetriesOnlyWhileTheRouterGivesNoHandleAndQuietly) {
    // Another user of the same server string makes the router refuse a handle.
    const int port = qortest::FreeLoopbackPort();
    const QByteArray cfg = QStringLiteral(":%1").arg(port).toLatin1();
    // While this handle is open, the manager's own request for the same string gets none, which is
    // the failure that starts the retries.
    RouteHandle* blocker = route_init(ROUTE_TYPE_TCP, cfg.constData(), nullptr, nullptr, nullptr);
    ASSERT_NE(blocker, nullptr);

    TConnectionManager m;
    // Set before connecting, so that three failed retries fit well within the wait below; the
    // default of 1000 would use up nearly all of it.
    m.SetReconnectInterval(30);
    Recorder r(m);
    m.ConnectTcpServer(port);
    EXPECT_EQ(r.messages, QStringList{QStringLiteral("Init failed")}); // no handle at all
    EXPECT_EQ(m.Status(), csDisconnected);
    EXPECT_TRUE(m.IsRetrying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.FailedRetries() >= 3; }, 3000));
    // Repeated failures go to the label and the log, never to another message.
    EXPECT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(m.StatusText().startsWith(QStringLiteral("Init failed (")));
    // The first attempt and at least three retries each leave a log line, so four is the least.
    EXPECT_GE(r.log.filter(QStringLiteral("Init failed")).size(), 4);

    // Frees the string, so a following retry gets its handle and the server comes up without a new
    // connect call.
    route_close(blocker);
    ASSERT_TRUE(r.waitStatus(csConnected));
    EXPECT_FALSE(m.IsRetrying()); // a working connection is not torn down by further ticks
    const std::size_t from = r.statuses.size();
    // Four times the interval of 30: a timer that had kept running and reopened the server would
    // have left new statuses by then.
    QTest::qWait(120);
    EXPECT_EQ(r.statuses.size(), from);
    EXPECT_EQ(r.messages.size(), 1);
    EXPECT_EQ(m.StatusText(), QStringLiteral("Сервер запущен (ожидает)"));

    m.Disconnect();
    EXPECT_FALSE(m.IsRetrying());
    EXPECT_EQ(m.ConnectionType(), ctNone);
}

TEST(ConnectionManager, DisconnectStopsRetrying) {
    const int port = qortest::FreeLoopbackPort();
    const QByteArray cfg = QStringLiteral(":%1").arg(port).toLatin1();
    RouteHandle* blocker = route_init(ROUTE_TYPE_TCP, cfg.constData(), nullptr, nullptr, nullptr);
    TConnectionManager m;
    m.SetReconnectInterval(20);
    m.ConnectTcpServer(port);
    EXPECT_TRUE(m.IsRetrying());
    m.Disconnect();
    EXPECT_FALSE(m.IsRetrying());
    // Released only after Disconnect: the port is free now, so a forgotten timer would open the
    // server within the wait of 60, three intervals long, and the status would show it.
    route_close(blocker);
    QTest::qWait(60);
    EXPECT_EQ(m.Status(), csDisconnected);
}

TEST(ConnectionManager, PageFields) {
    struct Case {
        const char* name;
        TConnectionType type;
        TTransportFields fields;
        bool accepted;
        // Compared for accepted rows only, like `reason`; the refused rows leave both empty.
        QString routerConfig;
        QString reason;
    };
    // These helpers take the fields as the text a user would type and leave the fields of the
    // other transports at their defaults.
    auto client = [](QString a, QString b, QString c, QString d, QString port) {
        TTransportFields f;
        f.ClientIp[0] = a;
        f.ClientIp[1] = b;
        f.ClientIp[2] = c;
        f.ClientIp[3] = d;
        f.ClientPort = port;
        return f;
    };
    auto hid = [](QString v, QString p) {
        TTransportFields f;
        f.UsbVid = v;
        f.UsbPid = p;
        return f;
    };
    auto com = [](QString port, QString baud) {
        TTransportFields f;
        f.ComPort = port;
        f.BaudRate = baud;
        return f;
    };
    auto server = [](QString port) {
        TTransportFields f;
        f.ServerPort = port;
        return f;
    };
    // Must outlive the loop, since the accepted client row relies on this port refusing
    // connections.
    const qortest::ClosedLoopbackPort refusing;
    const int closedPort = refusing.port();
    // Refusals name the field in the operator's language.
    qor::TLangDictionary::Instance().LoadFromFile(
        QStringLiteral(QOR_SOURCE_DIR "/app/resources/assets/sysdata.bin"));
    qor::TLangDictionary::Instance().SetActiveLanguage(qor::TLangDictionary::LangEnglish);
    // Accepted fields are trimmed and hex digits put in upper case without padding: " 462 " and
    // "1" become "462:1", and "573c" becomes "573C". Several refused rows sit just past a limit,
    // such as octet 256, port 65536 or five hex digits. A colon in the port name is refused
    // because the setting itself uses one to separate port and baud rate.
    const Case cases[] = {
        {"hid", ctHID, hid("0462", "573c"), true, "0462:573C", "USB HID device 0462:573C not found"},
        {"hid short", ctHID, hid(" 462 ", "1"), true, "462:1", "USB HID device 462:1 not found"},
        {"hid not hex", ctHID, hid("04G2", "573C"), false, {}, {}},
        {"hid too long", ctHID, hid("10462", "573C"), false, {}, {}},
        {"hid empty", ctHID, hid("", "573C"), false, {}, {}},
        {"client", ctTcpClient, client("127", "0", "0", "1", QString::number(closedPort)), true,
         QStringLiteral("127.0.0.1:%1").arg(closedPort),
         QStringLiteral("127.0.0.1:%1 refused the connection (nothing listens there)").arg(closedPort)},
        {"client octet 256", ctTcpClient, client("256", "0", "0", "1", "502"), false, {}, {}},
        {"client empty octet", ctTcpClient, client("127", "", "0", "1", "502"), false, {}, {}},
        {"client port 0", ctTcpClient, client("127", "0", "0", "1", "0"), false, {}, {}},
        {"client port 65536", ctTcpClient, client("127", "0", "0", "1", "65536"), false, {}, {}},
        {"server port 0", ctTcpServer, server("0"), false, {}, {}},
        {"server port text", ctTcpServer, server("http"), false, {}, {}},
        {"com", ctComPort, com("ttyQOR_missing", "9600"), true, "ttyQOR_missing:9600",
         "port ttyQOR_missing does not exist"},
        {"com no port", ctComPort, com("", "9600"), false, {}, {}},
        {"com colon in port", ctComPort, com("ttyS0:DTR=HIGH", "9600"), false, {}, {}},
        {"com baud text", ctComPort, com("ttyS0", "fast"), false, {}, {}},
        {"com baud 0", ctComPort, com("ttyS0", "0"), false, {}, {}},
        {"com baud too long", ctComPort, com("ttyS0", "12345678"), false, {}, {}},
        {"none", ctNone, {}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TConnectionManager m;
        Recorder r(m);
        // True means the fields were understood and an open was tried, not that it worked: the
        // accepted rows all fail to open.
        EXPECT_EQ(m.ConnectFromPage(c.type, c.fields), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(m.ConnectionType(), c.type);
            EXPECT_EQ(m.RouterConfig(), c.routerConfig);
            // None of these peers exists: a failed handle, the message says why, no retry.
            EXPECT_EQ(r.messages, QStringList{QStringLiteral("Connection not opened: ") + c.reason});
            ASSERT_TRUE(r.waitStatus(csDisconnected));
            EXPECT_FALSE(m.IsRetrying());
        } else {
            // A refusal must leave the manager as it was: no transport type here and no status at
            // the end of this branch.
            EXPECT_EQ(m.ConnectionType(), ctNone);
            // A refused field gives one message, while ctNone is turned down without a word.
            EXPECT_EQ(r.messages.size(), c.type == ctNone ? 0 : 1);
            if (c.type != ctNone) {
                EXPECT_FALSE(r.messages.value(0).isEmpty());
            }
            if (c.type == ctTcpServer) {
                EXPECT_EQ(r.messages.value(0), QStringLiteral("Port: a number from 1 to 65535"));
            }
            EXPECT_TRUE(r.statuses.empty());
        }
    }
}

TEST(ConnectionManager, RouterStatusMapping) {
    struct Case {
        RouteStatusInfo info;
        TConnectionType type;
        // Empty when the record must not change the shown status.
        std::optional<TConnectionStatus> expected;
    };
    // State 0 alone does not decide: event 403 means that a client left while the server goes on,
    // 401 ends in csDisconnected, and 900 with error 101 changes nothing. For 900 with error 406
    // the server row is ignored, while the client row, which also carries a system code, is a
    // disconnection.
    const Case cases[] = {
        {{1, 200, 0, 0}, ctComPort, csConnected},
        {{1, 100, 0, 0}, ctHID, csConnected},
        {{1, 300, 0, 0}, ctTcpClient, csConnected},
        {{1, 400, 0, 0}, ctTcpServer, csConnected},
        {{1, 402, 0, 0}, ctTcpServer, csServerClientConnected},
        {{0, 403, 0, 0}, ctTcpServer, csServerClientDisconnected},
        {{0, 403, 407, 104}, ctTcpServer, csServerClientDisconnected},
        {{1, 2, 0, 0}, ctTcpServer, std::nullopt},
        {{1, 1, 0, 0}, ctTcpServer, std::nullopt},
        {{1, 2, 0, 0}, ctComPort, std::nullopt},
        {{1, 1, 0, 0}, ctTcpClient, std::nullopt},
        {{0, 900, 406, 0}, ctTcpServer, std::nullopt},
        {{0, 900, 406, 32}, ctTcpClient, csDisconnected},
        {{0, 401, 0, 0}, ctTcpServer, csDisconnected},
        {{0, 900, 404, 24}, ctTcpServer, csDisconnected},
        {{0, 201, 303, 5}, ctComPort, csDisconnected},
        {{0, 101, 202, 0}, ctHID, csDisconnected},
        {{0, 301, 414, 111}, ctTcpClient, csDisconnected},
        {{-1, 900, 306, 0}, ctComPort, std::nullopt},
        {{0, 900, 101, 0}, ctComPort, std::nullopt},
        {{1, 900, 307, 0}, ctComPort, std::nullopt},
    };
    for (const auto& c : cases) {
        // The trace leaves out the type and the system code, so the two rows with 1/2/0, one for a
        // server and one for a serial port, print the same.
        SCOPED_TRACE(std::to_string(c.info.state) + "/" + std::to_string(c.info.event) + "/" +
                     std::to_string(c.info.error));
        EXPECT_EQ(TConnectionManager::MapRouteStatus(c.info, c.type), c.expected);
    }
}

TEST(ConnectionManager, StatusTextsInBothLanguages) {
    struct Case {
        TConnectionStatus status;
        TConnectionType type;
        const char* russian;
        const char* english;
    };
    // Among these rows only csConnected depends on the type: a server that has just begun to
    // listen reads as waiting, where a serial port or a TCP client reads as connected.
    const Case cases[] = {
        {csDisconnected, ctComPort, "Отключено / Ошибка", "Disconnected / Error"},
        {csDisconnected, ctTcpServer, "Отключено / Ошибка", "Disconnected / Error"},
        {csConnected, ctComPort, "Подключено", "Connected"},
        {csConnected, ctTcpClient, "Подключено", "Connected"},
        {csConnected, ctTcpServer, "Сервер запущен (ожидает)", "Server started (waiting)"},
        {csServerClientConnected, ctTcpServer, "Клиент подключён", "Client connected"},
        {csServerClientDisconnected, ctTcpServer, "Клиент отключился (сервер работает)",
         "Client disconnected (server running)"},
    };
    auto& dict = qor::TLangDictionary::Instance();
    for (const Case& c : cases) {
        dict.SetActiveLanguage(qor::TLangDictionary::LangRussian);
        EXPECT_EQ(TConnectionManager::StatusText(c.status, c.type), QString::fromUtf8(c.russian));
        dict.SetActiveLanguage(qor::TLangDictionary::LangEnglish);
        EXPECT_EQ(TConnectionManager::StatusText(c.status, c.type), QString::fromUtf8(c.english));
    }
    // A manager's own text follows the language too.
    TConnectionManager m;
    // English is still active from the last pass of the loop.
    EXPECT_EQ(m.StatusText(), QStringLiteral("Disconnected / Error"));
    dict.SetActiveLanguage(qor::TLangDictionary::LangRussian);
    // Same manager and no new status: the text is worked out at the call and not kept from the
    // earlier one.
    EXPECT_EQ(m.StatusText(), QStringLiteral("Отключено / Ошибка"));
}

TEST(ComPortChoice, StoredPortThatNamesNoDeviceGivesWayToTheFirstDetected) {
    const QStringList ports{QStringLiteral("/dev/serial/by-id/usb-QOR_0001-if00"), QStringLiteral("ttyUSB0")};
    const QStringList present{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyACM1")};
    // Passed to ChooseComPort in place of a look at real devices, so the result does not depend on
    // the computer. /dev/ttyACM1 exists here but is not among the detected ports.
    auto exists = [&](const QString& p) { return present.contains(p) || ports.contains(p); };
    struct Case {
        const char* stored;
        QStringList detected;
        const char* port;
        qor::TComPortChoice::TOutcome outcome;
    };
    using C = qor::TComPortChoice;
    // A stored name is trimmed, then kept if it exists; otherwise the first detected port takes
    // its place, and with none detected the stored text stays. An empty name with ports on offer
    // gives coFirstDetected and not coReplaced, since there was no earlier choice to replace.
    const Case cases[] = {
        {"COM3", ports, "/dev/serial/by-id/usb-QOR_0001-if00", C::coReplaced}, // the settings' default
        {"COM3", {}, "COM3", C::coNoPort},                                     // nothing to offer: kept
        {"ttyUSB0", ports, "ttyUSB0", C::coKept},
        {"/dev/ttyACM1", ports, "/dev/ttyACM1", C::coKept}, // present though not detected
        {" ttyUSB0 ", ports, "ttyUSB0", C::coKept},
        {"ttyUSB7", {"ttyUSB0"}, "ttyUSB0", C::coReplaced}, // unplugged since
        {"", ports, "/dev/serial/by-id/usb-QOR_0001-if00", C::coFirstDetected},
        {"", {}, "", C::coNoPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const C choice = qor::ChooseComPort(QString::fromUtf8(c.stored), c.detected, exists);
        EXPECT_EQ(choice.Port, QString::fromUtf8(c.port));
        EXPECT_EQ(choice.Outcome, c.outcome);
    }
    // What the page says, in both languages.
    auto& dict = qor::TLangDictionary::Instance();
    const C replaced = qor::ChooseComPort(QStringLiteral("COM3"), {QStringLiteral("ttyUSB0")}, exists);
    const C none = qor::ChooseComPort(QStringLiteral("COM3"), {}, exists);
    const C kept = qor::ChooseComPort(QStringLiteral("ttyUSB0"), ports, exists);
    dict.SetActiveLanguage(qor::TLangDictionary::LangRussian);
    EXPECT_EQ(qor::ComPortNote(replaced, QStringLiteral("COM3")),
              QStringLiteral("Порт COM3 не найден, выбран ttyUSB0"));
    EXPECT_EQ(qor::ComPortNote(none, QStringLiteral("COM3")),
              QStringLiteral("Последовательный порт не найден"));
    // A kept port needs no remark, so the note is empty.
    EXPECT_EQ(qor::ComPortNote(kept, QStringLiteral("ttyUSB0")), QString());
    dict.SetActiveLanguage(qor::TLangDictionary::LangEnglish);
    EXPECT_EQ(qor::ComPortNote(replaced, QStringLiteral("COM3")),
              QStringLiteral("Port COM3 not found, ttyUSB0 chosen"));
    EXPECT_EQ(qor::ComPortNote(none, QStringLiteral("COM3")), QStringLiteral("No serial port found"));
    dict.SetActiveLanguage(qor::TLangDictionary::LangRussian);
}

TEST(ComPortChoice, ExistingTtyIsACharacterDeviceTheKernelCallsATerminal) {
    Pty pty;
    // Without a pseudo-terminal `path` would be empty, and the first row would fail for a reason
    // that has nothing to do with IsExistingTty.
    ASSERT_FALSE(pty.path.isEmpty());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLINK"));
    // The link is not a device itself, so its row passes only if the check follows it to the
    // terminal.
    ASSERT_TRUE(QFile::link(pty.path, link));
    const QString file = dir.filePath(QStringLiteral("plain"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Closed without a write: an empty ordinary file is enough for the row that must be refused.
    f.close();
    struct Case {
        QString port;
        bool tty;
    };
    const Case cases[] = {
        {pty.path, true}, // a pseudo-terminal, as socat makes for a virtual port
        {link, true},     // a link to one
        {QStringLiteral("COM3"), false},
        {QString(), false},
        {QStringLiteral("/dev/null"), false}, // a character device, but no terminal
        {file, false},
        {dir.path(), false},
        {QStringLiteral("ttyQOR_missing"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qor::IsExistingTty(c.port), c.tty) << c.port.toStdString();
}

} // namespace
