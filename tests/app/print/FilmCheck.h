#pragma once
// The film of the controller emulator against the print image: each streamed bit at its column, each
// row at GetLazerY(row), and nothing else exposed. Bits after the last whole byte of the stream never
// leave the host.
#include "calibration/MarkerTypes.h"
#include "emulator/VirtualController.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace qortest {

inline void ExpectFilmEqualsImage(qoremu::VirtualController& vc, const QImage& img,
                                  const qor::TMarkerSet& m) {
    const int W = img.width(), H = img.height();
    const int repeat = m.ScaleImage < 1 ? int(std::nearbyint(1 / m.ScaleImage)) : 1;
    const int scaleByte = m.ScaleImage < 1 ? 1 : int(std::nearbyint(m.ScaleImage));
    const int64_t bitsPerRow = int64_t(W) * repeat;
    ASSERT_EQ(int64_t(m.GetImageWidth(W)) * scaleByte, bitsPerRow) << "picture width does not fit the scale";
    const int64_t sent = (bitsPerRow * H) / 8 * 8;
    const int64_t base = int64_t(m.GetLazerX(0)) * scaleByte;
    vc.withModel([&](qoremu::ControllerModel& model) {
        const qoremu::VirtualFilm& film = model.film();
        int64_t black = 0, mismatches = 0;
        for (int r = 0; r < H; ++r) {
            const int64_t filmY = m.GetLazerY(r);
            const uchar* line = img.constScanLine(H - 1 - r);
            for (int64_t c = 0; c < bitsPerRow; ++c) {
                const int64_t streamIndex = int64_t(r) * bitsPerRow + (r % 2 == 0 ? c : bitsPerRow - 1 - c);
                const bool want = streamIndex < sent && line[c / repeat] <= 128;
                black += want;
                if (film.exposed(base + c, filmY) != want && ++mismatches < 5) {
                    ADD_FAILURE() << "row " << r << " column " << c << " want " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(film.exposedCount(), black);
    });
}

} // namespace qortest
