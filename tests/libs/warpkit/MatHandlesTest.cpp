// Matrix handles, the information record and the notice handler.
#include "WarpkitTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace wktest;

namespace {

// Checks creation, description and pixel access of matrix handles, and the route by which notices
// reach a handler. The creation table feeds CreateMat and compares the record from GetMatInfo with
// the expected values. The notice tests provoke a message with a negative size and look at where
// it arrives. The handler is shared by the whole library, so each test that registers its own puts
// the default back.
struct CreateCase {
    int rows, cols, type;
    int expectType, expectChannels;
};

class CreateMatTable : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateMatTable, ReportsSizeChannelsAndType) {
    const CreateCase c = GetParam();
    Handle h(CreateMat(c.rows, c.cols, c.type));
    ASSERT_TRUE(h);
    WarpkitMatInfo info{};
    ASSERT_EQ(GetMatInfo(h.get(), &info), 1);
    EXPECT_EQ(info.width, c.cols);
    EXPECT_EQ(info.height, c.rows);
    EXPECT_EQ(info.channels, c.expectChannels);
    EXPECT_EQ(info.type, c.expectType);
    // The table's types use one byte per channel, so this is the packed row length: 3 * 5 = 15 for
    // type 16. The step may be larger if rows are padded.
    EXPECT_GE(info.step, c.expectChannels * c.cols);
    if (c.rows > 0 && c.cols > 0) {
        EXPECT_NE(GetMatData(h.get()), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, CreateMatTable,
                         ::testing::Values(CreateCase{3, 5, 0, 0, 1}, CreateCase{3, 5, 16, 16, 3},
                                           CreateCase{1, 1, 24, 24, 4},
                                           CreateCase{2, 7, 16 | 0x7000, 16, 3}, // high bits masked off
                                           CreateCase{0, 5, 16, 16, 3}, CreateCase{5, 0, 0, 0, 1},
                                           CreateCase{0, 0, 0, 0, 1}));

TEST(CreateMat, RefusesNegativeAndImpossibleSizesWithItsMessage) {
    for (const auto& [rows, cols] : {std::pair{-1, 5}, std::pair{5, -1}, std::pair{INT_MAX, INT_MAX}}) {
        // A fresh recorder for each pair, so every refusal must produce exactly one notice.
        NoticeRecorder notices;
        EXPECT_EQ(CreateMat(rows, cols, 24), nullptr);
        EXPECT_EQ(notices.texts, std::vector<std::string>{kCreateMatFailed});
    }
}

TEST(MatHandles, NullArgumentsAreHarmless) {
    ReleaseMat(nullptr);
    EXPECT_EQ(GetMatData(nullptr), nullptr);

    // The sevens show whether a refused call wrote to the record.
    WarpkitMatInfo info{7, 7, 7, 7, 7};
    EXPECT_EQ(GetMatInfo(nullptr, &info), 0);
    EXPECT_EQ(info.width, 7);
    Handle h(CreateMat(2, 2, 0));
    EXPECT_EQ(GetMatInfo(h.get(), nullptr), 0);
}

TEST(MatHandles, PixelsWrittenThroughTheDataPointerComeBack) {
    cv::Mat picture(4, 3, CV_8UC3);
    cv::randu(picture, 0, 256);
    Handle h = toHandle(picture);
    EXPECT_EQ(cv::norm(toMat(h.get()), picture, cv::NORM_INF), 0.0);
}

TEST(Notices, DefaultHandlerWritesOneLineToStandardError) {
    // A null handler selects the default one, which adds the prefix and the line break expected
    // below.
    WarpkitSetNoticeHandler(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CreateMat(-1, 1, 0), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Debug Message: " + kCreateMatFailed + "\n");
}

TEST(Notices, RegisteredHandlerReceivesTheTextAndUserPointer) {
    struct Seen {
        std::string text;
        int calls = 0;
    } seen;
    WarpkitSetNoticeHandler(
        [](const char* text, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->text = text;
            ++s->calls;
        },
        &seen);
    EXPECT_EQ(CreateMat(-1, 1, 0), nullptr);
    // Must run before seen goes out of scope, or a later notice would write through a dangling
    // user pointer.
    WarpkitSetNoticeHandler(nullptr, nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.text, kCreateMatFailed);
}

} // namespace
