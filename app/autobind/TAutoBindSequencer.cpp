/*
 * Runs the registration as a chain of moves, each with a continuation. moveThen() sends the
 * carriage and stores what comes next in FNext; Poll() calls it once the carriage has settled and
 * new frames have been shown. The chain goes from optional training through plan(), then
 * measure(), bind() and afterBind() for the markers, to check() and complete(). FNominal holds the
 * assumed lie of the artwork and is corrected as markers are found, while FPairs and FMeasured
 * keep the rounded and the unrounded results. A run that has begun moving ends in finish(), by way
 * of stopAndRestore() when it fails or is cancelled.
 */
#include "autobind/TAutoBindSequencer.h"

#include "autobind/AutoBindPlan.h"
#include "autobind/FrameMeasure.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace qor {

namespace {

double Length(QPointF p) {
    return std::hypot(p.x(), p.y());
}

// A shift seen in the shown frame as the same shift of the camera's own pixels (the view only swaps
// and negates axes, so the inverse is the transpose).
QPointF ShownToCameraDelta(const TViewOrientation& view, QPointF shown) {
    // e1 and e2 are the shown directions of the camera's x and y, and the shift is projected on
    // each. With e1 = (0, 1) and e2 = (-1, 0), a shown shift of (0, 5) is (5, 0) in camera pixels.
    const QPointF e1 = view.DeltaToShown({1, 0}), e2 = view.DeltaToShown({0, 1});
    return {e1.x() * shown.x() + e1.y() * shown.y(), e2.x() * shown.x() + e2.y() * shown.y()};
}

QPoint Rounded(QPointF p) {
    return {RoundToInt32(p.x()), RoundToInt32(p.y())};
}

} // namespace

TAutoBindSequencer::TAutoBindSequencer(TMarkerSet& markers, TCameraMachineMap& map, TAutoBindHooks hooks)
    : FMarkers(markers), FMap(map), FHooks(std::move(hooks)) {}

bool TAutoBindSequencer::Start(const TAutoBindSetup& setup, int64_t nowMs) {
    if (Running())
        return false;
    FSetup = setup;
    FSetup.Checks = std::clamp(FSetup.Checks, 2, 4);
    FStartMs = FLastMs = nowMs;
    FFailure = TAutoBindFailure::None;
    FError = {};
    FCheckPoints.clear();
    FWorstMarker = -1;
    FSelfTrained = false;
    FChoice = {};
    FFirstHole = {};
    for (bool& b : FAutoBound)
        b = false;
    FSaved[0] = FMarkers.LB;
    FSaved[1] = FMarkers.RB;
    FSaved[2] = FMarkers.LT;
    FState = TAutoBindState::Idle;
    QPoint p;
    // These five hooks are called without a further test, so they are required; View, StoreScales
    // and MarkersChanged may be empty.
    if (!FHooks.Carriage || !FHooks.GoTo || !FHooks.Frame || !FHooks.FrameCount || !FHooks.FindHole ||
        !FHooks.Carriage(p)) {
        FFailure = TAutoBindFailure::Offline;
        return false;
    }
    const QImage frame = FHooks.Frame();
    if (frame.isNull() || frame.width() < 16 || frame.height() < 16) {
        FFailure = TAutoBindFailure::NoFrame;
        return false;
    }
    if (!FSetup.Scale.Valid()) {
        FFailure = TAutoBindFailure::NoScale;
        return false;
    }
    FKeepLB = FMarkers.LB.Enabled && !FSetup.RebindLeftBottom;
    // A re-bind starts over the marker's old camera position, not where the carriage stands now,
    // because the first hole is looked for at the start point.
    if (FSetup.RebindLeftBottom && FMarkers.LB.Enabled)
        p = QPoint(FMarkers.LB.Cam.X, FMarkers.LB.Cam.Y);
    // A kept left-bottom marker needs no hole of its own, so two are enough for the other markers.
    if (FSetup.Holes.size() < (FKeepLB ? 2u : 3u) || FSetup.Image.isEmpty()) {
        FFailure = TAutoBindFailure::NoHoles;
        return false;
    }
    FStart = p;
    FFrame = frame.size();
    // The work area: the board lies within its diagonal of the hole the run starts at (plus a margin).
    const TArtworkScale& s = FSetup.Scale;
    // An image of 3000 x 4000 pixels at 20 pixels per mm has a 250 mm diagonal, which gives 250 *
    // 1.2 + 5 = 305 mm to each side of the start, or 30500 steps at 100 steps per mm.
    const double diagonalMm =
        std::hypot(FSetup.Image.width(), FSetup.Image.height()) / s.ArtPxPerMm * 1.2 + 5;
    const QPointF half(diagonalMm * s.StepsPerMmX, diagonalMm * s.StepsPerMmY);
    FWorkArea = QRectF(QPointF(p) - half, QPointF(p) + half);
    // Set before the first move: moveThen() can refuse the start position at once and turn the
    // state to Failed, which the return value below then reports.
    FState = TAutoBindState::Running;
    if (FSetup.TrainScale || FMap.ScaleX == 0 || FMap.ScaleY == 0) {
        report(TAutoBindStep::Training, 0, 0);
        moveThen(p, [this] { trainX(); });
    } else {
        moveThen(p, [this] { plan(); });
    }
    return Running();
}

void TAutoBindSequencer::Poll(int64_t nowMs) {
    FLastMs = nowMs;
    if (!Running())
        return;
    // The deadline is set once per move, so travel and the wait for frames share the same 30
    // seconds.
    if (FWait != Wait::None && nowMs > FDeadline) {
        fail(TAutoBindFailure::Timeout);
        return;
    }
    if (FWait == Wait::Arrive) {
        QPoint p;
        if (!FHooks.Carriage(p)) {
            fail(TAutoBindFailure::Offline);
            return;
        }
        // Arrival means within one step on both axes at two polls in a row, so one reading taken
        // in passing does not count. The frame count is noted only then, as earlier frames may
        // show the picture in motion.
        if (std::abs(p.x() - FTarget.x()) <= 1 && std::abs(p.y() - FTarget.y()) <= 1) {
            if (++FStable >= 2) {
                FWait = Wait::Frames;
                FFrameMark = FHooks.FrameCount();
            }
        } else {
            FStable = 0;
        }
        return;
    }
    if (FWait == Wait::Frames && FHooks.FrameCount() >= FFrameMark + kSettleFrames) {
        FWait = Wait::None;
        // The continuation is moved out before it runs because it may call moveThen(), which
        // stores a new FNext; run in place, it would overwrite itself.
        TNext next = std::move(FNext);
        FNext = {};
        if (next)
            next();
    }
}

void TAutoBindSequencer::Cancel() {
    if (Running())
        stopAndRestore(TAutoBindState::Cancelled);
}

void TAutoBindSequencer::fail(TAutoBindFailure why) {
    FFailure = why;
    stopAndRestore(TAutoBindState::Failed);
}

void TAutoBindSequencer::stopAndRestore(TAutoBindState state) {
    QPoint p;
    if (FWait == Wait::Arrive && FHooks.Carriage(p))
        FHooks.GoTo(p); // stops where it is
    // Only the three marker points go back; scales stored by training stay in FMap. This comes
    // before finish(), so a Finished handler already sees the old markers.
    FMarkers.LB = FSaved[0];
    FMarkers.RB = FSaved[1];
    FMarkers.LT = FSaved[2];
    if (FHooks.MarkersChanged)
        FHooks.MarkersChanged();
    finish(state);
}

void TAutoBindSequencer::finish(TAutoBindState state) {
    // State, wait and continuation are settled before the callback, so a handler that asks
    // Running() gets false.
    FState = state;
    FWait = Wait::None;
    FNext = {};
    if (Finished)
        Finished(state);
}

void TAutoBindSequencer::report(TAutoBindStep step, int target, int look) {
    if (Progress)
        Progress({step, target, look, int(FChoice.Checks.size())});
}

bool TAutoBindSequencer::inside(QPoint p) const {
    return FWorkArea.contains(QPointF(p)) && (FSetup.Limits.isEmpty() || FSetup.Limits.contains(p));
}

void TAutoBindSequencer::moveThen(QPointF target, TNext next) {
    const QPoint t = Rounded(target);
    // A refusal here ends the whole run, so callers that have other candidates test inside()
    // themselves first.
    if (!inside(t)) {
        fail(TAutoBindFailure::OutsideLimits);
        return;
    }
    FHooks.GoTo(t);
    FTarget = t;
    FWait = Wait::Arrive;
    FStable = 0;
    FNext = std::move(next);
    FDeadline = FLastMs + kMoveTimeoutMs;
}

QPointF TAutoBindSequencer::camAt(QPointF shownPixel) const {
    QPoint p;
    // The present carriage position is the base of the result, so the pixel must come from a frame
    // taken at this same standstill.
    FHooks.Carriage(p);
    const TViewOrientation view = FHooks.View ? FHooks.View() : TViewOrientation{};
    return QPointF(p) + CentringMove(FMap, FFrame, shownPixel, view);
}

// A hole 20 image pixels wide at 20 pixels per mm has a radius of 0.5 mm, which is 50 frame pixels
// of 0.01 mm. FPixelMm is set by plan(), so this is usable only after it.
double TAutoBindSequencer::radiusPx(double diameter) const {
    return diameter / 2 / FSetup.Scale.ArtPxPerMm / FPixelMm;
}

// ---- self-training: a short jog along X, then along Y, and the picture shift of each ----

void TAutoBindSequencer::trainX() {
    const TArtworkScale& s = FSetup.Scale;
    // Half a millimetre in whole steps, but at least 3: 100 steps per mm give a jog of 50, while 4
    // steps per mm would give 2 and are raised to 3.
    FJog = QPointF(std::max(3.0, std::round(0.5 * s.StepsPerMmX)),
                   std::max(3.0, std::round(0.5 * s.StepsPerMmY)));
    FTrainFrame = FHooks.Frame();
    moveThen(QPointF(FStart) + QPointF(FJog.x(), 0), [this] {
        if (!MeasureFrameShift(FTrainFrame, FHooks.Frame(), FTrainShiftX)) {
            fail(TAutoBindFailure::Training);
            return;
        }
        trainY();
    });
}

void TAutoBindSequencer::trainY() {
    report(TAutoBindStep::Training, 0, 1);
    FTrainFrame = FHooks.Frame();
    // The carriage already stands at the end of the X jog, so this target moves it along Y alone.
    moveThen(QPointF(FStart) + FJog, [this] {
        QPointF shiftY;
        if (!MeasureFrameShift(FTrainFrame, FHooks.Frame(), shiftY)) {
            fail(TAutoBindFailure::Training);
            return;
        }
        const TViewOrientation view = FHooks.View ? FHooks.View() : TViewOrientation{};
        // The test below lets an X jog's shift of (-40, 3) pass, as 3 is under a fifth of 40, and
        // rejects (-40, 9).
        const QPointF dx = ShownToCameraDelta(view, FTrainShiftX), dy = ShownToCameraDelta(view, shiftY);
        // The map holds one scale per camera axis: each jog must move the picture along one axis.
        if (std::abs(dx.x()) < 2 || std::abs(dx.y()) > 0.2 * std::abs(dx.x()) || std::abs(dy.y()) < 2 ||
            std::abs(dy.x()) > 0.2 * std::abs(dy.y())) {
            fail(TAutoBindFailure::Training);
            return;
        }
        // Stored as a training round stores them: in the camera's own axes, to 5 decimals.
        FMap.ScaleX = std::round(FJog.x() / dx.x() * 1e5) / 1e5;
        // A 50-step jog that shifts the picture by -40 pixels gives -1.25 steps per pixel; the
        // sign keeps the direction.
        FMap.ScaleY = std::round(FJog.y() / dy.y() * 1e5) / 1e5;
        FMap.ScaleAxes = {};
        FMap.ScaleAxesPending = false;
        FSelfTrained = true;
        if (FHooks.StoreScales)
            FHooks.StoreScales(FMap.ScaleX, FMap.ScaleY);
        moveThen(FStart, [this] { plan(); });
    });
}

// ---- the plan: directions, field, the holes ----

void TAutoBindSequencer::plan() {
    const TViewOrientation view = FHooks.View ? FHooks.View() : TViewOrientation{};
    const QPointF lbBit(FSaved[0].Bit.X, FSaved[0].Bit.Y);
    TAutoBindPlan plan;
    const bool planned = PlanAutoBind(FSetup.Holes, FSetup.Image, FSetup.Scale, FSetup.Checks, FMap, FFrame,
                                      view, FKeepLB ? &lbBit : nullptr, plan);
    FChoice = plan.Choice;
    if (!planned) {
        fail(plan.PixelMm > 0 ? TAutoBindFailure::NoHoles : TAutoBindFailure::NoScale);
        return;
    }
    FNominal = plan.Nominal;
    FPixelMm = plan.PixelMm;
    if (FKeepLB) {
        // The kept marker goes in as it was bound and is not measured. Its FAutoBound flag stays
        // false, so settleMarkers() uses it but does not rewrite it.
        FPairs[0] = {lbBit, QPointF(FSaved[0].Cam.X, FSaved[0].Cam.Y)};
        afterBind(0);
        return;
    }
    const TArtHole& lb = FSetup.Holes[size_t(FChoice.LB)];
    FFirstHole = lb.Bit;
    // No move is needed, as the camera is back at the start point by now. Only this one place is
    // tried, since there is no bound marker yet from which to predict another.
    measure(
        lb.Bit, lb.Diameter, 0, 0, [this, lb](QPointF cam) { bind(0, lb.Bit, cam); },
        [this] { fail(TAutoBindFailure::NoHoleUnderCamera); });
}

// ---- finding, centring, binding ----

void TAutoBindSequencer::measure(QPointF holeBit, double diameter, int target, int pass,
                                 std::function<void(QPointF)> done, TNext missing) {
    report(pass == 0 ? (target >= 3 ? TAutoBindStep::Checking : TAutoBindStep::Looking)
                     : TAutoBindStep::Centring,
           target, pass);
    const QImage frame = FHooks.Frame();
    const double r = radiusPx(diameter);
    QPointF h;
    if (!FHooks.FindHole(frame, r, h)) {
        missing();
        return;
    }
    QPointF refined;
    if (RefineHoleCentre(frame, h, r, refined))
        h = refined;
    const QPointF cam = camAt(h);
    const QPointF c = FrameCentre(FFrame.width(), FFrame.height());
    const double off = Length(h - c);
    // With a shorter frame side of 480 pixels the limit is 57.6 pixels. Passes 0 and 1 may move
    // again; the third result is taken however far off it is, which bounds the recursion.
    if (off > 0.12 * std::min(FFrame.width(), FFrame.height()) && pass + 1 < kCentringPasses) {
        // Far from the centre: centre on it and measure again there (the scales matter less).
        moveThen(cam, [this, holeBit, diameter, target, pass, done, cam] {
            // The hole has been seen by now, so losing it in the next pass falls back to this
            // pass's position instead of calling missing().
            measure(holeBit, diameter, target, pass + 1, done, [done, cam] { done(cam); });
        });
        return;
    }
    done(cam);
}

void TAutoBindSequencer::setMarker(int marker, QPointF holeBit, QPointF cam, const TAffineMap& linear) {
    TPositionMarker bit, camI;
    BestMarkerPair(holeBit, cam, linear, bit, camI);
    TExtendedPoint& M = marker == 0 ? FMarkers.LB : marker == 1 ? FMarkers.RB : FMarkers.LT;
    M.Bit = bit;
    M.Cam = camI;
    M.Enabled = true;
    FMarkers.CursorsEnabled = true;
    FPairs[marker] = {QPointF(bit.X, bit.Y), QPointF(camI.X, camI.Y)};
}

void TAutoBindSequencer::bind(int marker, QPointF holeBit, QPointF cam) {
    // The unrounded pair is kept because settleMarkers() picks the whole numbers anew from it.
    FMeasured[marker] = {holeBit, cam};
    FAutoBound[marker] = true;
    // Whole numbers for now with the map assumed so far; settled once all three are measured.
    setMarker(marker, holeBit, cam, FNominal);
    if (FHooks.MarkersChanged)
        FHooks.MarkersChanged();
    report(TAutoBindStep::Bound, marker, 0);
    afterBind(marker);
}

void TAutoBindSequencer::settleMarkers() {
    // The map through the three measured holes is how the artwork really lies: the whole-number pairs
    // are chosen again with it, so that their rounding errs least.
    QPointF src[3], dst[3];
    for (int m = 0; m < 3; ++m) {
        const TPointPair& p = FAutoBound[m] ? FMeasured[m] : FPairs[m];
        src[m] = p.Bit;
        dst[m] = p.Cam;
    }
    TAffineMap measured;
    // If the three points define no map, the markers stay as bind() set them.
    if (!AffineFromPairs(src, dst, measured))
        return;
    for (int m = 0; m < 3; ++m) {
        if (FAutoBound[m])
            setMarker(m, FMeasured[m].Bit, FMeasured[m].Cam, measured);
    }
    if (FHooks.MarkersChanged)
        FHooks.MarkersChanged();
}

std::vector<TAutoBindSequencer::TLook> TAutoBindSequencer::rightLooks(const TAffineMap& nominal) const {
    const TArtworkScale& s = FSetup.Scale;
    const QPointF rb = FSetup.Holes[size_t(FChoice.RB)].Bit;
    const QPointF centre = PredictFromOne(FPairs[0], nominal, rb);
    // The search line is built in millimetres, since the axes may differ in steps per mm and a
    // right angle in steps would then be skewed.
    const QPointF v = s.ToMm(centre - FPairs[0].Cam);
    const double L = Length(v);
    std::vector<TLook> looks{{centre, nominal, false}};
    if (L <= 0)
        return looks;
    // Across the line from the first marker, a field at a time, as far as the rotation may reach.
    const QPointF across(-v.y() / L, v.x() / L);
    // Steps of 0.7 of the shorter frame side make neighbouring looks overlap. With 480 pixels of
    // 0.01 mm the step is 3.36 mm, so a reach of 8 mm gives n = 3 and seven looks, the centre
    // included.
    const double stepMm = 0.7 * std::min(FFrame.width(), FFrame.height()) * FPixelMm;
    const int n = int(std::ceil(L * std::tan(kAutoBindArcDeg * std::numbers::pi / 180) / stepMm));
    for (int k = 1; k <= n; ++k) {
        for (int sign : {1, -1})
            looks.push_back({centre + s.ToSteps(across * (sign * k * stepMm)), nominal, false});
    }
    return looks;
}

void TAutoBindSequencer::afterBind(int marker) {
    const TArtworkScale& s = FSetup.Scale;
    if (marker == 0) {
        // The artwork lying as the view suggests first; then with its x, its y or both the other way.
        std::vector<TLook> looks;
        for (const QPointF sign : {QPointF(1, 1), QPointF(1, -1), QPointF(-1, 1), QPointF(-1, -1)}) {
            // A and D carry the artwork's x, B and E its y, so changing the signs of a pair turns
            // that axis round. Each look keeps its own map for lookFor() to adopt on success.
            const TAffineMap n{FNominal.A * sign.x(), FNominal.B * sign.y(), 0,
                               FNominal.D * sign.x(), FNominal.E * sign.y(), 0};
            for (const TLook& l : rightLooks(n))
                looks.push_back(l);
        }
        lookFor(1, looks, 0, false);
    } else if (marker == 1) {
        const QPointF lt = FSetup.Holes[size_t(FChoice.LT)].Bit;
        // Two points do not tell a board from its mirror image, so the third hole is sought for
        // both cases, the current handedness first.
        lookFor(2,
                {{PredictFromTwo(FPairs[0], FPairs[1], FNominal, s, false, lt), FNominal, false},
                 {PredictFromTwo(FPairs[0], FPairs[1], FNominal, s, true, lt), FNominal, true}},
                0, false);
    } else {
        // Settling comes first because it rewrites the marker values from which the map for the
        // check holes is made.
        settleMarkers();
        if (!MapFromMarkers(FMarkers, FMarkerMap)) {
            fail(TAutoBindFailure::NotFound);
            return;
        }
        check(0);
    }
}

void TAutoBindSequencer::lookFor(int marker, std::vector<TLook> looks, size_t look, bool anyInside) {
    // Candidates outside the area are skipped, as moveThen() would end the run on them. anyInside
    // separates a hole that was looked for in vain from a list with no reachable place.
    while (look < looks.size() && !inside(Rounded(looks[look].Cam)))
        ++look;
    if (look >= looks.size()) {
        fail(anyInside ? TAutoBindFailure::NotFound : TAutoBindFailure::OutsideLimits);
        return;
    }
    const TArtHole& hole = FSetup.Holes[size_t(marker == 1 ? FChoice.RB : FChoice.LT)];
    report(TAutoBindStep::Looking, marker, int(look));
    moveThen(looks[look].Cam, [this, marker, looks, look, hole] {
        measure(
            hole.Bit, hole.Diameter, marker, 0,
            [this, marker, looks, look, hole](QPointF cam) {
                // FNominal is corrected before bind(), which rounds the pair with it and, through
                // afterBind(), predicts the left-top hole from it.
                if (marker == 1)
                    FNominal = looks[look].Nominal; // the way the artwork lies
                if (marker == 2 && looks[look].Other) {
                    FNominal.B = -FNominal.B; // its y runs the other way
                    FNominal.E = -FNominal.E;
                }
                bind(marker, hole.Bit, cam);
            },
            [this, marker, looks, look] { lookFor(marker, looks, look + 1, true); });
    });
}

void TAutoBindSequencer::check(size_t k) {
    if (k >= FChoice.Checks.size()) {
        complete();
        return;
    }
    const TArtHole& hole = FSetup.Holes[size_t(FChoice.Checks[k])];
    const int target = 3 + int(k);
    report(TAutoBindStep::Checking, target, 0);
    const QPoint t = Rounded(FMarkerMap.Map(hole.Bit));
    // A check hole that is out of reach or not found is passed over without failing the run;
    // complete() asks for at least one measured.
    if (!inside(t)) {
        check(k + 1);
        return;
    }
    moveThen(t, [this, k, hole, target] {
        measure(
            hole.Bit, hole.Diameter, target, 0,
            [this, k, hole, target](QPointF cam) {
                FCheckPoints.push_back({hole.Bit, cam});
                report(TAutoBindStep::Checked, target, 0);
                check(k + 1);
            },
            [this, k] { check(k + 1); });
    });
}

void TAutoBindSequencer::complete() {
    // Markers that no check hole confirms may have been bound to the wrong holes (a board whose
    // holes repeat): they are not kept.
    if (FCheckPoints.empty()) {
        fail(TAutoBindFailure::NotVerified);
        return;
    }
    FError = CheckErrors(FMarkerMap, FCheckPoints, FSetup.Scale);
    FWorstMarker = -1;
    if (FError.MaxUm > FSetup.ThresholdUm) {
        // Qualified because the member function of the same name hides the free one.
        FWorstMarker = qor::WorstMarker(FPairs, FCheckPoints, FSetup.Scale);
        if (FWorstMarker < 0) {
            // Too few checks to tell: the marker nearest the worst check.
            const QPointF w = FCheckPoints[size_t(FError.Worst)].Bit;
            double best = 1e300;
            for (int m = 0; m < 3; ++m) {
                const double d = Length(FPairs[m].Bit - w);
                if (d < best) {
                    best = d;
                    FWorstMarker = m;
                }
            }
        }
    }
    // The run counts as done even with an error above the threshold: the markers stay bound and
    // FWorstMarker only names the one to re-bind.
    finish(TAutoBindState::Done);
}

} // namespace qor
