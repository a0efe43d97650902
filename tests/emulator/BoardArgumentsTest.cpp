// The board options of the command lines (qor-emulator, QOR --emulator): placements and resolutions
// as typed, pictures and Gerber + drill pairs by name, and what a refusal says.
#include "emulator/BoardArguments.h"
#include "TestPaths.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qoremu;

TEST(BoardArguments, PlacementsAreThreeNumbersWithinTheLimits) {
    const struct {
        const char* text;
        bool ok;
        double x, y, deg;
    } cases[] = {
        {"800,1500,0.6", true, 800, 1500, 0.6},
        {"-2500.5,3100,-12", true, -2500.5, 3100, -12},
        {"0,0,360", true, 0, 0, 360},
        {"1000000000,-1000000000,-360", true, 1e9, -1e9, -360},
        {"", false, 0, 0, 0},
        {"800,1500", false, 0, 0, 0},
        {"800,1500,0,1", false, 0, 0, 0},
        {"800,,0", false, 0, 0, 0},
        {"800, 1500,0", false, 0, 0, 0},
        {"800;1500;0", false, 0, 0, 0},
        {"0x10,0,0", false, 0, 0, 0},
        {"1e3,0,0", false, 0, 0, 0},
        {"nan,0,0", false, 0, 0, 0},
        {"inf,0,0", false, 0, 0, 0},
        {"1000000001,0,0", false, 0, 0, 0},
        {"0,0,360.5", false, 0, 0, 0},
        {"800,1500,0.6 ", false, 0, 0, 0},
    };
    // Each row runs on its own placement and error text, so one row's outcome cannot carry over
    // into the next.
    for (const auto& c : cases) {
        // The start values differ from the numbers in the accepted rows, so a parser that accepts
        // but writes nothing fails as well.
        BoardPlacement p{7, 8, 9};
        std::string error;
        EXPECT_EQ(parseBoardPlacement(c.text, p, &error), c.ok) << c.text;
        if (c.ok) {
            // The comparison is exact on purpose: 0.6 has no exact binary form, so the parser must
            // round it as the compiler rounds the literal.
            EXPECT_EQ(p.x, c.x) << c.text;
            EXPECT_EQ(p.y, c.y) << c.text;
            EXPECT_EQ(p.rotationDeg, c.deg) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
            EXPECT_EQ(p.x, 7) << c.text << ": a refused placement changed the old one";
        }
    }
    double dpi = 0;
    EXPECT_TRUE(parseBoardDpi("600", dpi, nullptr));
    EXPECT_EQ(dpi, 600);
    // 24 and 25401 sit just outside the accepted range, 600 inside it. The null error pointer
    // shows that a caller may do without the message.
    for (const char* bad : {"", "0", "24", "25401", "-600", "600dpi", "inf"})
        EXPECT_FALSE(parseBoardDpi(bad, dpi, nullptr)) << bad;
    // 2540 dpi is 0.01 mm per pixel, which at 28.3 steps per mm gives 0.283 steps, the scale the
    // camera options start with.
    EXPECT_NEAR(boardStepsPerPixelAt(2540), VirtualCameraOptions().boardStepsPerPixel, 1e-12);
}

TEST(BoardArguments, APictureOrAGerberAndDrillPairIsLoadedAndAnUnreadableOneIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage pic(300, 200, QImage::Format_RGB32);
    pic.fill(Qt::white);
    // The comma also separates a Gerber file from its drill file, so this name must not be split
    // in two.
    const std::string picture = dir.filePath("board, top.png").toStdString(); // a comma in the name
    ASSERT_TRUE(pic.save(QString::fromStdString(picture)));
    std::string error;
    auto board = loadBoardArgument(picture, 2540, &error);
    ASSERT_TRUE(board) << error;
    EXPECT_EQ(board->width(), 300);
    EXPECT_TRUE(board->holes().empty());

    const std::string f = qortest::fixture("gerber/boards/usbvil/");
    board = loadBoardArgument(f + "pic18f14k50.gtl," + f + "pic18f14k50.txt", 1000, &error);
    ASSERT_TRUE(board) << error;
    EXPECT_GE(board->holes().size(), 20u);

    const std::string text = dir.filePath("notes.png").toStdString();
    // The temporary QFile creates the file and closes it at the end of the statement, leaving an
    // empty file that exists but holds no picture.
    ASSERT_TRUE(QFile(QString::fromStdString(text)).open(QIODevice::WriteOnly));
    // The last row ends in the separator, so its drill name is empty and the message has to show
    // it as an empty pair of quotes.
    const struct {
        std::string arg, named;
    } bad[] = {
        {dir.filePath("missing.png").toStdString(), "missing.png"},
        {text, "notes.png"},
        {f + "pic18f14k50.gtl," + f + "missing.drl", "missing.drl"},
        {f + "nothing.gtl," + f + "pic18f14k50.txt", "nothing.gtl"},
        {f + "pic18f14k50.gtl,", "\"\""},
    };
    for (const auto& c : bad) {
        // Without this, a name left over from the row before could satisfy the search below.
        error.clear();
        EXPECT_FALSE(loadBoardArgument(c.arg, 2540, &error)) << c.arg;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.arg << ": " << error;
    }
}

TEST(BoardArguments, TheOptionsSetTheBoardItsScaleAndItsPlacement) {
    QImage pic(100, 50, QImage::Format_RGB32);
    pic.fill(Qt::white);
    std::string error;
    auto board = VirtualBoard::fromImage(pic, &error);
    const BoardPlacement p{-40, 2200, -3};
    const VirtualCameraOptions base;
    const VirtualCameraOptions o = withBoard(base, board, 600, &p);
    EXPECT_EQ(o.board, board);
    // 28.3 steps per mm times 25.4 mm per inch, divided by 600 pixels per inch, is about 1.198
    // steps per pixel.
    EXPECT_NEAR(o.boardStepsPerPixel, 28.3 * 25.4 / 600, 1e-12);
    EXPECT_EQ(o.boardX, -40);
    EXPECT_EQ(o.boardY, 2200);
    EXPECT_EQ(o.boardRotationDeg, -3);
    // With no board and no placement, the 600 dpi has nothing to apply to and the base values must
    // come through unchanged.
    const VirtualCameraOptions same = withBoard(base, nullptr, 600, nullptr);
    EXPECT_EQ(same.board, nullptr);
    EXPECT_EQ(same.boardStepsPerPixel, base.boardStepsPerPixel);
    EXPECT_EQ(same.boardX, base.boardX);
}
