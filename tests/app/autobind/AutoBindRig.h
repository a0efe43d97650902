#pragma once
// The automatic registration against the controller emulator on its virtual clock: the carriage moved
// through SET_X / SET_Y reports, the virtual camera's frames turned by the view settings as the camera
// panel turns them, the circle search as the detector, and fixture boards as the artwork (drilled at
// the program's 2400 DPI) and as the true board on the bed (at 2540 DPI), top or bottom side up.
#include "autobind/AutoBindPlan.h"
#include "autobind/TAutoBindSequencer.h"
#include "camera/CameraLayers.h"
#include "camera/HoleSearch.h"
#include "emulator/BoardFilePair.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"

#include <QImage>
#include <QThread>
#include <cmath>
#include <memory>
#include <string>

namespace autobindtest {

using namespace qor;

constexpr double kStepsPerMm = 28.3; // the emulated machine's resolution

// One fixture board: its artwork (calibration image, holes) and the board the camera sees.
struct TBoardPair {
    double ArtDpi = 2400, BoardDpi = 2540;
    QImage Artwork; // grey, top row first
    std::vector<TArtHole> Holes;
    std::shared_ptr<const qoremu::VirtualBoard> Board;
};

inline std::shared_ptr<const qoremu::VirtualBoard> Mirrored(const qoremu::VirtualBoard& b) {
    std::vector<qoremu::BoardHole> holes = b.holes();
    for (qoremu::BoardHole& h : holes)
        h.x = b.width() - h.x;
    return qoremu::VirtualBoard::withHoles(b.picture().mirrored(true, false), holes, {});
}

// Bottom side: the board lies copper down (seen mirrored) and the operator mirrors the artwork on
// the import page.
inline bool LoadBoardPair(const std::string& copper, const std::string& drill, double artDpi, double boardDpi,
                          bool bottom, TBoardPair& out, std::string* error) {
    out.ArtDpi = artDpi;
    out.BoardDpi = boardDpi;
    auto art = qoremu::loadBoardFilePair(copper, drill, artDpi, error);
    auto board = qoremu::loadBoardFilePair(copper, drill, boardDpi, error);
    if (!art || !board)
        return false;
    if (bottom) {
        art = Mirrored(*art);
        board = Mirrored(*board);
    }
    out.Board = board;
    out.Artwork = art->picture().convertToFormat(QImage::Format_Grayscale8);
    out.Holes.clear();
    const int H = art->height();
    for (const qoremu::BoardHole& h : art->holes()) // continuous picture pixels to pixel-centre, bottom-up
        out.Holes.push_back({QPointF(h.x - 0.5, H - h.y - 0.5), h.diameter});
    return true;
}

struct TEmuMachine {
    qoremu::VirtualController vc;
    std::shared_ptr<qoremu::DeviceHandle> handle;
    TViewOrientation view;
    int gotos = 0;

    // The virtual clock for tests; the real one (the default jog speed in real time) for the bench.
    explicit TEmuMachine(qoremu::VirtualController::Clock clock = qoremu::VirtualController::Clock::Virtual)
        : vc(qoremu::ControllerOptions{}, clock) {
        if (clock == qoremu::VirtualController::Clock::RealTime)
            vc.start();
        vc.plug();
        handle = vc.open();
        handle->setInputCallback([](const uint8_t*, size_t) {});
        qoremu::Report p{};
        p[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_PARAM;
        qor_put_i16(p.data(), QOR_PARAM_LIGHT1, 100);
        handle->write(p.data(), p.size());
        Wait(2);
    }
    ~TEmuMachine() {
        handle.reset();
        vc.stop();
    }
    bool RealTime() const { return vc.clock() == qoremu::VirtualController::Clock::RealTime; }
    // Lets `ms` pass on the machine's clock.
    void Wait(int ms) {
        if (RealTime())
            QThread::msleep(ulong(ms));
        else
            vc.advance(ms);
    }
    void GoTo(QPoint t) {
        ++gotos;
        qoremu::Report rx{}, ry{};
        rx[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_X;
        rx[QOR_SETX_ALWAYS_ONE] = 1;
        qor_put_i32(rx.data(), QOR_SETX_TARGET, t.x());
        rx[QOR_SETX_GO] = 1;
        ry[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_Y;
        qor_put_i32(ry.data(), QOR_SETY_TARGET, t.y());
        ry[QOR_SETY_GO] = 1;
        handle->write(rx.data(), rx.size());
        handle->write(ry.data(), ry.size());
    }
    QPoint Carriage() {
        QPoint p;
        vc.withModel(
            [&](qoremu::ControllerModel& m) { p = QPoint(int(m.x().position), int(m.y().position)); });
        return p;
    }
    // Puts the carriage at p at once (the operator's jog before the run).
    void Place(QPoint p) {
        GoTo(p);
        for (int ms = 0; ms < 60000 && Carriage() != p; ms += 10)
            Wait(10);
    }
    QImage Frame() {
        QImage f = vc.cameraFrame(640, 480).image;
        OrientFrame(f, view.MirrorH, view.MirrorV, view.Rotation);
        return f;
    }
    int64_t Frames() const { return vc.nowMs() / qoremu::kVirtualCameraFrameMs; }

    TAutoBindHooks Hooks() {
        TAutoBindHooks h;
        h.Carriage = [this](QPoint& p) {
            p = Carriage();
            return true;
        };
        h.GoTo = [this](QPoint t) { GoTo(t); };
        h.FrameCount = [this] { return Frames(); };
        h.Frame = [this] { return Frame(); };
        h.View = [this] { return view; };
        h.FindHole = [](const QImage& frame, double radius, QPointF& at) {
            QPoint p;
            const THoughParams params{5, 30, int(std::floor(0.8 * radius)), int(std::ceil(1.25 * radius))};
            if (!HoughFindHole(frame, params, p))
                return false;
            at = QPointF(p);
            return true;
        };
        return h;
    }
    // Runs the sequencer until it ends (virtual time, at most limitMs).
    void Run(TAutoBindSequencer& seq, int limitMs = 600000) {
        const int64_t end = vc.nowMs() + limitMs;
        while (seq.Running() && vc.nowMs() < end) {
            Wait(RealTime() ? 2 : 5);
            seq.Poll(vc.nowMs());
        }
    }
};

// The carriage position that puts the camera centre over board point `b` (board pixels).
inline QPointF TrueCam(const qoremu::VirtualCamera& cam, QPointF b) {
    return cam.boardToBed(b) + QPointF(cam.options().offsetX, cam.options().offsetY);
}

// The board hole an artwork hole stands for (nearest in millimetres, within 0.1 mm), -1 when none.
inline int BoardHoleOf(const TBoardPair& pair, int artHeight, const TArtHole& h) {
    const double artMm = 25.4 / pair.ArtDpi, boardMm = 25.4 / pair.BoardDpi;
    const QPointF mm((h.Bit.x() + 0.5) * artMm, (artHeight - 0.5 - h.Bit.y()) * artMm);
    int best = -1;
    double bestD = 0.1;
    const auto& holes = pair.Board->holes();
    for (size_t k = 0; k < holes.size(); ++k) {
        const double d = std::hypot(holes[k].x * boardMm - mm.x(), holes[k].y * boardMm - mm.y());
        if (d < bestD) {
            bestD = d;
            best = int(k);
        }
    }
    return best;
}

} // namespace autobindtest
