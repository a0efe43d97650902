// Pad snapping: discs in both polarities, rings, the merge rule, small and uniform crops, refusals.
#include "PadCandidates.h"
#include "WarpkitTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <optional>
#include <tuple>

using namespace wktest;

namespace {

// Draws pads with known centres, passes them to SnapToGerberPad and expects the exact centre back,
// with no tolerance. Crops are 200 x 200 unless a test is about size, so the reference point for
// the nearest pad is (100, 100). The last tests leave pictures out: they hand candidate lists
// straight to mergeDuplicates and nearestPad, which makes the merge and tie rules visible without
// depending on what detection finds.
constexpr uchar kBlack = 0;
constexpr uchar kWhite = 255;

// Both outputs start at -77 and must keep it when the call refuses, so each nullopt below also
// stands for untouched outputs.
std::optional<cv::Point> snap(const cv::Mat& crop) {
    Handle h = toHandle(crop);
    int32_t x = -77, y = -77;
    if (!SnapToGerberPad(h.get(), &x, &y)) {
        EXPECT_EQ(x, -77);
        EXPECT_EQ(y, -77);
        return std::nullopt;
    }
    return cv::Point(x, y);
}

// The size is given as rows, then columns, while the points drawn into it are x, then y; crop(20,
// 120, ...) is a wide, low strip.
cv::Mat crop(int rows, int cols, uchar background) {
    return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(background));
}

// LINE_8 draws without smoothing, so a crop holds just its two grey values and the disc is
// symmetric about its centre, which is what lets the tests compare for equality.
void disc(cv::Mat& m, cv::Point c, int radius, uchar colour) {
    cv::circle(m, c, radius, cv::Scalar::all(colour), cv::FILLED, cv::LINE_8);
}

struct DiscCase {
    const char* name;
    uchar background;
    cv::Point centre;
};

class DiscPads : public ::testing::TestWithParam<DiscCase> {};

TEST_P(DiscPads, ReturnTheDiscCentreInEitherPolarity) {
    const DiscCase& c = GetParam();
    cv::Mat m = crop(200, 200, c.background);
    // The disc takes the opposite of the background: 255 on 0, or 0 on 255.
    disc(m, c.centre, 40, static_cast<uchar>(255 - c.background));
    EXPECT_EQ(snap(m), c.centre);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscPads,
                         ::testing::Values(DiscCase{"WhiteCentred", kBlack, {100, 100}},
                                           DiscCase{"BlackCentred", kWhite, {100, 100}},
                                           DiscCase{"WhiteOffCentre", kBlack, {87, 116}},
                                           DiscCase{"BlackOffCentre", kWhite, {118, 90}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GerberPadSnap, RingReturnsItsHoleCentre) {
    for (const uchar background : {kBlack, kWhite}) {
        const uchar copper = static_cast<uchar>(255 - background);
        cv::Mat m = crop(200, 200, background);
        // The copper disc goes first and the smaller one in the background colour over it; the
        // other order would paint the hole shut.
        disc(m, {108, 95}, 30, copper);
        disc(m, {108, 95}, 10, background);
        EXPECT_EQ(snap(m), cv::Point(108, 95)) << int(background);
    }
}

TEST(GerberPadSnap, NearestOfSeveralPadsWins) {
    cv::Mat two = crop(200, 200, kBlack);
    disc(two, {80, 100}, 18, kWhite);  // 20 from the centre
    disc(two, {126, 100}, 18, kWhite); // 26 from the centre
    EXPECT_EQ(snap(two), cv::Point(80, 100));

    // The ring is 15 from the centre against 30 for the disc and wins, then 40 against 20 and
    // loses. Distance decides between separate pads, not the kind of pad.
    for (const auto& [ringCentre, discCentre, winner] :
         {std::tuple{cv::Point(100, 115), cv::Point(100, 70), cv::Point(100, 115)},
          std::tuple{cv::Point(100, 140), cv::Point(100, 80), cv::Point(100, 80)}}) {
        cv::Mat m = crop(200, 200, kBlack);
        disc(m, ringCentre, 16, kWhite);
        disc(m, ringCentre, 5, kBlack);
        disc(m, discCentre, 18, kWhite);
        EXPECT_EQ(snap(m), winner);
    }
}

TEST(GerberPadSnap, ColourCropsAreConvertedToGrey) {
    for (const int type : {CV_8UC3, CV_8UC4}) {
        // The fourth value is the alpha of the four-channel crop; the three-channel one has no use
        // for it.
        cv::Mat m(200, 200, type, cv::Scalar(30, 30, 30, 255));
        cv::circle(m, {90, 110}, 40, cv::Scalar(220, 220, 220, 255), cv::FILLED);
        EXPECT_EQ(snap(m), cv::Point(90, 110)) << type;
    }
}

TEST(GerberPadSnap, SmallCropsFindRingsButNoLands) {
    // A rectangular ring 20 rows high: enclosing radius above 15, hole of 8 x 12 pixels.
    cv::Mat ring = crop(20, 120, kBlack);
    // The ring covers columns 40 to 79 and rows 1 to 18, its hole columns 54 to 65 and rows 6 to
    // 13. Both have their middle at (59.5, 9.5), which is expected as (60, 10).
    ring(cv::Rect(40, 1, 40, 18)).setTo(kWhite);
    ring(cv::Rect(54, 6, 12, 8)).setTo(kBlack);
    EXPECT_EQ(snap(ring), cv::Point(60, 10));

    cv::Mat land = crop(20, 20, kBlack);
    disc(land, {10, 10}, 8, kWhite);
    EXPECT_EQ(snap(land), std::nullopt);
}

TEST(GerberPadSnap, UniformAndTinyCropsHaveNoPad) {
    // 127 and 128 lie on either side of the middle of the grey range, so a flat crop must give no
    // pad whichever side it falls on.
    for (const uchar v : {uchar(0), uchar(127), uchar(128), uchar(255)})
        EXPECT_EQ(snap(crop(200, 200, v)), std::nullopt) << int(v);
    EXPECT_EQ(snap(cv::Mat(100, 100, CV_8UC3, cv::Scalar(9, 9, 9))), std::nullopt);
    EXPECT_EQ(snap(crop(1, 1, kWhite)), std::nullopt);
    EXPECT_EQ(snap(crop(1, 300, kWhite)), std::nullopt);
}

TEST(GerberPadSnap, RefusesMissingAndUnsupportedInput) {
    int32_t x = 5, y = 6;
    EXPECT_EQ(SnapToGerberPad(nullptr, &x, &y), 0);
    cv::Mat m = crop(200, 200, kBlack);
    // The crop holds a pad that can be found, so the null output pointers are the only reason left
    // for the next two refusals.
    disc(m, {100, 100}, 40, kWhite);
    Handle h = toHandle(m);
    EXPECT_EQ(SnapToGerberPad(h.get(), nullptr, &y), 0);
    EXPECT_EQ(SnapToGerberPad(h.get(), &x, nullptr), 0);
    Handle empty(CreateMat(0, 0, 0));
    EXPECT_EQ(SnapToGerberPad(empty.get(), &x, &y), 0);
    cv::Mat deep;
    // The factor 257 takes 255 to 65535, so the pad keeps its full contrast and only the 16-bit
    // depth can cause the refusal.
    m.convertTo(deep, CV_16U, 257);
    EXPECT_EQ(snap(deep), std::nullopt);
    EXPECT_EQ(snap(cv::Mat(200, 200, CV_8UC2, cv::Scalar(0, 255))), std::nullopt);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

using warpkit::Pad;

// The candidates list x, y, size, distance and whether the pad is a ring. Two of them count as one
// pad when they are close for the smaller size: with size 10, a gap of 7 merges and a gap of 8
// does not.
struct MergeCase {
    const char* name;
    std::vector<Pad> candidates;
    std::vector<cv::Point> merged; // centres, in order
};

class PadMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PadMerge, KeepsOneEntryPerPad) {
    std::vector<cv::Point> centres;
    for (const Pad& p : warpkit::mergeDuplicates(GetParam().candidates))
        centres.emplace_back(p.x, p.y);
    // The vectors are compared whole, so order counts too. In FirstMatchingEntry the ring at x 7
    // takes the place of the land at x 0 and stays ahead of the one at x 20.
    EXPECT_EQ(centres, GetParam().merged);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PadMerge,
    ::testing::Values(
        MergeCase{"FarApartStaySeparate", {{0, 0, 10, 0, false}, {8, 0, 10, 8, false}}, {{0, 0}, {8, 0}}},
        MergeCase{"RingReplacesLand", {{0, 0, 20, 0, false}, {5, 0, 30, 5, true}}, {{5, 0}}},
        MergeCase{"LandNeverReplacesRing", {{0, 0, 20, 0, true}, {5, 0, 90, 5, false}}, {{0, 0}}},
        MergeCase{"LargerLandWins", {{0, 0, 20, 0, false}, {5, 0, 25, 5, false}}, {{5, 0}}},
        MergeCase{"SmallerLandDropped", {{0, 0, 25, 0, false}, {5, 0, 20, 5, false}}, {{0, 0}}},
        MergeCase{"LargerRingWins", {{0, 0, 20, 0, true}, {5, 0, 40, 5, true}}, {{5, 0}}},
        MergeCase{"SmallerSizeDecides", {{0, 0, 100, 0, true}, {7, 0, 8, 7, false}}, {{0, 0}, {7, 0}}},
        MergeCase{"FirstMatchingEntry",
                  {{0, 0, 10, 0, false}, {20, 0, 10, 20, false}, {7, 0, 30, 7, true}},
                  {{7, 0}, {20, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PadMerge, NearestKeepsTheFirstOfEqualDistances) {
    // The stored distance decides, not the coordinates: x 1 has distance 9 and loses. The other
    // two tie at 3, and the earlier one wins even though the later one is a ring.
    std::vector<Pad> pads = {{1, 0, 5, 9, false}, {2, 0, 5, 3, false}, {3, 0, 5, 3, true}};
    const Pad* best = warpkit::nearestPad(pads);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->x, 2);
    std::vector<Pad> none;
    EXPECT_EQ(warpkit::nearestPad(none), nullptr);
}

} // namespace
