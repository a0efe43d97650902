/*
 * Keeps host steps with their absolute due times and runs them between single-millisecond ticks of
 * the controller.
 */
#include "VirtualClock.h"

namespace qoremu {

void VirtualClock::delay(int ms, std::function<void()> step) {
    FDelayed.emplace_back(FController.nowMs() + ms, std::move(step));
}

void VirtualClock::advance(int ms) {
    for (int i = 0; i < ms; ++i) {
        FController.advance(1);
        for (size_t k = 0; k < FDelayed.size();) {
            if (FDelayed[k].first <= FController.nowMs()) {
                // Moved out and erased before the call, because the step may append to FDelayed
                // and reallocate it.
                auto step = std::move(FDelayed[k].second);
                FDelayed.erase(FDelayed.begin() + long(k));
                step();
            } else {
                ++k;
            }
        }
    }
}

} // namespace qoremu
