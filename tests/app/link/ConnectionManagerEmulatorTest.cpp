// TCP and serial links of TConnectionManager to the controller emulator (qor-emulator): connect,
// exchange framed reports, lose the peer, connect again, with the right status at every step.
#include "link/ConnectionManager.h"
#include "qor_protocol.h"

#include "LoopbackPort.h"
#include "RussianDictionary.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

#ifdef QOR_EMULATOR_PATH
const char* const kEmulator = QOR_EMULATOR_PATH;
#else
// Without a path from the build the pointer stays null, and SetUp then skips the tests of this
// fixture instead of failing them.
const char* const kEmulator = nullptr;
#endif

// One run of the emulator; the first line it prints tells where it can be reached.
struct Emulator {
    QProcess process;
    QString firstLine;

    // `args` must not be empty, since its first entry picks the mode. True means the process runs
    // and, outside --tcp-client, that `firstLine` holds its trimmed first line; each of the two
    // waits gives up after 5 seconds.
    bool start(const QStringList& args) {
        process.start(QString::fromLocal8Bit(kEmulator), args);
        if (!process.waitForStarted(5000))
            return false;
        if (args.first() == QStringLiteral("--tcp-client"))
            return true; // prints only once connected
        // A whole line is waited for, not just some bytes, so that a port or device path is not
        // read half printed.
        if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 5000))
            return false;
        firstLine = QString::fromLocal8Bit(process.readLine()).trimmed();
        return true;
    }
    // The peer vanishes without a goodbye.
    void kill() {
        process.kill();
        // Waits for the process to be gone before the test looks for the status change; the
        // destructor then finds NotRunning and does nothing.
        process.waitForFinished(5000);
    }
    // A failed ASSERT leaves the test early, so the child process is ended here as well.
    ~Emulator() {
        if (process.state() != QProcess::NotRunning)
            kill();
    }
};

struct Link {
    TConnectionManager manager;
    std::vector<TConnectionStatus> statuses;
    std::vector<QByteArray> reports;

    Link() {
        QObject::connect(&manager, &TConnectionManager::OnStatusChanged,
                         [this](TConnectionStatus s) { statuses.push_back(s); });
        QObject::connect(&manager, &TConnectionManager::OnDataReceived,
                         [this](const QByteArray& d) { reports.push_back(d); });
    }
    // A new entry must be the latest one, so a status that has already been replaced does not
    // count. When `s` was recorded before the call and nothing new comes, the wait runs its full
    // `limitMs`, and only then the second half accepts the manager's current status.
    bool waitStatus(TConnectionStatus s, int limitMs = 5000) {
        const std::size_t from = statuses.size();
        return QTest::qWaitFor([&] { return statuses.size() > from && statuses.back() == s; }, limitMs) ||
               (statuses.size() == from && manager.Status() == s);
    }
    // GET_INFO out, its answer back.
    bool exchange() {
        QByteArray request(QOR_REPORT_SIZE, 0);
        request[QOR_REPORT_CODE_OFFSET] = char(QOR_CODE_GET_INFO);
        // Marks where new reports begin: the second exchange over the same Link must not pass on
        // the answer left from the first.
        const std::size_t before = reports.size();
        manager.SendData(request);
        return QTest::qWaitFor(
            [&] {
                for (std::size_t i = before; i < reports.size(); ++i)
                    if (reports[i].size() == QOR_REPORT_SIZE &&
                        reports[i][QOR_REPORT_CODE_OFFSET] == char(QOR_CODE_GET_INFO))
                        return true;
                return false;
            },
            5000);
    }
};

class ConnectionManagerEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kEmulator || access(kEmulator, X_OK) != 0)
            GTEST_SKIP() << "qor-emulator is not built";
    }
};

TEST_F(ConnectionManagerEmulator, TcpClientToEmulator) {
    // Each run takes a free port and names it in its first line.
    const QStringList args{QStringLiteral("--tcp-server"), QStringLiteral("0")};
    const auto portOf = [](const Emulator& e) { return int(qortest::PortInLine(e.firstLine.toStdString())); };
    Link link;
    {
        Emulator emu;
        ASSERT_TRUE(emu.start(args));
        const int port = portOf(emu);
        ASSERT_GT(port, 0) << emu.firstLine.toStdString();
        link.manager.ConnectTcpClient(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(link.waitStatus(csConnected));
        EXPECT_EQ(link.manager.StatusText(), QStringLiteral("Подключено"));
        EXPECT_TRUE(link.exchange());
        emu.kill();
        ASSERT_TRUE(link.waitStatus(csDisconnected));
        EXPECT_EQ(link.manager.StatusText(), QStringLiteral("Отключено / Ошибка"));
    }
    // `link` outlives both runs, so the same manager has to open a second link after a loss; the
    // new run may have another port, which is read again.
    Emulator again;
    ASSERT_TRUE(again.start(args));
    ASSERT_GT(portOf(again), 0) << again.firstLine.toStdString();
    link.manager.ConnectTcpClient(QStringLiteral("127.0.0.1"), portOf(again));
    ASSERT_TRUE(link.waitStatus(csConnected));
    EXPECT_TRUE(link.exchange());
}

TEST_F(ConnectionManagerEmulator, ServerServesTheEmulator) {
    Link link;
    link.manager.ConnectTcpServer(qortest::FreeLoopbackPort());
    ASSERT_TRUE(link.waitStatus(csConnected));
    const QStringList args{QStringLiteral("--tcp-client"),
                           QStringLiteral("127.0.0.1:") + link.manager.Config()};
    {
        Emulator emu;
        ASSERT_TRUE(emu.start(args));
        ASSERT_TRUE(link.waitStatus(csServerClientConnected));
        EXPECT_EQ(link.manager.StatusText(), QStringLiteral("Клиент подключён"));
        EXPECT_TRUE(link.exchange());
        emu.kill();
        ASSERT_TRUE(link.waitStatus(csServerClientDisconnected));
        EXPECT_EQ(link.manager.StatusText(), QStringLiteral("Клиент отключился (сервер работает)"));
    }
    // ConnectTcpServer is not called again: the server must have gone on listening on its port
    // after the first client vanished.
    Emulator again;
    ASSERT_TRUE(again.start(args));
    ASSERT_TRUE(link.waitStatus(csServerClientConnected));
    EXPECT_TRUE(link.exchange());
}

TEST_F(ConnectionManagerEmulator, SerialOverPseudoTerminal) {
    Link link;
    {
        Emulator emu;
        ASSERT_TRUE(emu.start({QStringLiteral("--pty")}));
        ASSERT_TRUE(emu.firstLine.startsWith(QStringLiteral("/dev/")));
        link.manager.ConnectComPort(emu.firstLine, 115200);
        ASSERT_TRUE(link.waitStatus(csConnected));
        EXPECT_TRUE(link.exchange());
        emu.kill();
        ASSERT_TRUE(link.waitStatus(csDisconnected));
    }
    Emulator again;
    ASSERT_TRUE(again.start({QStringLiteral("--pty")}));
    // A new run makes its own pseudo-terminal, so the path comes from its first line and not from
    // the previous run.
    link.manager.ConnectComPort(again.firstLine, 115200);
    ASSERT_TRUE(link.waitStatus(csConnected));
    EXPECT_TRUE(link.exchange());
}

} // namespace
