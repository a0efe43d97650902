#pragma once
// The job time before the start: how long a print of an image will take at a speed value, from the
// machine's motion settings. The print session sends the image height in rows, the width in machine X
// steps and the scale byte (the interpolation factor, 1 for a reduction); the carriage runs that many
// steps a row, row after row in serpentine order, exposing scale-byte bits per step. The link brings
// the bit stream (each pixel repeated below a scale of 1) in 44-byte pieces, one request and one answer
// each; the slower of the two sets the pace of a row. Rows that hold no black pixel are either run like the
// others or, on a machine that skips them, only stepped over in Y. UI-free.
#include <QImage>
#include <QString>
#include <cstdint>

namespace qor {

struct TMotionSettings {
    double StepsPerMmX = 0;  // K: X steps per millimetre (0 = unknown)
    bool StepperX = false;   // the X drive is a stepper: the speed value is a step half-period in µs
    double TurnaroundMs = 0; // the carriage's stop and reversal at each row end
    bool SkipsBlankRows = false;
    double BlankRowMs = 0; // a skipped row's Y step
    double PieceMs = 2.0;  // one 44-byte piece over the link: a request in, the answer out
    double StartMs = 20;   // start request and its acknowledge
    double EndMs = 400;    // the session's pauses after the last row: laser off, X home, Y home
};

struct TJobTime {
    double TotalMs = 0;
    int Rows = 0;
    int BlankRows = 0;
    int64_t BitsPerRow = 0;  // bits of the stream a row
    int64_t StepsPerRow = 0; // X steps the carriage runs a row
    double RowMs = 0;        // one printed row, turn-around included
    bool LinkBound = false;  // the link, not the carriage, sets the pace
};

// Bits each pixel gives at a print scale (below 1 a pixel repeats round(1 / scale) times).
int PixelRepeatFor(double scale);
// The scale byte of the start request: bits the controller exposes per X step.
int ScaleByteFor(double scale);
// The print image's width in machine X steps, as the start request gives it (0 without a scale).
int64_t WidthInStepsFor(int imageWidth, double scale);

// Carriage speed in X steps per second for a speed value (a value of 0 creeps at 1, as a controller
// does).
double CarriageStepsPerSecond(int speedValue, bool stepperX);

// The prediction for an 8-bit grey print image (black: value <= 128) at a print scale and speed value.
TJobTime EstimateJobTime(const QImage& image, double scale, int speedValue, const TMotionSettings& motion);

// "Ожидаемое время: 00:12:34" in the active language.
QString ExpectedTimeText(double totalMs);

} // namespace qor
