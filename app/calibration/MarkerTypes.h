#pragma once
// The marker set: the three calibration markers (image point linked to camera position), the results
// of the marker transform, the camera-laser offset and the print-image scale, with the conversions
// between print-image pixels and machine positions, and the two text files that carry it: the full
// marker file (inside projects) and the AIX calibration file (the markers only).
#include "shell/Result.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qor {

class TIniFile;

struct TPositionMarker {
    int32_t X = 0;
    int32_t Y = 0;
    void Reset() { X = Y = 0; }
    bool operator==(const TPositionMarker&) const = default;
};

struct TPointInteger {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPointInteger&) const = default;
};

struct TPos {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPos&) const = default;
};

// One marker: a point of the calibration image (y counted upwards from the bottom row) and the camera
// position linked to it.
struct TExtendedPoint {
    TPositionMarker Bit;
    TPositionMarker Cam;
    bool Enabled = false;
    void Reset() {
        Bit.Reset();
        Cam.Reset();
        Enabled = false;
    }
    bool operator==(const TExtendedPoint&) const = default;
};

struct TTransformationResult {
    double scaleX = 0;
    double scaleY = 0;
    float shiftX = 0;
    float shiftY = 0;
    double scaleYtoXRatio = 0;
    double angleRotation = 0;
    double horAngle = 0;
    bool operator==(const TTransformationResult&) const = default;
};

struct TMarker {
    TPos LB, RB, LT;
};

// Flattened: LB.Bit, RB.Bit, LT.Bit, LB.Cam, RB.Cam, LT.Cam, X before Y: the order the image library
// takes the points in.
struct TAix {
    TMarker A; // image points
    TMarker B; // camera points
};

// Round to nearest, ties to even, saturated into the 32-bit range (NaN gives 0).
int32_t RoundToInt32(double v);

class TMarkerSet {
public:
    TExtendedPoint LB;
    TExtendedPoint RB;
    TExtendedPoint LT;
    TPositionMarker Current;
    TTransformationResult Results;
    TPointInteger LaserOffset;
    bool CursorsEnabled = false;
    bool CursorCurrentEnabled = false;
    bool IsTransformed = false;
    double ScaleImage = 0; // all zero until a file or project sets it: every conversion gives 0

    // Markers, cursor, results (scales 1, ratio 1), flags and ScaleImage (1.0) to their defaults;
    // LaserOffset is kept.
    void Reset();
    void Initialize();

    bool ArePointsCollinear() const;
    bool IsValidForTransform() const;

    // Print-image pixel (column; row counted from the bottom) to camera or laser position, and back.
    int32_t GetCameraX(int32_t Position) const;
    int32_t GetCameraY(int32_t Position) const;
    int32_t GetLazerX(int32_t Position) const;
    int32_t GetLazerY(int32_t Position) const;
    int32_t GetBitmapX(int32_t CameraPos) const;
    int32_t GetBitmapY(int32_t CameraPos) const;
    // Print-image width in machine steps; 0 without a valid scale.
    int32_t GetImageWidth(int32_t ImageWidth) const;

    bool MarkerToAix(TAix& aix) const;

    // The transform parameters as text, in the dictionary's active language.
    QString GetTransformReport() const;

    // Full marker file. Save fails when the file cannot be written; Load fails for a missing file, one
    // that holds no marker set or a damaged number, and then changes nothing.
    TResult<void> SaveToIniFile(const QString& FileName) const;
    TResult<void> LoadFromIniFile(const QString& FileName);
    // The full marker file's bytes, as SaveToIniFile writes them, and the set read from such bytes
    // (failing as LoadFromIniFile does for content that is not a marker file).
    QByteArray ToIniData() const;
    TResult<void> LoadFromIniData(const QByteArray& data);
    // AIX file: the three markers only; loading overwrites nothing else, and nothing at all when a
    // value is missing or not a whole number.
    TResult<void> SaveToIniFileAIX(const QString& FileName) const;
    TResult<void> LoadFromIniFileAIX(const QString& FileName);

    // Text forms used by the files (exposed for the fuzzers and tests).
    static QString FormatResult(double v);

private:
    void writeFull(TIniFile& ini) const;
    TResult<void> readFull(const TIniFile& ini);
};

} // namespace qor
