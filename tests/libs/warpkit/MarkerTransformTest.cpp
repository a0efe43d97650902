// Marker transform: sizes, results record, geometry of the output and the failure paths.
#include "WarpkitTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

using namespace wktest;

namespace {

// Runs the marker transform on generated pictures and checks the output picture, the results
// record and the notices. Apart from the null-argument test, the tests go through run(), which
// copies a picture into a handle, calls the library once and returns what it saw in an Outcome.
// Expected sizes follow one rule: the extent at unit scale plus one, times the interpolation
// factor, cut to an integer; output outside the source is white. A failing call must give a
// specific notice, then the general one, and leave both outputs as they were. These layout checks
// stop the build if the record's size or the listed offsets change.
static_assert(sizeof(WarpkitTransformResult) == 48);
static_assert(offsetof(WarpkitTransformResult, shiftX) == 16);
static_assert(offsetof(WarpkitTransformResult, shiftY) == 20);
static_assert(offsetof(WarpkitTransformResult, scaleYtoXRatio) == 24);
static_assert(offsetof(WarpkitTransformResult, horAngle) == 40);

struct Point {
    int x, y;
};
// The Bit points are picture pixels (x is the column, y the row) and the Cam points are the
// matching camera positions. Aggregate initialisers in the tests rely on this member order: three
// Bit points, then three Cam points.
struct Markers {
    Point lbBit, rbBit, ltBit, lbCam, rbCam, ltCam;
};

// The same points as image and camera positions.
Markers identity(Point lb, Point rb, Point lt) {
    return {lb, rb, lt, lb, rb, lt};
}

struct Outcome {
    int32_t ok = 0;
    // Stays empty unless the call succeeded and replaced the output pointer.
    cv::Mat picture;
    WarpkitTransformResult results{};
    std::vector<std::string> notices;
    bool outputTouched = false;
    bool resultsTouched = false;
};

// Makes one library call and records its effects. The recorder is created after the input handle,
// so a notice from creating the input is not counted, and the texts are copied out before the
// recorder goes away.
Outcome run(const cv::Mat& input, const Markers& m, int interpolX) {
    Outcome o;
    Handle in = toHandle(input);
    NoticeRecorder notices;
    // A non-null marker value lets the check below notice any write to the output pointer, even
    // one that sets it to null. It is only compared, never dereferenced or released here.
    WarpkitMat* const sentinel = reinterpret_cast<WarpkitMat*>(0x1);
    WarpkitMat* out = sentinel;
    WarpkitTransformResult before;
    // Fills the record with a known byte pattern, so that a partial write by a failing call shows
    // up in the byte comparison.
    std::memset(&before, 0x5A, sizeof before);
    o.results = before;
    o.ok = ProcessTransformWithMat(in.get(), &out, m.lbBit.x, m.lbBit.y, m.rbBit.x, m.rbBit.y, m.ltBit.x,
                                   m.ltBit.y, m.lbCam.x, m.lbCam.y, m.rbCam.x, m.rbCam.y, m.ltCam.x,
                                   m.ltCam.y, &o.results, interpolX);
    o.notices = notices.texts;
    o.outputTouched = out != sentinel;
    o.resultsTouched = std::memcmp(&before, &o.results, sizeof before) != 0;
    // On success the new handle takes ownership of the output and releases it at the end of this
    // block; toMat clones the pixels, so the picture outlives it. Without the guard, the marker
    // value could reach ReleaseMat.
    if (o.ok && o.outputTouched) {
        Handle result(out);
        o.picture = toMat(result.get());
    }
    return o;
}

cv::Mat pattern(int rows, int cols, int type = CV_8UC1) {
    cv::Mat m(rows, cols, type);
    cv::randu(m, 0, 255); // never 255, so white in the output means "outside the picture"
    return m;
}

// With factor 1, output column x takes the source column nearest to x - 0.5, ties going up: column
// 10 reads 9.5 and so 10, while column 100 reads 99.5 and so 100, which is past the last source
// column and gives white.
TEST(MarkerTransform, IdentityKeepsThePictureAndAddsOneWhitePixelRowAndColumn) {
    const cv::Mat input = pattern(80, 100);
    const Outcome o = run(input, identity({10, 10}, {90, 10}, {10, 70}), 0);
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.notices.empty());
    EXPECT_DOUBLE_EQ(o.results.scaleYtoXRatio, 1.0);
    EXPECT_NEAR(o.results.scaleX, 1.0, 1e-6);
    EXPECT_NEAR(o.results.scaleY, 1.0, 1e-6);
    EXPECT_NEAR(o.results.angleRotation, 0.0, 1e-9);
    EXPECT_NEAR(o.results.horAngle, 0.0, 1e-9);
    EXPECT_FLOAT_EQ(o.results.shiftX, 0.5f);
    EXPECT_FLOAT_EQ(o.results.shiftY, 0.5f);
    ASSERT_EQ(o.picture.size(), cv::Size(101, 81));
    EXPECT_EQ(cv::norm(o.picture(cv::Rect(0, 0, 100, 80)), input, cv::NORM_INF), 0.0);
    // The count covers the full added column, corner included: 80 + 1 = 81 rows. The row check
    // likewise expects 100 + 1 = 101.
    EXPECT_EQ(cv::countNonZero(o.picture.col(100) == 255), 81);
    EXPECT_EQ(cv::countNonZero(o.picture.row(80) == 255), 101);
}

struct SizeCase {
    int interpolX;
    cv::Size expected;
};

class TransformSizes : public ::testing::TestWithParam<SizeCase> {};

// Factors 0 and 1 keep the scale, larger ones multiply and negative ones divide. The one is added
// before scaling: 100 columns with factor 2 give (100 + 1) * 2 = 202, not 201, and with -12 give
// 101 / 12 = 8.4, cut to 8.
TEST_P(TransformSizes, OutputSideIsTheTruncatedScaledExtentPlusOne) {
    const Outcome o = run(pattern(80, 100), identity({10, 10}, {90, 10}, {10, 70}), GetParam().interpolX);
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(o.picture.size(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Interpolation, TransformSizes,
                         ::testing::Values(SizeCase{0, {101, 81}}, SizeCase{1, {101, 81}},
                                           SizeCase{2, {202, 162}}, SizeCase{3, {303, 243}},
                                           SizeCase{-2, {50, 40}}, SizeCase{-4, {25, 20}},
                                           SizeCase{-12, {8, 6}}));

// Pictures wider or taller than OpenCV's remap handles in one piece are warped tile by tile.
TEST(MarkerTransform, PicturesBeyondThirtyTwoThousandPixelsAreWarpedWhole) {
    // Here both input and output are wider than 32767, the largest signed 16-bit value. Comparing
    // the whole picture would reveal a seam or offset at any tile border.
    const cv::Mat wide = pattern(3, 40000);
    const Outcome same = run(wide, identity({0, 0}, {39999, 0}, {0, 2}), 1);
    ASSERT_EQ(same.ok, 1);
    ASSERT_EQ(same.picture.size(), cv::Size(40001, 4));
    EXPECT_EQ(cv::norm(same.picture(cv::Rect(0, 0, 40000, 3)), wide, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::countNonZero(same.picture.col(40000) == 255), 4);

    // Only the input side is beyond the limit here: (40000 + 1) / 2 gives 20000 output rows. The
    // sampled rows run up to 19940, which reads source row 39880, so source positions above 32767
    // are covered too.
    const cv::Mat tall = pattern(40000, 2);
    const Outcome halved = run(tall, identity({0, 0}, {1, 0}, {0, 39999}), -2);
    ASSERT_EQ(halved.ok, 1);
    ASSERT_EQ(halved.picture.size(), cv::Size(1, 20000));
    // Output row y samples the input row nearest to 2 y - 0.5 (rounded up at the tie).
    for (int y = 0; y < 20000; y += 997)
        EXPECT_EQ(halved.picture.at<uchar>(y, 0), tall.at<uchar>(2 * y, 0)) << y;
}

// Two of the markers lie outside the single pixel, which is allowed: they only define the mapping.
// Each side becomes 1 + 1 = 2.
TEST(MarkerTransform, OnePixelPictureGivesTwoByTwo) {
    const Outcome o = run(cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)), identity({0, 0}, {1, 0}, {0, 1}), 1);
    ASSERT_EQ(o.ok, 1);
    ASSERT_EQ(o.picture.size(), cv::Size(2, 2));
    EXPECT_EQ(o.picture.at<uchar>(0, 0), 7);
}

// The image step from LB to LT is 60 rows but the camera step is 35 - 5 = 30, so the ratio is 30 /
// 60 = 0.5. Dividing camera Y by it restores 60, hence the unit scales and the unchanged 101 by 81
// size.
TEST(MarkerTransform, HalfLengthCameraYStepsGiveRatioOneHalfAndASquareGrid) {
    Markers m = identity({10, 10}, {90, 10}, {10, 70});
    m.lbCam.y = 5;
    m.rbCam.y = 5;
    m.ltCam.y = 35;
    const Outcome o = run(pattern(80, 100), m, 1);
    ASSERT_EQ(o.ok, 1);
    EXPECT_NEAR(o.results.scaleYtoXRatio, 0.5, 1e-9);
    EXPECT_NEAR(o.results.scaleX, 1.0, 1e-6);
    EXPECT_NEAR(o.results.scaleY, 1.0, 1e-6);
    EXPECT_EQ(o.picture.size(), cv::Size(101, 81));
}

TEST(MarkerTransform, RotatedBoardGivesMinusTheRotationAndPerpendicularAxes) {
    const double a = 10.0 * M_PI / 180.0;
    // Rotates by 10 degrees, then offsets by (500, 100). Rounding to whole camera units, for
    // example (20, 20) to (516, 123), disturbs the angle and scale slightly, which is why the
    // checks below use tolerances.
    auto rot = [&](Point p) {
        return Point{static_cast<int>(std::lround(p.x * std::cos(a) - p.y * std::sin(a))) + 500,
                     static_cast<int>(std::lround(p.x * std::sin(a) + p.y * std::cos(a))) + 100};
    };
    const Point lb{20, 20}, rb{380, 20}, lt{20, 280};
    const Outcome o = run(pattern(300, 400), {lb, rb, lt, rot(lb), rot(rb), rot(lt)}, 1);
    ASSERT_EQ(o.ok, 1);
    EXPECT_NEAR(o.results.angleRotation, -10.0, 0.2);
    EXPECT_NEAR(o.results.horAngle, 0.0, 0.3);
    EXPECT_NEAR(o.results.scaleX, 1.0, 0.01);
    // The rotated picture's bounding box: 400 cos + 300 sin wide, 400 sin + 300 cos high, plus one.
    EXPECT_NEAR(o.picture.cols, 400 * std::cos(a) + 300 * std::sin(a) + 1, 2.0);
    EXPECT_NEAR(o.picture.rows, 400 * std::sin(a) + 300 * std::cos(a) + 1, 2.0);
}

// A marked image point lands where the results record says its camera position is:
// output column = (Cam.X + shiftX) * s, output row = (Cam.Y / ratio + shiftY) * s.
TEST(MarkerTransform, MarkerPixelLandsAtItsCameraPositionOnTheOutputGrid) {
    // The background is white like the area outside the source, so black output can come only from
    // the single marked pixel.
    cv::Mat input(200, 300, CV_8UC1, cv::Scalar(255));
    input.at<uchar>(150, 40) = 0; // the LT marker's image point (column 40, row 150)
    const Markers m{{40, 30}, {260, 30}, {40, 150}, {1000, 2000}, {1440, 2030}, {970, 2120}};
    const int s = 2;
    const Outcome o = run(input, m, s);
    ASSERT_EQ(o.ok, 1);
    const double ratio = o.results.scaleYtoXRatio;
    const double expectX = (m.ltCam.x + o.results.shiftX) * s;
    const double expectY = (m.ltCam.y / ratio + o.results.shiftY) * s;
    std::vector<cv::Point> black;
    cv::findNonZero(o.picture == 0, black);
    // Without this check, the loop below would pass when the marked pixel was lost altogether.
    ASSERT_FALSE(black.empty());
    // The camera X step of 440 over 220 columns, times s = 2, enlarges the marked pixel to about
    // four output pixels across, so each of them may lie a little away from the computed position.
    for (const cv::Point& p : black) {
        EXPECT_NEAR(p.x, expectX, 2.5);
        EXPECT_NEAR(p.y, expectY, 2.5);
    }
}

// The picture is 30 by 20, so (20, 30) is the corner where the added row and column meet; all
// three channels must be white there.
TEST(MarkerTransform, ColourPictureKeepsItsTypeWithAWhiteBorder) {
    const Outcome o = run(pattern(20, 30, CV_8UC3), identity({0, 0}, {29, 0}, {0, 19}), 1);
    ASSERT_EQ(o.ok, 1);
    ASSERT_EQ(o.picture.type(), CV_8UC3);
    EXPECT_EQ(o.picture.at<cv::Vec3b>(20, 30), cv::Vec3b(255, 255, 255));
}

struct FailureCase {
    // Becomes part of the test name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts.
    const char* name;
    cv::Mat input;
    Markers markers;
    int interpolX;
    std::vector<std::string> notices;
};

class TransformFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TransformFailures, ShowTheMessagesAndLeaveTheOutputsAlone) {
    const FailureCase& c = GetParam();
    const Outcome o = run(c.input, c.markers, c.interpolX);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.notices, c.notices);
    EXPECT_FALSE(o.outputTouched);
    EXPECT_FALSE(o.resultsTouched);
}

// Valid markers, so that a failure in the cases using them must come from the picture or the
// factor.
const Markers kSquare = identity({10, 10}, {90, 10}, {10, 70});

// In ShrinkingMarkers the scale is 1 / 1000, so the width is (0.1 + 1) / 2 = 0.55, which is cut to
// 0; the added one alone would keep it at 1 without the factor -2. FarApartCameraPoints has an X
// distance of 4000000000, which does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransformFailures,
    ::testing::Values(
        FailureCase{"TooSmallScale", pattern(80, 100), kSquare, -200, {kScaleTooSmall, kTransformFailed}},
        FailureCase{
            "LowestInterpolation", pattern(80, 100), kSquare, INT_MIN, {kScaleTooSmall, kTransformFailed}},
        FailureCase{"ShrinkingMarkers",
                    pattern(80, 100),
                    {{0, 0}, {1000, 0}, {0, 1000}, {0, 0}, {1, 0}, {0, 1}},
                    -2,
                    {kScaleTooSmall, kTransformFailed}},
        FailureCase{
            "HugestInterpolation", pattern(80, 100), kSquare, INT_MAX, {kScaleTooLarge, kTransformFailed}},
        FailureCase{"FarApartCameraPoints",
                    pattern(80, 100),
                    {{10, 10}, {11, 10}, {10, 11}, {-2000000000, 0}, {2000000000, 0}, {0, 2000000000}},
                    4,
                    {kScaleTooLarge, kTransformFailed}},
        FailureCase{"CollinearImagePoints",
                    pattern(80, 100),
                    {{10, 10}, {50, 10}, {90, 10}, {10, 10}, {50, 10}, {90, 10}},
                    1,
                    {kCalledWithInvalidParameters, kTransformFailed}},
        FailureCase{"IdenticalImagePoints",
                    pattern(80, 100),
                    {{10, 10}, {10, 10}, {10, 10}, {10, 10}, {20, 10}, {10, 20}},
                    1,
                    {kCalledWithInvalidParameters, kTransformFailed}},
        FailureCase{"NoXScale",
                    pattern(80, 100),
                    {{10, 10}, {90, 10}, {10, 70}, {5, 10}, {5, 10}, {5, 70}},
                    1,
                    {kCalledWithInvalidParameters, kTransformFailed}},
        FailureCase{"EmptyPicture",
                    cv::Mat(0, 0, CV_8UC1),
                    kSquare,
                    1,
                    {kCalledWithInvalidParameters, kTransformFailed}}),
    [](const auto& info) { return std::string(info.param.name); });

// The markers are valid throughout, so the null pointer is the only reason to refuse. Each call
// must give exactly one notice, without the general transform message that follows other failures.
TEST(MarkerTransform, NullArgumentsShowTheArgumentMessage) {
    Handle in = toHandle(pattern(8, 8));
    WarpkitMat* out = nullptr;
    WarpkitTransformResult r{};
    NoticeRecorder notices;
    EXPECT_EQ(ProcessTransformWithMat(nullptr, &out, 0, 0, 7, 0, 0, 7, 0, 0, 7, 0, 0, 7, &r, 1), 0);
    EXPECT_EQ(ProcessTransformWithMat(in.get(), nullptr, 0, 0, 7, 0, 0, 7, 0, 0, 7, 0, 0, 7, &r, 1), 0);
    EXPECT_EQ(ProcessTransformWithMat(in.get(), &out, 0, 0, 7, 0, 0, 7, 0, 0, 7, 0, 0, 7, nullptr, 1), 0);
    EXPECT_EQ(notices.texts, std::vector<std::string>(3, kInvalidArguments));
    EXPECT_EQ(out, nullptr);
}

} // namespace
