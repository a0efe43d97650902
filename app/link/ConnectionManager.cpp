/*
 * Holds one route to a device over HID, a serial port or TCP, and turns the router's callbacks
 * into signals. A connect call drops the old route, stores the new type, config and target, and
 * opens from those fields; when no handle comes back, a timer retries with the same fields.
 * Callbacks copy what they are given and queue it to the manager's thread, where a generation
 * number weeds out events of a route closed in the meantime. Status events then pass through one
 * mapping that decides whether they change the connection status at all.
 */
#include "ConnectionManager.h"
#include "link/ComPortChoice.h"
#include "link/RouteFailure.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"

#include <QDir>
#include <QMetaMethod>
#include <QMetaObject>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

// What the router's callbacks need to find their way back: the manager and the connection they belong
// to. Lives until the route is closed, so the router's threads never see a dangling pointer.
struct TConnectionManager::TRouteContext {
    TConnectionManager* Manager;
    // The value of FGeneration when the route was opened; the handlers compare it with the current
    // one.
    quint64 Generation;
};

namespace {

const QString kInitOk = QStringLiteral("Init OK");
const QString kInitFailed = QStringLiteral("Init failed");

// Takes "4D8" as well as "04d8"; a "0x" prefix fails. Blanks fail too, so callers trim first.
bool IsHex16(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
    return re.match(s).hasMatch();
}

// Decimal integer of at most maxDigits digits within [lo, hi].
std::optional<int> ParseField(const QString& text, int maxDigits, int lo, int hi) {
    const QString s = text.trimmed();
    // The length limit also keeps toInt from overflowing: the longest field in use has 7 digits.
    if (s.isEmpty() || s.size() > maxDigits)
        return std::nullopt;
    // QChar::isDigit also accepts digits of other scripts, so the second test narrows it to ASCII.
    // A sign is refused here as well.
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    const int v = s.toInt();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

} // namespace

TConnectionManager::TConnectionManager(QObject* parent) : QObject(parent) {
    FReconnectTimer.setInterval(FReconnectInterval);
    connect(&FReconnectTimer, &QTimer::timeout, this, &TConnectionManager::ReconnectTimerTick);
}

TConnectionManager::~TConnectionManager() {
    // No signals to receivers that may already be half destroyed: just release the route.
    StopReconnectTimer();
    CloseRoute();
}

void TConnectionManager::SetReconnectInterval(int Milliseconds) {
    // Kept in the field too, because StartReconnectTimer passes the stored value at every start.
    FReconnectInterval = Milliseconds;
    FReconnectTimer.setInterval(Milliseconds);
}

void TConnectionManager::ConnectHID(const QString& VID, const QString& PID) {
    // Disconnect resets the type to ctNone, so it has to run before the fields are filled; the
    // other way round OpenConnection would return without opening anything.
    Disconnect();
    FConnectionType = ctHID;
    FConfig = VID.trimmed().toUpper() + QLatin1Char(':') + PID.trimmed().toUpper();
    FTarget = FConfig;
    OpenConnection(true);
}

void TConnectionManager::ConnectComPort(const QString& PortName, int BaudRate) {
    Disconnect();
    FConnectionType = ctComPort;
    FConfig = QStringLiteral("%1:%2").arg(PortName.trimmed()).arg(BaudRate);
    // The target is the port without the baud rate: "ttyUSB0" where the config reads
    // "ttyUSB0:115200". It is what failure texts are built with.
    FTarget = PortName.trimmed();
    OpenConnection(true);
}

void TConnectionManager::ConnectTcpServer(int Port, bool Reject) {
    Disconnect();
    FConnectionType = ctTcpServer;
    FConfig = QString::number(Port);
    FTarget = FConfig;
    FServerReject = Reject;
    OpenConnection(true);
}

void TConnectionManager::ConnectTcpClient(const QString& Host, int Port) {
    Disconnect();
    FConnectionType = ctTcpClient;
    FConfig = QStringLiteral("%1:%2").arg(Host.trimmed()).arg(Port);
    FTarget = FConfig;
    OpenConnection(true);
}

// Checks the page's fields before any connect call, so a refusal leaves the present connection
// running. True means that an attempt was made, not that the route opened; the outcome comes
// through the signals.
bool TConnectionManager::ConnectFromPage(TConnectionType Type, const TTransportFields& Fields) {
    auto refuse = [this](const QString& text) {
        emit logLine(QStringLiteral("Connection not started: ") + text);
        emit messageRequested(text);
        return false;
    };
    switch (Type) {
    case ctHID:
        if (!IsHex16(Fields.UsbVid.trimmed()) || !IsHex16(Fields.UsbPid.trimmed()))
            return refuse(qor::LangText(QStringLiteral("Connection_field_usb_ids")));
        ConnectHID(Fields.UsbVid, Fields.UsbPid);
        return true;
    case ctTcpClient: {
        QStringList octets;
        for (const QString& part : Fields.ClientIp) {
            const auto v = ParseField(part, 3, 0, 255);
            if (!v)
                return refuse(qor::LangText(QStringLiteral("Connection_field_ip")));
            // Rebuilt from the number, so "007" goes on as "7".
            octets << QString::number(*v);
        }
        const auto port = ParseField(Fields.ClientPort, 5, 1, 65535);
        if (!port)
            return refuse(qor::LangText(QStringLiteral("Connection_field_port")));
        ConnectTcpClient(octets.join(QLatin1Char('.')), *port);
        return true;
    }
    case ctTcpServer: {
        const auto port = ParseField(Fields.ServerPort, 5, 1, 65535);
        if (!port)
            return refuse(qor::LangText(QStringLiteral("Connection_field_port")));
        ConnectTcpServer(*port);
        return true;
    }
    case ctComPort: {
        const QString portName = Fields.ComPort.trimmed();
        // A colon separates port and baud rate in the config text, so a port name containing one
        // would make it ambiguous.
        if (portName.isEmpty() || portName.contains(QLatin1Char(':')))
            return refuse(qor::LangText(QStringLiteral("Connection_field_com_port")));
        const auto baud = ParseField(Fields.BaudRate, 7, 1, 9999999);
        if (!baud)
            return refuse(qor::LangText(QStringLiteral("Connection_field_baud_rate")));
        ConnectComPort(portName, *baud);
        return true;
    }
    case ctNone:
        break;
    }
    return false;
}

// Sets the status directly instead of through HandleRouteStatus, so a requested disconnect does
// not emit linkLost. As the connect calls start here, their listeners see csDisconnected first.
void TConnectionManager::Disconnect() {
    StopReconnectTimer();
    CloseRoute();
    FConnectionType = ctNone;
    FFailedRetries = 0;
    ApplyStatus(csDisconnected);
}

void TConnectionManager::SendData(const QByteArray& Data) {
    // Without a route or without bytes the call does nothing and reports nothing.
    if (!FHandle || Data.isEmpty())
        return;
    route_send(FHandle, reinterpret_cast<const uint8_t*>(Data.constData()),
               static_cast<int32_t>(Data.size()));
}

QString TConnectionManager::RouterConfig() const {
    switch (FConnectionType) {
    case ctTcpServer:
        // Port 5000 gives ":5000", or ":5000:reject" with the flag set. Server and client share
        // one transport number, so only this text, with no host before the colon, tells the router
        // which is meant.
        return QLatin1Char(':') + FConfig + (FServerReject ? QStringLiteral(":reject") : QString());
    case ctNone:
        return QString();
    default:
        return FConfig;
    }
}

int TConnectionManager::TransportNumber() const {
    switch (FConnectionType) {
    case ctHID:
        return ROUTE_TYPE_HID;
    case ctComPort:
        return ROUTE_TYPE_COM;
    case ctTcpServer:
    case ctTcpClient:
        return ROUTE_TYPE_TCP;
    case ctNone:
        break;
    }
    return -1;
}

QString TConnectionManager::TypeName() const {
    // Indexed by the enum value: the order must follow TConnectionType, and a new type needs a
    // name here.
    static const char* const names[] = {"none", "HID", "COM", "TCP server", "TCP client"};
    return QString::fromLatin1(names[FConnectionType]);
}

// The context is freed only after route_close, because the router holds a raw pointer to it. The
// generation moves on even when there is no handle.
void TConnectionManager::CloseRoute() {
    ++FGeneration; // whatever the old route still reports is dropped
    if (FHandle) {
        route_close(FHandle);
        FHandle = nullptr;
    }
    FContext.reset();
}

// Serves both the operator's request and the timer. UserRequest changes only the messages and the
// retry count, not how the route is opened.
void TConnectionManager::OpenConnection(bool UserRequest) {
    CloseRoute();
    if (FConnectionType == ctNone)
        return;
    const QString config = RouterConfig();
    // Made after CloseRoute has raised the generation, so the context carries the number the
    // handlers will accept.
    FContext = std::make_unique<TRouteContext>(TRouteContext{this, FGeneration});
    const QByteArray text = config.toLocal8Bit();
    FHandle =
        route_init(TransportNumber(), text.constData(), &RouteDataThunk, &RouteStatusThunk, FContext.get());
    if (FHandle) {
        // The router has told the outcome before returning: a handle that failed to open stays failed.
        const RouteStatusInfo opened = route_getLastStatusInfo(FHandle);
        // FStatus is left alone on this path; it changes when a queued status callback is handled.
        const bool open = opened.state == 1;
        const QString text = open ? kInitOk
                                  : qor::ErrorText(qor::TError(QStringLiteral("Connection_not_opened_s"),
                                                               {qor::RouteFailureReason(opened, FTarget)}));
        emit logLine(QStringLiteral("%1 %2: %3").arg(TypeName(), config, text));
        if (UserRequest)
            emit messageRequested(text);
        // A handle came back (failed or not): the router reports the rest, no more retries.
        StopReconnectTimer();
        FFailedRetries = 0;
        return;
    }
    FContext.reset();
    emit logLine(QStringLiteral("%1 %2: %3").arg(TypeName(), config, kInitFailed));
    // Only the operator's own request gets a message; timed retries show up in the label and the log.
    if (UserRequest)
        emit messageRequested(kInitFailed);
    else
        ++FFailedRetries;
    // Comes after the count, so a listener that reads StatusText during the signal gets the new
    // number.
    ApplyStatus(csDisconnected);
    StartReconnectTimer();
}

void TConnectionManager::ApplyStatus(TConnectionStatus Status) {
    FStatus = Status;
    emit OnStatusChanged(Status);
}

// An empty result means "keep the present status". The order of the tests matters: client events
// are mapped whatever the state says, and the harmless errors must be caught before the last line,
// which turns what is left with state 0 into csDisconnected.
std::optional<TConnectionStatus> TConnectionManager::MapRouteStatus(const RouteStatusInfo& Info,
                                                                    TConnectionType Type) {
    if (Info.event == ROUTE_EV_SERVER_CLIENT_CONNECTED)
        return csServerClientConnected;
    if (Info.event == ROUTE_EV_SERVER_CLIENT_GONE)
        return csServerClientDisconnected;
    if (Info.state != 0 && Info.state != 1)
        return std::nullopt; // a refused call; the connection is unchanged
    if (Info.event == ROUTE_EV_ERROR && Info.error == ROUTE_ERR_NO_DATA)
        return std::nullopt; // bad arguments to a send
    if (Type == ctTcpServer && Info.event == ROUTE_EV_ERROR && Info.error == ROUTE_ERR_TCP_SEND)
        return std::nullopt; // no client to send to: the server still listens, the reader tells of clients
    // Traffic says nothing new about the link: a send may still succeed into the buffers while the
    // peer is already leaving, and the open and lost events tell the connection's state anyway.
    if (Info.event == ROUTE_EV_SENT || Info.event == ROUTE_EV_RECEIVED)
        return std::nullopt;
    if (Info.state == 1)
        return Info.event == ROUTE_EV_ERROR ? std::nullopt // e.g. a short write: still connected
                                            : std::optional<TConnectionStatus>(csConnected);
    return csDisconnected;
}

void TConnectionManager::HandleRouteStatus(quint64 Generation, const RouteStatusInfo& Info) {
    // If a route opened as generation 5 is closed, the counter becomes 6 and its events still in
    // the queue are dropped here.
    if (Generation != FGeneration)
        return;
    const auto status = MapRouteStatus(Info, FConnectionType);
    if (!status)
        return;
    // Has to be tested before ApplyStatus overwrites the old status, or no change would be seen. A
    // repeated csDisconnected therefore announces no second loss.
    if (IsLoss(FStatus, *status)) {
        const QString reason = qor::ErrorText(qor::RouteFailureReason(Info, FTarget));
        emit logLine(QStringLiteral("%1 %2: %3")
                         .arg(TypeName(), RouterConfig(),
                              qor::LangFormat(QStringLiteral("Connection_lost_s"), {reason})));
        emit linkLost(reason);
    }
    ApplyStatus(*status);
}

bool TConnectionManager::IsLoss(TConnectionStatus From, TConnectionStatus To) {
    // The server's client leaving counts too: the peer at the other end is gone, the server listens on.
    return From != To && From != csDisconnected && (To == csDisconnected || To == csServerClientDisconnected);
}

QString TConnectionManager::Target() const {
    return FTarget;
}

void TConnectionManager::HandleRouteData(quint64 Generation, const QByteArray& Data) {
    if (Generation == FGeneration)
        emit OnDataReceived(Data);
}

void TConnectionManager::RouteStatusThunk(const RouteStatusInfo* Status, void* UserData) {
    const auto* ctx = static_cast<const TRouteContext*>(UserData);
    if (!ctx || !Status)
        return;
    if (Status->event == ROUTE_EV_SENT || Status->event == ROUTE_EV_RECEIVED)
        return; // traffic never changes the connection status (see MapRouteStatus): spare the queue
    TConnectionManager* self = ctx->Manager;
    const quint64 generation = ctx->Generation;
    // Copied by value: the queued call then needs neither the router's struct nor the context,
    // which CloseRoute may have freed by the time it runs.
    const RouteStatusInfo info = *Status;
    // Queued even when already on the manager's thread, so that handlers never run inside the router.
    QMetaObject::invokeMethod(
        self, [self, generation, info] { self->HandleRouteStatus(generation, info); }, Qt::QueuedConnection);
}

void TConnectionManager::RouteDataThunk(const uint8_t* Data, int32_t Size, void* UserData) {
    const auto* ctx = static_cast<const TRouteContext*>(UserData);
    if (!ctx || !Data || Size <= 0)
        return;
    TConnectionManager* self = ctx->Manager;
    // With no listener the bytes are dropped before they are copied and queued.
    if (!self->isSignalConnected(QMetaMethod::fromSignal(&TConnectionManager::OnDataReceived)))
        return;
    const quint64 generation = ctx->Generation;
    // This constructor makes a deep copy, so the queued call does not depend on the router's
    // buffer.
    QByteArray copy(reinterpret_cast<const char*>(Data), Size);
    QMetaObject::invokeMethod(
        self, [self, generation, copy] { self->HandleRouteData(generation, copy); }, Qt::QueuedConnection);
}

void TConnectionManager::StartReconnectTimer() {
    // Calling start() on a running timer would begin its wait anew.
    if (!FReconnectTimer.isActive())
        FReconnectTimer.start(FReconnectInterval);
}

void TConnectionManager::StopReconnectTimer() {
    FReconnectTimer.stop();
}

void TConnectionManager::ReconnectTimerTick() {
    if (FConnectionType != ctNone)
        OpenConnection(false);
}

// After three failed timed retries this gives "Init failed (3)". The operator's own failed attempt
// is not counted, so the ordinary disconnected text stays until the first retry fails.
QString TConnectionManager::StatusText() const {
    if (FStatus == csDisconnected && FFailedRetries > 0)
        return QStringLiteral("%1 (%2)").arg(kInitFailed).arg(FFailedRetries);
    return StatusText(FStatus, FConnectionType);
}

QString TConnectionManager::StatusText(TConnectionStatus Status, TConnectionType Type) {
    return qor::LangText(QLatin1String(StatusTextId(Status, Type)));
}

const char* TConnectionManager::StatusTextId(TConnectionStatus Status, TConnectionType Type) {
    switch (Status) {
    case csDisconnected:
        return "sConnStatusDisconnected";
    case csConnected:
        // For a server csConnected means that it listens; a client's arrival has its own status.
        return Type == ctTcpServer ? "sConnStatusServerWaiting" : "sConnStatusConnected";
    case csServerClientConnected:
        return "sConnStatusClientConnected";
    case csServerClientDisconnected:
        return "sConnStatusClientDisconnected";
    }
    return "";
}

// Goes by the connection type alone, so the addresses are listed even while the server's route is
// not open. Only IPv4 is covered, loopback included.
QStringList TConnectionManager::ListeningAddresses() const {
    QStringList out;
    if (FConnectionType != ctTcpServer)
        return out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs may return entries without an address, so the pointer is tested before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            out << QStringLiteral("%1:%2").arg(QString::fromLatin1(text), FConfig);
    }
    freeifaddrs(list);
    out.removeDuplicates();
    return out;
}

// The order is a preference, since ChooseComPort takes the first entry. Names under by-id stay the
// same when a device is plugged in again, so they lead, as full paths; the rest are bare names.
// One device can appear in both forms.
QStringList TConnectionManager::AvailableComPorts() {
    QStringList out;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString& name : byId.entryList(QDir::System | QDir::Files, QDir::Name))
        out << byId.filePath(name);
    const QDir dev(QStringLiteral("/dev"));
    const QStringList patterns{QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")};
    // Device nodes are not regular files, so QDir lists them only with the System filter.
    for (const QString& name : dev.entryList(patterns, QDir::System, QDir::Name))
        out << name;
    // Most ttyS nodes are placeholders; only those backed by a device are real ports.
    for (const QString& name : dev.entryList({QStringLiteral("ttyS*")}, QDir::System, QDir::Name))
        if (qor::IsBackedSerialNode(name))
            out << name;
    return out;
}
