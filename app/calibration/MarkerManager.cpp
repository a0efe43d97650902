#include "calibration/MarkerManager.h"

#include "calibration/MarkerTypes.h"
#include "ui/LayerStack.h"
#include "ui/LayeredImageView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace qor {

void PaintSymbol(QImage& overlay, QImage& overlayAlpha, const QImage& symbol, const QImage& mask, int cx,
                 int cy) {
    if (symbol.isNull())
        return;
    const QImage s = symbol.convertToFormat(QImage::Format_RGB888);
    const QImage m = mask.convertToFormat(QImage::Format_Grayscale8);
    const int w = s.width(), h = s.height();
    for (int j = 0; j < h; ++j) {
        const int ty = cy + j - h / 2;
        if (ty < 0 || ty >= overlay.height())
            continue;
        const uchar* src = s.constScanLine(j);
        uchar* dst = overlay.scanLine(ty);
        uchar* alpha = overlayAlpha.scanLine(ty);
        for (int i = 0; i < w; ++i) {
            const int tx = cx + i - w / 2;
            if (tx < 0 || tx >= overlay.width())
                continue;
            const uchar* p = src + 3 * i;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                continue; // black is transparent
            dst[3 * tx] = p[0];
            dst[3 * tx + 1] = p[1];
            dst[3 * tx + 2] = p[2];
            alpha[tx] = (j < m.height() && i < m.width()) ? m.constScanLine(j)[i] : 255;
        }
    }
}

void DrawMarkerOverlay(TLayerStack& stack, const TMarkerSet& marker, const QImage& mask, const QImage& lb,
                       const QImage& rb, const QImage& lt, const QImage& cursor) {
    const TImageLayer& base = stack.Layer(0);
    const int w0 = base.Width(), h0 = base.Height();
    if (stack.Count() == 1) {
        stack.Add(TImageLayer());
        stack.SetCurrent(0);
    }
    QImage overlay(qMax(1, w0), qMax(1, h0), QImage::Format_RGB888);
    QImage alpha(overlay.size(), QImage::Format_Grayscale8);
    overlay.fill(Qt::white);
    alpha.fill(0);
    const int H = h0;
    if (marker.CursorsEnabled) {
        const TExtendedPoint* points[3] = {&marker.LB, &marker.RB, &marker.LT};
        const QImage* symbols[3] = {&lb, &rb, &lt};
        for (int k = 0; k < 3; ++k)
            if (points[k]->Enabled)
                PaintSymbol(overlay, alpha, *symbols[k], mask, points[k]->Bit.X, H - 1 - points[k]->Bit.Y);
    }
    if (marker.CursorCurrentEnabled)
        PaintSymbol(overlay, alpha, cursor, mask, marker.Current.X, H - 1 - marker.Current.Y);
    TImageLayer& layer = stack.Layer(1);
    layer.SetBitmap(overlay);
    layer.Alpha = alpha;
    layer.Visible = true;
    // Every layer centred on layer 0.
    const int x0 = stack.Layer(0).PosX, y0 = stack.Layer(0).PosY;
    for (int i = 1; i < stack.Count(); ++i) {
        TImageLayer& l = stack.Layer(i);
        l.PosX = x0 + w0 / 2 - l.Width() / 2;
        l.PosY = y0 + h0 / 2 - l.Height() / 2;
    }
}

namespace {
QImage LoadPicture(const QString& basePath, const QString& name) {
    const QString local = QDir(basePath).filePath(name);
    QImage image;
    if (QFileInfo::exists(local))
        image.load(local);
    if (image.isNull())
        image.load(QStringLiteral(":/") + name);
    return image;
}
} // namespace

TCursorManager::TCursorManager(const QString& BasePath) : FBasePath(BasePath) {
    static const char* const names[5] = {"metka.bmp", "metkaR.bmp", "metkaG.bmp", "metkaB.bmp", "metkaY.bmp"};
    for (int i = 0; i < 5; ++i) {
        FMarkerResources[i] = LoadPicture(FBasePath, QString::fromLatin1(names[i]));
        if (FMarkerResources[i].isNull() && FError.isEmpty())
            FError = QString::fromLatin1(names[i]);
    }
    for (int i = 0; i < 6; ++i)
        FIndicators[i] = QPixmap::fromImage(LoadPicture(FBasePath, QStringLiteral("indicator%1.bmp").arg(i)));
}

void TCursorManager::SetMarkerIndicators(QLabel* LBIndicator, QLabel* RBIndicator, QLabel* LTIndicator) {
    FMarkerIndicators[0] = LBIndicator;
    FMarkerIndicators[1] = RBIndicator;
    FMarkerIndicators[2] = LTIndicator;
}

void TCursorManager::SetInfoLabels(const QList<QLabel*>& labels) {
    FInfoLabels = labels;
}

void TCursorManager::DrawCursors(TLayeredImageView* view, const TMarkerSet& source) {
    if (!view)
        return;
    const TMarkerSet marker = source;
    DrawMarkerOverlay(view->Layers(), marker, FMarkerResources[0], FMarkerResources[1], FMarkerResources[2],
                      FMarkerResources[3], FMarkerResources[4]);
    const TExtendedPoint* points[3] = {&marker.LB, &marker.RB, &marker.LT};
    for (int k = 0; k < 3; ++k)
        if (FMarkerIndicators[k])
            FMarkerIndicators[k]->setPixmap(FIndicators[2 * k + (points[k]->Enabled ? 1 : 0)]);
    if (FInfoLabels.size() == 14) {
        auto set = [this](int i, const char* axis, int v) {
            if (FInfoLabels[i])
                FInfoLabels[i]->setText(QString::fromLatin1(axis) + QString::number(v));
        };
        for (int k = 0; k < 3; ++k) {
            const bool on = points[k]->Enabled;
            set(4 * k, "X: ", on ? points[k]->Cam.X : 0);
            set(4 * k + 1, "Y: ", on ? points[k]->Cam.Y : 0);
            set(4 * k + 2, "X: ", on ? points[k]->Bit.X : 0);
            set(4 * k + 3, "Y: ", on ? points[k]->Bit.Y : 0);
        }
        set(12, "X: ", marker.CursorCurrentEnabled ? marker.Current.X : 0);
        set(13, "Y: ", marker.CursorCurrentEnabled ? marker.Current.Y : 0);
    }
    view->Update();
}

} // namespace qor
