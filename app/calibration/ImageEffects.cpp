/*
 * Translates slider positions into library arguments and runs the optimisation: picture to matrix,
 * library call, matrix back to picture. The handles release each matrix on the early returns.
 */
#include "calibration/ImageEffects.h"

#include "calibration/ImageProcessingModule.h"

#include <algorithm>

namespace qor {

int NoiseKernelForPosition(int position) {
    // Clamping comes first, so 9 counts as 5 and gives 11.
    const int p = std::clamp(position, 0, kNoisePositions - 1);
    return p == 0 ? 0 : 2 * p + 1;
}

TOptimizationArgs OptimizationArgs(const TImageEffects& effects) {
    TOptimizationArgs a;
    a.Kx = -effects.DilateKSX;
    a.Ky = -effects.DilateKSY;
    a.Noise = NoiseKernelForPosition(effects.NoiseReductionKS);
    a.Scale = 1;
    return a;
}

bool OptimizePrintImage(const QImage& source, const TOptimizationArgs& args, QImage& result) {
    TMatHandle input(BitmapToMat(source, true));
    if (!input)
        return false;
    WarpkitMat* raw = nullptr;
    if (!ImageOptimizationWithMat(input.get(), &raw, args.Kx, args.Ky, args.Noise, args.Scale) || !raw)
        return false;
    TMatHandle output(raw);
    input.reset(); // the copy of the source is not needed any more
    // The second flip undoes the first, restoring the top-down row order.
    return MatToBitmapAdopt(std::move(output), result, true);
}

} // namespace qor
