#pragma once
// A board picture of the tests' own for the emulated camera: white with two black round marks of
// different sizes; where a placement given as on the command line puts a picture point on the bed
// (written out here, apart from the emulator's code); and where a frame shows a dark mark.
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace qortest {

struct TBoardMark {
    QPointF At; // picture pixels
    double Radius;
};

// 400 x 300 pixels: a large mark at the lower left, a small one at the upper right.
inline constexpr TBoardMark kBoardMarks[] = {{{100.5, 200.5}, 24}, {{300.5, 80.5}, 12}};

inline QImage MarkedBoard() {
    QImage pic(400, 300, QImage::Format_RGB32);
    pic.fill(Qt::white);
    QPainter p(&pic);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const TBoardMark& m : kBoardMarks)
        p.drawEllipse(m.At, m.Radius, m.Radius);
    return pic;
}

// The bed point (steps) of picture point `px` of a picture `height` pixels high, `stepsPerPixel` steps
// a pixel, lying face up with its bottom-left corner at (x, y) and turned by `deg` about it.
inline QPointF PlacedOnBed(QPointF px, int height, double stepsPerPixel, double x, double y, double deg) {
    const double a = deg * std::numbers::pi / 180;
    const double u = px.x() * stepsPerPixel, v = (height - px.y()) * stepsPerPixel;
    return {x + u * std::cos(a) - v * std::sin(a), y + u * std::sin(a) + v * std::cos(a)};
}

// Centroid of the dark pixels inside `box`, and how many there are: darker than half the mean of the
// box's edge (the board may show dim with the lights off).
inline std::pair<QPointF, int> DarkSpotIn(const QImage& frame, QRect box) {
    box = box.intersected(frame.rect());
    double edge = 0;
    int edges = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (y == box.top() || y == box.bottom() || x == box.left() || x == box.right()) {
                edge += qGray(frame.pixel(x, y));
                ++edges;
            }
    const double threshold = edges ? edge / edges / 2 : 0;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(frame.pixel(x, y)) < threshold) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    return {n ? QPointF(sx / n, sy / n) : QPointF(), n};
}

// Expects a dark disc of `radius` frame pixels centred within `tolerance` pixels of `want`, alone in
// the box around it.
inline void ExpectDarkSpotAt(const QImage& frame, QPointF want, double radius, double tolerance,
                             const std::string& what) {
    const int r = int(radius) + 8;
    const auto [seen, count] = DarkSpotIn(frame, QRect(int(want.x()) - r, int(want.y()) - r, 2 * r, 2 * r));
    const double area = std::numbers::pi * radius * radius;
    EXPECT_NEAR(count, area, 0.15 * area) << what;
    EXPECT_NEAR(seen.x(), want.x(), tolerance) << what;
    EXPECT_NEAR(seen.y(), want.y(), tolerance) << what;
}

} // namespace qortest
