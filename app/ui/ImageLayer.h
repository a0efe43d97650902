#pragma once
// One layer of a layered image: a bitmap drawn at an integer position of the canvas (y growing
// downwards), optionally stretched to another size, with an optional 8-bit alpha channel that gives
// each pixel's opacity (0 transparent, 255 opaque). Free of widgets, so worker threads may use it.
#include <QImage>
#include <QRect>
#include <QString>

class TImageLayer {
public:
    // Format_Grayscale8 (8-bit grey), Format_RGB888 (24-bit), Format_RGB32 or Format_ARGB32 (32-bit).
    // The fourth byte of a 32-bit bitmap is kept but never used as opacity: only Alpha is.
    QImage Bitmap;
    // Null, or Format_Grayscale8 of exactly the bitmap's size; any other alpha is ignored.
    QImage Alpha;
    int PosX = 0;
    int PosY = 0;
    bool Visible = true;
    bool Selected = false;
    QString Name;

    TImageLayer() = default;
    explicit TImageLayer(const QImage& bitmap, int posX = 0, int posY = 0);

    // Replaces the bitmap (converted to one of the four formats), removes a stretch and drops an
    // alpha channel that no longer fits.
    void SetBitmap(const QImage& bitmap);
    // Takes a picture with its own alpha: the colours become a 24-bit bitmap, the alpha the channel.
    void SetBitmapWithAlpha(const QImage& argb);

    // Displayed size: the bitmap's own size unless SetSize stretched it.
    int Width() const;
    int Height() const;
    QRect Rect() const { return QRect(PosX, PosY, Width(), Height()); }
    // Stretches the displayed bitmap (nearest neighbour); the bitmap's own size removes the stretch.
    void SetSize(int width, int height);
    void ResetSize();
    bool IsStretched() const;

    bool HasAlpha() const;
    // Creates the alpha channel when missing and fills it.
    void FillAlpha(uchar opacity);
    void RemoveAlpha() { Alpha = QImage(); }

    // The bitmap converted to the format a layer keeps (null stays null).
    static QImage NormalizedBitmap(const QImage& image);
    static bool IsLayerFormat(QImage::Format format);

private:
    int FWidth = -1; // -1: the bitmap's own size
    int FHeight = -1;
};
