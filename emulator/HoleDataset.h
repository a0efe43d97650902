#pragma once
// Labelled training frames of the virtual camera for the hole detector: each frame comes with the true
// position and size of every drilled hole whose centre lies in it. Light, focus, blur, noise, board
// rotation, camera scale, mirroring and the carriage position (so that holes are cut by the frame edge)
// vary from frame to frame, all drawn from the seed: the same seed and index give the same frame.
//
// Files: "<prefix><index>.jpg" and the label file "<prefix><index>.txt" in the training dataset's
// format, one line per hole "0 cx cy w h" (centre and box normalised by the frame size, centre counted
// from the top-left corner, box the circle's square enlarged by 15 %), CR LF endings.
#include "emulator/VirtualBoard.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qoremu {

struct HoleLabel {
    double x = 0, y = 0; // centre, frame pixels from the top-left corner (pixel centres at .5)
    double diameter = 0; // frame pixels
};

struct HoleDatasetOptions {
    uint64_t seed = 1;
    int width = 1280;
    int height = 720;
    // The board to look at; nullptr: a new random board every framesPerBoard frames.
    std::shared_ptr<const VirtualBoard> board;
    int framesPerBoard = 8;
    int jpegQuality = 95;
};

struct HoleDatasetFrame {
    QImage image; // RGB888, width x height
    std::vector<HoleLabel> holes;
    int light = 0;          // percent, 20 to 100
    int focusPasses = 0;    // board smoothing passes
    int blurRadius = 0;     // extra frame box blur, pixels (0 for none)
    double noise = 0;       // sensor noise, grey levels
    double rotationDeg = 0; // board rotation
    bool mirrorX = false, mirrorY = false;
};

// The frame `index` (0 and up) of the set.
HoleDatasetFrame renderHoleDatasetFrame(const HoleDatasetOptions& options, int index);

// A frame as the program hands it to the hole detector: B, G, R bytes, bottom row first, rows padded
// to a multiple of 4 bytes.
struct BottomUpFrame {
    int32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;
};
BottomUpFrame bottomUpBgr(const QImage& rgb);

// The label file text of a frame.
std::string formatHoleLabels(const std::vector<HoleLabel>& holes, int width, int height);

// Writes frames 0 .. frames - 1 into folder (created when missing) as "frame_NNNNNN.jpg/.txt".
// False with *error set when a file cannot be written.
bool writeHoleDataset(const HoleDatasetOptions& options, const std::string& folder, int frames,
                      std::string* error);

} // namespace qoremu
