// The automatic registration on the emulated machine: fixture boards placed at random (position,
// rotation within 3 degrees, top and bottom side) under every view turn and mirror, the camera scale
// measured by the run itself where the profile has none; the bound markers then put every drill hole
// of the true board within one machine step, and the error the run reports agrees with the true one.
// Also: Cancel and failures leave the markers as they were, and no move leaves the limits.
#include "AutoBindRig.h"
#include "TestPaths.h"
#include "autobind/AutoBindDetector.h"
#include "camera/HoleSearch.h"

#include <QImageReader>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace qor;
using namespace autobindtest;

namespace {

struct TFixture {
    const char* copper;
    const char* drill;
    double artDpi, boardDpi; // the largest board at half the resolution, to keep its picture small
};
const TFixture kBoards[] = {
    {"gerber/boards/usbvil/pic18f14k50.gtl", "gerber/boards/usbvil/pic18f14k50.txt", 2400, 2540},
    {"gerber/boards/core/core.GTL", "gerber/boards/core/core.TXT", 2400, 2540},
    {"gerber/boards/arduino-uno/arduino-uno.cmp", "gerber/boards/arduino-uno/arduino-uno.drd", 1200, 1270},
};

TAutoBindSetup JobOf(const TBoardPair& pair) {
    TAutoBindSetup s;
    s.Holes = pair.Holes;
    s.Image = pair.Artwork.size();
    s.Scale.ArtPxPerMm = pair.ArtDpi / 25.4;
    s.Scale.StepsPerMmX = s.Scale.StepsPerMmY = kStepsPerMm;
    s.Checks = 3;
    return s;
}

// The camera's true scale in its own axes, as a training round would measure it: the emulated camera
// is mounted half a turn round, so its picture follows the carriage along X and moves against it along Y.
constexpr double kTrueScaleX = 0.13, kTrueScaleY = -0.13;
TCameraMachineMap TrainedMap() {
    TCameraMachineMap m;
    m.ScaleX = kTrueScaleX;
    m.ScaleY = kTrueScaleY;
    return m;
}

// Puts the board on the bed and the camera roughly over the hole the run starts with.
void PlaceBoard(TEmuMachine& machine, const TBoardPair& pair, const TAutoBindSetup& setup, double x, double y,
                double deg, std::mt19937& gen) {
    qoremu::VirtualCameraOptions o;
    o.board = pair.Board;
    o.boardStepsPerPixel = kStepsPerMm * 25.4 / pair.BoardDpi;
    o.boardX = x;
    o.boardY = y;
    o.boardRotationDeg = deg;
    o.noiseSeed = uint32_t(gen());
    ASSERT_TRUE(machine.vc.setCameraOptions(o));
    TAutoBindPlan plan;
    const QSize shown = machine.Frame().size();
    ASSERT_TRUE(PlanAutoBind(setup.Holes, setup.Image, setup.Scale, setup.Checks, TrainedMap(), shown,
                             machine.view, nullptr, plan));
    const int hole = BoardHoleOf(pair, pair.Artwork.height(), setup.Holes[size_t(plan.Choice.LB)]);
    ASSERT_GE(hole, 0);
    const qoremu::BoardHole& h = pair.Board->holes()[size_t(hole)];
    std::uniform_int_distribution<int> jitter(-8, 8); // "roughly": a third of a millimetre
    const QPointF cam = TrueCam(*machine.vc.camera(), {h.x, h.y});
    machine.Place(QPoint(int(std::lround(cam.x())) + jitter(gen), int(std::lround(cam.y())) + jitter(gen)));
}

// Largest and RMS true error (micrometres) of the bound markers' map at the given artwork holes.
struct TTruth {
    double MaxUm = 0, RmsUm = 0;
    int Holes = 0;
};
TTruth TrueError(const TBoardPair& pair, const qoremu::VirtualCamera& cam, const TAffineMap& map,
                 const std::vector<QPointF>& bits, const TArtworkScale& s) {
    TTruth t;
    double sum = 0;
    for (QPointF bit : bits) {
        const int k = BoardHoleOf(pair, pair.Artwork.height(), {bit, 0});
        if (k < 0)
            continue;
        const qoremu::BoardHole& h = pair.Board->holes()[size_t(k)];
        const double um = s.Micrometres(map.Map(bit) - TrueCam(cam, {h.x, h.y}));
        t.MaxUm = std::max(t.MaxUm, um);
        sum += um * um;
        ++t.Holes;
    }
    if (t.Holes > 0)
        t.RmsUm = std::sqrt(sum / t.Holes);
    return t;
}

class AutoBind : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QImageReader::setAllocationLimit(1024); // the program raises it likewise for large boards
        for (bool bottom : {false, true}) {
            for (const TFixture& f : kBoards) {
                TBoardPair pair;
                std::string error;
                ASSERT_TRUE(LoadBoardPair(qortest::fixture(f.copper), qortest::fixture(f.drill), f.artDpi,
                                          f.boardDpi, bottom, pair, &error))
                    << error;
                std::printf("%s: %dx%d artwork pixels, %zu holes\n", f.copper, pair.Artwork.width(),
                            pair.Artwork.height(), pair.Holes.size());
                pairs.push_back(pair);
            }
        }
    }
    static void TearDownTestSuite() { pairs.clear(); }
    static std::vector<TBoardPair> pairs; // top sides, then bottom sides
};
std::vector<TBoardPair> AutoBind::pairs;

} // namespace

TEST_F(AutoBind, RandomPlacementsBindWithinAStep) {
    std::mt19937 gen(20261218);
    std::uniform_real_distribution<double> pos(400, 2600), turn(-3, 3);
    const int kPlacements = 24;
    double worstUm = 0, worstAgreement = 0;
    TCameraMachineMap trained; // scales measured by the first run of each view, kept as a profile keeps them
    for (int k = 0; k < kPlacements; ++k) {
        const TBoardPair& pair = pairs[size_t(k) % pairs.size()];
        TEmuMachine machine;
        machine.view = {bool(k & 1), bool((k >> 2) & 1), int(gen() % 4)};
        const TAutoBindSetup setup = JobOf(pair);
        const double deg = turn(gen);
        ASSERT_NO_FATAL_FAILURE(PlaceBoard(machine, pair, setup, pos(gen), pos(gen), deg, gen));
        TMarkerSet markers;
        TCameraMachineMap map = k % 4 == 0 ? TCameraMachineMap{} : trained;
        TAutoBindHooks hooks = machine.Hooks();
        QPointF stored;
        hooks.StoreScales = [&](double sx, double sy) { stored = {sx, sy}; };
        TAutoBindSequencer seq(markers, map, hooks);
        int lastTarget = -1;
        TAutoBindStep lastStep = TAutoBindStep::Training;
        seq.Progress = [&](const TAutoBindProgress& p) {
            lastTarget = p.Target;
            lastStep = p.Step;
        };
        ASSERT_TRUE(seq.Start(setup, machine.vc.nowMs())) << int(seq.Failure());
        machine.Run(seq);
        ASSERT_EQ(seq.State(), TAutoBindState::Done)
            << "placement " << k << " at " << lastTarget << " step " << int(lastStep) << " failure "
            << int(seq.Failure()) << " view " << machine.view.MirrorH << machine.view.MirrorV
            << machine.view.Rotation;
        if (k % 4 == 0) {
            // Measured in the camera's own axes whatever the view: the camera's true scale.
            EXPECT_TRUE(seq.SelfTrained());
            EXPECT_NEAR(stored.x(), kTrueScaleX, 0.13 * 0.005);
            EXPECT_NEAR(stored.y(), kTrueScaleY, 0.13 * 0.005);
            trained = map;
        }
        ASSERT_TRUE(markers.IsValidForTransform());
        TAffineMap bound;
        ASSERT_TRUE(MapFromMarkers(markers, bound));
        // Every drill hole of the artwork against the true board.
        std::vector<QPointF> all, checks;
        for (const TArtHole& h : setup.Holes)
            all.push_back(h.Bit);
        for (const TPointPair& c : seq.CheckPoints())
            checks.push_back(c.Bit);
        const auto cam = machine.vc.camera();
        const TTruth truth = TrueError(pair, *cam, bound, all, setup.Scale);
        EXPECT_GT(truth.Holes, 0.9 * double(all.size()));
        EXPECT_LE(truth.MaxUm, setup.Scale.UmPerStepX()) << "placement " << k;
        // The reported error against the true error at the same check holes.
        ASSERT_GE(seq.CheckPoints().size(), 2u) << "placement " << k;
        const TTruth atChecks = TrueError(pair, *cam, bound, checks, setup.Scale);
        EXPECT_NEAR(seq.Error().MaxUm, atChecks.MaxUm, 5.0) << "placement " << k;
        EXPECT_NEAR(seq.Error().RmsUm, atChecks.RmsUm, 5.0) << "placement " << k;
        worstUm = std::max(worstUm, truth.MaxUm);
        worstAgreement = std::max(worstAgreement, std::abs(seq.Error().MaxUm - atChecks.MaxUm));
        std::printf("placement %2d: turn %+.2f view %d%d%d, %zu holes, true max %.1f um, reported max %.1f "
                    "rms %.1f um (true at checks %.1f / %.1f), %.1f s machine time\n",
                    k, deg, machine.view.MirrorH, machine.view.MirrorV, machine.view.Rotation, all.size(),
                    truth.MaxUm, seq.Error().MaxUm, seq.Error().RmsUm, atChecks.MaxUm, atChecks.RmsUm,
                    seq.ElapsedMs() / 1000.0);
    }
    std::printf("worst true error %.1f um, worst disagreement %.1f um\n", worstUm, worstAgreement);
}

TEST_F(AutoBind, CancelAndFailureKeepTheMarkersAndTheLimits) {
    const TBoardPair& pair = pairs[0];
    const TAutoBindSetup setup = JobOf(pair);
    std::mt19937 gen(4);
    TEmuMachine machine;
    ASSERT_NO_FATAL_FAILURE(PlaceBoard(machine, pair, setup, 1500, 1500, 1.2, gen));
    const QPoint start = machine.Carriage();
    TMarkerSet markers;
    markers.RB = {{11, 12}, {13, 14}, true};
    markers.LT = {{21, 22}, {23, 24}, false};
    const TMarkerSet before = markers;
    auto same = [&](const TMarkerSet& m) {
        return m.LB == before.LB && m.RB == before.RB && m.LT == before.LT;
    };

    // Cancel while it looks for the right-bottom marker: markers back, the carriage stops.
    {
        TCameraMachineMap map = TrainedMap();
        TAutoBindSequencer seq(markers, map, machine.Hooks());
        bool lookingRight = false;
        seq.Progress = [&](const TAutoBindProgress& p) {
            lookingRight = lookingRight || (p.Step == TAutoBindStep::Looking && p.Target == 1);
        };
        ASSERT_TRUE(seq.Start(setup, machine.vc.nowMs()));
        while (seq.Running() && !lookingRight) {
            machine.vc.advance(5);
            seq.Poll(machine.vc.nowMs());
        }
        ASSERT_TRUE(lookingRight);
        EXPECT_TRUE(markers.LB.Enabled); // bound on the way
        machine.vc.advance(2);
        seq.Cancel();
        EXPECT_EQ(seq.State(), TAutoBindState::Cancelled);
        EXPECT_TRUE(same(markers));
        const QPoint stopped = machine.Carriage();
        machine.vc.advance(500);
        EXPECT_EQ(machine.Carriage(), stopped);
    }
    // Limits that leave out the right-bottom corner: every move stays inside and the run fails there.
    {
        machine.Place(start);
        TCameraMachineMap map = TrainedMap();
        TAutoBindHooks hooks = machine.Hooks();
        TAutoBindSetup limited = setup;
        limited.Limits = QRect(start - QPoint(400, 400), QSize(600, 800));
        std::vector<QPoint> targets;
        hooks.GoTo = [&](QPoint t) {
            targets.push_back(t);
            machine.GoTo(t);
        };
        TAutoBindSequencer seq(markers, map, hooks);
        ASSERT_TRUE(seq.Start(limited, machine.vc.nowMs()));
        machine.Run(seq);
        EXPECT_EQ(seq.State(), TAutoBindState::Failed);
        EXPECT_EQ(seq.Failure(), TAutoBindFailure::OutsideLimits);
        EXPECT_TRUE(same(markers));
        ASSERT_FALSE(targets.empty());
        for (QPoint t : targets)
            EXPECT_TRUE(limited.Limits.contains(t)) << t.x() << "," << t.y();
    }
    // The camera not over a hole: nothing is bound, the run says where to start.
    {
        machine.Place(start + QPoint(300, 0));
        TCameraMachineMap map = TrainedMap();
        TAutoBindSequencer seq(markers, map, machine.Hooks());
        ASSERT_TRUE(seq.Start(setup, machine.vc.nowMs()));
        machine.Run(seq);
        EXPECT_EQ(seq.Failure(), TAutoBindFailure::NoHoleUnderCamera);
        EXPECT_TRUE(same(markers));
        EXPECT_EQ(seq.FirstHole(), setup.Holes[size_t(seq.Choice().LB)].Bit);
    }
    // Three markers bound but no check hole found where they put it: not confirmed, so not kept.
    {
        machine.Place(start);
        TCameraMachineMap map = TrainedMap();
        TAutoBindHooks hooks = machine.Hooks();
        int target = 0;
        const auto find = hooks.FindHole;
        hooks.FindHole = [&](const QImage& frame, double radius, QPointF& at) {
            return target < 3 && find(frame, radius, at);
        };
        TAutoBindSequencer seq(markers, map, hooks);
        seq.Progress = [&](const TAutoBindProgress& p) { target = p.Target; };
        ASSERT_TRUE(seq.Start(setup, machine.vc.nowMs()));
        machine.Run(seq);
        EXPECT_EQ(target, 3 + int(seq.Choice().Checks.size()) - 1) << "the last check was tried";
        EXPECT_EQ(seq.State(), TAutoBindState::Failed);
        EXPECT_EQ(seq.Failure(), TAutoBindFailure::NotVerified);
        EXPECT_TRUE(same(markers));
    }
}

TEST_F(AutoBind, ThresholdOffersTheWorstMarker) {
    const TBoardPair& pair = pairs[1];
    TAutoBindSetup setup = JobOf(pair);
    std::mt19937 gen(9);
    for (double threshold : {25.0, 0.01}) {
        TEmuMachine machine;
        ASSERT_NO_FATAL_FAILURE(PlaceBoard(machine, pair, setup, 1200, 1700, -2.0, gen));
        setup.ThresholdUm = threshold;
        TMarkerSet markers;
        TCameraMachineMap map = TrainedMap();
        TAutoBindSequencer seq(markers, map, machine.Hooks());
        ASSERT_TRUE(seq.Start(setup, machine.vc.nowMs()));
        machine.Run(seq);
        ASSERT_EQ(seq.State(), TAutoBindState::Done);
        if (threshold > 1) {
            EXPECT_LT(seq.Error().MaxUm, threshold);
            EXPECT_EQ(seq.WorstMarker(), -1);
        } else {
            const int worst = seq.WorstMarker();
            ASSERT_GE(worst, 0);
            ASSERT_LE(worst, 2);
            // "Перепривязать": the blamed marker is bound again, the left-bottom one kept unless it is
            // the one (the camera then goes back over it).
            const TExtendedPoint lb = markers.LB;
            TAutoBindSetup again = setup;
            again.RebindLeftBottom = worst == 0;
            TAutoBindSequencer rebind(markers, map, machine.Hooks());
            ASSERT_TRUE(rebind.Start(again, machine.vc.nowMs()));
            machine.Run(rebind);
            ASSERT_EQ(rebind.State(), TAutoBindState::Done);
            EXPECT_TRUE(markers.IsValidForTransform());
            EXPECT_EQ(rebind.Choice().LB, worst == 0 ? seq.Choice().LB : -1);
            if (worst != 0) {
                EXPECT_EQ(markers.LB, lb);
            }
        }
    }
}

// With the shipped model loaded the run centres with the neural detector instead of the circle search,
// and binds as well: every board, top and bottom sides, turned views (the dense board once bound its
// markers to the wrong holes when any hole the detector saw was taken, whatever its size).
TEST_F(AutoBind, NeuralDetectorBindsWithTheShippedModel) {
    const TOcelleApi api = LinkedOcelle();
    const QString status = NeuralLoadModel(api, QStringLiteral(OCELLE_MODEL_FILE));
    ASSERT_TRUE(status.contains(QStringLiteral("ready"))) << status.toStdString();
    const TCVParams params;
    std::mt19937 gen(4242);
    std::uniform_real_distribution<double> pos(400, 2600), turn(-3, 3);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const TBoardPair& pair = pairs[size_t(k) % pairs.size()];
        TEmuMachine machine;
        machine.view = {bool(k & 1), !bool(k & 1), k};
        const TAutoBindSetup setup = JobOf(pair);
        ASSERT_NO_FATAL_FAILURE(PlaceBoard(machine, pair, setup, pos(gen), pos(gen), turn(gen), gen));
        TMarkerSet markers;
        TCameraMachineMap map = TrainedMap();
        TAutoBindHooks hooks = machine.Hooks();
        int neuralCalls = 0;
        hooks.FindHole = [&](const QImage& frame, double radius, QPointF& at) {
            ++neuralCalls;
            return FindAutoBindHole(api, true, params, frame, radius, at);
        };
        TAutoBindSequencer seq(markers, map, hooks);
        int target = -1;
        seq.Progress = [&](const TAutoBindProgress& p) { target = p.Target; };
        ASSERT_TRUE(seq.Start(setup, machine.vc.nowMs()));
        machine.Run(seq);
        ASSERT_EQ(seq.State(), TAutoBindState::Done) << int(seq.Failure()) << " at target " << target;
        EXPECT_GT(neuralCalls, 0);
        TAffineMap bound;
        ASSERT_TRUE(MapFromMarkers(markers, bound));
        std::vector<QPointF> bits;
        for (const TArtHole& h : setup.Holes)
            bits.push_back(h.Bit);
        const TTruth t = TrueError(pair, *machine.vc.camera(), bound, bits, setup.Scale);
        std::printf("neural placement %d: true max %.1f um over %d holes, reported max %.1f um\n", k, t.MaxUm,
                    t.Holes, seq.Error().MaxUm);
        EXPECT_LE(t.MaxUm, setup.Scale.UmPerStepX());
    }
}
