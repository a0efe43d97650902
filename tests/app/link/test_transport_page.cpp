// The "Транспорт" page as an operator uses it: choose the protocol page, fill its fields, press
// "Соеденится" and read the status label, against a real TCP peer on loopback.
#include "link/TTransportPage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include "QtPrinters.h"
#include "RussianDictionary.h"

using namespace qor;

namespace {
// These tests set the page's widgets by object name, press its buttons and compare the status
// label, the messages it asks to show and the state of the bound TConnectionManager. Rig binds the
// two and starts recording messages before a test touches a widget. A test picks a tab, fills its
// fields and connects, in that order, since the shown tab decides the transport. Connection
// changes are awaited with qWaitFor so that events keep running. Tests that switch the shared
// dictionary's language put Russian back at the end.
struct Rig {
    TConnectionManager manager;
    TTransportPage page;
    QStringList messages;
    Rig() {
        page.Bind(&manager);
        QObject::connect(&page, &TTransportPage::MessageRequested,
                         [this](const QString& m) { messages << m; });
    }
    // Looked up by type and object name; findChild gives null if either differs.
    QLabel* status() { return page.findChild<QLabel*>("LabelConnectionManagerStatus"); }
    void showPage(const char* name) {
        auto* tabs = page.findChild<QTabWidget*>("PageControlProtocols");
        tabs->setCurrentWidget(page.findChild<QWidget*>(name));
    }
    // The slots run inside click(), so a message from a refused open is recorded by the time this
    // returns.
    void connectButton() { page.findChild<QPushButton*>("spSkinButton1")->click(); }
};
} // namespace

TEST(TransportPage, TcpClientPageConnectsWithItsOwnFields) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    Rig r;
    // The text before a first connection attempt, distinct from the one shown after a disconnect.
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Статус"));
    r.showPage("TabProtocolTCPClient");
    EXPECT_EQ(r.page.ShownTransport(), ctTcpClient);
    const int ip[] = {127, 0, 0, 1};
    // Box names count from 1, so ip[0] = 127 goes to EditClientIP1 and ip[3] = 1 to EditClientIP4.
    for (int i = 0; i < 4; ++i)
        r.page.findChild<QSpinBox*>(QStringLiteral("EditClientIP%1").arg(i + 1))->setValue(ip[i]);
    r.page.findChild<QSpinBox*>("EditClientPort")->setValue(peer.serverPort());
    r.connectButton();
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 5000));
    // Waited for separately, as the label may change in a later event than the manager's status.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.status()->text() == QString::fromUtf8("Подключено"); }, 2000));
    EXPECT_TRUE(r.messages.contains("Init OK"));
    r.page.findChild<QPushButton*>("ButtonDisconnectTransport")->click();
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Отключено / Ошибка"));
}

TEST(TransportPage, ServerPageShowsWhereItListensInTheActiveLanguage) {
    Rig r;
    r.showPage("TabProtocolTCP");
    QTcpServer probe; // a free port
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Frees the port number so that the page's server can bind it.
    probe.close();
    r.page.findChild<QSpinBox*>("EditServerPort")->setValue(port);
    r.connectButton();
    // Listening alone is enough for csConnected; no client ever connects in this test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 5000));
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Сервер запущен (ожидает)"));
    // Just the port part is checked, which leaves open the address the label shows before it.
    EXPECT_TRUE(
        r.page.findChild<QLabel*>("LabelServerListening")->text().contains(QStringLiteral(":%1").arg(port)));
    // The status label follows a language switch and the statuses after it.
    auto& dict = TLangDictionary::Instance();
    dict.SetActiveLanguage(TLangDictionary::LangEnglish);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.status()->text(), QStringLiteral("Server started (waiting)"));
    // Disconnecting at the manager proves that the label follows its status, in the language
    // active at that moment.
    r.manager.Disconnect();
    EXPECT_EQ(r.status()->text(), QStringLiteral("Disconnected / Error"));
    // The status already shown must be translated again, and later tests expect Russian.
    dict.SetActiveLanguage(TLangDictionary::LangRussian);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Отключено / Ошибка"));
}

TEST(TransportPage, AFieldThatCannotBeUsedOpensNothing) {
    Rig r;
    r.showPage("TabProtocolUSBHID");
    r.page.findChild<QLineEdit*>("EditUSB_VID")->setText("zz");
    r.connectButton();
    // One message and no connection type: the bad field stops the open before a transport is set.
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
    // Taken from the machine itself, so the expectations hold with or without serial ports.
    const QStringList present = TConnectionManager::AvailableComPorts();
    // The list is filled once, before the loop; the note must follow each switch without another
    // fill.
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
    // A pseudo-terminal supplies a device path that really exists, whatever hardware is fitted.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    port->setCurrentText(QString::fromLatin1(name));
    r.page.FillComPorts();
    EXPECT_EQ(port->currentText(), QString::fromLatin1(name));
    EXPECT_EQ(note->text(), QString());
    // The pair stays open through FillComPorts because its path vanishes once it is closed.
    close(master);
    close(slave);
}
