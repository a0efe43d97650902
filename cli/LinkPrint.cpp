/*
 * Runs one print session over a HID, TCP or serial link and blocks until the session has ended.
 * The device string picks the connect call, and events are then processed until the link is up or
 * the wait runs out. After that the session sends its reports through the host callbacks, while
 * reports from the link are stored by their code and handed to the session. A 100 ms timer passes
 * on the progress and leaves the event loop once an end status is there.
 */
#include "LinkPrint.h"

#include "CliArgs.h"
#include "EmulatorPrint.h"

#include "link/ConnectionManager.h"
#include "qor_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstring>
#include <map>

namespace qorcli {

using namespace qor;

namespace {
constexpr int kConnectMs = 5000;
constexpr int kBaudRate = 115200;
} // namespace

bool IsLinkDevice(const QString& device) {
    return device == QLatin1String("hid") || device.startsWith(QLatin1String("hid:")) ||
           device.startsWith(QLatin1String("tcp:")) || device.startsWith(QLatin1String("pty:"));
}

int PrintOverLink(const QString& device, const QImage& image, const TMarkerSet& markers,
                  const TPrintStartParams& params, const std::function<void(int, int)>& progress,
                  const std::function<void(const QString&)>& line) {
    TConnectionManager link;
    QString why;
    // Connected before the connect calls below, so that their messages are caught. The latest one
    // becomes the reason in the error text.
    QObject::connect(&link, &TConnectionManager::messageRequested, [&](const QString& t) { why = t; });
    const QStringList parts = device.split(QLatin1Char(':'));
    if (parts[0] == QLatin1String("tcp")) {
        bool ok = false;
        // Anything but three parts leaves ok false, so "tcp:host" and "tcp:a:b:1" are both turned
        // down by the next test.
        const int port = parts.size() == 3 ? parts[2].toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535)
            throw ECliError(QStringLiteral("--device tcp needs tcp:HOST:PORT"), 2);
        link.ConnectTcpClient(parts[1], port);
    } else if (parts[0] == QLatin1String("pty")) {
        // Taken from the whole string and not from parts, so a path with a colon in it stays in
        // one piece.
        link.ConnectComPort(device.mid(4), kBaudRate);
    } else if (parts.size() == 3) {
        link.ConnectHID(parts[1], parts[2]);
    } else {
        link.ConnectHID(QStringLiteral("0462"), QStringLiteral("573C")); // the transport page's default
    }
    QElapsedTimer wait;
    wait.start();
    // The event loop of the print starts further down, so events have to be processed by hand for
    // the link to come up.
    while (!link.IsConnected() && wait.elapsed() < kConnectMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!link.IsConnected())
        throw ECliError(QStringLiteral("device \"%1\" is not there%2")
                            .arg(device, why.isEmpty() || why == QLatin1String("Init OK")
                                             ? QString()
                                             : QStringLiteral(": ") + why.simplified()));

    // A map keeps its entries in place, so a reference given out by host.Record stays valid when
    // other codes are added. Asking for a code that has not arrived yet creates a zeroed record.
    std::map<uint8_t, TReportRecord> records;
    QElapsedTimer clock;
    clock.start();
    int ended = -1;
    TPrintSession::THost host;
    host.Write = [&](const uint8_t* r) {
        if (!link.IsConnected())
            return false;
        link.SendData(QByteArray(reinterpret_cast<const char*>(r), QOR_REPORT_SIZE));
        return true;
    };
    host.IsOnline = [&] { return link.IsConnected(); };
    host.NowMs = [&] { return clock.elapsed(); };
    host.Delay = [](int ms, std::function<void()> step) { QTimer::singleShot(ms, std::move(step)); };
    host.Record = [&](uint8_t code) -> TReportRecord& { return records[code]; };
    QStringList said;
    TPrintSession session(host, CommandEvents(said, line, ended));
    QObject::connect(&link, &TConnectionManager::OnDataReceived, [&](const QByteArray& d) {
        TReportRecord r{};
        // A short report leaves the rest of the record zero, and a long one is cut to the record's
        // size.
        std::memcpy(r.data(), d.constData(), std::min<size_t>(size_t(d.size()), r.size()));
        records[r[QOR_REPORT_CODE_OFFSET]] = r;
        session.OnReport(r.data());
    });
    QObject::connect(&link, &TConnectionManager::linkLost, [&](const QString&) {
        // Ends a running session, so that the loop does not go on waiting for a controller that is
        // gone.
        if (session.IsPrinting())
            session.End(QOR_PRINT_USB_DISCONNECTED);
    });
    StartOrThrow(session, image, markers, params, said);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (progress)
            progress(session.Progress(), image.height());
        // Polled here, so a session that ends before loop.exec() is still noticed at the first
        // tick.
        if (!session.IsPrinting() && ended >= 0)
            loop.quit();
    });
    tick.start(100);
    loop.exec();
    link.Disconnect();
    return ended;
}

} // namespace qorcli
