// Drives pad and hole snapping with random crops and parameters: crop size, pixel type, shapes drawn
// on it (discs, rings, rectangles) or raw pixel bytes, and raw 32-bit snapping parameters.
// Invariants: no crash, no message, a found pad lies inside the crop, the caller's frame keeps its size.
#include "warpkit/Warpkit.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Hands out the input front to back and returns the caller's fallback once it runs dry, so even an
// empty input yields a full set of parameters.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    uint8_t byte(uint8_t fallback = 0) { return FPos < FSize ? FData[FPos++] : fallback; }
    int32_t word(int32_t fallback) {
        // FPos never passes FSize, so the subtraction cannot wrap. With three bytes left the
        // fallback is returned and nothing is consumed; a later byte() still gets them.
        if (FSize - FPos < 4 || FPos > FSize)
            return fallback;
        int32_t v;
        std::memcpy(&v, FData + FPos, 4);
        FPos += 4;
        return v;
    }
    size_t left() const { return FPos < FSize ? FSize - FPos : 0; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

void failOnNotice(const char*, void*) {
    std::abort(); // the snapping functions never show messages
}

int pixelType(uint8_t kind) {
    // Remainders 0 to 6 all fall to CV_8UC1. For remainder 9 the parity of kind / 10 decides: 9
    // gives CV_8UC2, 19 gives CV_16UC1.
    switch (kind % 10) {
    case 7:
        return CV_8UC3;
    case 8:
        return CV_8UC4;
    case 9:
        return (kind / 10) % 2 ? CV_16UC1 : CV_8UC2;
    default:
        return CV_8UC1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WarpkitSetNoticeHandler(&failOnNotice, nullptr);
    Reader in(data, size);
    const int rows = 1 + in.byte(64) % 160;
    const int cols = 1 + in.byte(64) % 160;
    const int type = pixelType(in.byte());
    const uint8_t fillMode = in.byte();
    cv::Mat crop(rows, cols, type, cv::Scalar::all(in.byte()));
    if (fillMode & 1) {
        // Raw pixels from the input, repeated.
        const size_t n = crop.total() * crop.elemSize();
        const size_t avail = in.left();
        // left() does not advance the reader, so these bytes are read again as snapping parameters
        // below. With 3 of 10 bytes left the indices run 7, 8, 9, 7 and so on.
        for (size_t i = 0; i < n && avail > 0; ++i)
            crop.data[i] = data[size - avail + i % avail];
    } else {
        const int shapes = fillMode / 2 % 9;
        for (int s = 0; s < shapes; ++s) {
            const uint8_t kind = in.byte();
            // Centres may lie outside the crop, so that its border cuts shapes: with 65 columns x
            // runs from -10 to 74.
            const cv::Point c(in.byte() % (cols + 20) - 10, in.byte() % (rows + 20) - 10);
            const int r = 1 + in.byte() % 90;
            const cv::Scalar colour = cv::Scalar::all(in.byte());
            if (kind % 3 == 0) {
                cv::circle(crop, c, r, colour, cv::FILLED);
            } else if (kind % 3 == 1) {
                cv::circle(crop, c, r, colour, cv::FILLED);
                cv::circle(crop, c, r / 3, cv::Scalar::all(255) - colour, cv::FILLED);
            } else {
                cv::rectangle(crop, cv::Rect(c.x, c.y, r, 1 + kind % 60), colour, cv::FILLED);
            }
        }
    }

    WarpkitMat* h = CreateMat(rows, cols, type);
    if (!h)
        std::abort();
    WarpkitMatInfo info{};
    GetMatInfo(h, &info);
    // Copied row by row because the handle's step may differ from the crop's row length.
    for (int r = 0; r < rows; ++r)
        std::memcpy(GetMatData(h) + static_cast<size_t>(r) * static_cast<size_t>(info.step), crop.ptr(r),
                    static_cast<size_t>(cols) * crop.elemSize());

    int32_t x = -1, y = -1;
    if (SnapToGerberPad(h, &x, &y) && (x < 0 || x >= cols || y < 0 || y >= rows))
        std::abort();

    // The inner byte is read first and counts only when fewer than four bytes follow it. Short
    // inputs thus get a blur of 0 to 8, longer ones any 32-bit value, negative ones included.
    const int32_t blur = in.word(in.byte() % 9);
    const int32_t threshold = in.word(1 + in.byte() % 60);
    const int32_t minRadius = in.word(in.byte() % 40);
    const int32_t maxRadius = in.word(in.byte() % 90);
    x = y = -1;
    // Unlike a pad, a hole may be reported one pixel outside the crop: -1 and cols both pass.
    if (SnapToCameraHole(h, &x, &y, blur, threshold, minRadius, maxRadius) &&
        (x < -1 || x > cols || y < -1 || y > rows))
        std::abort();
    WarpkitMatInfo after{};
    GetMatInfo(h, &after);
    if (after.width != cols || after.height != rows || after.type != type)
        std::abort();
    ReleaseMat(h);
    WarpkitSetNoticeHandler(nullptr, nullptr);
    return 0;
}
