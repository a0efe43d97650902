#pragma once
// Decoding of camera frames from JPEG straight into 24-bit RGB pictures. A frame arrives 30 or more
// times a second; decoding into the buffer of an earlier frame that nobody holds any more, and in
// the wanted pixel format at once, saves an allocation and two pixel conversions per frame.
#include <QImage>

#include <cstddef>

namespace qor {

// Decodes a baseline or progressive JPEG (colour or grey) into frame as Format_RGB888. frame's
// pixels are reused when it has the decoded size and format and shares them with nobody; otherwise
// a new picture is made. False for data the decoder refuses (damaged, CMYK, more than 64
// megapixels, ...): frame is then unspecified, and callers may try another decoder.
bool DecodeJpegFrame(const unsigned char* data, size_t size, QImage& frame);

} // namespace qor
