#pragma once
// The emulated camera's board from QOR's command line: --board FILE|COPPER,DRILL, --board-placement
// X,Y,DEG and --board-dpi N (emulator/BoardArguments.h), which go with --emulator.
#include <QString>

#include <memory>
#include <optional>

namespace qoremu {
struct VirtualCameraOptions;
}

namespace qor {

struct TEmulatorBoardArgs {
    bool Emulator = false;
    std::optional<QString> Board, Placement, Dpi; // as given; empty when the option is absent
};

// True with `camera` set to the emulated camera's options (null when none of the three options is
// given); false with `error` saying what is wrong (a bad value, an unreadable file, an option without
// --emulator).
bool EmulatorCameraFromArgs(const TEmulatorBoardArgs& args,
                            std::shared_ptr<const qoremu::VirtualCameraOptions>& camera, QString& error);

} // namespace qor
