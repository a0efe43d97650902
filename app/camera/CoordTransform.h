#pragma once
// The link between camera pixels and carriage steps: one signed scale per axis, measured by a training
// round (two carriage positions and the pixels of one feature at both) and used to send the carriage to
// a pixel of the camera view. Free of widgets.
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <cstdint>

namespace qor {

// How the view shows the camera's own frame: the effective mirrors (the panel's switch combined with a
// capture that mirrors by itself) and the clockwise rotation choice 0..3, applied in that order.
// A training round measures the scales in the camera's own axes, so turning or mirroring the view
// keeps a trained map valid.
struct TViewOrientation {
    bool MirrorH = false;
    bool MirrorV = false;
    int Rotation = 0;
    // A pixel of the shown frame (of size `shownSize`) as the pixel of the camera's own frame that it
    // shows.
    QPoint ToCamera(QPoint shown, QSize shownSize) const;
    QPointF ToCamera(QPointF shown, QSize shownSize) const;
    // A shift of the camera's own pixels as the same shift seen in the shown frame (exact: the turns
    // and mirrors only swap and negate).
    QPointF DeltaToShown(QPointF camera) const;
    bool operator==(const TViewOrientation&) const = default;
};

struct TCameraMachineMap {
    QPoint CameraA;       // training: pixel of the feature at the start
    QPoint CameraB;       // training: pixel of the feature at the end
    QPoint MachineA;      // training: carriage position at the start (steps)
    QPoint MachineB;      // training: carriage position at the end
    QPoint RefPixel;      // mapping: pixel that corresponds to RefMachine
    QPoint TargetPixel;   // mapping: pixel to bring the carriage to
    QPoint RefMachine;    // mapping: carriage position when RefPixel was taken
    QPoint ResultMachine; // mapping result: carriage target
    double ScaleX = 0;    // steps per pixel, signed; 0 = unknown
    double ScaleY = 0;
    // The axes the scales hold in: the camera's own frame seen through this orientation (none: the
    // camera's own axes, what a training round measures). Scales kept by the earlier program hold in
    // the axes of the frame as it was shown; until that view is known (ScaleAxesPending: a profile that
    // does not say) they hold in whatever view is shown, as they did there.
    TViewOrientation ScaleAxes;
    bool ScaleAxesPending = false;

    // Pending axes become the view now shown; true when they were pending.
    bool PinScaleAxes(const TViewOrientation& shown);
    // ResultMachine from TargetPixel, RefPixel and RefMachine (camera pixels), the scales in the axes
    // of the view `shown` while theirs are pending; with either scale unknown the carriage stays at
    // RefMachine.
    void MapPixelToMachine(const TViewOrientation& shown = {});
    // Carriage steps (unrounded) for a shift of the camera's own pixels, likewise; (0, 0) with either
    // scale unknown. Every pixel-to-machine conversion goes through it.
    QPointF PixelsToSteps(QPointF pixels, const TViewOrientation& shown = {}) const;
    // The scales of a training round; an axis whose pixel did not change gets 0.
    void ComputeScales();
};

// Round to nearest, halves to even (the program's rule for every float-to-integer conversion).
int32_t RoundEven(double v);

// The pixel the camera centre stands for in a W x H frame: (W div 2, H div 2).
inline QPoint FrameCentre(int width, int height) {
    return QPoint(width / 2, height / 2);
}

// The carriage move (steps, unrounded) that brings the board point seen at `shown` (pixels of the
// shown frame) under the shown frame's centre: the two pixels' difference in the camera's own axes,
// mapped with the map's scales. It is affine in `shown`.
QPointF CentringMove(const TCameraMachineMap& map, QSize frame, QPointF shown, const TViewOrientation& view);

// Where the carriage must go so that a hole seen at `hole` (frame pixels, origin top left) comes under
// the frame centre: the hole's offset from the centre mirrored through it, mapped with the map's scales
// from the current carriage position. Fills the map's mapping fields and returns ResultMachine.
QPoint HoleCentringTarget(TCameraMachineMap& map, QSize frame, QPointF hole, QPoint carriage,
                          const TViewOrientation& view = {});

} // namespace qor
