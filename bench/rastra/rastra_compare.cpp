// Compares a Rastra_x32 bitmap with gerbv's PNG of the same file and resolution:
//   rastra_compare <ours.bmp> <gerbv.png> [diff.png]
//       aligned on the bounding box of the black pixels (the best shift within two pixels of that)
//   rastra_compare --same-grid <ours.bmp> <gerbv.png> [diff.png]
//       gerbv drew on our pixel grid (-O/-W): compared pixel for pixel
// Prints one line of "name value" pairs: the differing pixels in per cent of the union of black pixels,
// the share of differing pixels with no ink of the other picture within one pixel, the counts, the shift
// and both black boxes. With diff.png: grey where both are black, red ours only, blue gerbv's only.
#include "../../tests/libs/rastra/MonoPng.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    int a = 1;
    const bool sameGrid = argc > 1 && std::strcmp(argv[1], "--same-grid") == 0;
    if (sameGrid)
        ++a;
    if (argc - a != 2 && argc - a != 3) {
        std::fprintf(stderr, "usage: %s [--same-grid] <ours.bmp> <gerbv.png> [diff.png]\n", argv[0]);
        return 2;
    }
    rastratest::Mono ours, theirs;
    if (!rastratest::readBmp8(argv[a], ours)) {
        std::fprintf(stderr, "cannot read %s\n", argv[a]);
        return 2;
    }
    if (!rastratest::loadPng(argv[a + 1], theirs)) {
        std::fprintf(stderr, "cannot read %s\n", argv[a + 1]);
        return 2;
    }
    rastratest::Agreement r;
    if (sameGrid) {
        r = rastratest::compareShifted(ours, theirs, 0, 0);
        std::printf("grid_ratio_percent %.4f beyond1px_percent %.4f", 100.0 * r.ratio(),
                    100.0 * r.ratioBeyond());
    } else {
        const auto box = rastratest::compareOnBoundingBox(ours, theirs);
        r = rastratest::compareAligned(ours, theirs);
        std::printf("aligned_ratio_percent %.4f bbox_only_ratio_percent %.4f beyond1px_percent %.4f",
                    100.0 * r.ratio(), 100.0 * box.ratio(), 100.0 * r.ratioBeyond());
    }
    std::printf(" differing %lld union %lld shift %d %d box_ours %dx%d box_gerbv %dx%d\n", r.differing,
                r.unionBlack, r.dx, r.dy, r.boxA.width(), r.boxA.height(), r.boxB.width(), r.boxB.height());
    if (argc - a == 3) {
        QImage diff(ours.w, ours.h, QImage::Format_RGB32);
        for (int y = 0; y < ours.h; ++y)
            for (int x = 0; x < ours.w; ++x) {
                const bool pa = ours.at(x, y), pb = theirs.at(x - r.dx, y - r.dy);
                diff.setPixel(x, y,
                              pa && pb ? qRgb(96, 96, 96)
                              : pa     ? qRgb(255, 0, 0)
                              : pb     ? qRgb(0, 0, 255)
                                       : qRgb(255, 255, 255));
            }
        diff.save(QString::fromLocal8Bit(argv[a + 2]));
    }
    return 0;
}
