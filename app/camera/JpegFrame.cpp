#include "camera/JpegFrame.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace qor {

namespace {

// Beyond any camera's frame (8K is 33 megapixels): a small damaged header cannot claim gigabytes.
constexpr qint64 MaxFramePixels = qint64(64) << 20;

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back into
// DecodeJpegFrame. Only plain C data lives between the setjmp and the jump.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Back;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Back, 1);
}

void Silent(j_common_ptr) {}

// The picture to decode into: frame itself when its pixels can be written over.
bool Prepare(QImage* frame, int width, int height) {
    if (width <= 0 || height <= 0 || qint64(width) * height > MaxFramePixels)
        return false;
    if (frame->width() != width || frame->height() != height || frame->format() != QImage::Format_RGB888 ||
        !frame->isDetached())
        *frame = QImage(width, height, QImage::Format_RGB888);
    return !frame->isNull();
}

bool Decode(const unsigned char* data, size_t size, QImage* frame) {
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = ErrorExit;
    error.Manager.output_message = Silent;
    if (setjmp(error.Back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_GRAYSCALE &&
         info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || !Prepare(frame, int(info.output_width), int(info.output_height))) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = frame->scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool DecodeJpegFrame(const unsigned char* data, size_t size, QImage& frame) {
    if (!data || size < 4)
        return false;
    return Decode(data, size, &frame);
}

} // namespace qor
