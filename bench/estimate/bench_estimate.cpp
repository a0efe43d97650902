// The job time prediction against the emulator running in real time: fixture boards rendered at
// 100 DPI are printed by the print session at three speeds through the real-time controller (one
// report each way a millisecond, as a full-speed HID link), and the wall time from the start request
// until the session is idle again is compared with the prediction made before the start.
// Prints estimate_error_percent per board and speed, then estimate_error_percent_max.
#include "emulator/VirtualController.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerConversionThread.h"
#include "layers/LayerPlacement.h"
#include "link/SpeedRules.h"
#include "print/JobTimeEstimate.h"
#include "print/PrintSession.h"
#include "qor_protocol.h"
#include "shell/ImageLimits.h"
#include "tests/common/BoundMarkers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

using namespace qor;

namespace {

QImage RenderBoard(const QString& path, int dpi) {
    QTemporaryDir dir;
    TGerberConversionThread t(path, dir.filePath(QStringLiteral("b.bmp")), dpi, 1, false, false);
    t.SetGerbvPath(QString());
    const TConvertedPicture converted = RunConversion(t);
    return converted.Picture.isNull() ? QImage() : DitherToMonochrome(converted.Picture);
}

// Wall milliseconds of one print; -1 when it did not complete.
double PrintRealTime(const QImage& image, int speedValue) {
    qoremu::VirtualController vc({}, qoremu::VirtualController::Clock::RealTime);
    vc.plug();
    vc.start();
    std::map<uint8_t, TReportRecord> records;
    auto handle = vc.open();
    int ended = -1;
    TPrintSession::THost host;
    host.Write = [&](const uint8_t* r) { return handle->write(r, 64) > 0; };
    host.IsOnline = [] { return true; };
    host.NowMs = [&] { return vc.nowMs(); };
    host.Delay = [](int ms, std::function<void()> step) { QTimer::singleShot(ms, std::move(step)); };
    host.Record = [&](uint8_t code) -> TReportRecord& { return records[code]; };
    host.Position = [] { return std::pair<int32_t, int32_t>(0, 0); };
    TPrintSession::TEvents events;
    events.Ended = [&](int status) { ended = status; };
    TPrintSession session(host, events);
    // Reports arrive on the clock thread and are handed to this thread, as the program's link does.
    handle->setInputCallback([&](const uint8_t* d, size_t n) {
        TReportRecord r{};
        std::memcpy(r.data(), d, std::min<size_t>(n, 64));
        QMetaObject::invokeMethod(
            qApp,
            [&, r] {
                records[r[QOR_REPORT_CODE_OFFSET]] = r;
                session.OnReport(r.data());
            },
            Qt::QueuedConnection);
    });
    TMarkerSet markers;
    markers.Reset();
    qortest::BindMarkers(markers);
    markers.IsTransformed = true;
    TPrintStartParams params;
    params.LaserPower = 50;
    params.SpeedValue = speedValue;
    QElapsedTimer wall;
    wall.start();
    if (session.Start(image, markers, params) != TPrintSession::srStarted)
        return -1;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!session.IsPrinting() && ended >= 0 && wall.elapsed() > 0)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const double ms = double(wall.elapsed());
    handle->close();
    vc.stop();
    return ended == QOR_PRINT_DONE ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString root = QStringLiteral(QOR_FIXTURES_DIR "/gerber/boards/");
    const char* boards[] = {"usbvil/pic18f14k50.gtl", "arduino-uno/arduino-uno.cmp",
                            "clockblock/clockblock-F_Cu.gbr"};
    TMotionSettings motion;
    motion.StepsPerMmX = 100;
    double worst = 0;
    for (const char* board : boards) {
        const QImage image = RenderBoard(root + QLatin1String(board), 100);
        if (image.isNull()) {
            std::fprintf(stderr, "cannot render %s\n", board);
            return 1;
        }
        for (int speed : {300, 600, 1000}) {
            const int value = SpeedValue(30, 1000, speed, motion.StepsPerMmX, false);
            const double predicted = EstimateJobTime(image, 1.0, value, motion).TotalMs;
            const double actual = PrintRealTime(image, value);
            if (actual <= 0) {
                std::fprintf(stderr, "the print of %s at %d mm/s did not complete\n", board, speed);
                return 1;
            }
            const double error = std::abs(predicted - actual) / actual * 100;
            worst = std::max(worst, error);
            std::printf("estimate_error_percent[%s@%d]: %.2f (predicted %.0f ms, printed %.0f ms)\n",
                        qPrintable(QFileInfo(QString::fromLatin1(board)).completeBaseName()), speed, error,
                        predicted, actual);
            std::fflush(stdout);
        }
    }
    std::printf("estimate_error_percent_max: %.2f\n", worst);
    return 0;
}
