// The "Транспорт" page as an operator uses it: choose the protocol page, fill its fields, press
// "Соеденится" and read the status label, against a real TCP peer on loopback.
#include "link/TTransportPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
struct Rig {
    TConnectionManager manager;
    TTransportPage page;
    QStringList messages;
    Rig() {
        page.Bind(&manager);
        QObject::connect(&page, &TTransportPage::MessageRequested,
                         [this](const QString& m) { messages << m; });
    }
    QLabel* status() { return page.findChild<QLabel*>("LabelConnectionManagerStatus"); }
    void showPage(const char* name) {
        auto* tabs = page.findChild<QTabWidget*>("PageControlProtocols");
        tabs->setCurrentWidget(page.findChild<QWidget*>(name));
    }
    void connectButton() { page.findChild<QPushButton*>("spSkinButton1")->click(); }
};
} // namespace

TEST(TransportPage, TcpClientPageConnectsWithItsOwnFields) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    Rig r;
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Статус"));
    r.showPage("TabProtocolTCPClient");
    EXPECT_EQ(r.page.ShownTransport(), ctTcpClient);
    const int ip[] = {127, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        r.page.findChild<QSpinBox*>(QStringLiteral("EditClientIP%1").arg(i + 1))->setValue(ip[i]);
    r.page.findChild<QSpinBox*>("EditClientPort")->setValue(peer.serverPort());
    r.connectButton();
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.status()->text() == QString::fromUtf8("Подключено"); }, 2000));
    EXPECT_TRUE(r.messages.contains("Init OK"));
    r.page.findChild<QPushButton*>("ButtonDisconnectTransport")->click();
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Отключено / Ошибка"));
}

TEST(TransportPage, ServerPageShowsWhereItListens) {
    Rig r;
    r.showPage("TabProtocolTCP");
    QTcpServer probe; // a free port
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    r.page.findChild<QSpinBox*>("EditServerPort")->setValue(port);
    r.connectButton();
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.manager.Status() == csConnected; }, 5000));
    EXPECT_EQ(r.status()->text(), QString::fromUtf8("Сервер запущен (ожидает)"));
    EXPECT_TRUE(
        r.page.findChild<QLabel*>("LabelServerListening")->text().contains(QStringLiteral(":%1").arg(port)));
    r.manager.Disconnect();
}

TEST(TransportPage, AFieldThatCannotBeUsedOpensNothing) {
    Rig r;
    r.showPage("TabProtocolUSBHID");
    r.page.findChild<QLineEdit*>("EditUSB_VID")->setText("zz");
    r.connectButton();
    EXPECT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.manager.ConnectionType(), ctNone);
}
