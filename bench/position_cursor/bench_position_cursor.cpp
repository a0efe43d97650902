// The print view's position cursor following the carriage (the 100 ms training timer), on a 10,000 x
// 10,000 print image fitted in a 1920 x 1080 window (offscreen), with the real cursor manager and view:
//   position_cursor_ms_p99 / _median: one carriage move (the cursor shifts a few pixels) until the view
//     has repainted;
//   position_cursor_still_ms_p99: one timer tick with the carriage standing still;
//   position_cursor_still_load_percent: that tick's share of the 100 ms period.
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "ui/LayeredImageView.h"

#include "../common/Artwork.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "../common/ViewTiming.h"

namespace {

using benchview::Ms;
using benchview::Quantile;
using benchview::TPaintCounter;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);

    TLayeredImageView view;
    view.setFixedSize(1920, 1080);
    view.Layer(0).SetBitmap(bench::Artwork(10000, 10000, 3));
    TPaintCounter paints;
    view.viewport()->installEventFilter(&paints);
    view.show();
    view.Fit();
    QApplication::processEvents();

    qor::TCursorManager cursors{QString()};
    qor::TMarkerSet markers;
    markers.CursorCurrentEnabled = true;
    markers.Current = {5000, 5000};
    cursors.DrawCursors(&view, markers);
    QApplication::processEvents();

    auto untilPainted = [&] {
        const int before = paints.Paints;
        for (int i = 0; i < 1000 && paints.Paints == before; ++i)
            QApplication::processEvents();
    };
    std::vector<double> moves;
    for (int i = 0; i < 500; ++i) {
        markers.Current.X = 2000 + (i * 37) % 6000;
        markers.Current.Y = 2000 + (i * 53) % 6000;
        moves.push_back(Ms([&] {
            cursors.FollowCursor(&view, markers);
            untilPainted();
        }));
    }
    std::vector<double> still;
    const int paintsBefore = paints.Paints;
    for (int i = 0; i < 500; ++i)
        still.push_back(Ms([&] {
            cursors.FollowCursor(&view, markers);
            QApplication::processEvents();
        }));
    if (paints.Paints != paintsBefore)
        std::fprintf(stderr, "warning: %d repaints with the carriage still\n", paints.Paints - paintsBefore);
    const double stillP99 = Quantile(still, 0.99);
    std::printf("position_cursor_ms_p99: %.3f\nposition_cursor_ms_median: %.3f\n", Quantile(moves, 0.99),
                Quantile(moves, 0.5));
    std::printf("position_cursor_still_ms_p99: %.4f\nposition_cursor_still_load_percent: %.4f\n", stillP99,
                stillP99 / 100.0 * 100.0);
    return 0;
}
