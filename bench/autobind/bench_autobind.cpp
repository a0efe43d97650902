// Machine time of "Автопривязка" on the emulated machine in real time at the default jog speed: three
// markers and two check holes on the emulator's own board (trained camera scale), over a few random
// placements (position, rotation within 3 degrees), and the largest error of the bound markers against
// the board's true holes.
// Usage: bench_autobind [rounds]   (default 5)
#include "AutoBindRig.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace qor;
using namespace autobindtest;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto board = qoremu::VirtualBoard::defaultBoard();
    TAutoBindSetup setup;
    setup.Image = QSize(board->width(), board->height());
    for (const qoremu::BoardHole& h : board->holes())
        setup.Holes.push_back({QPointF(h.x - 0.5, board->height() - h.y - 0.5), h.diameter});
    setup.Scale.ArtPxPerMm = 1000 / qoremu::VirtualBoard::kDefaultMicrometresPerPixel;
    setup.Scale.StepsPerMmX = setup.Scale.StepsPerMmY = kStepsPerMm;
    setup.Checks = 2;

    std::mt19937 gen(41);
    std::uniform_real_distribution<double> pos(600, 2400), turn(-3, 3);
    std::vector<double> machineS;
    double worstUm = 0;
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        TEmuMachine machine(qoremu::VirtualController::Clock::RealTime);
        qoremu::VirtualCameraOptions o;
        o.board = board;
        o.boardX = pos(gen);
        o.boardY = pos(gen);
        o.boardRotationDeg = turn(gen);
        machine.vc.setCameraOptions(o);
        const auto cam = machine.vc.camera();
        TCameraMachineMap map;
        map.ScaleX = o.stepsPerPixelX; // the emulated camera's X runs along bed -X
        map.ScaleY = -o.stepsPerPixelY;
        TAutoBindPlan plan;
        if (!PlanAutoBind(setup.Holes, setup.Image, setup.Scale, setup.Checks, map, QSize(640, 480), {},
                          nullptr, plan)) {
            std::fprintf(stderr, "no marker holes\n");
            return 1;
        }
        const qoremu::BoardHole& lb = board->holes()[size_t(plan.Choice.LB)];
        const QPointF start = TrueCam(*cam, {lb.x, lb.y});
        machine.Place(QPoint(int(std::lround(start.x())) + 5, int(std::lround(start.y())) - 4));
        TMarkerSet markers;
        TAutoBindSequencer seq(markers, map, machine.Hooks());
        if (!seq.Start(setup, machine.vc.nowMs())) {
            ++failed;
            continue;
        }
        machine.Run(seq, 120000);
        TAffineMap bound;
        if (seq.State() != TAutoBindState::Done || !MapFromMarkers(markers, bound)) {
            ++failed;
            continue;
        }
        machineS.push_back(seq.ElapsedMs() / 1000.0);
        for (size_t k = 0; k < board->holes().size(); ++k) {
            const qoremu::BoardHole& h = board->holes()[k];
            worstUm = std::max(
                worstUm, setup.Scale.Micrometres(bound.Map(setup.Holes[k].Bit) - TrueCam(*cam, {h.x, h.y})));
        }
        std::printf("round %d: %.2f s, reported max %.1f um\n", r, machineS.back(), seq.Error().MaxUm);
    }
    if (machineS.empty())
        return 1;
    std::sort(machineS.begin(), machineS.end());
    std::printf("autobind_rounds_failed: %d\n", failed);
    std::printf("autobind_machine_s_median: %.2f\n", machineS[machineS.size() / 2]);
    std::printf("autobind_error_um_max: %.1f\n", worstUm);
    return failed == 0 ? 0 : 1;
}
