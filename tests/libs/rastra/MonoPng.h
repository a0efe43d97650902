#pragma once
// Reads a picture (gerbv's PNG export) into a black-and-white Mono: black below half grey. Shared by
// the agreement test and the benchmark's comparison helper.
#include "ImageCompare.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <string>

namespace rastratest {

inline bool loadPng(const std::string& path, Mono& out) {
    QImageReader::setAllocationLimit(0); // board pictures at print resolution are large
    QImage img(QString::fromLocal8Bit(path.c_str()));
    if (img.isNull())
        return false;
    img = img.convertToFormat(QImage::Format_Grayscale8);
    out.w = img.width();
    out.h = img.height();
    out.px.assign(std::size_t(out.w) * out.h, 0);
    for (int y = 0; y < out.h; ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < out.w; ++x)
            out.px[std::size_t(y) * out.w + x] = row[x] < 128 ? 1 : 0;
    }
    return true;
}

} // namespace rastratest
