// Agreement of Rastra_x32 with gerbv on every Gerber of the fixtures at one resolution:
//   rastra_compare <fixtures gerber folder> <dpi> [diff folder]
// Each file goes through processGerber as QOR calls it; its bitmap is compared with gerbv's picture as the
// agreement test compares them (GerbvCompare.h): gerbv on our pixel grid, the raw share of differing
// pixels and the share with no ink of the other picture within one pixel, and gerbv's own picture aligned
// on the bounding box of the black pixels. All in per cent of the union of black pixels. With a diff
// folder, <file>.png there shows the grid comparison: grey both, red ours only, blue gerbv's only.
#include "rastra/rastra.h"

// After the rasteriser's header: Qt's keyword macros would clash with member names.
#include "../../tests/libs/rastra/GerbvCompare.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeDiff(const rastratest::Mono& ours, const rastratest::Mono& theirs, const std::string& path) {
    QImage diff(ours.w, ours.h, QImage::Format_RGB32);
    for (int y = 0; y < ours.h; ++y)
        for (int x = 0; x < ours.w; ++x) {
            const bool pa = ours.at(x, y), pb = theirs.at(x, y);
            diff.setPixel(x, y,
                          pa && pb ? qRgb(96, 96, 96)
                          : pa     ? qRgb(255, 0, 0)
                          : pb     ? qRgb(0, 0, 255)
                                   : qRgb(255, 255, 255));
        }
    diff.save(QString::fromLocal8Bit(path.c_str()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <fixtures gerber folder> <dpi> [diff folder]\n", argv[0]);
        return 2;
    }
    const std::string gerbv = rastratest::findGerbv();
    if (gerbv.empty()) {
        std::fprintf(stderr, "gerbv is not installed\n");
        return 2;
    }
    const double dpi = std::atof(argv[2]);
    const fs::path work = fs::temp_directory_path() / ("rastra_compare_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string bmp = (work / "rastra.bmp").string();
    rastratest::printAgreementHeader("file (% of the union of ink)", true);
    int failures = 0;
    for (const std::string& f : rastratest::gerberFixtures(argv[1])) {
        const std::string name = fs::path(f).filename().string();
        int32_t ox = 0, oy = 0;
        rastratest::Mono ours;
        const int32_t code =
            processGerber(dpi, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, bmp.c_str(), f.c_str(), &ox, &oy);
        if (code != RASTRA_OK || !rastratest::readBmp8(bmp, ours)) {
            std::printf("%-38s result %d\n", name.c_str(), code);
            ++failures;
            continue;
        }
        const auto cmp = rastratest::compareWithGerbv(gerbv, ours, ox, oy, dpi, f, work.string(), true);
        rastratest::printAgreementRow(name, cmp);
        if (!cmp.error.empty())
            ++failures;
        else if (argc == 4)
            writeDiff(ours, cmp.gerbvOnGrid, (fs::path(argv[3]) / (name + ".png")).string());
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
