#pragma once
// The virtual board and its placement as a command line gives them (qor-emulator, QOR --emulator):
//   --board FILE | COPPER,DRILL   a picture file, or a Gerber copper file and its Excellon drill file
//   --board-placement X,Y,DEG     bed position of the board's bottom-left corner (machine steps) and
//                                 its turn about that corner (degrees, positive turns +X towards +Y)
//   --board-dpi N                 resolution of the picture, and the one the file pair is rendered at
// Both texts come from outside: every value is checked and a refusal says what is wrong.
#include "emulator/VirtualCamera.h"

#include <memory>
#include <string>

namespace qoremu {

struct BoardPlacement {
    double x = 0, y = 0;    // steps
    double rotationDeg = 0; // degrees
};

// "X,Y,DEG", three decimal numbers (C notation, no spaces): |X|, |Y| up to 1e9, DEG from -360 to 360.
// False and *error set otherwise.
bool parseBoardPlacement(const std::string& text, BoardPlacement& out, std::string* error);

// A resolution of 25 to 25400 dots per inch (whole or decimal). False and *error set otherwise.
bool parseBoardDpi(const std::string& text, double& out, std::string* error);

// The board a --board value names at `dpi`: a readable file is a picture; otherwise the text is split
// at a comma into the copper and drill files (the first comma after which both parts are files, else
// the first). nullptr and *error set (naming the file) when it cannot be read or used.
std::shared_ptr<const VirtualBoard> loadBoardArgument(const std::string& text, double dpi,
                                                      std::string* error);

// Steps a board pixel at `dpi` on the machine of the camera's defaults (283 steps per 10 mm).
double boardStepsPerPixelAt(double dpi);

// What the three options change of the camera's options: the board and its scale when `board` is set,
// the placement when `placement` is. The result still has to pass VirtualCamera::check().
VirtualCameraOptions withBoard(VirtualCameraOptions options, std::shared_ptr<const VirtualBoard> board,
                               double dpi, const BoardPlacement* placement);

} // namespace qoremu
