#pragma once
// Allocation of pictures of hundreds of megabytes. The first touch of every fresh 4 KB page costs a
// page fault, which on virtual machines adds up to about a second per 400 MB; the kernel's 2 MB pages
// cut that by a factor of several hundred. They are asked for, not required: without them the
// picture is the same, only slower to fill. The pages are taken at once, on several threads: the
// picture is about to be filled whole, and fresh memory is the larger part of loading a big one.
#include <QImage>

namespace qor {

// A picture of undefined pixels, like QImage(width, height, format); null when it cannot be held.
QImage NewLargeImage(int width, int height, QImage::Format format);

} // namespace qor
