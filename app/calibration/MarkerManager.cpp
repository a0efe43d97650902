/*
 * Shows a marker set on a view as symbols, indicator pictures and coordinate labels. The
 * constructor loads the pictures and builds the symbols once; after that each draw or follow call
 * goes through ShowMarks, which prepares the overlay layer, replaces the view's marks and
 * refreshes the widgets. Indicators and labels are optional and are left alone until they have
 * been set. The two public entry points differ only in when they ask for a full repaint.
 */
#include "calibration/MarkerManager.h"

#include "calibration/MarkerTypes.h"
#include "ui/LayerStack.h"
#include "ui/LayeredImageView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace qor {

bool PrepareOverlayLayer(TLayerStack& stack) {
    bool changed = false;
    if (stack.Count() == 1) {
        stack.Add(TImageLayer());
        stack.SetCurrent(0);
        changed = true;
    }
    // Fetched after the possible Add, since layer 1 may not have existed before it.
    TImageLayer& overlay = stack.Layer(1);
    // A layer that is already 1 x 1 and hidden is left alone, so repeated calls report no change
    // and cause no full repaint.
    if (overlay.Bitmap.size() != QSize(1, 1) || overlay.Visible) {
        QImage empty(1, 1, QImage::Format_RGB888);
        empty.fill(Qt::white);
        overlay.SetBitmap(empty);
        overlay.FillAlpha(0);
        overlay.Visible = false;
        changed = true;
    }
    // Every layer centred on layer 0.
    const TImageLayer& base = stack.Layer(0);
    const int x0 = base.PosX, y0 = base.PosY, w0 = base.Width(), h0 = base.Height();
    for (int i = 1; i < stack.Count(); ++i) {
        TImageLayer& l = stack.Layer(i);
        // Integer halves: over a base 1000 wide at 0, the 1-wide overlay lands at 0 + 500 - 0 =
        // 500. Layers above the overlay are moved as well.
        const int x = x0 + w0 / 2 - l.Width() / 2, y = y0 + h0 / 2 - l.Height() / 2;
        changed = changed || l.PosX != x || l.PosY != y;
        l.PosX = x;
        l.PosY = y;
    }
    return changed;
}

QList<TViewMark> MarkerMarks(const TMarkerSet& marker, int H, const QImage (&symbols)[4]) {
    QList<TViewMark> marks;
    auto add = [&](const QImage& symbol, int x, int y) {
        // Flips the row and aims at the pixel's middle: with H = 100, y = 0 becomes 99.5. A symbol
        // that failed to load is skipped.
        if (!symbol.isNull())
            marks.append({QPointF(x + 0.5, H - 1 - y + 0.5), symbol});
    };
    if (marker.CursorsEnabled) {
        const TExtendedPoint* points[3] = {&marker.LB, &marker.RB, &marker.LT};
        for (int k = 0; k < 3; ++k)
            if (points[k]->Enabled)
                add(symbols[k], points[k]->Bit.X, points[k]->Bit.Y);
    }
    if (marker.CursorCurrentEnabled)
        add(symbols[3], marker.Current.X, marker.Current.Y);
    return marks;
}

namespace {
QImage LoadPicture(const QString& basePath, const QString& name) {
    const QString local = QDir(basePath).filePath(name);
    QImage image;
    if (QFileInfo::exists(local))
        image.load(local);
    // Reached when the local file is missing and also when it exists but cannot be decoded.
    if (image.isNull())
        image.load(QStringLiteral(":/") + name);
    return image;
}
} // namespace

TCursorManager::TCursorManager(const QString& BasePath) : FBasePath(BasePath) {
    static const char* const names[5] = {"metka.bmp", "metkaR.bmp", "metkaG.bmp", "metkaB.bmp", "metkaY.bmp"};
    for (int i = 0; i < 5; ++i) {
        FMarkerResources[i] = LoadPicture(FBasePath, QString::fromLatin1(names[i]));
        // Keeps the first failure only; loading goes on with the remaining pictures.
        if (FMarkerResources[i].isNull() && FError.isEmpty())
            FError = QString::fromLatin1(names[i]);
    }
    // Picture 0 is the mask shared by all four symbols, hence the shift by one.
    for (int k = 0; k < 4; ++k)
        FSymbols[k] = ScreenSymbol(FMarkerResources[k + 1], FMarkerResources[0]);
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
    ShowMarks(view, source);
    view->Update();
}

void TCursorManager::FollowCursor(TLayeredImageView* view, const TMarkerSet& source) {
    // ShowMarks always runs for a non-null view; only the full repaint depends on its result.
    if (view && ShowMarks(view, source))
        view->Update();
}

bool TCursorManager::ShowMarks(TLayeredImageView* view, const TMarkerSet& source) {
    // Marks, indicators and labels below all use this one copy of the set.
    const TMarkerSet marker = source;
    const bool layersChanged = PrepareOverlayLayer(view->Layers());
    view->SetMarks(MarkerMarks(marker, view->Layer(0).Height(), FSymbols));
    const TExtendedPoint* points[3] = {&marker.LB, &marker.RB, &marker.LT};
    // Two pictures per marker, unbound then bound: RB (k = 1) uses 2 or 3.
    for (int k = 0; k < 3; ++k)
        if (FMarkerIndicators[k])
            FMarkerIndicators[k]->setPixmap(FIndicators[2 * k + (points[k]->Enabled ? 1 : 0)]);
    // Three markers with four values each plus two for the cursor; a list of another length is
    // ignored, so the fixed indices below stay in range.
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
    return layersChanged;
}

} // namespace qor
