// The arithmetic of the automatic registration: affine fits, round holes of a picture, the choice of
// marker and check holes, the predictions with one and two markers bound, the whole-number marker
// pair, the registration error, and the two frame measurements (hole centre, picture shift).
#include "autobind/AffineMap.h"
#include "autobind/ArtworkHoles.h"
#include "autobind/FrameMeasure.h"
#include "autobind/MarkerChoice.h"
#include "autobind/Registration.h"
#include "calibration/ImageProcessingModule.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

using namespace qor;

namespace {

double Dist(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A board map in millimetres: artwork pixels (bottom-up) to machine steps, turned, scaled, maybe with
// the artwork's y running against the machine's.
struct TTrueMap {
    double deg, scale;
    bool yDown;
    TArtworkScale s;
    QPointF origin{3000, 2000};
    QPointF Cam(QPointF bit) const {
        const double mmx = bit.x() / s.ArtPxPerMm * scale,
                     mmy = (yDown ? -1 : 1) * bit.y() / s.ArtPxPerMm * scale;
        const double a = deg * std::numbers::pi / 180;
        return origin + QPointF((std::cos(a) * mmx - std::sin(a) * mmy) * s.StepsPerMmX,
                                (std::sin(a) * mmx + std::cos(a) * mmy) * s.StepsPerMmY);
    }
};

TArtworkScale Scale() {
    TArtworkScale s;
    s.ArtPxPerMm = 2400 / 25.4;
    s.StepsPerMmX = 28.3;
    s.StepsPerMmY = 31.7;
    return s;
}

} // namespace

TEST(AutoBindAffine, FitsRecoverTheMapAndRefuseALine) {
    const TAffineMap maps[] = {
        {1, 0, 0, 0, 1, 0}, {0.3, -0.02, 1500, 0.018, -0.29, 900}, {-2, 1, 5, 0.5, 3, -7}};
    for (const TAffineMap& m : maps) {
        const QPointF src[3] = {{10, 20}, {900, 35}, {40, 700}};
        QPointF dst[3];
        for (int k = 0; k < 3; ++k)
            dst[k] = m.Map(src[k]);
        TAffineMap got;
        ASSERT_TRUE(AffineFromPairs(src, dst, got));
        for (QPointF p : {QPointF(0, 0), QPointF(1000, 1000), QPointF(-50, 300)})
            EXPECT_LT(Dist(got.Map(p), m.Map(p)), 1e-6);
        TAffineMap inv;
        ASSERT_TRUE(got.Inverse(inv));
        EXPECT_LT(Dist(inv.Map(got.Map({123, 456})), {123, 456}), 1e-6);
        // More pairs with noise of zero mean: least squares stays close.
        std::vector<QPointF> s, d;
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0, 0.01);
        for (int k = 0; k < 40; ++k) {
            const QPointF p(gen() % 1000, gen() % 800);
            s.push_back(p);
            d.push_back(m.Map(p) + QPointF(noise(gen), noise(gen)));
        }
        ASSERT_TRUE(AffineLeastSquares(s, d, got));
        EXPECT_LT(Dist(got.Map({500, 400}), m.Map({500, 400})), 0.01);
    }
    const QPointF line[3] = {{0, 0}, {10, 10}, {20, 20}};
    TAffineMap got;
    EXPECT_FALSE(AffineFromPairs(line, line, got));
}

TEST(AutoBindHoles, RoundBlobsOnly) {
    QImage pic(400, 300, QImage::Format_Grayscale8);
    pic.fill(255);
    QPainter p(&pic);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(50.5, 60.5), 20, 20);  // a hole
    p.drawEllipse(QPointF(300.5, 200.5), 8, 8);  // a small hole
    p.drawRect(150, 100, 40, 40);                // a square pad
    p.drawEllipse(QPointF(250.5, 60.5), 15, 15); // a pad with a trace
    p.drawRect(250, 57, 100, 6);
    p.drawEllipse(QPointF(395.5, 150.5), 12, 12); // cut by the edge
    p.drawEllipse(QPointF(100.5, 250.5), 30, 30); // too large for the range below
    p.end();
    const std::vector<TArtHole> holes = FindRoundBlobs(pic, 10, 50);
    ASSERT_EQ(holes.size(), 2u);
    // Bottom-up: row r from the top is y = H - 1 - r.
    EXPECT_LT(Dist(holes[0].Bit, QPointF(50, 299 - 60)), 0.3);
    EXPECT_NEAR(holes[0].Diameter, 40, 1.5);
    EXPECT_LT(Dist(holes[1].Bit, QPointF(300, 299 - 200)), 0.3);
    // A layer placed inside a taller picture, and light holes.
    QImage inv = pic;
    inv.invertPixels();
    const std::vector<TArtHole> light = FindRoundBlobs(inv, 10, 50, false, QPoint(5, 7), 500);
    ASSERT_EQ(light.size(), 2u);
    EXPECT_LT(Dist(light[0].Bit, QPointF(55, 499 - 67)), 0.3);
}

TEST(AutoBindChoice, CornersAloneAndSpreadChecks) {
    // A grid of 1 mm holes every 10 x 9 mm over 60 x 40 mm at 100 px/mm, with a crowded left-bottom
    // corner.
    std::vector<TArtHole> holes;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            holes.push_back({QPointF(250 + 1000 * i, 250 + 900 * j), 100});
    holes.push_back({QPointF(420, 250), 60}); // next to the corner hole: that one is not alone
    TMarkerChoiceParams p;
    p.Image = QSizeF(6000, 4000);
    p.FieldRadius = 250; // 2.5 mm
    p.MinDiameter = 50;
    p.MaxDiameter = 200;
    p.Checks = 3;
    TMarkerChoice c = ChooseMarkerHoles(holes, p);
    ASSERT_TRUE(c.Ok(false));
    EXPECT_EQ(holes[size_t(c.LB)].Bit, QPointF(250, 1150)); // the corner hole has a neighbour
    const QPointF rb = holes[size_t(c.RB)].Bit;
    EXPECT_EQ(rb.x(), 5250); // the right column
    EXPECT_EQ(holes[size_t(c.LT)].Bit, QPointF(250, 2950));
    ASSERT_EQ(c.Checks.size(), 3u);
    EXPECT_EQ(holes[size_t(c.Checks[0])].Bit, QPointF(5250, 2950));
    for (int k : c.Checks)
        for (int m : {c.LB, c.RB, c.LT})
            EXPECT_GT(Dist(holes[size_t(k)].Bit, holes[size_t(m)].Bit), 1500);
    // Holes of the same size on the right marker's arc: a field away across the line, it would be met
    // first by the search there; the marker moves to a hole without such a neighbour.
    holes.push_back({rb + QPointF(0, 330), 100});
    c = ChooseMarkerHoles(holes, p);
    ASSERT_TRUE(c.Ok(false));
    EXPECT_NE(holes[size_t(c.RB)].Bit, rb);
    EXPECT_NE(holes[size_t(c.RB)].Bit, rb + QPointF(0, 330));
    // A hole of the same size where the left-top marker's mirror image across the bottom markers' line
    // lies (where the other handedness looks): the marker moves to another hole.
    {
        const QPointF lb = holes[size_t(c.LB)].Bit, rbNow = holes[size_t(c.RB)].Bit,
                      lt = holes[size_t(c.LT)].Bit;
        const QPointF d = rbNow - lb;
        const QPointF w = lt - lb;
        const QPointF foot = lb + d * ((w.x() * d.x() + w.y() * d.y()) / (d.x() * d.x() + d.y() * d.y()));
        std::vector<TArtHole> mirrored = holes;
        mirrored.push_back({2 * foot - lt, 100});
        const TMarkerChoice m = ChooseMarkerHoles(mirrored, p);
        ASSERT_TRUE(m.Ok(false));
        EXPECT_NE(mirrored[size_t(m.LT)].Bit, lt);
    }
    // The left-bottom marker bound already: the other two are chosen from it.
    p.HaveLeftBottom = true;
    p.LeftBottom = QPointF(1000, 1000);
    c = ChooseMarkerHoles(holes, p);
    EXPECT_EQ(c.LB, -1);
    ASSERT_TRUE(c.Ok(true));
    // Too few holes: no choice.
    p.HaveLeftBottom = false;
    EXPECT_FALSE(ChooseMarkerHoles({holes[0], holes[1]}, p).Ok(false));
}

TEST(AutoBindPredict, OneAndTwoMarkers) {
    const TArtworkScale s = Scale();
    struct Case {
        double deg, scale;
        bool yDown;
    } cases[] = {{0, 1, false}, {3, 1.004, true}, {-3, 0.997, false}, {-2.2, 1.01, true}};
    for (const Case& c : cases) {
        const TTrueMap truth{c.deg, c.scale, c.yDown, s};
        TAffineMap nominal;
        // The view's right is the machine's +X; its up is +Y or -Y.
        ASSERT_TRUE(NominalMap(s, {1, 0}, {0, c.yDown ? -1.0 : 1.0}, nominal));
        const QPointF lbBit(300, 200), rbBit(5200, 260), ltBit(280, 3900), far(5000, 3800);
        const TPointPair lb{lbBit, truth.Cam(lbBit)}, rb{rbBit, truth.Cam(rbBit)};
        // One marker: off by the rotation and scale only.
        const double oneMm = s.Micrometres(PredictFromOne(lb, nominal, rbBit) - truth.Cam(rbBit)) / 1000;
        const double distMm = Dist(rbBit, lbBit) / s.ArtPxPerMm;
        EXPECT_LT(oneMm, distMm * (std::abs(c.deg) * std::numbers::pi / 180 + std::abs(c.scale - 1)) + 1e-6);
        // Two markers: rotation and scale known, micrometres off (unequal step sizes included).
        for (QPointF bit : {ltBit, far})
            EXPECT_LT(s.Micrometres(PredictFromTwo(lb, rb, nominal, s, false, bit) - truth.Cam(bit)), 1.0);
        // The other handedness lands mirrored across the marker line: far away.
        EXPECT_GT(s.Micrometres(PredictFromTwo(lb, rb, nominal, s, true, ltBit) - truth.Cam(ltBit)), 50000);
        // A nominal map of the wrong handedness is put right by the flipped prediction.
        TAffineMap wrong;
        ASSERT_TRUE(NominalMap(s, {1, 0}, {0, c.yDown ? 1.0 : -1.0}, wrong));
        EXPECT_LT(s.Micrometres(PredictFromTwo(lb, rb, wrong, s, true, ltBit) - truth.Cam(ltBit)), 1.0);
    }
}

TEST(AutoBindPredict, WholeNumberPairErrsLittle) {
    const TArtworkScale s = Scale();
    const TTrueMap truth{1.5, 1.002, true, s};
    TAffineMap nominal;
    ASSERT_TRUE(NominalMap(s, {1, 0}, {0, -1}, nominal));
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0, 4000);
    double worstNaive = 0, worstBest = 0;
    for (int k = 0; k < 200; ++k) {
        const QPointF bit(u(gen), u(gen));
        const QPointF cam = truth.Cam(bit);
        TPositionMarker b, c;
        BestMarkerPair(bit, cam, nominal, b, c);
        // The pair's own error: where the true map puts its artwork point against its camera position.
        const double best = s.Micrometres(truth.Cam(QPointF(b.X, b.Y)) - QPointF(c.X, c.Y));
        const double naive = s.Micrometres(truth.Cam(QPointF(std::round(bit.x()), std::round(bit.y()))) -
                                           QPointF(std::round(cam.x()), std::round(cam.y())));
        worstBest = std::max(worstBest, best);
        worstNaive = std::max(worstNaive, naive);
    }
    EXPECT_LT(worstBest, 7.0);            // micrometres (a fifth of a step)
    EXPECT_GT(worstNaive, 2 * worstBest); // rounding each on its own errs up to half a step
}

TEST(AutoBindError, ResidualsAndWorstMarker) {
    const TArtworkScale s = Scale();
    const TTrueMap truth{0.5, 1, false, s};
    TPointPair markers[3] = {{{300, 200}, {}}, {{5200, 260}, {}}, {{280, 3900}, {}}};
    for (TPointPair& m : markers)
        m.Cam = truth.Cam(m.Bit);
    std::vector<TPointPair> checks;
    for (QPointF bit : {QPointF(5000, 3800), QPointF(2600, 2000), QPointF(4000, 1000)})
        checks.push_back({bit, truth.Cam(bit)});
    // RB bound 3 steps off in X: the exact map through the markers errs on the checks.
    markers[1].Cam += QPointF(3, 0);
    TMarkerSet m;
    m.LB = {{300, 200}, {RoundToInt32(markers[0].Cam.x()), RoundToInt32(markers[0].Cam.y())}, true};
    m.RB = {{5200, 260}, {RoundToInt32(markers[1].Cam.x()), RoundToInt32(markers[1].Cam.y())}, true};
    m.LT = {{280, 3900}, {RoundToInt32(markers[2].Cam.x()), RoundToInt32(markers[2].Cam.y())}, true};
    TAffineMap map;
    ASSERT_TRUE(MapFromMarkers(m, map));
    const TRegistrationError e = CheckErrors(map, checks, s);
    ASSERT_EQ(e.Um.size(), 3u);
    EXPECT_EQ(e.Worst, 0);                  // the far corner moves most
    EXPECT_GT(e.MaxUm, 2 * s.UmPerStepX()); // the far corner gets about the marker's error
    EXPECT_LT(e.MaxUm, 5 * s.UmPerStepX());
    double sum = 0;
    for (double v : e.Um)
        sum += v * v;
    EXPECT_DOUBLE_EQ(e.RmsUm, std::sqrt(sum / 3));
    EXPECT_EQ(WorstMarker(markers, checks, s), 1);
    EXPECT_EQ(WorstMarker(markers, {checks[0]}, s), -1); // one check cannot tell
}

namespace {

// A camera frame: dark board, a bright pad, a dark hole at a fractional centre, sensor noise.
QImage HoleFrame(QPointF centre, double hole, double pad, uint32_t seed, QColor board = QColor(30, 60, 30)) {
    QImage f(640, 480, QImage::Format_RGB888);
    f.fill(board);
    QPainter p(&f);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    if (pad > 0) {
        p.setBrush(QColor(210, 170, 90));
        p.drawEllipse(centre + QPointF(0.5, 0.5), pad, pad);
    }
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(centre + QPointF(0.5, 0.5), hole, hole);
    p.end();
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0, 3);
    for (int y = 0; y < f.height(); ++y) {
        uchar* row = f.scanLine(y);
        for (int x = 0; x < 3 * f.width(); ++x)
            row[x] = uchar(std::clamp(row[x] + n(gen), 0.0, 255.0));
    }
    return f;
}

} // namespace

TEST(AutoBindFrames, HoleCentreToATenthOfAPixel) {
    const QPointF centres[] = {{320.3, 240.7}, {301.55, 222.1}, {350, 260.25}};
    for (const QPointF c : centres) {
        const QImage f = HoleFrame(c, 40, 70, 1);
        QPointF got;
        ASSERT_TRUE(RefineHoleCentre(f, c + QPointF(2, -3), 40, got));
        EXPECT_LT(Dist(got, c), 0.1) << got.x() << "," << got.y();
    }
    QPointF got(-1, -1);
    // No copper ring: the dark patch runs into the board.
    EXPECT_FALSE(RefineHoleCentre(HoleFrame({320, 240}, 40, 0, 2, QColor(20, 20, 20)), {320, 240}, 40, got));
    // Far from the expected size, or too near the edge to hold the hole.
    EXPECT_FALSE(RefineHoleCentre(HoleFrame({320, 240}, 40, 70, 3), {320, 240}, 12, got));
    EXPECT_FALSE(RefineHoleCentre(HoleFrame({30, 240}, 40, 70, 4), {30, 240}, 40, got));
    EXPECT_EQ(got, QPointF(-1, -1));
}

TEST(AutoBindFrames, PictureShift) {
    // A smooth scene of blobs sampled exactly; the second frame sees it moved by a fractional shift.
    std::mt19937 gen(5);
    struct Blob {
        double x, y, r, v;
    };
    std::vector<Blob> blobs;
    for (int k = 0; k < 60; ++k)
        blobs.push_back(
            {double(gen() % 800) - 80, double(gen() % 600) - 60, 6.0 + gen() % 25, 40.0 + gen() % 200});
    auto frame = [&](QPointF s) {
        QImage f(640, 480, QImage::Format_Grayscale8);
        for (int y = 0; y < 480; ++y) {
            uchar* row = f.scanLine(y);
            for (int x = 0; x < 640; ++x) {
                double v = 20;
                for (const Blob& b : blobs) {
                    const double dx = x - s.x() - b.x, dy = y - s.y() - b.y;
                    v += b.v * std::exp(-(dx * dx + dy * dy) / (2 * b.r * b.r));
                }
                row[x] = uchar(std::clamp(v, 0.0, 255.0));
            }
        }
        return f;
    };
    const QImage a = frame({0, 0});
    const QPointF shifts[] = {{12.3, -7.6}, {-40.5, 3.25}, {0, 25}};
    for (const QPointF s : shifts) {
        // The feature at p in the first frame is at p + s in the second.
        QPointF got;
        ASSERT_TRUE(MeasureFrameShift(a, frame(s), got));
        EXPECT_LT(Dist(got, s), 0.1) << got.x() << "," << got.y();
    }
    QPointF got;
    EXPECT_FALSE(MeasureFrameShift(QImage(640, 480, QImage::Format_RGB888),
                                   QImage(320, 240, QImage::Format_RGB888), got));
    // The library export refuses what it cannot measure.
    double dx = 0, dy = 0, r = 0;
    EXPECT_EQ(::MeasureFrameShift(nullptr, nullptr, &dx, &dy, &r), 0);
    QImage tiny(8, 8, QImage::Format_Grayscale8);
    tiny.fill(0);
    TMatHandle t(BitmapToMat(tiny, false));
    EXPECT_EQ(::MeasureFrameShift(t.get(), t.get(), &dx, &dy, &r), 0);
    EXPECT_EQ(::MeasureFrameShift(t.get(), t.get(), nullptr, &dy, &r), 0);
}
