#pragma once
// Random boards for the hole detector's training frames: copper traces and pads on a substrate, and
// drilled holes of 0.3 to 3.2 mm (plated in a pad or bare), drawn at 10 micrometres a pixel. The same
// seed gives the same board; colours, layout and hole sizes vary from seed to seed.
#include "emulator/VirtualBoard.h"

#include <cstdint>
#include <memory>

namespace qoremu {

struct SyntheticBoardOptions {
    double widthMm = 16;
    double heightMm = 12;
    double minHoleMm = 0.3;
    double maxHoleMm = 3.2;
    int holes = 24; // attempts; holes that would touch another are left out
};

std::shared_ptr<const VirtualBoard> makeSyntheticBoard(uint64_t seed,
                                                       const SyntheticBoardOptions& options = {});

} // namespace qoremu
