// The board the emulator draws itself: something to look at, bind markers to and centre on when no
// picture is given. Laid out in millimetres from the bottom-left corner, y up (the bed's axes when it
// lies unturned), drawn at 100 pixels per millimetre into a picture whose rows run down.
#include "emulator/VirtualBoard.h"

#include <QPainter>
#include <QPainterPath>

namespace qoremu {

namespace {

constexpr double kPxPerMm = 1000.0 / VirtualBoard::kDefaultMicrometresPerPixel;
const QColor kSubstrate(22, 74, 38);
const QColor kCopper(196, 128, 64);
const QColor kHole(14, 14, 16);

constexpr double kHeightMm = VirtualBoard::kDefaultHeight / kPxPerMm;

// Whole millimetres fall on pixel centres, so that the pixel under a hole's centre is exact.
QPointF at(double xMm, double yMm) {
    return {xMm * kPxPerMm - 0.5, (kHeightMm - yMm) * kPxPerMm + 0.5};
}

struct Drill {
    double x, y; // mm
    double d;    // hole diameter, mm
    double pad;  // copper pad diameter, mm (0: unplated)
};

// The first five are isolated: each is more than 7 mm from every other hole, so a camera frame of
// about 6 x 3.5 mm holds at most one of them.
const Drill kDrills[] = {
    {9.0, 6.0, 0.8, 1.6},
    {19.0, 6.0, 1.2, 2.2},
    {29.0, 6.0, 0.6, 1.2},
    {4.0, 20.0, 2.0, 0.0},
    {36.5, 21.0, 3.2, 0.0},
    // DIP-8 at 2.54 mm pitch, rows 7.62 mm apart
    {13.0, 15.0, 0.8, 1.6},
    {15.54, 15.0, 0.8, 1.6},
    {18.08, 15.0, 0.8, 1.6},
    {20.62, 15.0, 0.8, 1.6},
    {13.0, 22.62, 0.8, 1.6},
    {15.54, 22.62, 0.8, 1.6},
    {18.08, 22.62, 0.8, 1.6},
    {20.62, 22.62, 0.8, 1.6},
    // vias
    {22.5, 17.5, 0.3, 0.6},
    {28.5, 21.5, 0.3, 0.6},
    {25.0, 25.0, 0.3, 0.6},
    {20.5, 26.0, 0.3, 0.6},
};

// Fiducials near three corners: a copper disc in a bare clearance ring.
const Drill kFiducials[] = {{2.5, 2.5, 0.0, 1.0}, {37.5, 2.5, 0.0, 1.0}, {2.5, 27.5, 0.0, 1.0}};
constexpr double kFiducialClearanceMm = 2.6;

void trace(QPainter& p, double widthMm, std::initializer_list<std::pair<double, double>> pointsMm) {
    QPainterPath path;
    bool first = true;
    for (const auto& [x, y] : pointsMm) {
        if (first) {
            path.moveTo(at(x, y));
            first = false;
        } else {
            path.lineTo(at(x, y));
        }
    }
    p.setPen(QPen(kCopper, widthMm * kPxPerMm, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void disc(QPainter& p, const QColor& c, double xMm, double yMm, double dMm) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(at(xMm, yMm), dMm * kPxPerMm / 2, dMm * kPxPerMm / 2);
}

void rect(QPainter& p, const QColor& c, double cxMm, double cyMm, double wMm, double hMm) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(at(cxMm - wMm / 2, cyMm + hMm / 2), QSizeF(wMm * kPxPerMm, hMm * kPxPerMm)));
}

void drawCopper(QPainter& p) {
    // SOIC-8 pads, 1.27 mm pitch, rows 4.5 mm apart
    for (int k = 0; k < 4; ++k) {
        rect(p, kCopper, 24.0 + 1.27 * k, 14.0, 0.6, 1.5);
        rect(p, kCopper, 24.0 + 1.27 * k, 18.5, 0.6, 1.5);
    }
    // signal traces with 45-degree bends
    trace(p, 0.3, {{15.54, 15.0}, {15.54, 12.5}, {23.0, 12.5}, {24.0, 13.5}});
    trace(p, 0.3, {{18.08, 15.0}, {18.08, 13.4}, {24.37, 13.4}, {25.27, 14.0}});
    trace(p, 0.3, {{20.62, 15.0}, {22.5, 16.88}, {22.5, 17.5}});
    trace(p, 0.3, {{22.5, 17.5}, {24.0, 19.0}, {24.0, 18.5}});
    trace(p, 0.3, {{27.81, 18.5}, {27.81, 20.81}, {28.5, 21.5}});
    trace(p, 0.3, {{15.54, 22.62}, {17.5, 24.58}, {24.58, 24.58}, {25.0, 25.0}});
    trace(p, 0.3, {{18.08, 22.62}, {20.5, 25.04}, {20.5, 26.0}});
    trace(p, 0.3, {{9.0, 6.0}, {9.0, 10.0}, {13.0, 14.0}, {13.0, 15.0}});
    trace(p, 0.3, {{29.0, 6.0}, {29.0, 10.5}, {26.54, 12.96}, {26.54, 14.0}});
    // a wide supply trace and a ground pour with a hatched window
    trace(p, 1.0, {{19.0, 6.0}, {19.0, 9.0}, {21.0, 11.0}, {33.0, 11.0}});
    rect(p, kCopper, 32.0, 16.5, 3.0, 6.0);
    for (int k = 0; k < 4; ++k) {
        rect(p, kSubstrate, 32.0, 14.3 + 1.2 * k, 2.2, 0.5);
    }
    trace(p, 0.5, {{20.62, 22.62}, {23.0, 22.62}, {24.0, 21.62}, {30.5, 21.62}, {32.0, 20.12}, {32.0, 19.5}});
    // a board outline drawn in copper 0.8 mm inside the edge
    p.setPen(QPen(kCopper, 0.25 * kPxPerMm));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(at(0.8, 29.2), QSizeF(38.4 * kPxPerMm, 28.4 * kPxPerMm)));
}

} // namespace

std::shared_ptr<const VirtualBoard> VirtualBoard::defaultBoard() {
    static const std::shared_ptr<const VirtualBoard> board = [] {
        QImage picture(kDefaultWidth, kDefaultHeight, QImage::Format_RGB32);
        picture.fill(kSubstrate);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        drawCopper(p);
        std::vector<BoardHole> fiducials;
        for (const Drill& f : kFiducials) {
            disc(p, kSubstrate, f.x, f.y, kFiducialClearanceMm);
            disc(p, kCopper, f.x, f.y, f.pad);
            fiducials.push_back({at(f.x, f.y).x(), at(f.x, f.y).y(), f.pad * kPxPerMm});
        }
        std::vector<BoardHole> holes;
        for (const Drill& d : kDrills) {
            if (d.pad > 0) {
                disc(p, kCopper, d.x, d.y, d.pad);
            }
        }
        for (const Drill& d : kDrills) {
            disc(p, kHole, d.x, d.y, d.d);
            holes.push_back({at(d.x, d.y).x(), at(d.x, d.y).y(), d.d * kPxPerMm});
        }
        p.end();
        return withHoles(std::move(picture), std::move(holes), std::move(fiducials));
    }();
    return board;
}

} // namespace qoremu
