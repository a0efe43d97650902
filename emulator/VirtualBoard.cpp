/*
 * Builds boards from files or images and prepares the blurred surfaces that are sampled from them.
 * fromFile() passes its decoded picture to fromImage(), which checks the size and hands it to
 * withHoles(), where the pixel format is settled. surface() later copies the picture into a
 * bordered word array, smooths it and caches it under a mutex, so a const board can serve several
 * threads.
 */
#include "emulator/VirtualBoard.h"

#include <QImageReader>

#include <algorithm>

namespace qoremu {

namespace {

// Selects two of a word's four bytes and leaves 8 free bits above each, so both can be summed in
// one addition without a carry reaching the other.
constexpr uint32_t kRB = 0x00FF00FFu;

// One [1 2 1] / 4 pass over n words spaced `step` apart, both channel pairs at once; the ends keep
// their value (the border is bed colour all round).
void smoothLine(uint32_t* p, int n, ptrdiff_t step, std::vector<uint32_t>& scratch) {
    if (n < 3) {
        return;
    }
    scratch.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        // The filter reads this copy, since p is overwritten along the way and each pixel needs
        // its neighbours' unsmoothed values.
        scratch[size_t(i)] = p[i * step];
    }
    for (int i = 1; i + 1 < n; ++i) {
        const uint32_t a = scratch[size_t(i - 1)], b = scratch[size_t(i)], c = scratch[size_t(i + 1)];
        // A channel with 0, 100, 0 becomes (0 + 200 + 0) >> 2 = 50. The sum is at most 4 x 255 =
        // 1020, and the mask removes the fraction bits, so results round down.
        const uint32_t rb = (((a & kRB) + 2 * (b & kRB) + (c & kRB)) >> 2) & kRB;
        // The other two bytes are summed in the low position; shifting left by 6 divides by 4 and
        // moves them back up by 8 in one step.
        const uint32_t ag = ((((a >> 8) & kRB) + 2 * ((b >> 8) & kRB) + ((c >> 8) & kRB)) << 6) & ~kRB;
        p[i * step] = rb | ag;
    }
}

} // namespace

VirtualBoard::VirtualBoard(QImage picture, std::vector<BoardHole> holes, std::vector<BoardHole> fiducials)
    : FPicture(std::move(picture)), FHoles(std::move(holes)), FFiducials(std::move(fiducials)) {}

std::shared_ptr<const VirtualBoard> VirtualBoard::withHoles(QImage picture, std::vector<BoardHole> holes,
                                                            std::vector<BoardHole> fiducials) {
    // surface() reads the scan lines as 32-bit words, so no other format may get past this point.
    if (picture.format() != QImage::Format_RGB32) {
        picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<const VirtualBoard>(
        new VirtualBoard(std::move(picture), std::move(holes), std::move(fiducials)));
}

std::shared_ptr<const VirtualBoard> VirtualBoard::fromImage(const QImage& picture, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1) {
        return fail("the board picture is empty");
    }
    // Both limits matter: 10000 x 10000 passes the side check but exceeds the 67108864 pixels
    // allowed in all.
    if (picture.width() > kMaxSide || picture.height() > kMaxSide ||
        int64_t(picture.width()) * picture.height() > kMaxPixels) {
        return fail("the board picture is too large (" + std::to_string(picture.width()) + " x " +
                    std::to_string(picture.height()) + " pixels; at most " + std::to_string(kMaxSide) +
                    " a side and " + std::to_string(kMaxPixels) + " in all)");
    }
    return withHoles(picture, {}, {});
}

std::shared_ptr<const VirtualBoard> VirtualBoard::fromFile(const std::string& path, std::string* error) {
    QImageReader reader(QString::fromStdString(path));
    // The size is asked for before decoding, so an oversized picture is refused without its pixels
    // being loaded. If the format does not tell its size, the check in fromImage() catches it
    // after decoding.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide ||
                           int64_t(size.width()) * size.height() > kMaxPixels)) {
        if (error) {
            *error = "the board picture " + path + " is too large (" + std::to_string(size.width()) + " x " +
                     std::to_string(size.height()) + " pixels)";
        }
        return nullptr;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        if (error) {
            *error = "cannot read the board picture " + path + ": " + reader.errorString().toStdString();
        }
        return nullptr;
    }
    return fromImage(picture, error);
}

std::shared_ptr<const VirtualBoard::Surface> VirtualBoard::surface(int blurPasses) const {
    blurPasses = std::clamp(blurPasses, 0, 8);
    // Held while the surface is built, so threads asking for the same pass count share one copy
    // instead of each making their own.
    std::lock_guard lock(FSurfaceMutex);
    for (const auto& [passes, s] : FSurfaces) {
        if (passes == blurPasses) {
            return s;
        }
    }
    auto s = std::make_shared<Surface>();
    s->width = width() + 2;
    s->height = height() + 2;
    s->pixels.assign(size_t(s->width) * size_t(s->height), surfaceWord(kBedColour));
    for (int y = 0; y < height(); ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(FPicture.constScanLine(y));
        // Skips the border's top row and left column: picture pixel (0, 0) lands at (1, 1).
        uint32_t* dst = s->pixels.data() + size_t(y + 1) * size_t(s->width) + 1;
        for (int x = 0; x < width(); ++x) {
            dst[x] = surfaceWord(src[x]);
        }
    }
    std::vector<uint32_t> scratch;
    for (int pass = 0; pass < blurPasses; ++pass) {
        // Rows first, then columns, both in place. The outermost pixels stay pure bed colour,
        // while the board's edge pixels blend with it a little more on each pass.
        for (int y = 0; y < s->height; ++y) {
            smoothLine(s->pixels.data() + size_t(y) * size_t(s->width), s->width, 1, scratch);
        }
        for (int x = 0; x < s->width; ++x) {
            smoothLine(s->pixels.data() + x, s->height, s->width, scratch);
        }
    }
    std::shared_ptr<const Surface> out = std::move(s);
    // Entries are not removed, so each distinct pass count costs one full-size copy for the life
    // of the board. Callers share ownership and may keep a surface longer than that.
    FSurfaces.emplace_back(blurPasses, out);
    return out;
}

} // namespace qoremu
