#pragma once
// A board-like test picture: thin tracks in both directions, round and square pads, a ground area with
// clearances. Drawn here so that the print tests do not depend on the rasteriser.
#include <QImage>
#include <QPainter>
#include <random>

namespace qortest {

inline QImage BoardPicture(int w, int h) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    for (int y = 6; y < h - 6; y += 7)
        p.drawLine(4, y, w / 2, y);
    for (int x = w / 2 + 4; x < w - 4; x += 5)
        p.drawLine(x, 4, x, h / 2);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(w / 2, h / 2, w - 10, h - 10);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 8; ++i) {
        p.drawEllipse(QPoint(w / 2 + 10 + i * 12, h - 20), 4, 4);
        p.drawRect(w / 2 + 6 + i * 12, h / 2 + 8, 7, 5);
    }
    p.drawRect(6, h - 30, w / 3, 20);
    p.setBrush(Qt::white);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPoint(14 + i * 14, h - 20), 3, 3);
    p.end();
    return img;
}

// Black and white pixels at random, the same for the same seed.
inline QImage RandomPicture(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_Grayscale8);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = (rng() & 1) ? 0 : 255;
    return img;
}

} // namespace qortest
