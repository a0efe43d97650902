/*
 * Turns camera frames to match the way the camera is mounted, keeps two overlay layers at a given
 * size, and gives a sight drawing a see-through background. OrientFrame reduces mirrors and turn
 * to one copying pass, which the OrientInto template runs for the frame's pixel size.
 * EnsureCameraLayers adds missing overlay layers and ResizeOverlayLayers refits those present.
 * LoadSightPicture checks and reads a file, then leaves the keying to KeySightPicture.
 */
#include "camera/CameraLayers.h"

#include "shell/ImageLimits.h"
#include "ui/ParallelRows.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <cstring>

namespace qor {

namespace {

// Writes `src` turned and mirrored into `dst` in one pass, rows of `dst` spread over the cores. Each
// output row reads the source along a straight line: from (sx, sy) in steps of (dx, dy) pixels.
template <int Bpp>
void OrientInto(const QImage& src, QImage& dst, bool mirrorLeftRight, bool mirrorTopBottom, int rotation) {
    const int w = src.width(), h = src.height();
    const uchar* in = src.constBits();
    // Taken once, before the rows are split up: bits() detaches a shared image, which must not
    // happen inside the bands.
    uchar* out = dst.bits();
    const qsizetype inStride = src.bytesPerLine(), outStride = dst.bytesPerLine();
    const int outW = dst.width();
    ForEachRowBand(dst.height(), qint64(outStride) * 4, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            // Source position of output pixel (0, y) and the step to (1, y), before the mirrors.
            int sx, sy, dx, dy;
            if (rotation == 1) { // a quarter clockwise: output (x, y) shows source (y, h - 1 - x)
                sx = y, sy = h - 1, dx = 0, dy = -1;
            } else if (rotation == 3) { // a quarter counter-clockwise: source (w - 1 - y, x)
                sx = w - 1 - y, sy = 0, dx = 0, dy = 1;
            } else {
                sx = 0, sy = y, dx = 1, dy = 0;
            }
            // The mirrors change source coordinates, so they act before the turn. For a 4 x 3
            // source turned clockwise, output row 0 reads (0, 2), (0, 1), (0, 0); with the
            // left-right mirror it reads column 3 instead.
            if (mirrorLeftRight)
                sx = w - 1 - sx, dx = -dx;
            if (mirrorTopBottom)
                sy = h - 1 - sy, dy = -dy;
            const uchar* p = in + sy * inStride + qsizetype(sx) * Bpp;
            // Negative when the line runs up or to the left. Using the stride rather than width
            // times Bpp steps over the padding at the row ends.
            const qsizetype step = dy * inStride + qsizetype(dx) * Bpp;
            uchar* o = out + y * outStride;
            for (int x = 0; x < outW; ++x, p += step, o += Bpp)
                std::memcpy(o, p, Bpp);
        }
    });
}

} // namespace

void OrientFrame(QImage& frame, bool mirrorLeftRight, bool mirrorTopBottom, int rotation) {
    if (frame.isNull())
        return;
    // A 180° turn is both flips: fold it into the mirrors so the frame is touched once.
    if (rotation == 2) {
        // Toggling keeps a mirror already asked for: a half turn plus a left-right mirror leaves
        // just the top-bottom one.
        mirrorLeftRight = !mirrorLeftRight;
        mirrorTopBottom = !mirrorTopBottom;
        rotation = 0;
    }
    const bool turned = rotation == 1 || rotation == 3;
    if (!turned && !mirrorLeftRight && !mirrorTopBottom)
        return;
    const int bpp = frame.depth() / 8;
    // Depths OrientInto is not instantiated for, such as 1 or 16 bits, go through Qt, in the same
    // order: mirror first, then turn.
    if (frame.depth() % 8 != 0 || (bpp != 1 && bpp != 3 && bpp != 4)) {
        if (mirrorLeftRight || mirrorTopBottom)
            frame = frame.mirrored(mirrorLeftRight, mirrorTopBottom);
        if (turned)
            frame = frame.transformed(QTransform().rotate(rotation == 1 ? 90 : 270), Qt::FastTransformation);
        return;
    }
    // One pass into a new picture: the frame is read once, whatever the mirrors and the turn.
    QImage out(turned ? frame.height() : frame.width(), turned ? frame.width() : frame.height(),
               frame.format());
    // If the allocation fails, the frame stays as it came, unturned and at its old size.
    if (out.isNull())
        return;
    // 8-bit indexed pixels are copied as indices, so they need the same table to keep their
    // colours.
    out.setColorTable(frame.colorTable());
    if (bpp == 1)
        OrientInto<1>(frame, out, mirrorLeftRight, mirrorTopBottom, rotation);
    else if (bpp == 3)
        OrientInto<3>(frame, out, mirrorLeftRight, mirrorTopBottom, rotation);
    else
        OrientInto<4>(frame, out, mirrorLeftRight, mirrorTopBottom, rotation);
    frame = std::move(out);
}

void EnsureCameraLayers(TLayerStack& layers, QSize client) {
    if (client.width() < 1 || client.height() < 1)
        client = QSize(640, 480);
    auto blank = [&] {
        QImage bitmap(client, QImage::Format_RGB888);
        bitmap.fill(Qt::black);
        TImageLayer l(bitmap);
        l.FillAlpha(0);
        return l;
    };
    const int current = layers.Current();
    // Counts on layer 0 being there: from one layer both additions run and give three, from two
    // only the second runs.
    if (layers.Count() < 2)
        layers.Add(blank());
    if (layers.Count() < 3)
        layers.Add(blank());
    layers.SetCurrent(current);
}

bool ResizeOverlayLayers(TLayerStack& layers, int width, int height) {
    if (width < 1 || height < 1)
        return false;
    bool changed = false;
    for (int i = 1; i <= 2 && i < layers.Count(); ++i) {
        TImageLayer& l = layers.Layer(i);
        // A layer that already fits keeps its drawing; one of the right size but moved off (0, 0)
        // is cleared too.
        if (l.Width() == width && l.Height() == height && l.PosX == 0 && l.PosY == 0)
            continue;
        QImage bitmap(width, height, QImage::Format_RGB888);
        bitmap.fill(Qt::black);
        l.SetBitmap(bitmap);
        l.FillAlpha(0);
        l.PosX = 0;
        l.PosY = 0;
        changed = true;
    }
    return changed;
}

QImage KeySightPicture(const QImage& picture, QSize size, int keyAlpha) {
    QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull() || size.width() < 1 || size.height() < 1)
        return {};
    // Read before the loop rewrites the pixels, and without alpha, so the comparison is on colour
    // alone. The match is exact: a slightly different shade stays opaque.
    const QRgb key = argb.pixel(0, 0) & RGB_MASK;
    const QRgb keyed = QRgb(qBound(0, keyAlpha, 255)) << 24;
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        // A white key with keyAlpha 32 becomes 0x20FFFFFF; other pixels get alpha 255, whatever
        // they had.
        for (int x = 0; x < argb.width(); ++x)
            line[x] = (line[x] & RGB_MASK) == key ? (keyed | key) : (line[x] | 0xFF000000u);
    }
    // Scaling comes after keying, because smoothing first would blend the key colour into its
    // neighbours and break the exact match.
    if (argb.size() != size)
        argb = argb.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32);
    return argb;
}

TSightLoad LoadSightPicture(const QString& path, QSize size, int keyAlpha, QImage& out) {
    if (path.trimmed().isEmpty())
        return TSightLoad::slNoFile;
    if (!QFileInfo(path).isFile())
        return TSightLoad::slMissing;
    // Asks for the stated size first, so an oversized picture is refused before it is decoded.
    // 8000 x 5000 is just accepted.
    const QSize stated = QImageReader(path).size();
    if (stated.isValid() && qint64(stated.width()) * stated.height() > kMaxSightPixels)
        return TSightLoad::slTooLarge;
    QImage picture;
    const TPictureReadResult r = ReadPicture(path, picture);
    if (r.Status == TPictureRead::prTooLarge)
        return TSightLoad::slTooLarge;
    if (r.Status != TPictureRead::prOk)
        return TSightLoad::slUnreadable;
    // Checked again on the decoded picture, since a format may not state its size beforehand.
    if (qint64(picture.width()) * picture.height() > kMaxSightPixels)
        return TSightLoad::slTooLarge;
    QImage keyed = KeySightPicture(picture, size, keyAlpha);
    // Also reached when `size` has a side below 1, not just for a bad picture.
    if (keyed.isNull())
        return TSightLoad::slUnreadable;
    out = std::move(keyed);
    return TSightLoad::slOk;
}

} // namespace qor
