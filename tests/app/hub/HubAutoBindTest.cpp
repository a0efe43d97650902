// "Автопривязка" in the main window started as `QOR --emulator`: a fixture board's copper and drill
// files imported and merged as an operator does, the same board lying on the emulated bed at a
// placement the program does not know, the camera jogged roughly over the hole the run starts with;
// the button then measures the camera scale (the profile has none), binds the three markers and
// reports the error, which agrees with the truth; the print image generated from those markers and
// printed on the emulator puts every drill hole's pad where the board's hole truly lies, within a
// step; "Стоп" during a second run leaves the markers as they were.
#include "VisionRig.h"
#include "autobind/AutoBindPlan.h"
#include "autobind/TAutoBindController.h"
#include "emulator/BoardFilePair.h"
#include "emulator/VirtualFilm.h"
#include "layers/TLayersController.h"

#include "TestPaths.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <deque>

using namespace qor;
using namespace hubtest;

namespace {

// The camera at 640 x 480: a field of about 3 x 2 mm, in which the small board's holes stand alone.
class HubAutoBind : public TVisionRig {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TVisionRig::SetUp());
        auto* modes = Control<QComboBox>(*form, "CoBCameraResolution");
        const int small = modes->findText(QStringLiteral("640"), Qt::MatchContains);
        ASSERT_GE(small, 0);
        modes->setCurrentIndex(small);
        emit modes->activated(small);
        Control<QAbstractButton>(*form, "CBVideoStartStop")->setChecked(true);
        ASSERT_TRUE(
            WaitFor([this] { return camera->View()->Layer(0).Bitmap.size() == QSize(640, 480); }, 20000));
    }
};

// The board hole (board pixels) an artwork hole stands for: the artwork in millimetres moved by the
// offset that lays most of its holes onto the board's (the artwork also holds round copper pads).
struct TArtToBoard {
    double artMm, boardMm;
    int artHeight;
    QPointF offset;
    QPointF Mm(const TArtHole& h) const {
        return QPointF(h.Bit.x() * artMm, (artHeight - 1 - h.Bit.y()) * artMm) + offset;
    }
    int Hole(const qoremu::VirtualBoard& b, const TArtHole& h) const {
        int best = -1;
        double bestD = 0.1;
        for (size_t k = 0; k < b.holes().size(); ++k) {
            const QPointF d = QPointF(b.holes()[k].x, b.holes()[k].y) * boardMm - Mm(h);
            if (std::hypot(d.x(), d.y()) < bestD) {
                bestD = std::hypot(d.x(), d.y());
                best = int(k);
            }
        }
        return best;
    }
    void Align(const qoremu::VirtualBoard& b, const std::vector<TArtHole>& holes) {
        int bestCount = -1;
        const QPointF base = offset;
        for (const TArtHole& a : holes) {
            for (const qoremu::BoardHole& h : b.holes()) {
                offset = base;
                offset = QPointF(h.x, h.y) * boardMm - Mm(a);
                int count = 0;
                for (const TArtHole& o : holes)
                    count += Hole(b, o) >= 0;
                if (count > bestCount) {
                    bestCount = count;
                    best = offset;
                }
            }
        }
        offset = best;
    }
    QPointF best;
};

// Where the print put a drill hole: the centroid of the exposed copper disc over it (the merged
// artwork draws each hole's pad as a solid black disc), found from the exposed cell nearest `at`
// within half the hole's radius and filled four-connected inside a square of the hole's radius plus
// a margin. The disc is round about the hole's centre and made of a few hundred one-step cells, so
// its centroid is the printed centre to well under a step. False when no exposed cell lies near
// `at` or the fill reaches the square's border: the pad runs into a trace, a neighbouring pad or
// touching holes, and its centroid is not the hole's.
bool PrintedHoleCentre(const qoremu::VirtualFilm& film, QPointF at, double radius, QPointF& centre) {
    const int64_t cx = std::llround(at.x()), cy = std::llround(at.y());
    const int64_t half = int64_t(std::ceil(radius)) + 6;
    const int64_t reach = std::max<int64_t>(1, int64_t(radius / 2));
    int64_t sx = 0, sy = 0;
    double nearest = -1;
    for (int64_t dy = -reach; dy <= reach; ++dy)
        for (int64_t dx = -reach; dx <= reach; ++dx)
            if (film.exposed(cx + dx, cy + dy) && (nearest < 0 || std::hypot(dx, dy) < nearest)) {
                nearest = std::hypot(double(dx), double(dy));
                sx = cx + dx;
                sy = cy + dy;
            }
    if (nearest < 0)
        return false;
    const int64_t side = 2 * half + 1;
    std::vector<char> seen(size_t(side * side), 0);
    std::deque<std::pair<int64_t, int64_t>> queue{{sx, sy}};
    seen[size_t((sy - cy + half) * side + (sx - cx + half))] = 1;
    double sumX = 0, sumY = 0;
    int64_t count = 0;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        if (std::abs(x - cx) == half || std::abs(y - cy) == half)
            return false;
        sumX += double(x);
        sumY += double(y);
        ++count;
        for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
            char& s = seen[size_t((ny - cy + half) * side + (nx - cx + half))];
            if (!s && film.exposed(nx, ny)) {
                s = 1;
                queue.emplace_back(nx, ny);
            }
        }
    }
    centre = QPointF(sumX / double(count), sumY / double(count));
    return true;
}

} // namespace

TEST_F(HubAutoBind, AutoBindThroughThePage) {
    const std::string copper = qortest::fixture("gerber/boards/usbvil/pic18f14k50.gtl");
    const std::string drill = qortest::fixture("gerber/boards/usbvil/pic18f14k50.txt");
    std::string error;
    const auto board = qoremu::loadBoardFilePair(copper, drill, 2540, &error);
    ASSERT_TRUE(board) << error;
    qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
    o.board = board;
    o.boardStepsPerPixel = 0.283;
    o.boardX = 1300;
    o.boardY = 1400;
    o.boardRotationDeg = 1.3;
    ASSERT_TRUE(Emulator().setCameraOptions(o));
    const auto cam = Emulator().camera();

    // Import both files at 1000 dpi and merge them on the calibration page.
    ShowPrintPage(*form, "TSImportLayers");
    Control<QLineEdit>(*form, "EGerberDPI")->setText(QStringLiteral("1000"));
    TLayersController* layersCtl = form->LayersController();
    QStringList picks{QString::fromStdString(copper), QString::fromStdString(drill)};
    layersCtl->ChooseOpenFile = [&](const QString&, const QString&, const QString&) {
        return picks.takeFirst();
    };
    QSignalSpy conversions(layersCtl, &TLayersController::ConversionFinished);
    Press(Control<QPushButton>(*form, "BGerberImport"));
    ASSERT_TRUE(WaitFor([&] { return conversions.size() == 1; }, 300000));
    CloseMessageWindow(*form);
    Press(Control<QPushButton>(*form, "BExcellonImport"));
    ASSERT_TRUE(WaitFor([&] { return conversions.size() == 2; }, 300000));
    CloseMessageWindow(*form);
    ShowPrintPage(*form, "TSCalibration");
    Press(Control<QPushButton>(*form, "ButtonImportImage"));
    CloseMessageWindow(*form);

    // The holes the page finds, and where the run will start.
    TAutoBindController* autoBind = form->AutoBind();
    TAutoBindSetup job;
    ASSERT_TRUE(autoBind->Job(job));
    ASSERT_GE(job.Holes.size(), 20u);
    TArtToBoard match{25.4 / 1000, 25.4 / 2540, job.Image.height(), {}, {}};
    match.Align(*board, job.Holes);
    TCameraMachineMap truth;
    truth.ScaleX = o.stepsPerPixelX; // the emulated camera's X runs along bed -X
    truth.ScaleY = -o.stepsPerPixelY;
    const QImage shown = camera->View()->Layer(0).Bitmap;
    TAutoBindPlan plan;
    ASSERT_TRUE(PlanAutoBind(job.Holes, job.Image, job.Scale, 2, truth, shown.size(), camera->Orientation(),
                             nullptr, plan));
    const int lb = match.Hole(*board, job.Holes[size_t(plan.Choice.LB)]);
    ASSERT_GE(lb, 0);
    const QPointF lbCam = cam->boardToBed({board->holes()[size_t(lb)].x, board->holes()[size_t(lb)].y}) +
                          QPointF(o.offsetX, o.offsetY);
    // Roughly over it, as an operator jogs.
    ASSERT_NO_FATAL_FAILURE(GoTo(QPoint(int(std::lround(lbCam.x())) + 6, int(std::lround(lbCam.y())) - 5)));

    ASSERT_FALSE(form->Training()->HasTrainedScale()); // a fresh install: no trained scale yet
    QSignalSpy finished(autoBind, &TAutoBindController::Finished);
    Press(Control<QPushButton>(*form, "ButtonAutoBind"));
    EXPECT_TRUE(Control<QPushButton>(*form, "ButtonAutoBindStop")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, 240000)) << autoBind->Text().toStdString();
    ASSERT_EQ(finished.at(0).at(0).toInt(), int(TAutoBindState::Done)) << autoBind->Text().toStdString();
    const QString text = Control<QLabel>(*form, "LabelAutoBind")->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Автопривязка выполнена: ошибка макс. ")))
        << text.toStdString();
    // The scale measured on the way sits in the training page's edits (and so in the profile).
    EXPECT_NEAR(Control<QLineEdit>(*form, "EditSightScaleX")->text().toDouble(), o.stepsPerPixelX, 0.002);
    EXPECT_NEAR(Control<QLineEdit>(*form, "EditSightScaleY")->text().toDouble(), -o.stepsPerPixelY, 0.002);

    // The three markers put every hole of the board where it truly lies, within a step.
    const TMarkerSet& m = form->MarkerSet;
    ASSERT_TRUE(m.IsValidForTransform());
    TAffineMap bound;
    ASSERT_TRUE(MapFromMarkers(m, bound));
    double worst = 0;
    int matched = 0;
    for (const TArtHole& h : job.Holes) {
        const int k = match.Hole(*board, h);
        if (k < 0)
            continue;
        ++matched;
        const QPointF truthCam = cam->boardToBed({board->holes()[size_t(k)].x, board->holes()[size_t(k)].y}) +
                                 QPointF(o.offsetX, o.offsetY);
        worst = std::max(worst, job.Scale.Micrometres(bound.Map(h.Bit) - truthCam));
    }
    EXPECT_GE(matched, int(job.Holes.size()) * 9 / 10);
    EXPECT_LE(worst, job.Scale.UmPerStepX()) << text.toStdString();
    std::printf("%s\ntrue largest error %.1f um over %d holes\n", text.toUtf8().constData(), worst, matched);

    // "Сгенерировать образ" from these markers, then a print on "4. Печать" at a raised speed.
    TCalibrationController* calCtl = form->CalibrationController();
    ShowPrintPage(*form, "TSPrintEditing");
    QSignalSpy generated(calCtl, &TCalibrationController::GenerationFinished);
    Press(Control<QPushButton>(*form, "ButtonGeneratePrintImage"));
    ASSERT_TRUE(WaitFor([&] { return generated.size() == 1; }, 300000));
    ASSERT_TRUE(generated.at(0).at(0).toBool());
    CloseMessageWindow(*form);
    Emulator().withModel([](qoremu::ControllerModel& model) { model.film().clear(); });
    ShowPrintPage(*form, "TSPrint");
    Control<QSlider>(*form, "TrackBarPrintSpeed")->setValue(1000);
    Press(Control<QPushButton>(*form, "ButtonPrintSart"));
    ASSERT_TRUE(form->IsPrinting);
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 900000));
    const QString printed = CloseMessageWindow(*form);
    EXPECT_TRUE(printed.startsWith(LangText(QStringLiteral("Print_completed_successfully"))))
        << printed.toStdString();

    // Every drill hole of the true board: the laser exposes bed point Q with the carriage at Q, and
    // the film's cells are carriage steps, so the hole's printed centre should be its bed position,
    // within a step along each axis. Pads joined to other copper have no centre of their own and are
    // counted apart; most of the board's pads stand alone.
    double worstX = 0, worstY = 0;
    int measured = 0, joined = 0;
    Emulator().withModel([&](qoremu::ControllerModel& model) {
        for (size_t k = 0; k < board->holes().size(); ++k) {
            const qoremu::BoardHole& h = board->holes()[k];
            const QPointF bed = cam->boardToBed({h.x, h.y});
            QPointF centre;
            if (!PrintedHoleCentre(model.film(), bed, h.diameter * o.boardStepsPerPixel / 2, centre)) {
                ++joined;
                continue;
            }
            ++measured;
            worstX = std::max(worstX, std::abs(centre.x() - bed.x()));
            worstY = std::max(worstY, std::abs(centre.y() - bed.y()));
        }
    });
    std::printf(
        "printed holes: largest error %.2f steps in X, %.2f in Y over %d holes (%d pads joined to others)\n",
        worstX, worstY, measured, joined);
    EXPECT_GE(measured, int(board->holes().size()) * 4 / 5);
    EXPECT_LE(worstX, 1.0);
    EXPECT_LE(worstY, 1.0);

    // A second run stopped half way: the markers stay as the first run left them.
    const TMarkerSet before = m;
    form->MarkerSet.LB.Enabled = false; // all three again, from the hole under the camera
    const TExtendedPoint lbBefore = form->MarkerSet.LB;
    ASSERT_NO_FATAL_FAILURE(GoTo(QPoint(before.LB.Cam.X, before.LB.Cam.Y)));
    Press(Control<QPushButton>(*form, "ButtonAutoBind"));
    ASSERT_TRUE(WaitFor([&] { return form->MarkerSet.LB.Enabled; }, 60000)) << autoBind->Text().toStdString();
    Press(Control<QPushButton>(*form, "ButtonAutoBindStop"));
    ASSERT_TRUE(WaitFor([&] { return finished.size() == 2; }, 10000));
    EXPECT_EQ(finished.at(1).at(0).toInt(), int(TAutoBindState::Cancelled));
    EXPECT_EQ(form->MarkerSet.LB, lbBefore);
    EXPECT_EQ(form->MarkerSet.RB, before.RB);
    EXPECT_EQ(form->MarkerSet.LT, before.LT);
    EXPECT_EQ(Control<QLabel>(*form, "LabelAutoBind")->text(),
              LangText(QStringLiteral("AutoBind_cancelled")));
    EXPECT_TRUE(Control<QPushButton>(*form, "ButtonAutoBind")->isEnabled());
}
