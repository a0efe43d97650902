#include "camera/CameraLayers.h"

#include "shell/ImageLimits.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

namespace qor {

void OrientFrame(QImage& frame, bool mirrorLeftRight, bool mirrorTopBottom, int rotation) {
    if (frame.isNull())
        return;
    // A 180° turn is both flips: fold it into the mirrors so the frame is touched once.
    if (rotation == 2) {
        mirrorLeftRight = !mirrorLeftRight;
        mirrorTopBottom = !mirrorTopBottom;
        rotation = 0;
    }
    // A frame still shared (with the decoder's buffer) is mirrored into a new picture in one pass;
    // mirroring it in place would copy it first.
    if ((mirrorLeftRight || mirrorTopBottom) && frame.isDetached())
        frame.mirror(mirrorLeftRight, mirrorTopBottom);
    else if (mirrorLeftRight || mirrorTopBottom)
        frame = frame.mirrored(mirrorLeftRight, mirrorTopBottom);
    if (rotation == 1 || rotation == 3)
        frame = frame.transformed(QTransform().rotate(rotation == 1 ? 90 : 270), Qt::FastTransformation);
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
    const QRgb key = argb.pixel(0, 0) & RGB_MASK;
    const QRgb keyed = QRgb(qBound(0, keyAlpha, 255)) << 24;
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            line[x] = (line[x] & RGB_MASK) == key ? (keyed | key) : (line[x] | 0xFF000000u);
    }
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
    const QSize stated = QImageReader(path).size();
    if (stated.isValid() && qint64(stated.width()) * stated.height() > kMaxSightPixels)
        return TSightLoad::slTooLarge;
    QImage picture;
    const TPictureReadResult r = ReadPicture(path, picture);
    if (r.Status == TPictureRead::prTooLarge)
        return TSightLoad::slTooLarge;
    if (r.Status != TPictureRead::prOk)
        return TSightLoad::slUnreadable;
    if (qint64(picture.width()) * picture.height() > kMaxSightPixels)
        return TSightLoad::slTooLarge;
    QImage keyed = KeySightPicture(picture, size, keyAlpha);
    if (keyed.isNull())
        return TSightLoad::slUnreadable;
    out = std::move(keyed);
    return TSightLoad::slOk;
}

} // namespace qor
