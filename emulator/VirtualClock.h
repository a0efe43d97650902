#pragma once
// The virtual controller's clock as a host's timer: steps a host asks to run later are run when the
// clock passes their time. A program or test that drives a host session against the emulator without
// an event loop (qor-cli's emulated print, the print tests) advances time here.
#include "emulator/VirtualController.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qoremu {

class VirtualClock {
public:
    explicit VirtualClock(VirtualController& controller) : FController(controller) {}

    // Runs `step` once the clock has passed `ms` milliseconds from now.
    void delay(int ms, std::function<void()> step);
    // Advances the controller's clock by `ms`, one millisecond at a time; after each millisecond the
    // steps that are due run, in the order they were asked for (a step may ask for more).
    void advance(int ms);
    // True when no step waits.
    bool idle() const { return FDelayed.empty(); }
    int64_t nowMs() const { return FController.nowMs(); }

private:
    VirtualController& FController;
    std::vector<std::pair<int64_t, std::function<void()>>> FDelayed;
};

} // namespace qoremu
