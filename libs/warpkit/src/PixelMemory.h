#pragma once
// Pixel memory for large matrices.
#include <opencv2/core.hpp>

namespace warpkit {

// A matrix whose pixels come from memory the kernel may back with huge pages, so that filling a
// picture of hundreds of megabytes does not pay one page fault per 4 KiB. Small matrices are ordinary.
cv::Mat newPicture(int rows, int cols, int type);

} // namespace warpkit
