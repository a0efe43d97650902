// Pen and corrections of "3. Редактирование" on large print images, with the real controllers and
// print view (offscreen):
//   pen_stroke_ms_p99 / _median: one mouse move with the pen down on a 20,000 x 20,000 print image at
//     100 % (a round pen of 15 px, 3 px per move) until the view has repainted (in a 1920 x 1080 window);
//   pen_stroke_fit_ms_p99: the same with the whole picture fitted in the window;
//   pen_stroke_999_ms_p99: the largest pen (999 px) at 100 %;
//   apply_ms: "Применить" (noise kernel 3, thickness 3 in X and Y) on 10,000 x 10,000, bridge included;
//   apply_opencv_ms: the same morphology and threshold done with OpenCV on a bare matrix;
//   apply_ratio: apply_ms / apply_opencv_ms.
#include "calibration/ImageEffects.h"
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TEditingPage.h"
#include "calibration/TImageEffectsController.h"
#include "calibration/TPenDrawingController.h"
#include "shell/DialogMessenger.h"
#include "shell/Dialogs.h"
#include "ui/LayeredImageView.h"
#include "ui_TEditingPage.h"

#include "../common/Artwork.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "../common/ViewTiming.h"

namespace {

using benchview::Ms;
using benchview::Quantile;
using benchview::TPaintCounter;

// Lets the event loop run until the widget has painted again (updates are delivered at once: see main).
void WaitForPaint(TPaintCounter& counter) {
    const int before = counter.Paints;
    for (int i = 0; i < 1000 && counter.Paints == before; ++i)
        QApplication::processEvents();
}

struct TRig {
    QWidget main;
    qor::TEditingPage* page;
    TLayeredImageView* view;
    qor::TForm3* form3;
    qor::TMarkerSet markers;
    qor::TCursorManager cursors{QString()};
    QImage original;
    TPaintCounter paints;

    explicit TRig(const QImage& picture) : original(picture) {
        auto* lay = new QHBoxLayout(&main);
        lay->setContentsMargins(0, 0, 0, 0);
        page = new qor::TEditingPage;
        view = new TLayeredImageView;
        view->setFixedSize(1920, 1080);
        lay->addWidget(page);
        lay->addWidget(view);
        form3 = new qor::TForm3(&main);
        view->Layer(0).SetBitmap(original);
        view->viewport()->installEventFilter(&paints);
        main.show();
        QApplication::processEvents();
    }
};

// Mouse moves with the pen down along a path at the current zoom; the time of each until repainted.
std::vector<double> Strokes(TRig& rig, qor::TPenDrawingController& pen, int moves) {
    std::vector<double> ms;
    // Back and forth across the part of the picture that the window shows, about 600 moves a width.
    const QRect shown = QRectF(rig.view->ScreenToBitmap({0, 0}),
                               rig.view->ScreenToBitmap(
                                   QPointF(rig.view->viewport()->width(), rig.view->viewport()->height())))
                            .toAlignedRect() &
                        rig.original.rect();
    const QRect path = shown.adjusted(60, 60, -60, -60);
    const int step = std::max(3, path.width() / 600);
    QPoint p = path.topLeft();
    pen.MouseDown(Qt::RightButton, p);
    WaitForPaint(rig.paints);
    const int paintsBefore = rig.paints.Paints;
    for (int i = 0; i < moves; ++i) {
        p += QPoint(step, (i / 50) % 2 ? step / 3 : -step / 3);
        if (p.x() > path.right())
            p.setX(path.left());
        p.setY(std::clamp(p.y(), path.top(), path.bottom()));
        ms.push_back(Ms([&] {
            pen.MouseMove(p);
            WaitForPaint(rig.paints);
        }));
    }
    pen.MouseUp();
    if (rig.paints.Paints - paintsBefore != moves)
        std::fprintf(stderr, "warning: %d repaints for %d moves\n", rig.paints.Paints - paintsBefore, moves);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Window updates without the platform's idle delay, so that a repaint is timed, not waited for.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);

    {
        TRig rig(bench::Artwork(20000, 20000, 1));
        qor::TDialogMessenger messenger(rig.form3, nullptr, nullptr);
        qor::TPenDrawingController pen(rig.page, rig.view, &messenger, rig.original, rig.markers,
                                       rig.cursors);
        rig.page->Form()->SpinEdditPenSize->setValue(15);
        pen.ButtonDrawingTypeClick();
        pen.ButtonDrawingEnableClick();
        rig.view->SetZoom(100);
        rig.view->SetViewOrigin({9000, 9000});
        QApplication::processEvents();
        const std::vector<double> at100 = Strokes(rig, pen, 2000);
        std::printf("pen_stroke_ms_p99: %.3f\npen_stroke_ms_median: %.3f\n", Quantile(at100, 0.99),
                    Quantile(at100, 0.5));
        rig.view->Fit();
        QApplication::processEvents();
        const std::vector<double> fit = Strokes(rig, pen, 1000);
        std::printf("pen_stroke_fit_ms_p99: %.3f\n", Quantile(fit, 0.99));
        rig.page->Form()->SpinEdditPenSize->setValue(999);
        rig.view->SetZoom(100);
        rig.view->SetViewOrigin({5000, 5000});
        QApplication::processEvents();
        std::printf("pen_stroke_999_ms_p99: %.3f\n", Quantile(Strokes(rig, pen, 300), 0.99));
    }

    {
        const QImage picture = bench::Artwork(10000, 10000, 2);
        TRig rig(picture);
        const qor::TOptimizationArgs a = qor::OptimizationArgs({1, 3, 3});
        const cv::Mat bare(picture.height(), picture.width(), CV_8UC1,
                           const_cast<uchar*>(picture.constBits()), size_t(picture.bytesPerLine()));
        std::vector<double> apply, opencv;
        for (int i = 0; i < 7; ++i) {
            apply.push_back(Ms([&] {
                qor::TImageEffectsController::ApplyOptimization(rig.original, rig.view, a.Kx, a.Ky, a.Noise,
                                                                a.Scale);
            }));
            opencv.push_back(Ms([&] {
                const cv::Mat noise = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(a.Noise, a.Noise));
                cv::Mat closed, opened, x, y, out;
                cv::morphologyEx(bare, closed, cv::MORPH_CLOSE, noise);
                cv::morphologyEx(closed, opened, cv::MORPH_OPEN, noise);
                cv::erode(opened, x, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(-a.Kx, 1)));
                cv::erode(x, y, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, -a.Ky)));
                cv::threshold(y, out, 128, 255, cv::THRESH_BINARY);
            }));
        }
        const double applyMs = Quantile(apply, 0.5), opencvMs = Quantile(opencv, 0.5);
        std::printf("apply_ms: %.1f\napply_opencv_ms: %.1f\napply_ratio: %.3f\n", applyMs, opencvMs,
                    applyMs / opencvMs);
    }
    return 0;
}
