/*
 * Saves layer stacks in the layered image format, loads them back and compares them field by field
 * and row by row, then checks that bad input is refused with a useful reason. Most tests work in
 * memory through Saved and LoadBytes; a few use real paths for the file overloads and a stored
 * sample. Refusal tests load into a recognisable stack and compare it afterwards, because a failed
 * load must leave its target as it was. Tests that patch a header recompute its checksum, so that
 * the field check is reached rather than the checksum check.
 */
#include "ui/LayeredImageFile.h"

#include "TestPaths.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <climits>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Bytes depend only on position and seed, so a picture can be rebuilt for comparison at any time.
// The loop runs over bytesPerLine and so fills the row padding too: a 5 pixel RGB888 row has 15
// pixel bytes in a 16 byte line.
QImage Pattern(int w, int h, QImage::Format format, int seed) {
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            row[i] = uchar((i * 7 + y * 13 + seed * 31 + (i * y) % 5) & 0xFF);
    }
    return image;
}

// Artwork-like: large black and white blocks, so that a layer of several chunks stays small on disk.
QImage Blocks(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.scanLine(y)[x] = ((x / 100 + y / 70) % 2) ? 255 : 0;
    return image;
}

// Every attribute and pixel format a file keeps, with odd widths (row padding) and a layer that
// spans several compressed chunks.
TLayerStack Sample() {
    // The stored sample file is compared with this stack, so a change here, in Pattern or in
    // Blocks makes that test fail until the fixture is written again.
    TLayerStack s;
    s.Background = QColor(10, 20, 30, 40);
    s.Layer(0).SetBitmap(Blocks(1203, 1000));
    s.Layer(0).Name = "background";
    TImageLayer rgb(Pattern(5, 3, QImage::Format_RGB888, 2), -7, 9);
    rgb.Alpha = Pattern(5, 3, QImage::Format_Grayscale8, 3);
    rgb.Visible = false;
    rgb.Selected = true;
    // Backslashes and Cyrillic letters show that a name survives saving beyond plain ASCII.
    rgb.Name = QString::fromUtf8("HWX-120Y35[MX]#C:\\платы\\верх.gbr");
    s.Add(rgb);
    s.Add(TImageLayer(Pattern(3, 2, QImage::Format_RGB32, 4), 100000, -100000));
    TImageLayer argb(Pattern(2, 2, QImage::Format_ARGB32, 5), 1, 2);
    // A 2 x 2 bitmap drawn as 9 x 4: the drawn size has to be stored apart from the bitmap size.
    argb.SetSize(9, 4);
    s.Add(argb);
    s.Add(TImageLayer()); // a layer without a bitmap
    // Add left the last layer current; picking another one proves that the current index is read
    // from the file.
    s.SetCurrent(2);
    return s;
}

// The asserts end only this function, not the calling test. The count is asserted before the loop
// because the loop indexes both stacks with it. A layer without a bitmap has height 0 and is
// compared by its attributes alone.
void ExpectSameStack(const TLayerStack& a, const TLayerStack& b) {
    EXPECT_EQ(a.Background.rgba(), b.Background.rgba());
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.Current(), b.Current());
    for (int i = 0; i < a.Count(); ++i) {
        const TImageLayer& x = a.Layer(i);
        const TImageLayer& y = b.Layer(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(x.Rect(), y.Rect());
        EXPECT_EQ(x.Visible, y.Visible);
        EXPECT_EQ(x.Selected, y.Selected);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.Bitmap.format(), y.Bitmap.format());
        EXPECT_EQ(x.Bitmap.size(), y.Bitmap.size());
        EXPECT_EQ(x.HasAlpha(), y.HasAlpha());
        // Only the bytes that hold pixels are compared, since row padding carries no picture data
        // and may differ between equal images: 1203 grey pixels occupy a line of 1204 bytes.
        const int rowBytes = x.Bitmap.width() * x.Bitmap.depth() / 8;
        for (int r = 0; r < x.Bitmap.height(); ++r) {
            ASSERT_EQ(0, memcmp(x.Bitmap.constScanLine(r), y.Bitmap.constScanLine(r), size_t(rowBytes))) << r;
            if (x.HasAlpha()) {
                ASSERT_EQ(
                    0, memcmp(x.Alpha.constScanLine(r), y.Alpha.constScanLine(r), size_t(x.Alpha.width())));
            }
        }
    }
}

QByteArray Saved(const TLayerStack& s) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(TLayeredImageFile::Save(s, buffer, &error)) << error.toStdString();
    return buffer.data();
}

// The error pointer may be null when the caller does not need the text.
bool LoadBytes(const QByteArray& bytes, TLayerStack& s, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return TLayeredImageFile::Load(buffer, s, error);
}

// A target that no test file reproduces, so a load that fails halfway and still writes into it
// would show up in the comparison.
TLayerStack Sentinel() {
    TLayerStack s;
    s.Layer(0).SetBitmap(Pattern(4, 4, QImage::Format_Grayscale8, 9));
    s.Layer(0).Name = "untouched";
    return s;
}

TEST(LayeredImageFile, RoundTripKeepsEveryAttributeAndFormat) {
    const TLayerStack original = Sample();
    // The lowest and highest zlib levels used here change only the size on disk; the loaded stack
    // has to be the same for both.
    for (int level : {1, 9}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("stack.ien");
        QString error;
        ASSERT_TRUE(TLayeredImageFile::Save(original, path, &error, level)) << error.toStdString();
        TLayerStack loaded;
        ASSERT_TRUE(TLayeredImageFile::Load(path, loaded, &error)) << error.toStdString();
        ExpectSameStack(original, loaded);
    }
}

// A round trip alone would still pass if writer and reader changed together. This file on disk
// pins the layout, so files already saved stay readable.
TEST(LayeredImageFile, ReadsTheFirstVersionOfTheFormat) {
    TLayerStack loaded;
    QString error;
    ASSERT_TRUE(TLayeredImageFile::Load(QString::fromStdString(qortest::testData("ui/sample_v1.ien")), loaded,
                                        &error))
        << error.toStdString();
    ExpectSameStack(Sample(), loaded);
}

// Regenerates the fixture above; run by hand only when the sample changes on purpose.
TEST(LayeredImageFile, DISABLED_WriteSampleFixture) {
    ASSERT_TRUE(
        TLayeredImageFile::Save(Sample(), QString::fromStdString(qortest::testData("ui/sample_v1.ien"))));
}

// Regenerates the seeds of the file reader's fuzz target; run by hand.
TEST(LayeredImageFile, DISABLED_WriteFuzzSeeds) {
    // The three seeds together hold all four pixel formats, an alpha channel, a hidden and
    // stretched layer, a layer without a bitmap and an untouched new stack.
    const QString dir = QString::fromStdString(std::string(QOR_SOURCE_DIR) + "/fuzz/ui/corpus/fuzz_ien/");
    TLayerStack two;
    two.Background = Qt::black;
    two.Layer(0).SetBitmap(Pattern(7, 5, QImage::Format_Grayscale8, 1));
    TImageLayer top(Pattern(3, 3, QImage::Format_RGB888, 2), -1, 2);
    top.FillAlpha(128);
    top.Name = "VBX0Y0#top.png";
    top.Selected = true;
    two.Add(top);
    ASSERT_TRUE(TLayeredImageFile::Save(two, dir + "grey_rgb_alpha.ien"));
    TLayerStack wide;
    wide.Layer(0).SetBitmap(Pattern(2, 2, QImage::Format_RGB32, 3));
    TImageLayer stretched(Pattern(2, 1, QImage::Format_ARGB32, 4), 1, 1);
    stretched.SetSize(5, 3);
    stretched.Visible = false;
    wide.Add(stretched);
    wide.Add(TImageLayer());
    wide.SetCurrent(1);
    ASSERT_TRUE(TLayeredImageFile::Save(wide, dir + "rgb32_stretched_empty.ien"));
    ASSERT_TRUE(TLayeredImageFile::Save(TLayerStack(), dir + "empty.ien"));
}

// A print image is read beside its original: the same pixels are shared rather than held twice, any
// difference (first row, last row, a later batch of chunks) gives a picture of its own, exact to the
// bit, and a reference of another size or format is ignored.
TEST(LayeredImageFile, BaseLayerSharesTheLikelyPictureOnlyWhenEveryPixelIsTheSame) {
    for (const int width : {2000, 1203}) {       // rows without and with padding
        const QImage base = Blocks(width, 3000); // several batches of chunks
        TLayerStack stack;
        stack.Layer(0).SetBitmap(base);
        stack.Add(TImageLayer(Pattern(5, 3, QImage::Format_Grayscale8, 1), 3, 4));
        const QByteArray bytes = Saved(stack);
        // Loads the same bytes with a given reference picture. Whatever the reference, the result
        // must equal the saved stack, so a reference that differs can never leak its pixels into
        // the layer.
        auto load = [&](const QImage& like) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            TLayerStack loaded;
            QString error;
            EXPECT_TRUE(TLayeredImageFile::Load(buffer, loaded, &error, like)) << error.toStdString();
            ExpectSameStack(stack, loaded);
            return loaded;
        };
        SCOPED_TRACE(width);
        // The deep copy has its own memory, so equal addresses below can only mean that the loaded
        // layer shares this very image.
        QImage same = base.copy();
        EXPECT_EQ(load(same).Layer(0).Bitmap.constBits(), same.constBits());
        auto changed = [&](int row) {
            QImage other = base.copy();
            // Flipping the lowest bit turns 0 into 1 or 255 into 254, the smallest difference a
            // grey pixel can have.
            other.scanLine(row)[width / 2] ^= 1;
            return other;
        };
        // The middle row makes the mismatch appear after earlier rows have already matched; those
        // rows must still come out right in the layer's own picture.
        for (const int row : {0, 1500, 2999}) {
            SCOPED_TRACE(row);
            const QImage other = changed(row);
            const TLayerStack loaded = load(other);
            EXPECT_NE(loaded.Layer(0).Bitmap.constBits(), other.constBits());
        }
        // No address check is needed for these two: sharing such a reference would already fail
        // the size or format comparison inside load.
        load(base.copy(0, 0, width, 2999));               // another height
        load(base.convertToFormat(QImage::Format_RGB32)); // another format
    }
}

TEST(LayeredImageFile, DamagedOrTruncatedFilesAreRefusedAndChangeNothing) {
    TLayerStack small;
    small.Layer(0).SetBitmap(Pattern(7, 5, QImage::Format_Grayscale8, 1));
    TImageLayer top(Pattern(3, 3, QImage::Format_RGB888, 2), 1, 1);
    top.FillAlpha(128);
    top.Name = "top";
    small.Add(top);
    const QByteArray good = Saved(small);
    TLayerStack check;
    // The intact bytes must load first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(LoadBytes(good, check, nullptr));

    int refused = 0;
    // Cuts at every length from 0 to one byte short of the whole file, so a missing final byte is
    // refused as well.
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        TLayerStack target = Sentinel();
        QString error;
        EXPECT_FALSE(LoadBytes(good.left(cut), target, &error)) << "cut at " << cut;
        EXPECT_FALSE(error.isEmpty());
        ExpectSameStack(Sentinel(), target);
        ++refused;
    }
    for (qsizetype at = 0; at < good.size(); ++at) {
        QByteArray bad = good;
        // XOR with a non-zero value always changes the byte, so no round of this loop tests an
        // undamaged file.
        bad[at] = char(bad[at] ^ 0x5A);
        TLayerStack target = Sentinel();
        QString error;
        EXPECT_FALSE(LoadBytes(bad, target, &error)) << "byte " << at;
        EXPECT_FALSE(error.isEmpty());
        ExpectSameStack(Sentinel(), target);
        ++refused;
    }
    EXPECT_EQ(refused, 2 * good.size());
}

// The reason of a refusal says what failed and where, and its English text follows from it.
TEST(LayeredImageFile, ReasonsNameWhatFailedAndTheLayer) {
    TLayerStack two = Sentinel();
    two.Add(two.Layer(0));
    const QByteArray good = Saved(two);
    using R = TLayeredImageReason;
    // Layer is -1 when the failure belongs to no layer. Losing 10 bytes reaches back into layer 1,
    // while losing 2 touches only what follows the layers. Foreign bytes and a bare start of the
    // signature have different codes but share one text. The explicit length 10 keeps the zero
    // byte of the version, stored low byte first as 02 00.
    const struct {
        QByteArray Bytes;
        R::TCode Code;
        int Layer;
        int Value;
        const char* Text;
    } cases[] = {
        {good.left(good.size() - 10), R::lrTruncated, 1, 0, "layer 1: the file is truncated"},
        {good.left(good.size() - 2), R::lrTruncated, -1, 0, "the file is truncated"},
        {"PNG and other things", R::lrForeign, -1, 0, "not a layered image file"},
        {"QORI", R::lrNotLayered, -1, 0, "not a layered image file"},
        {QByteArray("QORIEN\x1A\x0A\x02\x00", 10) + QByteArray(22, '\0'), R::lrVersion, -1, 2,
         "unsupported layered image format version 2"},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(c.Bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        TLayerStack target = Sentinel();
        QString error;
        R reason;
        // The null image stands for no reference picture; it is passed only to reach the reason
        // argument behind it.
        EXPECT_FALSE(TLayeredImageFile::Load(buffer, target, &error, QImage(), &reason));
        EXPECT_EQ(reason.Code, c.Code) << c.Text;
        EXPECT_EQ(reason.Layer, c.Layer) << c.Text;
        EXPECT_EQ(reason.Value, c.Value) << c.Text;
        EXPECT_EQ(error, QString::fromLatin1(c.Text));
        EXPECT_EQ(TLayeredImageFile::ReasonText(reason), error);
    }
}

TEST(LayeredImageFile, ClearMessagesForForeignAndNewerFiles) {
    struct Case {
        QByteArray Bytes;
        const char* Message;
    } cases[] = {
        {"PNG and other things", "not a layered image file"},
        {QByteArray("QORIEN\x1A\x0A\x02\x00", 10) + QByteArray(22, '\0'), "version 2"},
        {QByteArray(), "not a layered image file"},
    };
    for (const Case& c : cases) {
        TLayerStack target = Sentinel();
        QString error;
        EXPECT_FALSE(LoadBytes(c.Bytes, target, &error));
        EXPECT_TRUE(error.contains(c.Message)) << error.toStdString();
    }
    // The path overloads have to report a file that cannot be opened, and the load error names the
    // path so that the user can tell which one it was.
    TLayerStack target;
    QString error;
    EXPECT_FALSE(TLayeredImageFile::Load(QStringLiteral("/nonexistent/x.ien"), target, &error));
    EXPECT_TRUE(error.contains("/nonexistent/x.ien"));
    EXPECT_FALSE(TLayeredImageFile::Save(Sample(), QStringLiteral("/nonexistent/x.ien"), &error));
}

// Found by fuzzing: a layer at x = -2^31 overflowed its rectangle's right edge.
TEST(LayeredImageFile, PositionsBeyondTheRangeAreRefused) {
    // Takes the lowest int and the first value above the limit. Both directions are checked: Save
    // must not write such a layer, and Load must not accept one.
    for (int posX : {INT_MIN, TLayeredImageFile::MaxPosition + 1}) {
        TLayerStack far = Sentinel();
        far.Add(TImageLayer(QImage(1, 1, QImage::Format_Grayscale8), posX, 0));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString error;
        EXPECT_FALSE(TLayeredImageFile::Save(far, buffer, &error));
        EXPECT_TRUE(error.contains("too far")) << error.toStdString();

        far.Layer(1).PosX = 0; // written in range, then patched past it with a valid checksum
        QByteArray bytes = Saved(far);
        // A layer record begins with its tag, has its size at offset 4 and the x position at
        // offset 8. The search starts 4 bytes past the first tag and so finds the second layer,
        // the one whose position is patched.
        const qsizetype layer = bytes.indexOf("LAYR", bytes.indexOf("LAYR") + 4);
        qToLittleEndian<qint32>(posX, bytes.data() + layer + 8);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + layer + 4);
        // The checksum fills the last 4 bytes of the record and covers everything before them,
        // hence size - 4. Without this step the load would fail on the checksum and never reach
        // the position check.
        const auto crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + layer), size - 4));
        qToLittleEndian<quint32>(crc, bytes.data() + layer + size - 4);
        TLayerStack target = Sentinel();
        EXPECT_FALSE(LoadBytes(bytes, target, &error));
        EXPECT_TRUE(error.contains("position is out of range")) << error.toStdString();
        ExpectSameStack(Sentinel(), target);
    }
}

// A header that claims a picture far larger than the file could hold is refused before any
// memory is taken for it.
TEST(LayeredImageFile, ImplausibleSizesAreRefusedWithoutAllocating) {
    QByteArray bytes = Saved(Sentinel());
    // Layer record starts after the 32-byte file header; patch the bitmap size to 1M x 1M.
    const int layer = 32;
    // 2^20 by 2^20 grey pixels at one byte each would be 2^40 bytes, while the real picture is 4 x
    // 4.
    qToLittleEndian<quint32>(1u << 20, bytes.data() + layer + 16);
    qToLittleEndian<quint32>(1u << 20, bytes.data() + layer + 20);
    qToLittleEndian<quint32>(1u << 20, bytes.data() + layer + 24);
    qToLittleEndian<quint32>(1u << 20, bytes.data() + layer + 28);
    const quint32 headerSize = qFromLittleEndian<quint32>(bytes.constData() + layer + 4);
    const auto crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + layer), headerSize - 4));
    // With a matching checksum the header is accepted as undamaged, so the refusal has to come
    // from comparing the claimed size with the data at hand, which is why the message speaks of
    // truncation.
    qToLittleEndian<quint32>(crc, bytes.data() + layer + headerSize - 4);
    TLayerStack target = Sentinel();
    QString error;
    EXPECT_FALSE(LoadBytes(bytes, target, &error));
    EXPECT_TRUE(error.contains("truncated")) << error.toStdString();
}

} // namespace
