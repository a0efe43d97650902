#pragma once
// The page "Транспорт": a connection test of the alternative links to the controller (USB HID,
// TCP client, TCP server, serial port) through the signal router.
#include "link/ComPortChoice.h"
#include "link/ConnectionManager.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TTransportPage;
}

namespace qor {

class TTransportPage : public QWidget {
    Q_OBJECT
public:
    explicit TTransportPage(QWidget* parent = nullptr);
    ~TTransportPage() override;
    Ui::TTransportPage* Form() const { return ui.get(); }

    // Connects the page to the manager: the connect button opens the transport of the page shown,
    // status changes update the label, a lost link stops the speed test ("Старт" unchecked, its
    // reading cleared). The manager stays owned by the caller.
    void Bind(TConnectionManager* manager);
    // Fills the port list from the ports present. A port text that names no existing terminal device
    // (the factory "COM3") gives way to the first port present; the page says so, or that there is
    // no serial port at all (the text then stays).
    void FillComPorts();
    TConnectionType ShownTransport() const;
    TTransportFields Fields() const;

signals:
    void MessageRequested(const QString& text);

private:
    void onConnect();
    void onStatus(TConnectionStatus status);
    void onLinkLost();
    void refreshTexts();
    std::unique_ptr<Ui::TTransportPage> ui;
    TConnectionManager* FManager = nullptr;
    bool FStatusShown = false; // the label keeps its caption until the first status
    TComPortChoice FComChoice;
    QString FStoredComPort;
};

} // namespace qor
