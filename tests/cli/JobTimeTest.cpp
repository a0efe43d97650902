// The job time prediction against the emulator: real fixture boards printed at three speeds on the
// virtual clock must end within 5 % of the prediction; and the model's parts (pixel repeat, blank rows,
// the turn-around, the link's pace) each move the prediction the way the machine would.
#include "BoundMarkers.h"
#include "PrintRig.h"
#include "TestPaths.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerConversionThread.h"
#include "layers/LayerPlacement.h"
#include "link/SpeedRules.h"
#include "print/JobTimeEstimate.h"
#include "shell/ImageLimits.h"
#include "shell/LangDictionary.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qor;

namespace {

QImage RenderBoard(const char* rel, int dpi) {
    QTemporaryDir dir;
    TGerberConversionThread t(QString::fromStdString(qortest::fixture(rel)),
                              dir.filePath(QStringLiteral("b.bmp")), dpi, 1, false, false);
    t.SetGerbvPath(QString());
    const TConvertedPicture converted = RunConversion(t);
    return converted.Picture.isNull() ? QImage() : DitherToMonochrome(converted.Picture);
}

// Machine milliseconds of a print on the emulator whose carriage runs at the speed sent, at a print
// scale; -1 when it did not complete.
double PrintedMs(const QImage& image, double scale, int speedValue) {
    qortest::PrintRig rig(qoremu::ControllerOptions{});
    TMarkerSet markers;
    markers.Reset();
    qortest::BindMarkers(markers);
    markers.IsTransformed = true;
    markers.ScaleImage = scale;
    TPrintStartParams params;
    params.LaserPower = 50;
    params.SpeedValue = speedValue;
    const int64_t start = rig.vc.nowMs();
    if (rig.session.Start(image, markers, params) != TPrintSession::srStarted || !rig.runToEnd(3600000) ||
        rig.ended != QOR_PRINT_DONE)
        return -1;
    return double(rig.vc.nowMs() - start);
}

} // namespace

TEST(JobTime, PredictionMatchesTheEmulatorOnFixtureBoards) {
    const char* boards[] = {"gerber/boards/usbvil/pic18f14k50.gtl",
                            "gerber/boards/arduino-uno/arduino-uno.cmp",
                            "gerber/boards/clockblock/clockblock-F_Cu.gbr"};
    TMotionSettings motion;
    motion.StepsPerMmX = 100;
    for (const char* board : boards) {
        const QImage image = RenderBoard(board, 200);
        ASSERT_FALSE(image.isNull()) << board;
        for (int speed : {100, 300, 1000}) {
            const int value = SpeedValue(30, 1000, speed, motion.StepsPerMmX, false);
            const TJobTime predicted = EstimateJobTime(image, 1.0, value, motion);
            const double actual = PrintedMs(image, 1.0, value);
            ASSERT_GT(actual, 0);
            const double error = std::abs(predicted.TotalMs - actual) / actual * 100;
            std::printf("%s at %d mm/s: predicted %.0f ms, printed %.0f ms (%.2f %%)\n", board, speed,
                        predicted.TotalMs, actual, error);
            EXPECT_LT(error, 5.0) << board << " at " << speed;
        }
    }
}

// Every interpolation: the prediction follows the rows and steps the session really sends (the width
// in machine steps and the scale byte), not the image's pixel count.
TEST(JobTime, PredictionFollowsEveryInterpolation) {
    const QImage board = RenderBoard("gerber/boards/usbvil/pic18f14k50.gtl", 100);
    ASSERT_FALSE(board.isNull());
    TMotionSettings motion;
    motion.StepsPerMmX = 100;
    const int value = SpeedValue(30, 1000, 300, motion.StepsPerMmX, false);
    const struct {
        const char* name;
        double scale;
    } interps[] = {{"X4", 4}, {"X2", 2}, {"X1", 1}, {"D2", 0.5}, {"D4", 0.25}};
    for (const auto& in : interps) {
        SCOPED_TRACE(in.name);
        const QImage image = board.scaled(int(board.width() * in.scale), int(board.height() * in.scale));
        const double actual = PrintedMs(image, in.scale, value);
        ASSERT_GT(actual, 0);
        const double predicted = EstimateJobTime(image, in.scale, value, motion).TotalMs;
        EXPECT_LT(std::abs(predicted - actual) / actual * 100, 5.0)
            << "predicted " << predicted << " ms, printed " << actual << " ms";
    }
}

TEST(JobTime, ModelParts) {
    QImage image(100, 10, QImage::Format_Grayscale8);
    image.fill(255);
    for (int r = 0; r < 6; ++r)
        image.scanLine(r)[50] = 0; // rows 6..9 blank
    TMotionSettings m;
    m.StartMs = 0;
    m.EndMs = 0;
    m.PieceMs = 0;
    const int value = 6554; // about 100 000 steps a second: 100 bits a millisecond
    const double rowMs = 100 / (CarriageStepsPerSecond(value, false) / 1000);
    EXPECT_NEAR(EstimateJobTime(image, 1, value, m).TotalMs, 10 * rowMs, 1e-9);
    // A reduced print repeats each pixel, one bit a step: a pixel of D2 is two steps of carriage path.
    EXPECT_EQ(PixelRepeatFor(0.5), 2);
    EXPECT_EQ(PixelRepeatFor(1.0 / 12), 12);
    EXPECT_EQ(PixelRepeatFor(2), 1);
    EXPECT_EQ(EstimateJobTime(image, 0.5, value, m).BitsPerRow, 200);
    EXPECT_EQ(EstimateJobTime(image, 0.5, value, m).StepsPerRow, 200);
    EXPECT_NEAR(EstimateJobTime(image, 0.5, value, m).TotalMs, 10 * 2 * rowMs, 1e-9);
    // An enlarged print packs its bits into fewer steps: at X2 a step exposes two pixels.
    EXPECT_EQ(ScaleByteFor(2), 2);
    EXPECT_EQ(ScaleByteFor(0.5), 1);
    EXPECT_EQ(EstimateJobTime(image, 2, value, m).StepsPerRow, 50);
    EXPECT_NEAR(EstimateJobTime(image, 2, value, m).TotalMs, 10 * rowMs / 2, 1e-9);
    m.TurnaroundMs = 5;
    EXPECT_NEAR(EstimateJobTime(image, 1, value, m).TotalMs, 10 * (rowMs + 5), 1e-9);
    m.SkipsBlankRows = true;
    m.BlankRowMs = 1;
    const TJobTime skip = EstimateJobTime(image, 1, value, m);
    EXPECT_EQ(skip.BlankRows, 4);
    EXPECT_NEAR(skip.TotalMs, 6 * (rowMs + 5) + 4 * 1, 1e-9);
    // A slow link sets the pace of a fast carriage.
    m = {};
    m.StartMs = 0;
    m.EndMs = 0;
    m.PieceMs = 100;
    const TJobTime link = EstimateJobTime(image, 1, value, m);
    EXPECT_TRUE(link.LinkBound);
    EXPECT_NEAR(link.RowMs, 100.0 / 352 * 100, 1e-9);
    // The page's text.
    ASSERT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
    EXPECT_EQ(ExpectedTimeText(754000), QStringLiteral("Ожидаемое время: 00:12:34"));
    EXPECT_EQ(ExpectedTimeText(0.5), QStringLiteral("Ожидаемое время: 00:00:01"));
}
