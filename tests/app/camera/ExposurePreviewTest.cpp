// The exposure preview's mapping against a camera whose geometry is known: every shown pixel of every
// rotation and mirror setting must show the print pixel the laser would expose on the board point that
// pixel sees; every picture format reads the same; only the window under the camera is read; and the
// markers' placement agrees with the conversions the print session streams with.
#include "camera/ExposurePreview.h"
#include "calibration/MarkerTypes.h"
#include "camera/CameraLayers.h"

#include <QImage>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace qor;

namespace {

constexpr QRgb kColour = 0x80FF00FFu;

// A camera that sees bed point B = carriage - offset + k (q - q0) at pixel q of its own frame, q0 being
// the pixel shown at the view's centre (where the sight sits when markers are bound), and a laser that
// exposes the bed point under it: the emulated machine's model.
struct TRig {
    QSize camera{96, 64};
    double k = 0.1317; // steps a camera pixel (no print-pixel edge falls exactly on a camera pixel)
    QPoint carriage{5000, 7000};
    QPoint offset{-1020, -1857};
    QPoint start{5900, 8700}; // laser position of print column 0, bottom row 0
    double stepsPerColumn = 1.0, stepsPerRow = 1.0931;
    QPoint q0 = FrameCentre(96, 64);

    // The camera's pixel shown at the view's centre, found by turning a picture of pixel numbers the
    // way the panel turns frames.
    void CentreFor(const TViewOrientation& view) {
        QImage numbers(camera, QImage::Format_RGB32);
        for (int y = 0; y < camera.height(); ++y)
            for (int x = 0; x < camera.width(); ++x)
                numbers.setPixel(x, y, qRgb(x, y, 0));
        OrientFrame(numbers, view.MirrorH, view.MirrorV, view.Rotation);
        const QRgb c = numbers.pixel(FrameCentre(numbers.width(), numbers.height()));
        q0 = QPoint(qRed(c), qGreen(c));
    }
    // The print-image pixel (column, row from the bottom) the camera's own pixel q sees.
    QPoint TruePrintPixel(QPoint q) const {
        const double bx = carriage.x() - offset.x() + k * (q.x() - q0.x());
        const double by = carriage.y() - offset.y() + k * (q.y() - q0.y());
        return {int(std::floor((bx - start.x()) / stepsPerColumn + 0.5)),
                int(std::floor((by - start.y()) / stepsPerRow + 0.5))};
    }
    TExposureGeometry Geometry(const TViewOrientation& view, QSize shown) const {
        TExposureGeometry g;
        g.Frame = shown;
        g.View = view;
        g.Carriage = carriage;
        g.Map.ScaleX = -k; // training measures the picture moving against the carriage
        g.Map.ScaleY = -k;
        g.LaserOffset = offset;
        g.PrintStart = start;
        g.StepsPerColumn = stepsPerColumn;
        g.StepsPerRow = stepsPerRow;
        return g;
    }
};

// An asymmetric print image: black where a column's and a row's bit patterns say, so that any turn or
// mirror of the mapping shows.
bool PatternBlack(int col, int rowFromBottom) {
    return ((col * 7 + rowFromBottom * 3) % 5 < 2) != (col % 11 == 0);
}
QImage Pattern(int w, int h, QImage::Format format) {
    QImage grey(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey.scanLine(y)[x] = PatternBlack(x, h - 1 - y) ? 0 : 255;
    if (format == QImage::Format_Indexed8) {
        QImage indexed(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgb(i, i, i);
        indexed.setColorTable(table);
        for (int y = 0; y < h; ++y)
            std::memcpy(indexed.scanLine(y), grey.constScanLine(y), size_t(w));
        return indexed;
    }
    return format == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(format, Qt::ThresholdDither);
}

// The camera's own frame of truth, turned the way the panel turns frames: black where the pattern is.
QImage TruthShown(const TRig& rig, const QImage& print, const TViewOrientation& view) {
    QImage frame(rig.camera, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QPoint p = rig.TruePrintPixel({x, y});
            if (p.x() >= 0 && p.y() >= 0 && p.x() < print.width() && p.y() < print.height() &&
                PatternBlack(p.x(), p.y()))
                frame.setPixel(x, y, kColour);
        }
    OrientFrame(frame, view.MirrorH, view.MirrorV, view.Rotation);
    return frame;
}

double Agreement(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            same += a.pixel(x, y) == b.pixel(x, y);
    return double(same) / (double(a.width()) * a.height());
}

} // namespace

TEST(ExposurePreview, ShowsWhatTheLaserWouldExposeUnderEveryRotationAndMirror) {
    TRig rig;
    const QImage print = Pattern(400, 300, QImage::Format_Indexed8);
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int mirrors = 0; mirrors < 4; ++mirrors) {
            const TViewOrientation view{(mirrors & 1) != 0, (mirrors & 2) != 0, rotation};
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " mirrors " << mirrors);
            rig.CentreFor(view);
            const QImage truth = TruthShown(rig, print, view);
            TExposurePreview preview;
            QImage overlay;
            ASSERT_TRUE(preview.Draw(print, rig.Geometry(view, truth.size()), kColour, overlay));
            ASSERT_EQ(overlay.size(), truth.size());
            EXPECT_GE(Agreement(overlay, truth), 0.995);
            EXPECT_GT(preview.Painted(), 0);
            // The same frame read with the view's setting forgotten is plainly wrong: the test sees
            // a missing turn or mirror.
            if ((rotation != 0 || mirrors != 0) && (rotation != 2 || mirrors != 3)) {
                QImage plain;
                TExposurePreview().Draw(print, rig.Geometry({}, truth.size()), kColour, plain);
                EXPECT_LT(Agreement(plain, truth), 0.9);
            }
        }
}

TEST(ExposurePreview, ReadsEveryPictureFormatAlike) {
    const TRig rig;
    const TViewOrientation view{true, false, 1};
    QImage reference;
    TExposurePreview().Draw(Pattern(400, 300, QImage::Format_Grayscale8), rig.Geometry(view, QSize(64, 96)),
                            kColour, reference);
    for (const QImage::Format f : {QImage::Format_Indexed8, QImage::Format_Mono, QImage::Format_MonoLSB,
                                   QImage::Format_RGB32, QImage::Format_RGB888}) {
        SCOPED_TRACE(int(f));
        QImage overlay;
        ASSERT_TRUE(TExposurePreview().Draw(Pattern(400, 300, f), rig.Geometry(view, QSize(64, 96)), kColour,
                                            overlay));
        EXPECT_EQ(overlay, reference);
    }
}

TEST(ExposurePreview, ReadsOnlyTheWindowUnderTheCameraAndNothingBesideThePicture) {
    TRig rig;
    rig.camera = QSize(1280, 720);
    rig.start = QPoint(3800, 6000);
    QImage print(4000, 3000, QImage::Format_Mono);
    print.fill(0); // black all over: every shown pixel over the picture is painted
    TExposurePreview preview;
    QImage overlay;
    ASSERT_TRUE(preview.Draw(print, rig.Geometry({}, rig.camera), kColour, overlay));
    // 1280 x 720 camera pixels of 0.13 steps: about 169 columns by 87 rows.
    EXPECT_NEAR(preview.Window().width(), 1280 * 0.1317, 2);
    EXPECT_NEAR(preview.Window().height(), 720 * 0.1317 / 1.0931, 2);
    const QPoint centre = rig.TruePrintPixel(FrameCentre(1280, 720));
    EXPECT_TRUE(preview.Window().contains(QPoint(centre.x(), 2999 - centre.y())));
    EXPECT_EQ(preview.Painted(), 1280LL * 720);

    // Half the frame beyond the picture's left edge: that half stays transparent.
    rig.start.setX(rig.carriage.x() - rig.offset.x());
    ASSERT_TRUE(preview.Draw(print, rig.Geometry({}, rig.camera), kColour, overlay));
    EXPECT_NEAR(double(preview.Painted()) / (1280.0 * 720), 0.5, 0.01);
    EXPECT_EQ(overlay.pixel(10, 360), 0u);
    EXPECT_EQ(overlay.pixel(1270, 360), kColour);

    // Far away from it: nothing read, nothing painted.
    rig.start = QPoint(100000, 100000);
    ASSERT_TRUE(preview.Draw(print, rig.Geometry({}, rig.camera), kColour, overlay));
    EXPECT_TRUE(preview.Window().isEmpty());
    EXPECT_EQ(preview.Painted(), 0);
}

TEST(ExposurePreview, RefusesUnknownScalesAndLeavesTheOverlayClear) {
    const TRig rig;
    TExposureGeometry g = rig.Geometry({}, QSize(64, 48));
    g.Map.ScaleY = 0; // untrained axis
    QImage overlay(64, 48, QImage::Format_ARGB32);
    overlay.fill(0xFF123456u);
    EXPECT_FALSE(TExposurePreview().Draw(Pattern(400, 300, QImage::Format_Mono), g, kColour, overlay));
    EXPECT_EQ(overlay.pixel(5, 5), 0u);
    // Absurd placements: a print pixel a trillionth of a step is refused; one a trillion steps wide is
    // drawn (the whole frame over column 0) without overflowing the walk.
    g = rig.Geometry({}, QSize(64, 48));
    g.StepsPerColumn = 1e-12;
    overlay.fill(0xFF123456u);
    EXPECT_FALSE(TExposurePreview().Draw(Pattern(400, 300, QImage::Format_Indexed8), g, kColour, overlay));
    EXPECT_EQ(overlay.pixel(5, 5), 0u);
    g.StepsPerColumn = 1e12;
    EXPECT_TRUE(TExposurePreview().Draw(Pattern(400, 300, QImage::Format_Indexed8), g, kColour, overlay));
}

// The markers' placement is the print session's: a carriage that puts the camera centre on the camera
// position of a print pixel (GetCameraX/Y) shows that very pixel at the frame centre, laser offset and
// interpolation included.
TEST(ExposurePreview, PlacementFromTheMarkersMatchesTheConversionsThePrintUses) {
    TMarkerSet m;
    TExposureGeometry g;
    EXPECT_FALSE(PrintPlacement(m, g)); // nothing generated yet
    m.Reset();
    m.IsTransformed = true;
    m.ScaleImage = 2;
    m.Results.shiftX = -1234.5f;
    m.Results.shiftY = -2100.25f;
    m.Results.scaleYtoXRatio = 1.08;
    m.LaserOffset = {-1020, -1857};
    ASSERT_TRUE(PrintPlacement(m, g));
    EXPECT_EQ(g.PrintStart, QPoint(m.GetLazerX(0), m.GetLazerY(0)));
    g.Frame = QSize(640, 480);
    g.Map.ScaleX = g.Map.ScaleY = -0.13;
    for (const QPoint pixel : {QPoint(0, 0), QPoint(400, 900), QPoint(1999, 37)}) {
        g.Carriage = QPoint(m.GetCameraX(pixel.x()), m.GetCameraY(pixel.y()));
        const QPointF shown = ExposedPrintPixel(g, QPointF(FrameCentre(640, 480)));
        EXPECT_NEAR(shown.x(), pixel.x(), 1.0) << pixel.x();
        EXPECT_NEAR(shown.y(), pixel.y(), 2.0) << pixel.y(); // a row is 0.54 steps: rounding of the row table
    }
}
