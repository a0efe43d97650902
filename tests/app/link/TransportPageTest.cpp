// The "Транспорт" page as an operator uses it: choose the protocol page, fill its fields, press
// "Соеденится" and read the status label, against a real TCP peer on loopback.
#include "link/TTransportPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QtPrinters.h"
#include "RussianDictionary.h"

using namespace qor;

namespace {
// The tests work the page's widgets, found by object name, with a live TConnectionManager bound to
// the page, and compare what comes back through the status label, the message signal and the
// manager's log. A test builds its own Rig, so its lists start empty and its connection shares
// nothing with another test's. The far end is a plain socket in the same process: one that
// accepts, a port just closed, or SilentPort. Where a status arrives through the event loop the
// test waits with qWaitFor, which keeps events running. The dictionary is one instance for the
// whole program, so a test that switches language goes back to Russian before it ends.
struct Rig {
    // Declared before page, so it is destroyed after it: the page is given this object's address
    // in Bind.
    TConnectionManager manager;
    TTransportPage page;
    QStringList messages;
    QStringList log;
    Rig() {
        page.Bind(&manager);
        QObject::connect(&page, &TTransportPage::MessageRequested,
                         [this](const QString& m) { messages << m; });
        QObject::connect(&manager, &TConnectionManager::logLine, [this](const QString& l) { log << l; });
    }
    // findChild matches both type and object name and gives null otherwise, so a widget renamed on
    // the page must be renamed here too.
    QLabel* status() { return page.findChild<QLabel*>("LabelConnectionManagerStatus"); }
    void showPage(const char* name) {
        auto* tabs = page.findChild<QTabWidget*>("PageControlProtocols");
        tabs->setCurrentWidget(page.findChild<QWidget*>(name));
    }
    // click() runs the connected slots before it returns, so a test can read at once whatever the
    // page reported during the open.
    void connectButton() { page.findChild<QPushButton*>("spSkinButton1")->click(); }
    void clientFields(quint16 port) {
        showPage("TabProtocolTCPClient");
        const int ip[] = {127, 0, 0, 1};
        // The boxes are numbered from 1: i = 0 puts 127 into EditClientIP1 and i = 3 puts 1 into
        // EditClientIP4.
        for (int i = 0; i < 4; ++i)
            page.findChild<QSpinBox*>(QStringLiteral("EditClientIP%1").arg(i + 1))->setValue(ip[i]);
        page.findChild<QSpinBox*>("EditClientPort")->setValue(port);
    }
};
// A loopback port that takes no more connections: its one-place queue is filled by a connection that
// is never accepted, so the next caller's handshake goes unanswered until it times out.
struct SilentPort {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // In host byte order; it stays 0 if a socket call fails, which the test asserts against before
    // using it.
    quint16 port = 0;
    SilentPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The order matters. bind with port 0 lets the system choose a free port, listen opens the
        // queue, getsockname writes the chosen port back into a, and connect then uses that
        // address. The blocking connect succeeds without an accept because the kernel completes
        // the handshake, which leaves the filler sitting in the queue.
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 0) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    // Both sockets are held until here, so the port stays bound and its queue filled for the
    // object's whole life.
    ~SilentPort() {
        close(filler);
        close(listener);
    }
};
} // namespace

TEST(TransportPage, TcpClientPageConnectsWithItsOwnFields) {
    QTcpServer peer;
    // With no port given the system picks a free one, which serverPort() then reports.
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    Rig r;
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Статус"));
    r.clientFields(peer.serverPort());
    EXPECT_EQ(r.page.ShownTransport(), ctTcpClient);
    r.connectButton();
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 5000));
    // The label has its own wait, so the test does not demand that it change in the same event as
    // the manager's status.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.status()->text() == QString::fromUtf8("Подключено"); }, 2000));
    EXPECT_TRUE(r.messages.contains("Init OK"));
    r.page.findChild<QPushButton*>("ButtonDisconnectTransport")->click();
    // No wait here: the label must already have changed when the click on the disconnect button
    // returns.
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Отключено / Ошибка"));
}

TEST(TransportPage, ServerPageShowsWhereItListensInTheActiveLanguage) {
    Rig r;
    r.showPage("TabProtocolTCP");
    QTcpServer probe; // a free port
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // The probe has to let go of the port before the page listens on it, or that second bind would
    // fail.
    probe.close();
    r.page.findChild<QSpinBox*>("EditServerPort")->setValue(port);
    r.connectButton();
    // A server counts as csConnected once it listens, with no client yet; it is the label that
    // tells the waiting state apart.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 5000));
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Сервер запущен (ожидает)"));
    EXPECT_TRUE(
        r.page.findChild<QLabel*>("LabelServerListening")->text().contains(QStringLiteral(":%1").arg(port)));
    // The status label follows a language switch and the statuses after it.
    auto& dict = TLangDictionary::Instance();
    dict.SetActiveLanguage(TLangDictionary::LangEnglish);
    // Lets a retranslation that was posted to the event loop run before the label is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.status()->text(), QStringLiteral("Server started (waiting)"));
    // Called on the manager and not through the page's button, so the label has to follow the
    // manager's own status change.
    r.manager.Disconnect();
    EXPECT_EQ(r.status()->text(), QStringLiteral("Disconnected / Error"));
    // Checks that the last status is translated again, and leaves the shared dictionary in Russian
    // for the tests that follow.
    dict.SetActiveLanguage(TLangDictionary::LangRussian);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Отключено / Ошибка"));
}

TEST(TransportPage, AFieldThatCannotBeUsedOpensNothing) {
    Rig r;
    r.showPage("TabProtocolUSBHID");
    // Not a hexadecimal number. The page must answer with a single message, and the manager must
    // still have no connection type.
    r.page.findChild<QLineEdit*>("EditUSB_VID")->setText("zz");
    r.connectButton();
    EXPECT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.manager.ConnectionType(), ctNone);
}

TEST(TransportPage, StoredWindowsPortGivesWayToAPortOfThisComputer) {
    Rig r;
    auto& dict = TLangDictionary::Instance();
    auto* port = r.page.findChild<QComboBox*>("CBoxComPort");
    auto* note = r.page.findChild<QLabel*>("LabelComPortNote");
    ASSERT_NE(note, nullptr);
    port->setCurrentText("COM3"); // the settings file's factory value
    r.page.FillComPorts();
    // The outcome depends on the machine running the test, so both are covered: without ports COM3
    // stays in the box, otherwise the first port found replaces it.
    const QStringList present = TConnectionManager::AvailableComPorts();
    // FillComPorts is not called again in the loop, so the note has to change language by itself
    // while the chosen port stays put.
    for (int lang : {TLangDictionary::LangRussian, TLangDictionary::LangEnglish}) {
        dict.SetActiveLanguage(lang);
        QCoreApplication::processEvents();
        const bool ru = lang == TLangDictionary::LangRussian;
        if (present.isEmpty()) {
            EXPECT_EQ(port->currentText(), "COM3");
            EXPECT_EQ(note->text(), ru ? QString::fromUtf8("Последовательный порт не найден")
                                       : QStringLiteral("No serial port found"));
        } else {
            EXPECT_EQ(port->currentText(), present.first());
            EXPECT_EQ(note->text(),
                      ru ? QString::fromUtf8("Порт COM3 не найден, выбран ") + present.first()
                         : QStringLiteral("Port COM3 not found, %1 chosen").arg(present.first()));
        }
    }
    dict.SetActiveLanguage(TLangDictionary::LangRussian);
    QCoreApplication::processEvents();
    // A port of this computer stays as it is, without a note.
    int master = -1, slave = -1;
    char name[128] = {};
    // Makes a real terminal device, with a path such as /dev/pts/4, so the existing-port case
    // needs no serial hardware.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    port->setCurrentText(QString::fromLatin1(name));
    r.page.FillComPorts();
    EXPECT_EQ(port->currentText(), QString::fromLatin1(name));
    EXPECT_EQ(note->text(), QString());
    // Closed last, since the device path exists only while the pair is open.
    close(master);
    close(slave);
}

// Opens that fail say why, in the box and the log, and never "Init OK".
TEST(TransportPage, AnOpenThatFailsSaysWhy) {
    QTcpServer probe; // a port where nothing listens
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    SilentPort silent;
    ASSERT_NE(silent.port, 0);
    struct Case {
        const char* name;
        // Puts a fresh page into the state that must fail; why is then the full text expected in
        // the box.
        std::function<void(Rig&)> fill;
        QString why;
    };
    // The lambdas capture closed and silent by reference, which holds because both are declared
    // earlier and outlive this array.
    const Case cases[] = {
        {"the settings' factory port",
         [](Rig& r) {
             r.showPage("TabProtocolCOM");
             r.page.findChild<QComboBox*>("CBoxComPort")->setCurrentText("COM3");
         },
         QString::fromUtf8("Соединение не открыто: порт COM3 не существует")},
        {"a serial path that does not exist",
         [](Rig& r) {
             r.showPage("TabProtocolCOM");
             r.page.findChild<QComboBox*>("CBoxComPort")->setCurrentText("/dev/ttyQOR_missing");
         },
         QString::fromUtf8("Соединение не открыто: порт /dev/ttyQOR_missing не существует")},
        {"nothing listens", [&](Rig& r) { r.clientFields(closed); },
         QString::fromUtf8("Соединение не открыто: 127.0.0.1:%1 отказал в соединении (там никто не слушает)")
             .arg(closed)},
        {"nothing answers", [&](Rig& r) { r.clientFields(silent.port); },
         QString::fromUtf8("Соединение не открыто: 127.0.0.1:%1 не ответил, время ожидания истекло")
             .arg(silent.port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.fill(r);
        r.connectButton();
        // Read right after the click, so even the unanswered connect must have timed out and been
        // reported by then. Comparing the whole list also rules out an extra "Init OK".
        EXPECT_EQ(r.messages, QStringList{c.why});
        // An assertion, because the next line indexes the first entry.
        ASSERT_EQ(r.log.size(), 1);
        // Only the ending is compared, as a log line may begin with a prefix naming the link.
        EXPECT_TRUE(r.log[0].endsWith(c.why)) << r.log[0].toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return r.status()->text() == QString::fromUtf8("Отключено / Ошибка"); }, 2000));
    }
}

// The peer goes away while the speed test runs: the loss is logged and the speed reading stops.
TEST(TransportPage, ADroppedLinkIsLoggedAndStopsTheSpeedReading) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    Rig r;
    r.clientFields(peer.serverPort());
    r.connectButton();
    ASSERT_TRUE(peer.waitForNewConnection(3000));
    // The server object owns this socket, so the test does not delete it.
    QTcpSocket* far = peer.nextPendingConnection();
    ASSERT_NE(far, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 3000));
    EXPECT_EQ(r.messages, QStringList{"Init OK"});
    auto* speed = r.page.findChild<QCheckBox*>("CBSpeedTest");
    auto* reading = r.page.findChild<QLabel*>("LabelSpeedTestInfo");
    speed->setChecked(true);
    // Written by hand so that the reset to dashes can be seen without waiting for a real
    // measurement.
    reading->setText(QString::fromUtf8("Скорость: 812 FPS"));

    // abort() drops the connection at once, without the orderly flush of a normal close; the
    // manager learns of it in the wait below.
    far->abort(); // the peer dies
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csDisconnected; }, 3000));
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Отключено / Ошибка"));
    EXPECT_FALSE(speed->isChecked());
    EXPECT_EQ(reading->text(), "----------");
    const QString where = QStringLiteral("127.0.0.1:%1").arg(peer.serverPort());
    EXPECT_EQ(r.log.last(),
              QString::fromUtf8("TCP client %1: Соединение потеряно: %1 закрыл соединение").arg(where));
    EXPECT_EQ(r.messages.size(), 1) << "a loss is logged, no box pops up";
}
