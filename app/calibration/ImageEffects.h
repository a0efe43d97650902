#pragma once
// The corrections of the panel "Коррекция образа": slider positions, what they mean for the image
// library's optimisation, and the optimisation of a print image through the bitmap bridge. Free of
// widgets.
#include <QImage>

namespace qor {

// The three slider positions, as projects store them ("NoiseReductionKS", "DilateKSX", "DilateKSY").
struct TImageEffects {
    int NoiseReductionKS = 0; // 0 .. 5
    int DilateKSX = 0;        // -30 .. 30, positive: black lines thicker in X
    int DilateKSY = 0;        // -30 .. 30, the same in Y
    bool operator==(const TImageEffects&) const = default;
};

inline constexpr int kNoisePositions = 6;
inline constexpr int kDilateLimit = 30;

// Side of the noise kernel for a noise slider position: 0, 3, 5, 7, 9, 11 for 0 .. 5 (the label's
// text); positions outside 0 .. 5 are clamped.
int NoiseKernelForPosition(int position);

// Arguments of ImageOptimizationWithMat for the positions: thicker black lines are an erosion of the
// white, hence the negated thickness; the noise kernel as the label shows it; the size kept.
struct TOptimizationArgs {
    int Kx = 0;
    int Ky = 0;
    int Noise = 0;
    int Scale = 1;
};
TOptimizationArgs OptimizationArgs(const TImageEffects& effects);

// Runs the library's optimisation on the picture (bottom row first through the bridge) and stores the
// 8-bit black-and-white result. False, with the result untouched, when the bridge or the library fails
// (the library has shown its notice then).
bool OptimizePrintImage(const QImage& source, const TOptimizationArgs& args, QImage& result);

} // namespace qor
