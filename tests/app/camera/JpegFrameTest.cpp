#include "camera/JpegFrame.h"

#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>

using namespace qor;

namespace {

QImage Scene(int w, int h, QImage::Format format) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar* p = image.scanLine(y) + 3 * x;
            p[0] = uchar(x * 255 / w);
            p[1] = uchar(y * 255 / h);
            p[2] = uchar(((x / 8 + y / 8) % 2) ? 200 : 40);
        }
    return image.convertToFormat(format);
}

QByteArray Jpeg(const QImage& image, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

bool Decode(const QByteArray& bytes, QImage& frame) {
    return DecodeJpegFrame(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), frame);
}

} // namespace

// The frame is the picture Qt's own reader makes of the same file, pixel for pixel, for colour,
// grey and progressive files and odd sizes.
TEST(JpegFrame, DecodesLikeTheImageReader) {
    struct Case {
        const char* name;
        QImage image;
        bool progressive;
    } const cases[] = {{"colour", Scene(640, 480, QImage::Format_RGB32), false},
                       {"odd size", Scene(641, 17, QImage::Format_RGB32), false},
                       {"grey", Scene(320, 240, QImage::Format_Grayscale8), false},
                       {"progressive", Scene(320, 240, QImage::Format_RGB32), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Jpeg(c.image, c.progressive);
        QImage frame;
        ASSERT_TRUE(Decode(bytes, frame));
        ASSERT_EQ(frame.format(), QImage::Format_RGB888);
        QImage reference;
        ASSERT_TRUE(reference.loadFromData(bytes, "JPEG"));
        EXPECT_EQ(frame, reference.convertToFormat(QImage::Format_RGB888));
    }
}

// A frame nobody else holds is decoded over; one the window still shows is left alone.
TEST(JpegFrame, ReusesOnlyAFrameNobodyHolds) {
    const QByteArray first = Jpeg(Scene(320, 240, QImage::Format_RGB32));
    const QByteArray second = Jpeg(Scene(320, 240, QImage::Format_RGB32).mirrored(true, false));
    QImage frame;
    ASSERT_TRUE(Decode(first, frame));
    const uchar* pixels = frame.constBits();
    ASSERT_TRUE(Decode(second, frame));
    EXPECT_EQ(frame.constBits(), pixels);

    const QImage shown = frame; // the window holds this one
    const QImage before = shown.copy();
    ASSERT_TRUE(Decode(first, frame));
    EXPECT_NE(frame.constBits(), shown.constBits());
    EXPECT_EQ(shown, before);

    ASSERT_TRUE(Decode(Jpeg(Scene(160, 120, QImage::Format_RGB32)), frame)); // another size
    EXPECT_EQ(frame.size(), QSize(160, 120));
}

// Damaged data is refused without a crash; so is a header claiming an absurd size.
TEST(JpegFrame, RefusesDamagedData) {
    const QByteArray good = Jpeg(Scene(64, 48, QImage::Format_RGB32));
    QByteArray absurd = good;
    const int sof = absurd.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    absurd[sof + 5] = char(0xFF); // height 65 280 and more
    absurd[sof + 7] = char(0xFF); // width likewise
    const QByteArray cases[] = {QByteArray(), QByteArray("\xFF\xD8\xFF\xD9", 4), good.left(200) + "\xFF\xD9",
                                QByteArray(500, 'x'), absurd};
    for (const QByteArray& bytes : cases) {
        QImage frame;
        EXPECT_FALSE(Decode(bytes, frame)) << bytes.size();
    }
}
