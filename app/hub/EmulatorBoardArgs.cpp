/*
 * Turns the three board options into one set of emulated camera options, or into a message that
 * names the option at fault. Combinations of options and their values are checked first and the
 * board file is loaded after them, so a mistyped number costs no file reading; the first failure
 * ends the work.
 */
#include "hub/EmulatorBoardArgs.h"

#include "emulator/BoardArguments.h"

namespace qor {

bool EmulatorCameraFromArgs(const TEmulatorBoardArgs& args,
                            std::shared_ptr<const qoremu::VirtualCameraOptions>& camera, QString& error) {
    // Reset before any check: the caller finds null after a failure too, never options left from
    // an earlier call.
    camera.reset();
    if (!args.Board && !args.Placement && !args.Dpi)
        return true;
    if (!args.Emulator) {
        error = QStringLiteral("--board, --board-placement and --board-dpi go with --emulator");
        return false;
    }
    std::string why;
    // Stands when --board-dpi is absent. The same value goes to the board loader and to withBoard,
    // so both work at one scale.
    double dpi = 2540;
    if (args.Dpi && !qoremu::parseBoardDpi(args.Dpi->toStdString(), dpi, &why)) {
        error = QStringLiteral("--board-dpi: ") + QString::fromStdString(why);
        return false;
    }
    if (args.Dpi && !args.Board) {
        error = QStringLiteral("--board-dpi goes with --board");
        return false;
    }
    qoremu::BoardPlacement placement;
    if (args.Placement && !qoremu::parseBoardPlacement(args.Placement->toStdString(), placement, &why)) {
        error = QStringLiteral("--board-placement: ") + QString::fromStdString(why);
        return false;
    }
    std::shared_ptr<const qoremu::VirtualBoard> board;
    if (args.Board && !(board = qoremu::loadBoardArgument(args.Board->toStdString(), dpi, &why))) {
        error = QStringLiteral("--board: ") + QString::fromStdString(why);
        return false;
    }
    auto options = std::make_shared<qoremu::VirtualCameraOptions>(
        qoremu::withBoard({}, std::move(board), dpi, args.Placement ? &placement : nullptr));
    if (const std::string bad = qoremu::VirtualCamera::check(*options); !bad.empty()) {
        error = QStringLiteral("--board-placement: ") + QString::fromStdString(bad);
        return false;
    }
    camera = std::move(options);
    return true;
}

} // namespace qor
