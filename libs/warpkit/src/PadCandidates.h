#pragma once
// Pad candidates of the pad snapping and the rule that merges near duplicates.
#include <vector>

namespace warpkit {

struct Pad {
    int x;
    int y;
    float size;     // enclosing radius of a ring, distance value of a land
    float distance; // from the crop centre
    bool ring;
};

// Walks the candidates in order; a candidate closer to an earlier entry than 0.8 times the smaller of
// the two sizes is merged into it: a ring replaces a land (never the reverse), and between two of the
// same kind the larger stays.
std::vector<Pad> mergeDuplicates(const std::vector<Pad>& pads);

// The merged candidate nearest to the crop centre (the first of equal distances), or null.
const Pad* nearestPad(std::vector<Pad>& merged);

} // namespace warpkit
