#pragma once
// VirtualBoard: the picture of a board that lies on the emulated machine's bed, for the virtual camera.
//
// Board pixel coordinates: x to the right along the picture's columns, y down along its rows; pixel
// (i, j) covers [i, i+1) x [j, j+1), so its centre is (i + 0.5, j + 0.5). The hole list uses the same
// coordinates. A board is immutable once made and may be shared between threads.
#include <QImage>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qoremu {

struct BoardHole {
    double x = 0; // centre, board pixels
    double y = 0;
    double diameter = 0; // board pixels
};

class VirtualBoard {
public:
    // Largest accepted picture: no side above kMaxSide pixels and at most kMaxPixels in all.
    static constexpr int kMaxSide = 20000;
    static constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;

    // The board the emulator draws itself (drawn once per process): kDefaultWidth x kDefaultHeight
    // pixels at kDefaultMicrometresPerPixel (40 x 30 mm): copper traces and pads on a dark-green
    // substrate, drilled holes of several diameters (some of them isolated, more than 7 mm from any
    // other hole), and round fiducial markers near three corners (see fiducials()).
    static std::shared_ptr<const VirtualBoard> defaultBoard();
    static constexpr int kDefaultWidth = 4000;
    static constexpr int kDefaultHeight = 3000;
    static constexpr double kDefaultMicrometresPerPixel = 10.0;

    // Any picture (converted to RGB). nullptr and *error set for a null or oversized picture. Its hole
    // list is empty: nothing tells where its holes are.
    static std::shared_ptr<const VirtualBoard> fromImage(const QImage& picture, std::string* error);
    // A picture file in any format Qt reads.
    static std::shared_ptr<const VirtualBoard> fromFile(const std::string& path, std::string* error);
    // A picture with a known hole list (the file-pair loader and the default board).
    static std::shared_ptr<const VirtualBoard> withHoles(QImage picture, std::vector<BoardHole> holes,
                                                         std::vector<BoardHole> fiducials);

    const QImage& picture() const { return FPicture; } // Format_RGB32
    int width() const { return FPicture.width(); }
    int height() const { return FPicture.height(); }
    const std::vector<BoardHole>& holes() const { return FHoles; }
    // Round copper markers (diameter = the copper disc) of the default board; empty for others.
    const std::vector<BoardHole>& fiducials() const { return FFiducials; }

    // The picture prepared for sampling: words of the bytes R, G, B, 255 in memory order (see
    // surfaceWord), (width + 2) x (height + 2), with a border
    // of one pixel of kBedColour all round, smoothed by `blurPasses` passes of the [1 2 1] kernel along
    // both axes. Made on first use for each pass count and kept.
    struct Surface {
        int width = 0, height = 0; // including the border
        std::vector<uint32_t> pixels;
    };
    std::shared_ptr<const Surface> surface(int blurPasses) const;

    // What the camera sees where there is no board: the machine's matt grey bed (0xAARRGGBB).
    static constexpr uint32_t kBedColour = 0xFF6E7073u;
    // A 0xAARRGGBB colour as a surface word.
    static uint32_t surfaceWord(uint32_t argb) {
        const uint8_t bytes[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), 0xFF};
        uint32_t w;
        std::memcpy(&w, bytes, 4);
        return w;
    }

private:
    VirtualBoard(QImage picture, std::vector<BoardHole> holes, std::vector<BoardHole> fiducials);

    QImage FPicture;
    std::vector<BoardHole> FHoles;
    std::vector<BoardHole> FFiducials;
    mutable std::mutex FSurfaceMutex;
    mutable std::vector<std::pair<int, std::shared_ptr<const Surface>>> FSurfaces;
};

} // namespace qoremu
