#pragma once
// A virtual board made from a copper Gerber file and its Excellon drill file, both rendered by the
// rasteriser library at one resolution and stacked on their common file origin: copper on a
// dark-green substrate, drilled holes dark. The holes are found in the drill map (one per connected
// patch of drilled pixels: its centroid, and the diameter of a disc of the same area), so touching
// holes count as one.
#include "emulator/VirtualBoard.h"

#include <memory>
#include <string>

namespace qoremu {

// dpi: pixels per inch of the board picture (2540 gives 10 micrometres a pixel). nullptr and *error
// set when a file cannot be rendered or the picture would be too large for a board.
std::shared_ptr<const VirtualBoard> loadBoardFilePair(const std::string& copperPath,
                                                      const std::string& drillPath, double dpi,
                                                      std::string* error);

} // namespace qoremu
