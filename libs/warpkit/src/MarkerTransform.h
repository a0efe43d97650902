#pragma once
// The marker transform's steps: the affine map from image pixels to the machine grid and its angles.
#include <opencv2/core.hpp>

#include <array>

namespace warpkit {

// The twelve marker integers in the order LB.Bit, RB.Bit, LT.Bit, LB.Cam, RB.Cam, LT.Cam (x, y each).
using TAxis = std::array<int, 12>;

// Shift of the output origin, in output pixels at scale 1.
struct ShiftF {
    float x = 0;
    float y = 0;
};

// Resamples `input` into `output` (white outside the picture) at `scale` output pixels per machine
// unit. `map` receives the 2 x 3 map from image pixels to output pixels at scale 1, `ratio` the Y/X step
// ratio and `shift` the output origin. Shows its own message and returns false on bad parameters,
// degenerate points or an output size out of range; the outputs are then unspecified.
bool TransformImage(const cv::Mat& input, cv::Mat& output, const TAxis& points, cv::Mat& map, double* ratio,
                    ShiftF* shift, double scale);

// Scales and angles (degrees) of a 2 x 3 map; the translation does not matter.
void CalculateAngles(const cv::Mat& map, double& horAngle, double& scaleX, double& scaleY,
                     double& angleRotation);

} // namespace warpkit
