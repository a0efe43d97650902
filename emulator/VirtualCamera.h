#pragma once
// VirtualCamera: what the emulated machine's camera sees of the board on the bed.
//
// Coordinates
//   Bed: machine steps, the carriage position of the laser that exposes the point (the laser at
//   carriage position Q exposes bed point Q). Seen from above, +X runs to the right and +Y up, as on
//   the film (VirtualFilm.h: highest Y at the top).
//   Board: board pixels as in VirtualBoard.h. The board lies face up on the bed as its picture shows
//   it: the picture's bottom-left corner (board point (0, height)) at bed (boardX, boardY), its
//   columns along bed +X and its rows running down the picture along bed -Y, both turned about that
//   corner by boardRotationDeg (positive turns +X towards +Y, anticlockwise seen from above); one
//   board pixel is boardStepsPerPixel steps.
//   Image: camera frame pixels. The camera is mounted turned by half a turn: the column grows with
//   bed -X, the row with bed +Y, so the program's default view (both mirrors on) shows the bed from
//   above, +X to the right and +Y up, and an unturned board as in its picture; a carriage move to +X
//   moves that view's picture to the left. Pixel (i, j) covers [i, i+1) x [j, j+1); the frame centre
//   (W/2, H/2) is the camera centre.
//   Offset rule: with the carriage at P the camera centre looks at bed point P - offset, the point the
//   laser exposes with the carriage at P - offset. So an operator who exposes a dot at P0 and jogs the
//   camera onto it reads P0 + offset: the offset is what the program measures as its camera-laser
//   offset.
//
// Picture
//   Bilinear sampling of the board picture after `blurPasses` [1 2 1] smoothing passes (a mild lens
//   blur of about 0.7 board pixels each); the bare bed (grey) around the board. Brightness: every
//   channel is multiplied by
//       gain = ambient + (1 - ambient) * (light1 + light2 / 2) / 100      (lights clamped to 0..100 %)
//   so both lights off leave a dark but visible picture, light 1 alone at 100 % shows the board as
//   drawn, and more light saturates. Then Gaussian sensor noise of noiseSigma grey levels, independent
//   per channel and pixel, is added: the same for the same frame number, seed and size, different
//   from frame to frame.
// An object is immutable; render() may run on several threads at once.
#include "emulator/VirtualBoard.h"

#include <QImage>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qoremu {

struct VirtualCameraOptions {
    std::shared_ptr<const VirtualBoard> board; // nullptr: VirtualBoard::defaultBoard()
    // 10 micrometres a board pixel at the machine's 283 steps per 10 mm.
    double boardStepsPerPixel = 0.283;
    // Placement the program does not know: the bed position of the board's bottom-left corner and the
    // turn about it.
    double boardX = 800;
    double boardY = 1500;
    double boardRotationDeg = 0.6;
    // Camera scale: steps per image pixel (about 4.6 micrometres a pixel).
    double stepsPerPixelX = 0.13;
    double stepsPerPixelY = 0.13;
    // Camera-laser offset, steps (the program's default).
    double offsetX = -1020;
    double offsetY = -1857;
    int blurPasses = 1;      // 0 to 8
    double noiseSigma = 2.5; // grey levels, 0 to 64
    uint32_t noiseSeed = 1;
    double ambient = 0.15; // gain with both lights off, 0 to 1
};

// The frame sizes the emulated camera offers, all at kVirtualCameraFps.
struct VirtualCameraMode {
    int width, height;
};
inline constexpr VirtualCameraMode kVirtualCameraModes[] = {{640, 480}, {1280, 720}};
inline constexpr int kVirtualCameraFps = 30;
inline constexpr int kVirtualCameraFrameMs = 33;

class VirtualCamera {
public:
    static constexpr int kMaxFrameSide = 8192;

    // Empty when the options are usable, else what is wrong with them.
    static std::string check(const VirtualCameraOptions& options);
    // Options must pass check(). Prepares the board surface (shared with other cameras of the board).
    explicit VirtualCamera(VirtualCameraOptions options);

    const VirtualCameraOptions& options() const { return FOptions; } // board filled in
    const VirtualBoard& board() const { return *FOptions.board; }

    // Geometry (see the header comment); carriage positions in steps, frame size in pixels.
    QPointF boardToBed(QPointF board) const;
    QPointF bedToBoard(QPointF bed) const;
    QPointF bedToImage(QPointF bed, double carriageX, double carriageY, int width, int height) const;
    QPointF imageToBed(QPointF image, double carriageX, double carriageY, int width, int height) const;
    double gain(int light1, int light2) const;

    // A width x height RGB888 frame with the carriage at (carriageX, carriageY); a null image for a
    // size outside 1..kMaxFrameSide.
    QImage render(int width, int height, double carriageX, double carriageY, int light1, int light2,
                  int64_t frameNumber) const;
    // The same into rgb (3 bytes a pixel, rows bytesPerLine apart). False for a bad size.
    bool render(uint8_t* rgb, int64_t bytesPerLine, int width, int height, double carriageX, double carriageY,
                int light1, int light2, int64_t frameNumber) const;

private:
    VirtualCameraOptions FOptions;
    std::shared_ptr<const VirtualBoard::Surface> FSurface;
    double FCos = 1, FSin = 0;
    std::vector<int16_t> FNoise; // a long strip of noise samples, read from a per-row offset
};

} // namespace qoremu
