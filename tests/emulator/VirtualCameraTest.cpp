// The virtual camera against its true geometry: drilled holes of the board appear where the placement,
// the camera-laser offset and the scale put them, also after the carriage is moved through the report
// path; lights, noise, board pictures and Gerber + drill pairs.
#include "emulator/VirtualCamera.h"
#include "BoardMarks.h"
#include "HostScript.h"
#include "TestPaths.h"
#include "emulator/BoardFilePair.h"
#include "emulator/VirtualBoard.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

using namespace qoremu;
using namespace emutest;

namespace {

// The machine's default X resolution: 283 steps per 10 mm.
constexpr double kUmPerStep = 10000.0 / 283.0;

void setLights(Host& host, int light1, int light2) {
    Report p = record(QOR_CODE_SET_PARAM);
    qor_put_i16(p.data(), QOR_PARAM_LIGHT1, int16_t(light1));
    qor_put_i16(p.data(), QOR_PARAM_LIGHT2, int16_t(light2));
    host.exchange(p);
}

// Go-to through SET_X and SET_Y, then waits until both axes stand at the target.
void goTo(Host& host, int32_t x, int32_t y) {
    Report rx = record(QOR_CODE_SET_X);
    rx[QOR_SETX_ALWAYS_ONE] = 1;
    qor_put_i32(rx.data(), QOR_SETX_TARGET, x);
    rx[QOR_SETX_GO] = 1;
    Report ry = record(QOR_CODE_SET_Y);
    qor_put_i32(ry.data(), QOR_SETY_TARGET, y);
    ry[QOR_SETY_GO] = 1;
    host.send(rx);
    host.send(ry);
    for (int ms = 0; ms < 100000; ++ms) {
        bool there = false;
        host.vc.withModel([&](ControllerModel& m) {
            there = m.x().position == x && m.y().position == y && !m.x().busy() && !m.y().busy();
        });
        if (there) {
            return;
        }
        host.run(10);
    }
    ADD_FAILURE() << "carriage did not reach " << x << ", " << y;
}

// The carriage position at which the camera centre looks at a bed point.
std::pair<int32_t, int32_t> carriageOver(const VirtualCameraOptions& o, QPointF bed) {
    return {int32_t(std::lround(bed.x() + o.offsetX)), int32_t(std::lround(bed.y() + o.offsetY))};
}

// A plugged controller lit by light 1 at 100 %, its camera set to `options`.
struct Rig {
    explicit Rig(const VirtualCameraOptions& options = {}) {
        setLights(host, 100, 0);
        std::string error;
        EXPECT_TRUE(vc.setCameraOptions(options, &error)) << error;
    }
    VirtualController vc;
    Host host{vc};
};

struct Blob {
    double x = 0, y = 0; // centroid of pixel centres
    int count = 0;
};

// Every pixel whose mean of the three channels is below `threshold`.
Blob darkPixels(const QImage& img, int threshold) {
    Blob b;
    double sx = 0, sy = 0;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            if (row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 3 * threshold) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++b.count;
            }
        }
    }
    if (b.count > 0) {
        b.x = sx / b.count;
        b.y = sy / b.count;
    }
    return b;
}

double meanLevel(const QImage& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width() * 3; ++x) {
            sum += row[x];
        }
    }
    return sum / (double(img.width()) * img.height() * 3);
}

// The placement written out independently of the camera: board pixel -> bed steps. The board lies
// face up, its picture's bottom-left corner at (boardX, boardY), picture rows running down along -Y.
QPointF bedOf(const VirtualCameraOptions& o, const BoardHole& h) {
    const double height = o.board ? o.board->height() : VirtualBoard::kDefaultHeight;
    const double a = o.boardRotationDeg * std::numbers::pi / 180.0;
    const double bx = h.x * o.boardStepsPerPixel, by = (height - h.y) * o.boardStepsPerPixel;
    return {o.boardX + bx * std::cos(a) - by * std::sin(a), o.boardY + bx * std::sin(a) + by * std::cos(a)};
}

// Where a bed point shows in a width x height frame with the carriage at (cx, cy): the camera centre
// (frame centre) looks at the carriage position minus the offset; the camera is turned by half a
// turn, its columns along bed -X and its rows along +Y.
QPointF pixelOf(const VirtualCameraOptions& o, QPointF bed, double cx, double cy, int width, int height) {
    return {width / 2.0 - (bed.x() - (cx - o.offsetX)) / o.stepsPerPixelX,
            height / 2.0 + (bed.y() - (cy - o.offsetY)) / o.stepsPerPixelY};
}

// Holes of the default board with no other hole within 7 mm.
std::vector<BoardHole> isolatedHoles() {
    const auto board = VirtualBoard::defaultBoard();
    const double minPx = 7000.0 / VirtualBoard::kDefaultMicrometresPerPixel;
    std::vector<BoardHole> out;
    for (const BoardHole& h : board->holes()) {
        bool alone = true;
        for (const BoardHole& o : board->holes()) {
            if (&o != &h && std::hypot(o.x - h.x, o.y - h.y) < minPx) {
                alone = false;
            }
        }
        if (alone) {
            out.push_back(h);
        }
    }
    return out;
}

// Expects exactly one dark disc in the frame, of the hole's size, centred within a pixel of `at`.
void expectHoleAt(const QImage& frame, QPointF at, double diameterPx, const std::string& what) {
    ASSERT_FALSE(frame.isNull()) << what;
    const Blob b = darkPixels(frame, 30);
    const double area = std::numbers::pi * diameterPx * diameterPx / 4;
    EXPECT_NEAR(b.count, area, 0.2 * area + 20) << what;
    EXPECT_NEAR(b.x, at.x(), 1.0) << what;
    EXPECT_NEAR(b.y, at.y(), 1.0) << what;
}

} // namespace

TEST(VirtualCamera, DefaultBoardHasIsolatedHolesOfSeveralSizesAndThreeCornerMarkers) {
    const auto board = VirtualBoard::defaultBoard();
    EXPECT_EQ(board->width(), VirtualBoard::kDefaultWidth);
    EXPECT_EQ(board->height(), VirtualBoard::kDefaultHeight);
    const auto alone = isolatedHoles();
    ASSERT_GE(alone.size(), 3u);
    std::set<long> sizes;
    for (const BoardHole& h : board->holes()) {
        sizes.insert(std::lround(h.diameter));
    }
    EXPECT_GE(sizes.size(), 4u);
    ASSERT_EQ(board->fiducials().size(), 3u);
    // Markers near three different corners of the 4000 x 3000 picture.
    std::set<int> corners;
    for (const BoardHole& f : board->fiducials()) {
        corners.insert((f.x > board->width() / 2 ? 1 : 0) + (f.y > board->height() / 2 ? 2 : 0));
        EXPECT_TRUE(f.x < 500 || f.x > board->width() - 500);
        EXPECT_TRUE(f.y < 500 || f.y > board->height() - 500);
    }
    EXPECT_EQ(corners.size(), 3u);
    // The picture has the holes where the list says: dark at the centre, not dark 1.5 radii off.
    for (const BoardHole& h : board->holes()) {
        const QRgb centre = board->picture().pixel(int(h.x), int(h.y));
        EXPECT_LT(qGray(centre), 30) << h.x << "," << h.y;
        const QRgb beside = board->picture().pixel(int(h.x + 0.75 * h.diameter + 2), int(h.y));
        EXPECT_GT(qGray(beside), 30) << h.x << "," << h.y;
    }
}

// The check: a hole at a known bed position appears at the pixel that the placement, the
// offset and the scale predict, and after a jog of a known number of steps it moves by exactly that.
TEST(VirtualCamera, HoleAppearsAtThePredictedPixelBeforeAndAfterJogging) {
    struct Case {
        int width, height;
        int32_t shiftX, shiftY; // carriage beside the hole's camera position
        int32_t jogX, jogY;
    };
    const Case cases[] = {{1280, 720, 40, -20, -70, 35}, {640, 480, -15, 10, 30, -20}};
    const auto holes = isolatedHoles();
    ASSERT_FALSE(holes.empty());
    for (const Case& c : cases) {
        int tested = 0;
        for (const BoardHole& hole : holes) {
            VirtualController vc;
            Host host(vc);
            setLights(host, 100, 0);
            const VirtualCameraOptions o = vc.cameraOptions();
            const QPointF bed = bedOf(o, hole);
            // The carriage position at which the camera centre sees the hole, shifted a little.
            const int32_t x0 = carriageOver(o, bed).first + c.shiftX;
            const int32_t y0 = carriageOver(o, bed).second + c.shiftY;
            const QPointF before = pixelOf(o, bed, x0, y0, c.width, c.height);
            // The camera goes with the carriage: its own columns run along -X, its rows along +Y.
            const QPointF after(before.x() + c.jogX / o.stepsPerPixelX,
                                before.y() - c.jogY / o.stepsPerPixelY);
            const double diameterPx = hole.diameter * o.boardStepsPerPixel / o.stepsPerPixelX;
            auto inside = [&c, diameterPx](QPointF p) {
                const double m = diameterPx / 2 + 8;
                return p.x() > m && p.y() > m && p.x() < c.width - m && p.y() < c.height - m;
            };
            if (!inside(before) || !inside(after)) {
                continue; // a mounting hole too large for this frame
            }
            ++tested;
            const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " hole " +
                                     std::to_string(hole.diameter);
            goTo(host, x0, y0);
            CameraFrame f = vc.cameraFrame(c.width, c.height);
            EXPECT_EQ(f.carriageX, x0);
            EXPECT_EQ(f.carriageY, y0);
            expectHoleAt(f.image, before, diameterPx, what + " before the jog");

            goTo(host, x0 + c.jogX, y0 + c.jogY);
            f = vc.cameraFrame(c.width, c.height);
            EXPECT_GT(std::hypot(after.x() - before.x(), after.y() - before.y()), 100.0);
            expectHoleAt(f.image, after, diameterPx, what + " after the jog");
        }
        EXPECT_GE(tested, 3) << c.width << "x" << c.height;
    }
}

TEST(VirtualCamera, PlacementOffsetAndScaleOptionsAreHonoured) {
    struct Case {
        const char* name;
        double rotation, boardX, boardY, offsetX, offsetY, sx, sy;
    };
    const Case cases[] = {
        {"no rotation", 0.0, 800, 1500, -1020, -1857, 0.13, 0.13},
        {"turned -4 degrees", -4.0, 800, 1500, -1020, -1857, 0.13, 0.13},
        {"turned 12 degrees, board moved", 12.0, -2500, 3100, -1020, -1857, 0.13, 0.13},
        {"other offset", 0.6, 800, 1500, 350, -600, 0.13, 0.13},
        {"coarser, unequal scale", 0.6, 800, 1500, -1020, -1857, 0.2, 0.16},
    };
    const BoardHole hole = isolatedHoles().front();
    for (const Case& c : cases) {
        VirtualController vc;
        Host host(vc);
        setLights(host, 100, 0);
        VirtualCameraOptions o;
        o.boardRotationDeg = c.rotation;
        o.boardX = c.boardX;
        o.boardY = c.boardY;
        o.offsetX = c.offsetX;
        o.offsetY = c.offsetY;
        o.stepsPerPixelX = c.sx;
        o.stepsPerPixelY = c.sy;
        std::string error;
        ASSERT_TRUE(vc.setCameraOptions(o, &error)) << error;
        const QPointF bed = bedOf(o, hole);
        const int32_t x = carriageOver(o, bed).first + 25;
        const int32_t y = carriageOver(o, bed).second - 12;
        goTo(host, x, y);
        const CameraFrame f = vc.cameraFrame(1280, 720);
        // Unequal scales make the hole an ellipse: its area is pi/4 times both diameters.
        const double dx = hole.diameter * o.boardStepsPerPixel / c.sx,
                     dy = hole.diameter * o.boardStepsPerPixel / c.sy;
        expectHoleAt(f.image, pixelOf(o, bed, x, y, 1280, 720), std::sqrt(dx * dy), c.name);
        // The camera's own geometry agrees with the independent one.
        const QPointF p = vc.camera()->bedToImage(bed, x, y, 1280, 720);
        EXPECT_NEAR(p.x(), pixelOf(o, bed, x, y, 1280, 720).x(), 1e-6) << c.name;
        const QPointF back = vc.camera()->boardToBed({hole.x, hole.y});
        EXPECT_NEAR(back.x(), bed.x(), 1e-6) << c.name;
        EXPECT_NEAR(vc.camera()->bedToBoard(back).y(), hole.y, 1e-6) << c.name;
    }
}

TEST(VirtualCamera, DefaultScalesMatchTheMachine) {
    const VirtualCameraOptions o;
    EXPECT_NEAR(o.boardStepsPerPixel * kUmPerStep, VirtualBoard::kDefaultMicrometresPerPixel, 0.1);
    // A 1280-pixel frame spans about 6 mm, a 0.8 mm hole about 170 pixels.
    EXPECT_NEAR(1280 * o.stepsPerPixelX * kUmPerStep / 1000.0, 5.9, 0.3);
    EXPECT_NEAR(800.0 / (o.stepsPerPixelX * kUmPerStep), 174, 10);
}

TEST(VirtualCamera, LightsSetTheBrightnessAndBothOffLeaveADarkPictureOfTheBoard) {
    VirtualController vc;
    Host host(vc);
    const VirtualCameraOptions o = vc.cameraOptions();
    const BoardHole hole = isolatedHoles().front();
    const QPointF bed = bedOf(o, hole);
    goTo(host, carriageOver(o, bed).first, carriageOver(o, bed).second);
    struct Case {
        int light1, light2;
    };
    const Case cases[] = {{0, 0}, {0, 60}, {50, 0}, {100, 0}, {100, 28}, {100, 100}};
    double previous = -1, full = 0, dark = 0;
    for (const Case& c : cases) {
        setLights(host, c.light1, c.light2);
        const CameraFrame f = vc.cameraFrame(640, 480);
        EXPECT_EQ(f.light1, c.light1);
        EXPECT_EQ(f.light2, c.light2);
        const double mean = meanLevel(f.image);
        EXPECT_GT(mean, previous) << c.light1 << "/" << c.light2;
        previous = mean;
        if (c.light1 == 100 && c.light2 == 0) {
            full = mean;
        }
        if (c.light1 == 0 && c.light2 == 0) {
            dark = mean;
            // Still the board, dimmed: the hole is darker than its copper ring.
            const uchar* centre = f.image.constScanLine(240) + 3 * 320;
            const uchar* ring =
                f.image.constScanLine(240) +
                3 * (320 + int(0.7 * hole.diameter * o.boardStepsPerPixel / o.stepsPerPixelX));
            EXPECT_LT(centre[0] + 10, ring[0]);
        }
    }
    EXPECT_NEAR(dark / full, o.ambient, 0.05);
    EXPECT_GT(dark, 3 * o.noiseSigma);
    // Unplugged, the lights have no power.
    vc.unplug();
    EXPECT_NEAR(meanLevel(vc.cameraFrame(640, 480).image), dark, 1.0);
}

TEST(VirtualCamera, NoiseIsFixedPerFrameNumberAndFramesFollowTheEmulatorClock) {
    VirtualController vc;
    Host host(vc);
    setLights(host, 100, 0);
    const CameraFrame a = vc.cameraFrame(640, 480);
    const CameraFrame a2 = vc.cameraFrame(640, 480);
    EXPECT_EQ(a.number, a2.number);
    EXPECT_EQ(a.image, a2.image) << "the same frame twice";
    vc.advance(kVirtualCameraFrameMs);
    const CameraFrame b = vc.cameraFrame(640, 480);
    EXPECT_EQ(b.number, a.number + 1);
    EXPECT_EQ(b.timeMs, b.number * kVirtualCameraFrameMs);
    EXPECT_LE(b.timeMs, vc.nowMs());
    EXPECT_GT(b.timeMs + kVirtualCameraFrameMs, vc.nowMs());
    EXPECT_NE(a.image, b.image) << "new noise in the next frame";
    EXPECT_NEAR(meanLevel(a.image), meanLevel(b.image), 0.2);
    // The noise has the configured spread: frame difference per channel has sigma * sqrt(2).
    double sq = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640 * 3; ++x) {
            const double d = double(a.image.constScanLine(y)[x]) - b.image.constScanLine(y)[x];
            sq += d * d;
        }
    }
    const VirtualCameraOptions o = vc.cameraOptions();
    EXPECT_NEAR(std::sqrt(sq / (640.0 * 480 * 3)), o.noiseSigma * std::sqrt(2.0), 0.5);
    // Without noise, consecutive frames of a standing carriage are equal.
    VirtualCameraOptions quiet = o;
    quiet.noiseSigma = 0;
    ASSERT_TRUE(vc.setCameraOptions(quiet));
    const QImage c = vc.cameraFrame(640, 480).image;
    vc.advance(kVirtualCameraFrameMs);
    EXPECT_EQ(c, vc.cameraFrame(640, 480).image);
}

TEST(VirtualCamera, AnyPictureCanBeTheBoard) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage pic(600, 400, QImage::Format_RGB32);
    pic.fill(qRgb(200, 200, 200));
    {
        QPainter p(&pic);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(412.5, 130.5), 20, 20);
    }
    const QString path = dir.filePath("board.png");
    ASSERT_TRUE(pic.save(path));
    std::string error;
    const auto board = VirtualBoard::fromFile(path.toStdString(), &error);
    ASSERT_TRUE(board) << error;
    EXPECT_TRUE(board->holes().empty());

    VirtualCameraOptions o;
    o.board = board;
    o.boardStepsPerPixel = 0.1;
    o.boardRotationDeg = 0;
    Rig rig(o);
    const QPointF bed = bedOf(o, BoardHole{412.5, 130.5, 40});
    const auto [x, y] = carriageOver(o, bed);
    goTo(rig.host, x, y);
    // 40 board pixels at 0.1 steps each are 4 steps, about 31 camera pixels; around the picture the bed.
    expectHoleAt(rig.vc.cameraFrame(640, 480).image, pixelOf(o, bed, x, y, 640, 480), 40 * 0.1 / 0.13,
                 "picture");
}

// The camera's frame as the program shows it at its default settings: both mirrors on (the emulated
// camera's capture does not mirror by itself), no rotation.
QImage defaultView(const QImage& frame) {
    return frame.mirrored(true, true);
}

// Operators bind markers by comparing the camera picture with the artwork: at the default settings the
// view shows the board face up as its picture, +X to the right and +Y up, and a jog to +X moves the
// picture to the left, as a board under a camera carried to the right does.
TEST(VirtualCamera, DefaultViewShowsTheBoardAsItsPictureAndMovesAgainstTheCarriage) {
    const QImage pic = qortest::MarkedBoard(); // a large mark at the lower left, a small one up right
    std::string error;
    VirtualCameraOptions o;
    o.board = VirtualBoard::fromImage(pic, &error);
    ASSERT_TRUE(o.board) << error;
    o.boardStepsPerPixel = 0.05; // the 400 x 300 picture is 20 x 15 steps, 154 x 115 camera pixels
    o.boardRotationDeg = 0;
    o.noiseSigma = 0;
    const VirtualCamera camera(o);
    const QPointF centre = camera.boardToBed({200, 150});
    const double cx = centre.x() + o.offsetX, cy = centre.y() + o.offsetY;
    const double k = o.boardStepsPerPixel / o.stepsPerPixelX; // camera pixels a board pixel
    struct Case {
        const char* what;
        double jogX, jogY; // steps
    };
    const Case cases[] = {{"standing", 0, 0}, {"jogged to +X", 10, 0}, {"jogged to +Y", 0, 8}};
    for (const Case& c : cases) {
        const QImage shown = defaultView(camera.render(640, 480, cx + c.jogX, cy + c.jogY, 100, 0, 0));
        double marks = 0;
        for (const qortest::TBoardMark& m : qortest::kBoardMarks) {
            // As in the picture, the picture's centre at the view's; a carriage move to +X (+Y) moves
            // what the view shows to the left (down).
            const QPointF want(320 + (m.At.x() - 200) * k - c.jogX / o.stepsPerPixelX,
                               240 + (m.At.y() - 150) * k + c.jogY / o.stepsPerPixelY);
            qortest::ExpectDarkSpotAt(shown, want, m.Radius * k, 1.0,
                                      std::string(c.what) + ", mark of radius " + std::to_string(m.Radius));
            marks += std::numbers::pi * std::pow(m.Radius * k, 2);
        }
        // Nothing else is dark: the two marks are all there is, none of them mirrored elsewhere.
        EXPECT_NEAR(darkPixels(shown, 60).count, marks, 0.15 * marks) << c.what;
    }
}

TEST(VirtualCamera, CopperAndDrillFilePairIsRenderedWithItsHoles) {
    const std::string dir = qortest::fixture("gerber/boards/usbvil/");
    std::string error;
    const double dpi = 2540; // 10 micrometres a pixel
    const auto board = loadBoardFilePair(dir + "pic18f14k50.gtl", dir + "pic18f14k50.txt", dpi, &error);
    ASSERT_TRUE(board) << error;
    ASSERT_GE(board->holes().size(), 20u);
    EXPECT_GT(board->width(), 1000);
    // The drill file's smallest tool is 0.028 inch: 71 pixels at 2540 dpi.
    double smallest = 1e9;
    for (const BoardHole& h : board->holes()) {
        smallest = std::min(smallest, h.diameter);
    }
    EXPECT_NEAR(smallest, 71.1, 3.0);

    VirtualCameraOptions o;
    o.board = board;
    o.boardStepsPerPixel = 0.283;
    Rig rig(o);
    // Centred on a hole: its centre pixel is hole-dark.
    for (size_t k = 0; k < board->holes().size(); k += 7) {
        const QPointF bed = bedOf(o, board->holes()[k]);
        const auto [x, y] = carriageOver(o, bed);
        goTo(rig.host, x, y);
        const QImage f = rig.vc.cameraFrame(640, 480).image;
        const QPointF at = pixelOf(o, bed, x, y, 640, 480);
        const uchar* px = f.constScanLine(int(at.y())) + 3 * int(at.x());
        EXPECT_LT(px[0] + px[1] + px[2], 3 * 30) << "hole " << k;
    }
}

TEST(VirtualCamera, BadBoardOrOptionsGiveAClearErrorAndKeepTheCurrentCamera) {
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.png");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    std::string error;
    EXPECT_FALSE(VirtualBoard::fromFile(junk.toStdString(), &error));
    EXPECT_NE(error.find("junk.png"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(VirtualBoard::fromFile(dir.filePath("missing.png").toStdString(), &error));
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(VirtualBoard::fromImage(QImage(), &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(
        VirtualBoard::fromImage(QImage(VirtualBoard::kMaxSide + 1, 2, QImage::Format_Grayscale8), &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    error.clear();
    const std::string fixtures = qortest::fixture("gerber/boards/usbvil/");
    EXPECT_FALSE(loadBoardFilePair(fixtures + "pic18f14k50.txt", fixtures + "pic18f14k50.txt", 2540, &error));
    EXPECT_NE(error.find("copper file"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(loadBoardFilePair(fixtures + "pic18f14k50.gtl", junk.toStdString(), 2540, &error));
    EXPECT_NE(error.find("drill file"), std::string::npos) << error;

    VirtualController vc;
    const QImage before = vc.cameraFrame(640, 480).image;
    struct Case {
        const char* name;
        void (*spoil)(VirtualCameraOptions&);
    };
    const Case cases[] = {
        {"zero camera scale", [](VirtualCameraOptions& o) { o.stepsPerPixelX = 0; }},
        {"negative board scale", [](VirtualCameraOptions& o) { o.boardStepsPerPixel = -1; }},
        {"infinite offset", [](VirtualCameraOptions& o) { o.offsetY = INFINITY; }},
        {"NaN rotation", [](VirtualCameraOptions& o) { o.boardRotationDeg = NAN; }},
        {"too much blur", [](VirtualCameraOptions& o) { o.blurPasses = 99; }},
        {"negative noise", [](VirtualCameraOptions& o) { o.noiseSigma = -1; }},
    };
    for (const Case& c : cases) {
        VirtualCameraOptions o;
        o.boardX = 0; // a change that must not be taken either
        c.spoil(o);
        error.clear();
        EXPECT_FALSE(vc.setCameraOptions(o, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(vc.cameraOptions().boardX, VirtualCameraOptions().boardX) << c.name;
    }
    EXPECT_EQ(vc.cameraFrame(640, 480).image, before);
    EXPECT_TRUE(vc.cameraFrame(0, 480).image.isNull());
    EXPECT_TRUE(vc.cameraFrame(640, VirtualCamera::kMaxFrameSide + 1).image.isNull());
}

TEST(VirtualCamera, ARecycledImageIsDrawnOverOnlyWhenNothingElseSharesIt) {
    VirtualController vc;
    Host host(vc);
    setLights(host, 100, 0);
    CameraFrame a = vc.cameraFrame(640, 480);
    const QImage kept = a.image; // the program still shows this one
    const QImage original = kept.copy();
    const VirtualCameraOptions o = vc.cameraOptions();
    const auto [x, y] = carriageOver(o, bedOf(o, isolatedHoles().front()));
    goTo(host, x, y); // a hole comes into view
    CameraFrame b = vc.cameraFrame(640, 480, a.image);
    EXPECT_EQ(kept, original);
    EXPECT_NE(b.image, original);
    const uchar* storage = b.image.constBits();
    const CameraFrame c = vc.cameraFrame(640, 480, std::move(b.image));
    EXPECT_EQ(c.image.constBits(), storage) << "an unshared image of the right size is reused";
    EXPECT_EQ(c.image, vc.cameraFrame(640, 480).image);
    EXPECT_EQ(vc.cameraFrame(320, 240, c.image).image.size(), QSize(320, 240));
}
