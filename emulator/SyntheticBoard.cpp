/*
 * Paints a random board and records where its holes are, so that picture and hole list agree.
 * Layers go down in order: substrate, traces, pours, pads without holes, pads of holes, and last
 * the holes themselves. One seeded generator feeds each random choice, and the finished picture
 * and list go to VirtualBoard::withHoles() with no fiducials.
 */
#include "emulator/SyntheticBoard.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <random>

namespace qoremu {

namespace {

constexpr double kPxPerMm = 100.0;

QColor jitter(std::mt19937_64& gen, QColor c, int spread) {
    // Each channel moves on its own: a red of 196 with a spread of 30 ends between 166 and 226.
    std::uniform_int_distribution<int> d(-spread, spread);
    return QColor(std::clamp(c.red() + d(gen), 0, 255), std::clamp(c.green() + d(gen), 0, 255),
                  std::clamp(c.blue() + d(gen), 0, 255));
}

} // namespace

std::shared_ptr<const VirtualBoard> makeSyntheticBoard(uint64_t seed, const SyntheticBoardOptions& o) {
    // Adding, removing or reordering a draw from this generator changes the board that a given
    // seed produces.
    std::mt19937_64 gen(seed * 0x9E3779B97F4A7C15ull + 0x51ED);
    auto uniform = [&gen](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    };
    const int w = int(std::lround(o.widthMm * kPxPerMm)), h = int(std::lround(o.heightMm * kPxPerMm));
    const QColor substrate = jitter(gen, QColor(22, 74, 38), 12);
    const QColor copper = jitter(gen, QColor(196, 128, 64), 30);
    const QColor hole = jitter(gen, QColor(16, 16, 18), 6);

    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(substrate);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Traces with 45-degree bends and a few copper pours.
    const int traces = std::uniform_int_distribution<int>(6, 18)(gen);
    for (int t = 0; t < traces; ++t) {
        QPainterPath path;
        QPointF at(uniform(0, w), uniform(0, h));
        path.moveTo(at);
        const int legs = std::uniform_int_distribution<int>(1, 4)(gen);
        for (int k = 0; k < legs; ++k) {
            const double angle = std::uniform_int_distribution<int>(0, 7)(gen) * 45.0 * M_PI / 180.0;
            const double length = uniform(1.0, 8.0) * kPxPerMm;
            // A trace may run past the picture's edge; the painter clips it there.
            at += QPointF(std::cos(angle) * length, std::sin(angle) * length);
            path.lineTo(at);
        }
        p.setPen(QPen(copper, uniform(0.15, 1.2) * kPxPerMm, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    const int pours = std::uniform_int_distribution<int>(0, 3)(gen);
    for (int k = 0; k < pours; ++k) {
        p.setBrush(copper);
        p.drawRect(QRectF(uniform(0, w), uniform(0, h), uniform(1, 5) * kPxPerMm, uniform(1, 5) * kPxPerMm));
    }
    // SMD pads (copper without a hole), so that round and square copper is no cue by itself.
    const int smd = std::uniform_int_distribution<int>(4, 16)(gen);
    for (int k = 0; k < smd; ++k) {
        p.setBrush(copper);
        const double a = uniform(0.3, 1.6) * kPxPerMm, b = uniform(0.3, 1.6) * kPxPerMm;
        const QRectF r(uniform(0, w), uniform(0, h), a, b);
        if (gen() % 2)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }

    // Holes: log-uniform sizes, apart from each other by at least half the larger diameter.
    std::vector<BoardHole> holes;
    for (int k = 0; k < o.holes; ++k) {
        // Equal size ratios are equally likely: 0.3 to 0.6 mm comes up as often as 1.6 to 3.2 mm.
        const double d = std::exp(uniform(std::log(o.minHoleMm), std::log(o.maxHoleMm))) * kPxPerMm;
        // About one hole in three is bare, marked by a pad of 0; the others get copper 1.3 to 2
        // times the hole's diameter.
        const double pad = gen() % 3 == 0 ? 0.0 : d * uniform(1.3, 2.0);
        const double reach = std::max(d, pad) / 2;
        // Keeps the hole and its pad wholly inside the picture. Both sides must therefore exceed
        // the largest pad, twice maxHoleMm, which is 6.4 mm with the default options.
        const QPointF c(uniform(reach, w - reach), uniform(reach, h - reach));
        const bool clear = std::all_of(holes.begin(), holes.end(), [&](const BoardHole& q) {
            // Two holes of 100 pixels need centres more than 100 + 50 + 40 = 190 pixels apart. A
            // pad's radius is at most its hole's diameter, so this also keeps each pad off the
            // other holes, though two pads may still overlap.
            return std::hypot(q.x - c.x(), q.y - c.y()) >
                   (q.diameter + d) / 2 + std::max(q.diameter, d) / 2 + 40;
        });
        // A rejected attempt is not retried, so a crowded board ends up with fewer holes than
        // o.holes.
        if (!clear)
            continue;
        if (pad > 0) {
            p.setBrush(copper);
            p.drawEllipse(c, pad / 2, pad / 2);
        }
        holes.push_back({c.x(), c.y(), d});
    }
    p.setBrush(hole);
    for (const BoardHole& q : holes)
        p.drawEllipse(QPointF(q.x, q.y), q.diameter / 2, q.diameter / 2);
    // The painter must let go of the picture before it is moved away.
    p.end();
    return VirtualBoard::withHoles(std::move(picture), std::move(holes), {});
}

} // namespace qoremu
