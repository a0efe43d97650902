/*
 * Keeps a layer's visibility, transparency, offset and mirroring as a text prefix in its name,
 * such as VBX10Y-5[MX]#/a/b.gbr. ParseLayerName splits such a name and BuildLayerName puts it
 * together again with one property replaced. The setters change the layer and its name together,
 * because RefreshLayerList later takes visibility back from the name.
 */
#include "layers/LayerNameUtils.h"

#include "ui/ImageLayer.h"
#include "ui/LayerStack.h"

namespace qor {

QString LayerFileNamePart(const QString& path) {
    // Without a separator both searches give -1, so the cut starts at 0 and the whole text is
    // returned.
    const int cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

namespace {
// Text that is no number, or is too large for an int, counts as 0.
int32_t ToInt32(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}
} // namespace

TLayerNameInfo ParseLayerName(const QString& name) {
    TLayerNameInfo info;
    if (name.isEmpty())
        return info;
    // The first # ends the prefix, so later ones stay part of the path.
    const int hash = name.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        info.FullName = name;
        info.Name = LayerFileNamePart(name);
        return info;
    }
    const QString prefix = name.left(hash);
    info.FullName = name.mid(hash + 1);
    info.Name = LayerFileNamePart(info.FullName);
    if (prefix.size() <= 1)
        return info;
    info.IsVisible = prefix.at(0) == QLatin1Char('V');
    info.TransparencyType = prefix.at(1);
    // Positions counted from 1, 0 = absent, as the name format was defined.
    const int cx = prefix.indexOf(QLatin1Char('X')) + 1;
    // A position counted from 1 is also the index just after the letter. In VBX10Y-5[MX] the three
    // are 3, 6 and 9, so X is mid(3, 2) = 10 and Y is mid(6, 2) = -5.
    const int cy = prefix.indexOf(QLatin1Char('Y')) + 1;
    const int cb = prefix.indexOf(QLatin1Char('[')) + 1;
    // With VN[MXMY] the letters are found inside the brackets; the pieces M and ] are no numbers,
    // so both offsets become 0.
    if (cx > 0 && cx < cy) {
        const QString xs = prefix.mid(cx, cy - cx - 1);
        const QString ys = cy < cb ? prefix.mid(cy, cb - cy - 1) : prefix.mid(cy);
        info.OffsetX = ToInt32(xs);
        info.OffsetY = ToInt32(ys);
    }
    if (cb > 0) {
        const int close = prefix.indexOf(QLatin1Char(']'), cb);
        if (close >= 0) {
            const QString flags = prefix.mid(cb, close - cb);
            info.MirrorX = flags.contains(QLatin1String("MX"));
            info.MirrorY = flags.contains(QLatin1String("MY"));
        }
    }
    return info;
}

namespace {
QString Build(const TLayerNameInfo& info) {
    // The empty result tells the setters to leave the name as it is.
    if (info.FullName.isEmpty())
        return {};
    QString flags;
    if (info.MirrorX || info.MirrorY) {
        flags = QStringLiteral("[");
        if (info.MirrorX)
            flags += QStringLiteral("MX");
        if (info.MirrorY)
            flags += QStringLiteral("MY");
        flags += QLatin1Char(']');
    }
    return QString(info.IsVisible ? QLatin1Char('V') : QLatin1Char('H')) + info.TransparencyType +
           QLatin1Char('X') + QString::number(info.OffsetX) + QLatin1Char('Y') +
           QString::number(info.OffsetY) + flags + QLatin1Char('#') + info.FullName;
}
} // namespace

// Mode 1 writes info as given and ignores sourceName; modes 2 and 3 keep what sourceName holds and
// take just the visibility or the transparency from info.
QString BuildLayerName(int mode, const QString& sourceName, const TLayerNameInfo& info) {
    switch (mode) {
    case 1:
        return Build(info);
    case 2: {
        TLayerNameInfo parsed = ParseLayerName(sourceName);
        parsed.IsVisible = info.IsVisible;
        return Build(parsed);
    }
    case 3: {
        TLayerNameInfo parsed = ParseLayerName(sourceName);
        parsed.TransparencyType = info.TransparencyType;
        return Build(parsed);
    }
    default:
        return {};
    }
}

void SetLayerVisibility(TImageLayer& layer, bool visible) {
    layer.Visible = visible;
    TLayerNameInfo info;
    info.IsVisible = visible;
    const QString rebuilt = BuildLayerName(2, layer.Name, info);
    if (!rebuilt.isEmpty())
        layer.Name = rebuilt;
}

namespace {
// The alpha channel of transparency `type` made from the layer's pixels.
void ApplyAlpha(TImageLayer& layer, QChar type) {
    if (type == QLatin1Char('B') || type == QLatin1Char('W')) {
        QImage grey = layer.Bitmap.convertToFormat(QImage::Format_Grayscale8);
        // With B the grey value is the alpha, so black (0) is transparent; W inverts it, so white
        // turns from 255 to 0. Inverting detaches the picture first, which leaves the layer's
        // bitmap unchanged.
        if (type == QLatin1Char('W'))
            grey.invertPixels();
        // The alpha channel matches the bitmap pixel for pixel; a stretched layer is drawn with both
        // scaled together.
        layer.Alpha = grey;
    } else {
        layer.RemoveAlpha();
    }
}
} // namespace

// Rebuilds the alpha even if the type is the same, as needed after the bitmap has changed;
// SetLayerTransparency returns early in that case. Other types keep the alpha they have.
void RefreshLayerAlpha(TImageLayer& layer) {
    const QChar type = ParseLayerName(layer.Name).TransparencyType;
    if (!layer.Bitmap.isNull() && (type == QLatin1Char('B') || type == QLatin1Char('W')))
        ApplyAlpha(layer, type);
}

void SetLayerTransparency(TImageLayer& layer, QChar type) {
    const TLayerNameInfo info = ParseLayerName(layer.Name);
    if (type == info.TransparencyType || layer.Bitmap.isNull())
        return;
    ApplyAlpha(layer, type);
    TLayerNameInfo next;
    next.TransparencyType = type;
    const QString rebuilt = BuildLayerName(3, layer.Name, next);
    if (!rebuilt.isEmpty())
        layer.Name = rebuilt;
}

QChar TransparencyForIndex(int index) {
    switch (index) {
    case 1:
        return QLatin1Char('B');
    case 2:
        return QLatin1Char('W');
    default:
        return QLatin1Char('N');
    }
}

// Inverse of TransparencyForIndex for 0 to 2; an unknown type maps to 0, as N does.
int IndexForTransparency(QChar type) {
    if (type == QLatin1Char('B'))
        return 1;
    if (type == QLatin1Char('W'))
        return 2;
    return 0;
}

QList<TLayerListItem> RefreshLayerList(TLayerStack& stack) {
    QList<TLayerListItem> items;
    if (stack.Count() <= 1)
        return items;
    // Top layer first, without the background: with 4 layers, rows 0, 1 and 2 are layers 3, 2 and
    // 1.
    for (int i = stack.Count() - 1; i >= 1; --i) {
        TImageLayer& layer = stack.Layer(i);
        const TLayerNameInfo info = ParseLayerName(layer.Name);
        layer.Visible = info.IsVisible;
        items.append({info.Name, info.IsVisible});
    }
    return items;
}

} // namespace qor
