/*
 * Gathers the connection settings from the page's controls and hands them to a connection manager,
 * then shows what the manager reports back. Bind has to be called before the connect button has
 * any effect; from then on the manager's signals drive the status, the listening addresses and the
 * reset of the speed test. FillComPorts works without a manager and keeps its result in
 * FComChoice, from which refreshTexts rebuilds the port note after a language change.
 */
#include "link/TTransportPage.h"

#include "shell/LangDictionary.h"
#include "shell/Log.h"
#include "ui_TTransportPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

namespace qor {

TTransportPage::TTransportPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TTransportPage>()) {
    ui->setupUi(this);
    // Done before currentChanged is connected, so building the page does not beep.
    ui->PageControlProtocols->setCurrentIndex(0);
    // Changing the protocol page only beeps; the change itself is allowed.
    connect(ui->PageControlProtocols, &QTabWidget::currentChanged, this, [] { QApplication::beep(); });
    connect(ui->spSkinButton1, &QPushButton::clicked, this, &TTransportPage::onConnect);
    // Texts written by code follow a language switch; queued, so they are written after the window's
    // captions have been translated.
    connect(&TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this,
            &TTransportPage::refreshTexts, Qt::QueuedConnection);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TTransportPage::~TTransportPage() = default;

// Expects a non-null manager that outlives its use here, since the page keeps a plain pointer. A
// second call would add further connections beside the first ones.
void TTransportPage::Bind(TConnectionManager* manager) {
    FManager = manager;
    connect(manager, &TConnectionManager::OnStatusChanged, this, &TTransportPage::onStatus);
    connect(manager, &TConnectionManager::messageRequested, this, &TTransportPage::MessageRequested);
    connect(manager, &TConnectionManager::linkLost, this, &TTransportPage::onLinkLost);
    connect(ui->ButtonDisconnectTransport, &QPushButton::clicked, manager, &TConnectionManager::Disconnect);
}

void TTransportPage::FillComPorts() {
    const QStringList ports = TConnectionManager::AvailableComPorts();
    // The text is read and the choice made before the list is cleared, because clearing can change
    // the current text. Each call takes the text shown at that moment as the stored port, so after
    // a replacement the next call starts from the replacing port. With no ports present the old
    // list is left as it is.
    FStoredComPort = ui->CBoxComPort->currentText();
    FComChoice = ChooseComPort(FStoredComPort, ports, IsExistingTty);
    if (!ports.isEmpty()) {
        ui->CBoxComPort->clear();
        ui->CBoxComPort->addItems(ports);
    }
    ui->CBoxComPort->setCurrentText(FComChoice.Port);
    if (FComChoice.Outcome == TComPortChoice::coReplaced)
        LogInfo(QStringLiteral("serial port %1 not found, %2 chosen").arg(FStoredComPort, FComChoice.Port));
    refreshTexts();
}

TConnectionType TTransportPage::ShownTransport() const {
    QWidget* page = ui->PageControlProtocols->currentWidget();
    if (page == ui->TabProtocolUSBHID)
        return ctHID;
    if (page == ui->TabProtocolTCPClient)
        return ctTcpClient;
    if (page == ui->TabProtocolTCP)
        return ctTcpServer;
    return ctComPort;
}

TTransportFields TTransportPage::Fields() const {
    TTransportFields f;
    f.UsbVid = ui->EditUSB_VID->text();
    f.UsbPid = ui->EditUSB_PID->text();
    const QSpinBox* ip[] = {ui->EditClientIP1, ui->EditClientIP2, ui->EditClientIP3, ui->EditClientIP4};
    for (int i = 0; i < 4; ++i)
        f.ClientIp[i] = QString::number(ip[i]->value());
    f.ClientPort = QString::number(ui->EditClientPort->value());
    f.ServerPort = QString::number(ui->EditServerPort->value());
    f.ComPort = ui->CBoxComPort->currentText();
    f.BaudRate = QString::number(ui->EditBaudRate->value());
    return f;
}

void TTransportPage::onConnect() {
    // The button is connected in the constructor, so a click can come before Bind; it then does
    // nothing.
    if (FManager)
        FManager->ConnectFromPage(ShownTransport(), Fields());
}

void TTransportPage::refreshTexts() {
    if (FStatusShown && FManager)
        ui->LabelConnectionManagerStatus->setText(FManager->StatusText());
    ui->LabelComPortNote->setText(ComPortNote(FComChoice, FStoredComPort));
}

void TTransportPage::onStatus(TConnectionStatus) {
    // From here on refreshTexts may rewrite the label. The manager needs no null check, as this
    // slot is connected only in Bind.
    FStatusShown = true;
    ui->LabelConnectionManagerStatus->setText(FManager->StatusText());
    // The server listens on every interface: show where the program can be reached.
    const QStringList where = FManager->ListeningAddresses();
    // An empty address list clears the label, so addresses from an earlier server do not linger.
    ui->LabelServerListening->setText(where.join(QStringLiteral(", ")));
}

void TTransportPage::onLinkLost() {
    // The link is gone: the speed reading stops rather than go on counting as if it were there.
    ui->CBSpeedTest->setChecked(false);
    ui->LabelSpeedTestInfo->setText(QStringLiteral("----------"));
}

} // namespace qor
