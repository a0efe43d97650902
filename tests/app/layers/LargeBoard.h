#pragma once
// Generated Gerber boards of an exact pixel size, for the tests of pictures beyond the image readers'
// 16384-pixel sides: a square pad in each corner, flush with the picture's edges, and one mark pad at a
// quarter of the width and half the height (black there, white 200 pixels to its right).
#include <QByteArray>
#include <QPoint>

namespace qortest {

constexpr int kLargeBoardPad = 120; // pixels

inline QPoint LargeBoardMark(int width, int height) {
    return {width / 4, height / 2};
}

inline QByteArray LargeBoardGerber(int width, int height, int dpi) {
    // Coordinates in millionths of an inch.
    auto at = [dpi](double px) { return QByteArray::number(qRound64(px * 1e6 / dpi)); };
    QByteArray g = "%FSLAX26Y26*%\n%MOIN*%\n%ADD10R," +
                   QByteArray::number(double(kLargeBoardPad) / dpi, 'f', 6) + "X" +
                   QByteArray::number(double(kLargeBoardPad) / dpi, 'f', 6) + "*%\nD10*\n";
    const double h = kLargeBoardPad / 2.0;
    const QPoint mark = LargeBoardMark(width, height);
    const double pads[5][2] = {{h, h},
                               {width - h, h},
                               {h, height - h},
                               {width - h, height - h},
                               {double(mark.x()), double(mark.y())}};
    for (const auto& p : pads)
        g += "X" + at(p[0]) + "Y" + at(p[1]) + "D03*\n";
    return g + "M02*\n";
}

} // namespace qortest
