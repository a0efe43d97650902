// Image optimisation: specks, line adjustment in X and Y, shrinking, binarisation and refusals.
#include "WarpkitTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>

using namespace wktest;

namespace {

// Runs ImageOptimizationWithMat on small drawn pictures and checks the black and white result, or
// the notice shown on a refusal. All but the null argument test go through optimise, which gathers
// the return code, the result, the notices and whether the output pointer was written, and also
// checks that the input is unchanged. Lines are black on white, so the tests measure black pixels:
// a negative kx or ky makes black grow in that direction, a positive one makes it shrink.
struct Outcome {
    int32_t ok = 0;
    cv::Mat picture;
    std::vector<std::string> notices;
    bool outputTouched = false;
};

Outcome optimise(const cv::Mat& input, int kx, int ky, int noise, int scale) {
    Outcome o;
    Handle in = toHandle(input);
    // The recorder has to exist before the call, or the notices of a refusal would not reach it.
    NoticeRecorder notices;
    // The address 1 is only compared, never followed. Unlike a null start value, it also reveals a
    // call that writes null to the output.
    WarpkitMat* const sentinel = reinterpret_cast<WarpkitMat*>(0x1);
    WarpkitMat* out = sentinel;
    o.ok = ImageOptimizationWithMat(in.get(), &out, kx, ky, noise, scale);
    o.notices = notices.texts;
    o.outputTouched = out != sentinel;
    // Only a pointer that the call has really written may go into a Handle, which then owns the
    // result; the sentinel must not end up there.
    if (o.ok && o.outputTouched) {
        Handle result(out);
        o.picture = toMat(result.get());
    }
    // The input is only read.
    if (!input.empty()) {
        EXPECT_EQ(cv::norm(toMat(in.get()), input, cv::NORM_INF), 0.0);
    }
    return o;
}

cv::Mat canvas(int rows, int cols, uchar value) {
    return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value));
}

// Column and row extent of the black pixels.
cv::Rect blackBox(const cv::Mat& m) {
    // The comparison gives a mask that is non-zero where the picture is black, since findNonZero
    // looks for non-zero pixels. With no black left the box is 0 x 0, the size the line cases
    // expect for a vanished line.
    std::vector<cv::Point> pts;
    cv::findNonZero(m == 0, pts);
    return pts.empty() ? cv::Rect() : cv::boundingRect(pts);
}

TEST(ImageOptimization, NoiseRemovesSpecksOfBothColours) {
    cv::Mat dark = canvas(21, 21, 255);
    dark.at<uchar>(10, 10) = 0;
    const Outcome a = optimise(dark, 0, 0, 3, 1);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(cv::countNonZero(a.picture == 255), 21 * 21);

    // The inverse picture is needed because a filter that only lifts dark specks would pass the
    // first half and leave this white one standing.
    cv::Mat light = canvas(21, 21, 0);
    light.at<uchar>(10, 10) = 255;
    const Outcome b = optimise(light, 0, 0, 3, 1);
    ASSERT_EQ(b.ok, 1);
    EXPECT_EQ(cv::countNonZero(b.picture), 0);
}

TEST(ImageOptimization, NeutralParametersOnlyBinarise) {
    cv::Mat grey(4, 4, CV_8UC1);
    for (int i = 0; i < 16; ++i)
        grey.at<uchar>(i / 4, i % 4) = static_cast<uchar>(120 + i); // 120..135, threshold at 128
    // A noise of 0 and of 1 must both leave the picture unfiltered. The threshold itself counts as
    // black: 128 at i = 8 becomes 0, and 129 at i = 9 becomes 255.
    for (const int noise : {0, 1}) {
        const Outcome o = optimise(grey, 0, 0, noise, 1);
        ASSERT_EQ(o.ok, 1);
        ASSERT_EQ(o.picture.type(), CV_8UC1);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(o.picture.at<uchar>(i / 4, i % 4), 120 + i > 128 ? 255 : 0) << i;
    }
}

TEST(ImageOptimization, ColourPicturesBecomeOneChannelBlackAndWhite) {
    for (const int type : {CV_8UC3, CV_8UC4}) {
        cv::Mat colour(6, 6, type, cv::Scalar(200, 200, 200, 255));
        // Three of the six columns turn dark, so 18 of the 36 pixels must stay white. The colour
        // channels are equal, so the conversion to grey cannot move a pixel across the threshold.
        colour(cv::Rect(0, 0, 3, 6)).setTo(cv::Scalar(20, 20, 20, 255));
        const Outcome o = optimise(colour, 0, 0, 0, 1);
        ASSERT_EQ(o.ok, 1);
        ASSERT_EQ(o.picture.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(o.picture), 18);
        EXPECT_EQ(o.picture.at<uchar>(0, 0), 0);
        EXPECT_EQ(o.picture.at<uchar>(0, 5), 255);
    }
}

struct LineCase {
    const char* name;
    bool verticalLine; // one pixel wide vertical line, else one pixel high horizontal line
    // The sign chooses between growing and shrinking black, the magnitude is the kernel length,
    // and 0 leaves that direction alone.
    int kx, ky;
    cv::Size expectedBox; // of the black pixels; empty when the line is gone
};

class LineAdjustment : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineAdjustment, ChangesOnlyTheChosenDirection) {
    const LineCase& c = GetParam();
    cv::Mat m = canvas(15, 15, 255);
    if (c.verticalLine)
        m(cv::Rect(7, 3, 1, 9)).setTo(0);
    else
        m(cv::Rect(3, 7, 9, 1)).setTo(0);
    const Outcome o = optimise(m, c.kx, c.ky, 0, 1);
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(blackBox(o.picture).size(), c.expectedBox);
}

// Growing with length n adds n - 1 pixels: -2 takes a width of 1 to 2, and -3 takes 1 to 3 or the
// line's length of 9 to 11. Shrinking with length 2 already removes a line one pixel thick. The Ky
// case on a vertical line and the Kx case on a horizontal one show that the thickness stays 1 when
// only the length is changed.
INSTANTIATE_TEST_SUITE_P(Cases, LineAdjustment,
                         ::testing::Values(LineCase{"ErodeXWidensVertical", true, -2, 0, {2, 9}},
                                           LineCase{"DilateXRemovesVertical", true, 2, 0, {0, 0}},
                                           LineCase{"ErodeXThreeWidensBothSides", true, -3, 0, {3, 9}},
                                           LineCase{"KyKeepsVerticalWidth", true, 0, -3, {1, 11}},
                                           LineCase{"ErodeYThickensHorizontal", false, 0, -3, {9, 3}},
                                           LineCase{"DilateYRemovesHorizontal", false, 0, 2, {0, 0}},
                                           LineCase{"KxLengthensHorizontal", false, -3, 0, {11, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageOptimization, KernelsLargerThanThePictureSpanIt) {
    cv::Mat m = canvas(5, 5, 255);
    m.at<uchar>(2, 2) = 0;
    // Erosion by a whole-picture kernel turns every pixel black; a huge noise square keeps one colour.
    const Outcome erode = optimise(m, -1000000, 0, 0, 1);
    ASSERT_EQ(erode.ok, 1);
    // Only X has a kernel, so the black pixel spreads over its own row and no further: 5 wide, 1
    // high.
    EXPECT_EQ(blackBox(erode.picture).size(), cv::Size(5, 1));
    // INT_MIN has no positive counterpart in an int, so this covers the one value whose magnitude
    // cannot be had by plain negation. With both directions set, the whole picture turns black.
    const Outcome eroded = optimise(m, INT_MIN, INT_MIN, 0, 1);
    ASSERT_EQ(eroded.ok, 1);
    EXPECT_EQ(cv::countNonZero(eroded.picture), 0);
    const Outcome noise = optimise(m, 0, 0, INT_MAX, 1);
    ASSERT_EQ(noise.ok, 1);
    // The single black pixel is gone and all 25 are white.
    EXPECT_EQ(cv::countNonZero(noise.picture), 25);
}

TEST(ImageOptimization, ScaleShrinksByAreaAveraging) {
    // 5 / 2 is not whole; the expected size drops the half pixel and gives 2 x 2.
    const Outcome o = optimise(canvas(5, 5, 0), 0, 0, 0, 2);
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(o.picture.size(), cv::Size(2, 2));
}

struct RefusalCase {
    const char* name;
    cv::Mat input;
    int kx, ky, noise, scale;
    std::string notice;
};

class OptimisationRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OptimisationRefusals, ShowTheMessageAndWriteNoOutput) {
    const RefusalCase& c = GetParam();
    const Outcome o = optimise(c.input, c.kx, c.ky, c.noise, c.scale);
    EXPECT_EQ(o.ok, 0);
    // The whole list is compared, so a refusal must show exactly one notice; a second message for
    // the same call would fail.
    EXPECT_EQ(o.notices, std::vector<std::string>{c.notice});
    EXPECT_FALSE(o.outputTouched);
}

// The two scale messages differ: zero or less is not positive, while 5 / 10 and 1 / 2 leave less
// than one pixel. Pictures of an unsupported kind and a negative noise share the argument message.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptimisationRefusals,
    ::testing::Values(
        RefusalCase{"ScaleTen", canvas(5, 5, 0), 0, 0, 0, 10, kScaleTooSmall},
        RefusalCase{"ScaleZero", canvas(5, 5, 0), 0, 0, 0, 0, kScaleNotPositive},
        RefusalCase{"ScaleNegative", canvas(5, 5, 0), 1, 1, 3, -2, kScaleNotPositive},
        RefusalCase{"OnePixelHalved", canvas(1, 1, 0), 0, 0, 0, 2, kScaleTooSmall},
        RefusalCase{"EmptyPicture", cv::Mat(0, 0, CV_8UC1), 0, 0, 0, 1, kInvalidArguments},
        RefusalCase{"TwoChannels", cv::Mat(4, 4, CV_8UC2, cv::Scalar(0, 0)), 0, 0, 0, 1, kInvalidArguments},
        RefusalCase{"SixteenBit", cv::Mat(4, 4, CV_16UC1, cv::Scalar(0)), 0, 0, 0, 1, kInvalidArguments},
        RefusalCase{"NegativeNoise", canvas(5, 5, 0), 0, 0, -3, 1, kInvalidArguments}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageOptimization, NullArgumentsShowTheArgumentMessage) {
    Handle in = toHandle(canvas(3, 3, 0));
    WarpkitMat* out = nullptr;
    NoticeRecorder notices;
    EXPECT_EQ(ImageOptimizationWithMat(nullptr, &out, 0, 0, 0, 1), 0);
    EXPECT_EQ(ImageOptimizationWithMat(in.get(), nullptr, 0, 0, 0, 1), 0);
    // One recorder spans both calls, so two equal entries mean one notice from each.
    EXPECT_EQ(notices.texts, std::vector<std::string>(2, kInvalidArguments));
    EXPECT_EQ(out, nullptr);
}

} // namespace
