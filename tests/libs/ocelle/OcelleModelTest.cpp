// The detector with the model that ships (ZavAdezuvid/ZavAdezuvid_v1.onnx) on labelled frames of the
// emulated camera from boards the model was not trained on: holes found where they are, within a
// pixel, in the bottom-up convention; the record count bounded by the room given; a damaged or missing
// model file leaving the stub's behaviour with a message that says why; a model replaced while another
// thread searches.
#include "emulator/HoleDataset.h"
#include "ocelle/Ocelle.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kStubText = "STUB: Logic disabled. Pure DLL mode.";

std::string Load(const std::string& path) {
    std::array<char, 512> message{};
    EXPECT_EQ(InitDeepEngine(path.c_str(), message.data(), int32_t(message.size())), OCELLE_OK);
    return message.data();
}

// A frame as the program hands it over, and the full search on it.
struct TBottomUp {
    int32_t Width = 0, Height = 0, Stride = 0;
    std::vector<uint8_t> Pixels;
    explicit TBottomUp(const QImage& rgb) {
        qoremu::BottomUpFrame f = qoremu::bottomUpBgr(rgb);
        Width = f.width;
        Height = f.height;
        Stride = f.stride;
        Pixels = std::move(f.pixels);
    }
    std::vector<THoleDetection> All(double threshold, int32_t room = OCELLE_MAX_DETECTIONS) const {
        std::vector<THoleDetection> out(size_t(std::max(room, 0)) + 4, THoleDetection{-1, -1, -1, -1, -1});
        int32_t count = -1;
        DeepSearchAll(Pixels.data(), Width, Height, Stride, threshold, room, out.data(), &count);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, std::max(room, 0));
        for (size_t i = size_t(std::max(count, 0)); i < out.size(); ++i)
            EXPECT_EQ(out[i].Conf, -1) << "record " << i << " beyond the count was written";
        out.resize(size_t(std::max(count, 0)));
        return out;
    }
};

// Frames of a seed no training set uses.
qoremu::HoleDatasetOptions HeldOut() {
    qoremu::HoleDatasetOptions o;
    o.seed = 4242;
    return o;
}

bool Whole(const qoremu::HoleLabel& h, const qoremu::HoleDatasetOptions& o) {
    const double m = 0.55 * h.diameter;
    return h.x > m && h.y > m && h.x < o.width - m && h.y < o.height - m;
}

class OcelleModel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Load(OCELLE_MODEL_FILE).find("ready"), std::string::npos); }
    void TearDown() override { Load(""); }
};

TEST_F(OcelleModel, FindsTheHolesOfEmulatorFramesWithinAPixelCountingRowsFromTheBottom) {
    const qoremu::HoleDatasetOptions o = HeldOut();
    int holes = 0, found = 0;
    for (int i = 0; i < 24; ++i) {
        const qoremu::HoleDatasetFrame f = qoremu::renderHoleDatasetFrame(o, i);
        const TBottomUp frame(f.image);
        const std::vector<THoleDetection> all = frame.All(0.5);
        for (const qoremu::HoleLabel& h : f.holes) {
            if (!Whole(h, o))
                continue;
            ++holes;
            double best = 1e9;
            const THoleDetection* hit = nullptr;
            for (const THoleDetection& d : all) {
                const double e = std::hypot(d.X - h.x, (o.height - d.Y) - h.y);
                if (e < best) {
                    best = e;
                    hit = &d;
                }
            }
            SCOPED_TRACE(testing::Message() << "frame " << i << " hole " << h.x << "," << h.y << " d "
                                            << h.diameter << " light " << f.light);
            ASSERT_TRUE(hit) << "not found";
            EXPECT_LE(best, 1.0);
            found += best <= 1.0;
            // The box is the label's: the circle's square enlarged by 15 %.
            EXPECT_NEAR(hit->W, 1.15 * h.diameter, 0.1 * h.diameter + 4);
            EXPECT_EQ(hit->W, hit->H);
            EXPECT_GE(hit->Conf, 0.5f);
            EXPECT_LE(hit->Conf, 1.0f);
        }
        // The single search gives the best record of the full one.
        double x = 0, y = 0, conf = 0;
        const bool one =
            DeepSearchHole(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride, 0.5, &x, &y, &conf);
        ASSERT_EQ(one, !all.empty()) << "frame " << i;
        if (one) {
            EXPECT_FLOAT_EQ(float(x), all[0].X);
            EXPECT_FLOAT_EQ(float(y), all[0].Y);
            EXPECT_FLOAT_EQ(float(conf), all[0].Conf);
        }
    }
    EXPECT_GE(holes, 15);
    EXPECT_EQ(found, holes);
}

TEST_F(OcelleModel, CountNeverExceedsTheRoomGiven) {
    const qoremu::HoleDatasetOptions o = HeldOut();
    const TBottomUp frame(qoremu::renderHoleDatasetFrame(o, 3).image);
    // At a threshold of 1 % every faint peak of the heat-map counts: many more than a few.
    const size_t plenty = frame.All(0.01).size();
    ASSERT_GE(plenty, 3u);
    for (int32_t room : {0, 1, 2, int32_t(plenty) - 1})
        EXPECT_EQ(frame.All(0.01, room).size(), size_t(std::max(room, 0))) << room;
    // Best first.
    const std::vector<THoleDetection> all = frame.All(0.01);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i - 1].Conf, all[i].Conf);
    // A null array writes a count of 0.
    int32_t count = -1;
    DeepSearchAll(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride, 0.01, 8, nullptr, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(OcelleModel, ADamagedOrMissingModelSaysWhyAndFindsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile real(OCELLE_MODEL_FILE);
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray bytes = real.readAll();
    struct Case {
        const char* name;
        QByteArray content;
        std::string message; // empty: the stub's own text
    };
    const Case cases[] = {
        {"empty.onnx", {}, "Cannot load model empty.onnx: not a readable ONNX model. " + kStubText},
        {"cut.onnx", bytes.left(bytes.size() / 2),
         "Cannot load model cut.onnx: not a readable ONNX model. " + kStubText},
        {"text.onnx", "not a model at all\n",
         "Cannot load model text.onnx: not a readable ONNX model. " + kStubText},
        {nullptr, {}, kStubText},
    };
    const TBottomUp frame(qoremu::renderHoleDatasetFrame(HeldOut(), 0).image);
    ASSERT_FALSE(frame.All(0.5).empty());
    for (const Case& c : cases) {
        ASSERT_NE(Load(OCELLE_MODEL_FILE).find("ready"), std::string::npos);
        std::string path = dir.filePath("missing.onnx").toStdString();
        if (c.name) {
            QFile f(dir.filePath(c.name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
            f.close();
            path = f.fileName().toStdString();
        }
        SCOPED_TRACE(path);
        EXPECT_EQ(Load(path), c.message);
        // The model loaded before is gone: the stub's answers.
        EXPECT_TRUE(frame.All(0.5).empty());
        double x = -1, y = -2, conf = -3;
        EXPECT_FALSE(
            DeepSearchHole(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride, 0.5, &x, &y, &conf));
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -2);
        EXPECT_EQ(conf, -3);
    }
}

TEST_F(OcelleModel, AModelReplacedWhileAnotherThreadSearchesLeavesEverySearchWhole) {
    const TBottomUp frame(qoremu::renderHoleDatasetFrame(HeldOut(), 0).image);
    const size_t expected = frame.All(0.5).size();
    ASSERT_GT(expected, 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0}, odd{0};
    std::thread worker([&] {
        while (!stop) {
            const size_t n = frame.All(0.5).size();
            // Either the model or none at all: never a half-loaded one.
            odd += n != expected && n != 0;
            ++searches;
        }
    });
    for (int i = 0; i < 6; ++i) {
        Load(i % 2 ? std::string() : std::string(OCELLE_MODEL_FILE));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    stop = true;
    worker.join();
    EXPECT_GT(searches, 0);
    EXPECT_EQ(odd, 0);
}

} // namespace
