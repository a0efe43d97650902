// Hole snapping: circle search, radius range, median filter sizes, nearest of two, refusals.
#include "WarpkitTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <optional>

using namespace wktest;

namespace {

// Calls SnapToCameraHole on drawn frames and compares the point it writes with the centre that was
// drawn, allowing one pixel of error per axis. The tests go through two snap overloads: the one
// for cv::Mat wraps the frame in a handle and passes on to the one for handles, which makes the
// call and turns a refusal into nullopt. A test that must look at the picture afterwards keeps its
// own handle. The defaults fit the drawn holes: radius 20 lies inside the range 10 to 40.
struct Params {
    int blur = 0;
    int threshold = 20;
    int minRadius = 10;
    int maxRadius = 40;
};

// The outputs start at -77, so each refused call also proves that neither coordinate was written;
// an expected nullopt therefore checks two things.
std::optional<cv::Point> snap(WarpkitMat* frame, const Params& p) {
    int32_t x = -77, y = -77;
    if (!SnapToCameraHole(frame, &x, &y, p.blur, p.threshold, p.minRadius, p.maxRadius)) {
        EXPECT_EQ(x, -77);
        EXPECT_EQ(y, -77);
        return std::nullopt;
    }
    return cv::Point(x, y);
}

std::optional<cv::Point> snap(const cv::Mat& frame, const Params& p) {
    Handle h = toHandle(frame);
    return snap(h.get(), p);
}

// A light frame with dark holes of radius 20.
cv::Mat frameWithHoles(std::initializer_list<cv::Point> centres, int type = CV_8UC1) {
    // 240 rows by 320 columns put the frame centre at x 160, y 120, which the distances in the
    // tests below rely on. Scalar::all fills all the channels, so one helper serves grey and
    // colour.
    cv::Mat m(240, 320, type, cv::Scalar::all(200));
    for (const cv::Point& c : centres)
        cv::circle(m, c, 20, cv::Scalar::all(40), cv::FILLED, cv::LINE_AA);
    return m;
}

// No result counts as not near, so a refusal fails EXPECT_TRUE instead of dereferencing an empty
// optional.
bool near(const std::optional<cv::Point>& p, cv::Point expected) {
    return p && std::abs(p->x - expected.x) <= 1 && std::abs(p->y - expected.y) <= 1;
}

class HoleBlurSizes : public ::testing::TestWithParam<int> {};

TEST_P(HoleBlurSizes, FindTheHoleWithAnyMedianAperture) {
    Params p;
    p.blur = GetParam();
    EXPECT_TRUE(near(snap(frameWithHoles({{140, 130}}), p), {140, 130}));
    EXPECT_TRUE(near(snap(frameWithHoles({{140, 130}}, CV_8UC3), p), {140, 130}));
}

// 4 is the even value among odd apertures; the in-place cases below show that it filters like 5.
INSTANTIATE_TEST_SUITE_P(Apertures, HoleBlurSizes, ::testing::Values(0, 1, 3, 4, 7));

TEST(CameraHoleSnap, NearestOfTwoHolesToTheFrameCentreWins) {
    // The distances to the centre are 90 and 75, so the hole drawn second wins; in the next pair
    // they are about 85 and 113, so the first wins. Drawing order therefore cannot explain both
    // results.
    const auto p = snap(frameWithHoles({{70, 120}, {235, 120}}), Params{});
    EXPECT_TRUE(near(p, {235, 120})) << (p ? p->x : -1);
    EXPECT_TRUE(near(snap(frameWithHoles({{100, 60}, {240, 200}}), Params{}), {100, 60}));
}

TEST(CameraHoleSnap, HolesOutsideTheRadiusRangeAreIgnored) {
    Params p;
    p.minRadius = 40;
    p.maxRadius = 60;
    EXPECT_EQ(snap(frameWithHoles({{160, 120}}), p), std::nullopt);
    EXPECT_EQ(snap(cv::Mat(240, 320, CV_8UC1, cv::Scalar(128)), Params{}), std::nullopt);
}

struct FilterCase {
    int blur;
    bool squareSurvives;
};

class InPlaceFilter : public ::testing::TestWithParam<FilterCase> {};

// A grey frame is filtered in place: a 3 x 3 speck survives an aperture of 3 but not 5 (Blur 4 -> 5).
TEST_P(InPlaceFilter, GreyFramesAreFilteredInPlaceColourFramesNot) {
    cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(0));
    grey(cv::Rect(18, 18, 3, 3)).setTo(255);
    Handle g = toHandle(grey);
    Params p;
    p.blur = GetParam().blur;
    // The returned point is dropped on purpose: this test looks only at what the call left in the
    // handle's picture.
    snap(g.get(), p);
    // Pixel (19, 19) is the middle of the speck. A 3 x 3 window there holds nine white pixels, so
    // the median stays 255; a 5 x 5 window holds nine of 25, so it becomes 0.
    EXPECT_EQ(toMat(g.get()).at<uchar>(19, 19) == 255, GetParam().squareSurvives);

    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    Handle c = toHandle(colour);
    snap(c.get(), p);
    EXPECT_EQ(cv::norm(toMat(c.get()), colour, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Apertures, InPlaceFilter,
                         ::testing::Values(FilterCase{0, true}, FilterCase{1, true}, FilterCase{3, true},
                                           FilterCase{4, false}, FilterCase{5, false}));

TEST(CameraHoleSnap, RefusesBadInputWithoutCrashing) {
    const cv::Mat frame = frameWithHoles({{160, 120}});
    Handle h = toHandle(frame);
    int32_t x = 1, y = 2;
    EXPECT_EQ(SnapToCameraHole(nullptr, &x, &y, 0, 20, 10, 40), 0);
    EXPECT_EQ(SnapToCameraHole(h.get(), nullptr, &y, 0, 20, 10, 40), 0);
    EXPECT_EQ(SnapToCameraHole(h.get(), &x, nullptr, 0, 20, 10, 40), 0);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);

    cv::Mat bgra, deep;
    cv::cvtColor(frame, bgra, cv::COLOR_GRAY2BGRA);
    frame.convertTo(deep, CV_16U);
    EXPECT_EQ(snap(bgra, Params{}), std::nullopt);
    EXPECT_EQ(snap(deep, Params{}), std::nullopt);
    Handle empty(CreateMat(0, 0, 0));
    EXPECT_EQ(snap(empty.get(), Params{}), std::nullopt);
    EXPECT_EQ(snap(frame, Params{0, 0, 10, 40}), std::nullopt);        // threshold must be positive
    EXPECT_EQ(snap(frame, Params{INT_MAX, 20, 10, 40}), std::nullopt); // aperture beyond the frame
    // A minimum radius of INT_MAX finds nothing, but the next two lines show that an extreme limit
    // alone is no refusal: a huge maximum or a negative minimum still leaves radius 20 in range.
    EXPECT_EQ(snap(frame, Params{0, 20, INT_MAX, INT_MAX}), std::nullopt);
    EXPECT_TRUE(near(snap(frame, Params{0, 20, 10, INT_MAX}), {160, 120}));
    EXPECT_TRUE(near(snap(frame, Params{0, 20, INT_MIN, 40}), {160, 120}));
    EXPECT_EQ(snap(cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)), Params{}), std::nullopt);
}

} // namespace
