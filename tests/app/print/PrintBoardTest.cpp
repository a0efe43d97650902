// A real board through the whole chain: a copper layer of the fixture boards rasterised by Rastra_x32,
// printed on the emulator; the film must equal the picture bit for bit.
#include "BoundMarkers.h"
#include "PrintRig.h"
#include "TestPaths.h"
#include "rastra/rastra.h"
#include "shell/LangDictionary.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qor;
using qortest::PrintRig;

// Turns one Gerber layer into a bitmap, prints it through a print session at scales 1 and 0.5, and
// works out from the picture and the marker positions which film points must be exposed. Each
// scale has its own markers and rig, so the first print cannot add to the count of the second.
TEST(PrintBoard, RasterisedCopperLayerLandsOnTheFilm) {
    TLangDictionary::Instance().LoadFromFile(":/sysdata.bin");
    QTemporaryDir dir;
    const std::string bmp = dir.filePath("board.bmp").toStdString();
    int32_t ox = 0, oy = 0;
    ASSERT_EQ(processGerber(150, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, bmp.c_str(),
                            qortest::fixture("gerber/boards/arduino-uno/arduino-uno.sol").c_str(), &ox, &oy),
              0);
    // One byte a pixel, which the reads through line[] below rely on.
    const QImage board = QImage(QString::fromStdString(bmp)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(board.isNull());
    ASSERT_GT(board.width(), 100);

    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        TMarkerSet m;
        m.Initialize();
        qortest::BindMarkers(m);
        m.IsTransformed = true;
        m.ScaleImage = scale;
        m.LaserOffset = {-7, 11};
        PrintRig rig;
        TPrintStartParams p;
        p.LaserPower = 50;
        ASSERT_EQ(rig.session.Start(board, m, p), TPrintSession::srStarted);
        ASSERT_TRUE(rig.runToEnd(60000));
        EXPECT_EQ(rig.ended, QOR_PRINT_DONE);
        const int W = board.width(), H = board.height();
        const int repeat = scale < 1 ? 2 : 1;
        const int64_t bitsPerRow = int64_t(W) * repeat;
        // Rounds down to whole bytes: 1005 bits would give 1000.
        const int64_t sent = bitsPerRow * H / 8 * 8;
        const int64_t base = m.GetLazerX(0);
        rig.vc.withModel([&](qoremu::ControllerModel& model) {
            int64_t black = 0, bad = 0;
            for (int r = 0; r < H; ++r) {
                const uchar* line = board.constScanLine(H - 1 - r);
                for (int64_t c = 0; c < bitsPerRow; ++c) {
                    // Odd rows run backwards. With 10 bits a row, column 0 of row 1 is bit 10 + 9
                    // = 19.
                    const int64_t index = int64_t(r) * bitsPerRow + (r % 2 == 0 ? c : bitsPerRow - 1 - c);
                    const bool want = index < sent && line[c / repeat] <= 128;
                    black += want;
                    bad += model.film().exposed(base + c, m.GetLazerY(r)) != want;
                }
            }
            EXPECT_EQ(bad, 0);
            // A blank picture would match a blank film, so some black is required.
            EXPECT_GT(black, 1000);
            // The loop looks only inside the picture; the total also catches points exposed
            // outside it.
            EXPECT_EQ(model.film().exposedCount(), black);
        });
    }
}
