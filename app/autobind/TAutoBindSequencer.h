#pragma once
// "Автопривязка": the automatic registration as a state machine. It picks three marker holes and a
// few check holes of the artwork, measures the camera scale first when the map has none (two short
// jogs and the picture shift between frames), then for each marker moves the camera where the hole
// should be, waits for the carriage and fresh frames, finds the hole (through the caller's detector),
// centres on it and binds the marker; the check holes then give the registration error. Free of
// widgets: the caller feeds it the machine, the camera and the detector through hooks and calls Poll()
// every few milliseconds (a timer in the program, the emulator's clock in tests).
//
// Directions come from the program's own camera-to-machine map and view orientation (the artwork is
// taken to look as the camera view shows the board; a board the view shows mirrored or turned is found
// by looking at the other candidate positions). Every commanded position lies inside the work area
// (the board's neighbourhood, and the caller's limits when given). Cancel(), or a failure, puts the
// three markers back as they were before the run.
#include "autobind/ArtworkHoles.h"
#include "autobind/MarkerChoice.h"
#include "autobind/Registration.h"
#include "calibration/MarkerTypes.h"
#include "camera/CoordTransform.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

namespace qor {

struct TAutoBindSetup {
    std::vector<TArtHole> Holes; // artwork holes, calibration-image pixels (bottom-up)
    QSize Image;                 // calibration image size
    TArtworkScale Scale;
    double ThresholdUm = 25; // a larger error is reported with the worst marker to re-bind
    int Checks = 2;          // 2..4
    QRect Limits;            // carriage limits in steps; empty: none besides the work area
    // The bound left-bottom marker is found and bound again (the camera goes back over it first);
    // otherwise a bound left-bottom marker is kept and the run starts from it.
    bool RebindLeftBottom = false;
    // Measure the camera scale first even when the map holds one (the profile's is not a trained one).
    bool TrainScale = false;
};

struct TAutoBindHooks {
    std::function<bool(QPoint&)> Carriage; // current position (steps); false while offline
    std::function<void(QPoint)> GoTo;
    std::function<int64_t()> FrameCount; // frames shown so far
    std::function<QImage()> Frame;       // the frame as shown
    std::function<TViewOrientation()> View;
    // The hole nearest the frame centre of about `radius` pixels, frame pixels (origin top left).
    std::function<bool(const QImage&, double radius, QPointF&)> FindHole;
    // Self-training result, steps per camera pixel in the camera's own axes.
    std::function<void(double scaleX, double scaleY)> StoreScales;
    std::function<void()> MarkersChanged;
};

enum class TAutoBindStep { Training, Looking, Centring, Bound, Checking, Checked };
struct TAutoBindProgress {
    TAutoBindStep Step = TAutoBindStep::Looking;
    int Target = 0; // 0 LB, 1 RB, 2 LT, 3 + k: check hole k
    int Look = 0;   // candidate position (looking) or centring pass
    int Checks = 0; // check holes planned
};

enum class TAutoBindState { Idle, Running, Done, Failed, Cancelled };
enum class TAutoBindFailure {
    None,
    Offline,
    NoFrame,
    NoScale,
    NoHoles,
    NoHoleUnderCamera,
    NotFound,
    OutsideLimits,
    Timeout,
    Training,
    NotVerified, // no check hole was found where the bound markers put it
};

class TAutoBindSequencer {
public:
    TAutoBindSequencer(TMarkerSet& markers, TCameraMachineMap& map, TAutoBindHooks hooks);

    // Starts a run at the clock time nowMs; false (and Failure() set, nothing moved) when it cannot.
    bool Start(const TAutoBindSetup& setup, int64_t nowMs);
    void Poll(int64_t nowMs);
    void Cancel();

    TAutoBindState State() const { return FState; }
    bool Running() const { return FState == TAutoBindState::Running; }
    TAutoBindFailure Failure() const { return FFailure; }
    const TMarkerChoice& Choice() const { return FChoice; }
    const TRegistrationError& Error() const { return FError; }
    const std::vector<TPointPair>& CheckPoints() const { return FCheckPoints; }
    // Marker (0 LB, 1 RB, 2 LT) to re-bind when the error exceeds the threshold, else -1.
    int WorstMarker() const { return FWorstMarker; }
    bool SelfTrained() const { return FSelfTrained; }
    int64_t ElapsedMs() const { return FLastMs - FStartMs; }
    // The artwork point of the hole the camera should be over at the start (valid after Start()).
    QPointF FirstHole() const { return FFirstHole; }

    std::function<void(const TAutoBindProgress&)> Progress;
    std::function<void(TAutoBindState)> Finished;

    static constexpr int kSettleFrames = 2;
    static constexpr int kMoveTimeoutMs = 30000;
    static constexpr int kCentringPasses = 3;

private:
    using TNext = std::function<void()>;
    void moveThen(QPointF target, TNext next);
    void fail(TAutoBindFailure why);
    void stopAndRestore(TAutoBindState state);
    void finish(TAutoBindState state);
    void report(TAutoBindStep step, int target, int look);
    QPointF camAt(QPointF shownPixel) const; // camera position of a frame pixel now
    void trainX();
    void trainY();
    void plan();
    struct TLook {
        QPointF Cam;
        TAffineMap Nominal; // right-bottom marker: how the artwork lies if the hole is found here
        bool Other = false; // left-top marker: the other handedness than the nominal map's
    };
    void lookFor(int marker, std::vector<TLook> looks, size_t look, bool anyInside);
    // Finds and centres on the hole `holeBit` of `diameter` near the current position; then `done`
    // with its camera position, or `missing`.
    void measure(QPointF holeBit, double diameter, int target, int pass, std::function<void(QPointF)> done,
                 TNext missing);
    void bind(int marker, QPointF holeBit, QPointF cam);
    void afterBind(int marker);
    void setMarker(int marker, QPointF holeBit, QPointF cam, const TAffineMap& linear);
    void settleMarkers();
    void check(size_t k);
    void complete();
    std::vector<TLook> rightLooks(const TAffineMap& nominal) const;
    bool inside(QPoint p) const;
    double radiusPx(double diameter) const;

    TMarkerSet& FMarkers;
    TCameraMachineMap& FMap;
    TAutoBindHooks FHooks;
    TAutoBindSetup FSetup;
    TAutoBindState FState = TAutoBindState::Idle;
    TAutoBindFailure FFailure = TAutoBindFailure::None;
    TExtendedPoint FSaved[3];
    TMarkerChoice FChoice;
    TRegistrationError FError;
    std::vector<TPointPair> FCheckPoints;
    int FWorstMarker = -1;
    bool FSelfTrained = false;
    QPointF FFirstHole;

    // Waiting for the carriage and the frames.
    enum class Wait { None, Arrive, Frames };
    Wait FWait = Wait::None;
    QPoint FTarget;
    int FStable = 0;
    int64_t FFrameMark = 0;
    int64_t FDeadline = 0;
    TNext FNext;
    int64_t FStartMs = 0, FLastMs = 0;

    // Geometry of the run.
    QPoint FStart;
    bool FKeepLB = false; // the left-bottom marker was bound before and stays
    QSize FFrame;
    QImage FTrainFrame;
    QPointF FTrainShiftX;
    TAffineMap FNominal;
    TPointPair FPairs[3];    // as bound (whole numbers)
    TPointPair FMeasured[3]; // the hole and its camera position as measured
    bool FAutoBound[3] = {};
    TAffineMap FMarkerMap; // the three markers' exact map
    double FPixelMm = 0;   // a shown frame pixel, millimetres
    QPointF FJog;          // self-training jogs, steps
    QRectF FWorkArea;
};

} // namespace qor
