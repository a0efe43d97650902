// TConnectionManager: one alternative link to the controller over the signal router (serial port, TCP
// client, TCP server or HID), reduced to a small connection status for the "Транспорт" page.
//
// Lives on the user-interface thread. Router callbacks arrive on the router's threads; the manager hands
// every status change and received message over to its own thread before raising a signal, so handlers
// may touch widgets. Status reports of a connection that has since been closed or replaced are dropped.
#pragma once

#include "fanlink/fanlink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

using TRouteHandle = RouteHandle*;

enum TConnectionType { ctNone, ctHID, ctComPort, ctTcpServer, ctTcpClient };

enum TConnectionStatus { csDisconnected, csConnected, csServerClientConnected, csServerClientDisconnected };

// The field values of the "Транспорт" page, as typed.
struct TTransportFields {
    QString UsbVid;      // EditUSB_VID, hexadecimal
    QString UsbPid;      // EditUSB_PID, hexadecimal
    QString ClientIp[4]; // EditClientIP1..4
    QString ClientPort;  // EditClientPort
    QString ServerPort;  // EditServerPort (the server listens on all interfaces)
    QString ComPort;     // CBoxComPort: a device name ("ttyUSB0") or a path below /dev
    QString BaudRate;    // EditBaudRate
};

class TConnectionManager : public QObject {
    Q_OBJECT

public:
    explicit TConnectionManager(QObject* parent = nullptr);
    ~TConnectionManager() override; // Disconnect

    // Each closes the current connection first and opens the new one; the outcome arrives through
    // OnStatusChanged. Router strings: "VID:PID" (hexadecimal), "PORT:BAUD", ":PORT[:reject]", "HOST:PORT".
    void ConnectHID(const QString& VID, const QString& PID);
    void ConnectComPort(const QString& PortName, int BaudRate);
    void ConnectTcpServer(int Port, bool Reject = false);
    void ConnectTcpClient(const QString& Host, int Port);

    // The connect button: opens the transport of the page shown with that page's fields. A field that
    // cannot be used is reported through messageRequested and nothing is opened; returns false then.
    bool ConnectFromPage(TConnectionType Type, const TTransportFields& Fields);

    void Disconnect();
    // Sends one message when a connection exists; the router takes 64-byte messages only.
    void SendData(const QByteArray& Data);
    bool IsConnected() const { return FStatus == csConnected || FStatus == csServerClientConnected; }

    TConnectionStatus Status() const { return FStatus; }
    TConnectionType ConnectionType() const { return FConnectionType; }
    void SetConnectionType(TConnectionType Type) { FConnectionType = Type; }
    int ReconnectInterval() const { return FReconnectInterval; }
    void SetReconnectInterval(int Milliseconds);
    // The stored type-specific configuration text and the string handed to the router.
    QString Config() const { return FConfig; }
    QString RouterConfig() const;
    // What the operator asked for, as the reasons name it: port, "host:port", server port or "VID:PID".
    QString Target() const;
    // True while timed retries run (the router refused to give a handle).
    bool IsRetrying() const { return FReconnectTimer.isActive(); }
    int FailedRetries() const { return FFailedRetries; }

    // Text for LabelConnectionManagerStatus: the status text, or "Init failed (N)" while retries fail.
    QString StatusText() const;
    static QString StatusText(TConnectionStatus Status, TConnectionType Type);
    // Dictionary identifier of the status text.
    static const char* StatusTextId(TConnectionStatus Status, TConnectionType Type);
    // For a TCP server: "address:port" of every local IPv4 address it can be reached on.
    QStringList ListeningAddresses() const;
    // Serial ports present: /dev/serial/by-id links, then ttyUSB*, ttyACM* and ttyS* with a device.
    static QStringList AvailableComPorts();

    // How a router status report changes the connection status (nullopt: it does not).
    static std::optional<TConnectionStatus> MapRouteStatus(const RouteStatusInfo& Info, TConnectionType Type);
    // Whether going from one status to the next means an open link went away.
    static bool IsLoss(TConnectionStatus From, TConnectionStatus To);

signals:
    // Raised on every applied status, also when it did not change.
    void OnStatusChanged(TConnectionStatus Status);
    void OnDataReceived(const QByteArray& Data);
    // A message for the operator, once per connect request: "Init OK" when the transport is open,
    // else why it did not open ("Connection not opened: port COM3 does not exist"); field errors.
    void messageRequested(const QString& Text);
    // One line for the program log: every open attempt and its outcome, and every lost link.
    void logLine(const QString& Line);
    // An open link went away without the operator asking (the peer closed it, the port hung up, the
    // server's client left); Reason says why in the active language.
    void linkLost(const QString& Reason);

private:
    struct TRouteContext;

    void OpenConnection(bool UserRequest);
    void CloseRoute();
    void ApplyStatus(TConnectionStatus Status);
    void HandleRouteStatus(quint64 Generation, const RouteStatusInfo& Info);
    void HandleRouteData(quint64 Generation, const QByteArray& Data);
    void StartReconnectTimer();
    void StopReconnectTimer();
    void ReconnectTimerTick();
    int TransportNumber() const;
    QString TypeName() const;

    static void RouteStatusThunk(const RouteStatusInfo* Status, void* UserData);
    static void RouteDataThunk(const uint8_t* Data, int32_t Size, void* UserData);

    TRouteHandle FHandle = nullptr;
    TConnectionType FConnectionType = ctNone;
    QString FConfig;
    QString FTarget;
    TConnectionStatus FStatus = csDisconnected;
    QTimer FReconnectTimer;
    int FReconnectInterval = 1000;
    bool FServerReject = false;
    int FFailedRetries = 0;
    quint64 FGeneration = 0; // advanced whenever a route is closed, to drop its late reports
    std::unique_ptr<TRouteContext> FContext;
};
