/*
 * Reduces pad candidates to a list without near duplicates and picks the closest from it.
 * nearestPad sorts the caller's vector in place and returns a pointer into it, valid only while
 * that vector lives unchanged.
 */
#include "PadCandidates.h"

#include <algorithm>
#include <cmath>

namespace warpkit {

namespace {
constexpr double kDuplicateFactor = 0.8;
}

std::vector<Pad> mergeDuplicates(const std::vector<Pad>& pads) {
    std::vector<Pad> merged;
    for (const Pad& c : pads) {
        // Sizes 10 and 20 give a limit of 8: centres 7 apart merge, centres exactly 8 apart stay
        // separate.
        auto same = std::find_if(merged.begin(), merged.end(), [&](const Pad& m) {
            return std::hypot(double(c.x - m.x), double(c.y - m.y)) <
                   kDuplicateFactor * std::min(c.size, m.size);
        });
        if (same == merged.end())
            merged.push_back(c);
        else if (c.ring != same->ring) {
            if (c.ring)
                *same = c;
        } else if (c.size > same->size)
            *same = c;
    }
    return merged;
}

const Pad* nearestPad(std::vector<Pad>& merged) {
    if (merged.empty())
        return nullptr;
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Pad& a, const Pad& b) { return a.distance < b.distance; });
    return &merged.front();
}

} // namespace warpkit
