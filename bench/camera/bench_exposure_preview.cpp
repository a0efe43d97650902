// Cost of the exposure preview on one 1280 x 720 frame of the live camera view with a 20000 x 20000
// print image: the shown pixels mapped through the trained scales and the print's placement, the
// print pixels under them read in place and painted into the overlay. The carriage moves between
// frames, the view is turned in some runs. Goal: 3 ms at the 99th percentile.
//   preview_ms_p50, preview_ms_p99         8-bit print image, the view unturned
//   preview_rot90_ms_p99                   the same, the view turned by 90 degrees and mirrored
//   preview_mono_ms_p50, preview_mono_ms_p99   1-bit print image
//   window_px                              print pixels in the window read per frame
#include "../common/EmulatorReports.h"
#include "camera/ExposurePreview.h"

#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSide = 20000;
constexpr int kFrames = 400;

// A print image of 0.3 mm tracks and pads on a 1 mm grid at one step (35 micrometres) a pixel.
QImage PrintImage(QImage::Format format) {
    QImage img(kSide, kSide, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgb(i, i, i);
        img.setColorTable(table);
    } else {
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    for (int y = 0; y < kSide; ++y) {
        uchar* line = img.scanLine(y);
        const bool track = y % 28 < 9;
        for (int x = 0; x < kSide; ++x) {
            const bool black = track || (x % 28 < 9 && (x / 28 + y / 28) % 3 == 0);
            if (format == QImage::Format_Indexed8)
                line[x] = black ? 0 : 255;
            else if (black)
                line[x >> 3] &= uchar(~(0x80 >> (x & 7)));
            else
                line[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return img;
}

struct TRun {
    double p50 = 0, p99 = 0;
    qint64 window = 0;
};

TRun Measure(const QImage& print, const qor::TViewOrientation& view) {
    qor::TExposureGeometry g;
    g.Frame = (view.Rotation & 1) ? QSize(720, 1280) : QSize(1280, 720);
    g.View = view;
    g.Map.ScaleX = g.Map.ScaleY = -0.13; // the emulated camera: 0.13 steps a pixel
    g.LaserOffset = QPoint(-1020, -1857);
    g.PrintStart = QPoint(1000, 2000);
    g.StepsPerColumn = 1.0;
    g.StepsPerRow = 1.02;
    qor::TExposurePreview preview;
    QImage overlay;
    std::vector<double> ms;
    TRun r;
    for (int i = 0; i < kFrames; ++i) {
        // Across the whole board, a frame in another place each time.
        g.Carriage = QPoint(1000 - 1020 + 500 + (i * 7919) % (kSide - 1000),
                            2000 - 1857 + 500 + (i * 6133) % (kSide - 1000));
        QElapsedTimer t;
        t.start();
        preview.Draw(print, g, 0x78FF00FFu, overlay);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        r.window = qint64(preview.Window().width()) * preview.Window().height();
    }
    r.p50 = bench::Percentile(ms, 0.5);
    r.p99 = bench::Percentile(ms, 0.99);
    return r;
}

} // namespace

int main() {
    TRun plain, turned, mono;
    {
        const QImage print = PrintImage(QImage::Format_Indexed8);
        plain = Measure(print, {});
        turned = Measure(print, {true, false, 1});
    }
    mono = Measure(PrintImage(QImage::Format_Mono), {});
    std::printf("preview_ms_p50: %.3f\n", plain.p50);
    std::printf("preview_ms_p99: %.3f\n", plain.p99);
    std::printf("preview_rot90_ms_p99: %.3f\n", turned.p99);
    std::printf("preview_mono_ms_p50: %.3f\n", mono.p50);
    std::printf("preview_mono_ms_p99: %.3f\n", mono.p99);
    std::printf("window_px: %lld\n", static_cast<long long>(plain.window));
    return 0;
}
