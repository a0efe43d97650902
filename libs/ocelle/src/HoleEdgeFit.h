#pragma once
// Sub-pixel refinement of a detected hole: the dark-to-bright edge is found along rays from the rough
// centre and a circle is fitted to it. Rays end at the frame edge, so holes cut by it are fitted on
// their visible arc.
#include <opencv2/core.hpp>

namespace ocelle {

// grey: the frame, 8-bit, top-down; (x, y) the rough centre and d the rough diameter, in pixels with
// pixel centres at .5. Replaced by the fitted circle when the edge is found well enough; left as they
// are otherwise (false).
bool FitHoleEdge(const cv::Mat& grey, double& x, double& y, double& d);

} // namespace ocelle
