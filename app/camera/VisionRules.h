#pragma once
// The rules of hole detection, free of widgets: the parameter ranges and the radius rule, the labels
// next to the track bars, the model file resolution, the profile names, the bodies of the vision and
// training profiles (read with every value checked) and the geometry of a detection box.
#include "camera/CoordTransform.h"

#include <QRect>
#include <QString>
#include <QStringList>

namespace qor {

class TIniFile;

// Ranges of the track bars.
struct TCVRange {
    int Min, Max;
};
constexpr TCVRange kBlurRange{0, 10};
constexpr TCVRange kThresholdRange{5, 100};
constexpr TCVRange kMinRadiusRange{1, 100};
constexpr TCVRange kMaxRadiusRange{5, 300};
constexpr TCVRange kNeuralThresholdRange{1, 100};

// Method pages of "Поиск отверстий".
enum class TCVMethod { cmHough = 0, cmNeural = 1 };

struct TCVParams {
    int Blur = 1;
    int Threshold = 15;
    int MinRadius = 4;
    int MaxRadius = 20;
    int NeuralThreshold = 50;
    QString NeuralPath = QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v1.onnx");
    int Method = int(TCVMethod::cmNeural);
    bool operator==(const TCVParams&) const = default;
};

// Which radius the operator moved.
enum class TRadiusMoved { rmMin, rmMax };
// Keeps min < max: a minimum moved to or above the maximum pushes the maximum to minimum + 1; a
// maximum moved to or below the minimum pulls the minimum to maximum - 1, never below 1.
void ApplyRadiusRule(int& minRadius, int& maxRadius, TRadiusMoved moved);

// The Hough median kernel for a blur position v: 2v + 1.
inline int BlurKernel(int blur) {
    return 2 * blur + 1;
}

struct TCVLabels {
    QString Blur, Threshold, MinRadius, MaxRadius, NeuralThreshold;
};
TCVLabels CVLabels(const TCVParams& p);

// A vision or training profile name: trimmed, not empty, not "Profiles" or "setting" in any letter
// case, and storable as an INI section (no "]" or control characters; "=" is fine, a name is only
// ever a value and a section header).
bool IsValidCVProfileName(const QString& name);

// The newest "ZavAdezuvid\ZavAdezuvid_v<N>.onnx" when the named relative model file under
// `programDir` is missing; otherwise, and with no usable candidate, `basePath` itself.
QString ResolveZavAdezuvidPath(const QString& basePath, const QString& programDir);

// Profile bodies. Reading takes the documented default for a missing key and for a value that is not
// a number or lies outside its range, and says in `problems` what it ignored.
TCVParams ReadCVProfile(const TIniFile& ini, const QString& name, QStringList* problems = nullptr);
void WriteCVProfile(TIniFile& ini, const QString& name, const TCVParams& p);
struct TTrainScales {
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    // The axes they hold in (TCameraMachineMap::ScaleAxes), kept as "ScaleMirrorH", "ScaleMirrorV"
    // (0 or 1) and "ScaleRotation" (0..3) beside the scales. A profile without them was written by
    // the earlier program: its scales hold in the axes of the view as shown, not yet known.
    TViewOrientation Axes;
    bool AxesPending = true;
};
// Scales must be finite and within +-1e6 steps per pixel; axes that cannot be read leave them pending.
// Pending axes are written as none, so the profile keeps saying that it does not know them.
TTrainScales ReadTrainProfile(const TIniFile& ini, const QString& name, QStringList* problems = nullptr);
void WriteTrainProfile(TIniFile& ini, const QString& name, const TTrainScales& s);

// A neural detection box (centre X, Y from the bottom, size W, H) on an overlay of height hb: the
// rectangle with rows counted from the top (left, top, right, bottom all inclusive edges as drawn).
struct TBoxEdges {
    int Left, Top, Right, Bottom;
};
TBoxEdges DetectionBoxEdges(float x, float y, float w, float h, int hb);

} // namespace qor
