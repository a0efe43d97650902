#include "camera/TExposureOverlay.h"

#include "shell/MainSettings.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QPainter>

namespace qor {

TExposureOverlay::TExposureOverlay(QAbstractButton* show, QAbstractButton* colour, TMainSettings* settings,
                                   QObject* parent)
    : QObject(parent), FShow(show), FColourButton(colour), FSettings(settings) {
    ChooseColour = [this](const QColor& current) {
        return QColorDialog::getColor(current, FColourButton->window(), QString(),
                                      QColorDialog::ShowAlphaChannel);
    };
    connect(FShow, &QAbstractButton::toggled, this, [this] {
        FHasLast = false;
        emit Changed();
    });
    connect(FColourButton, &QAbstractButton::clicked, this, [this] {
        const QColor c = ChooseColour ? ChooseColour(FColour) : QColor();
        if (c.isValid())
            SetColour(c);
    });
    showColour();
}

void TExposureOverlay::SettingsLoaded() {
    if (!FSettings)
        return;
    FColour = QColor::fromRgba(QRgb(uint32_t(FSettings->Int(QString::fromLatin1(kColourKey)))));
    FHasLast = false;
    showColour();
}

void TExposureOverlay::SetColour(const QColor& c) {
    FColour = c;
    if (FSettings)
        FSettings->SetValue(QString::fromLatin1(kColourKey), int(uint32_t(c.rgba())));
    showColour();
    FHasLast = false;
    emit Changed();
}

void TExposureOverlay::showColour() {
    FColourButton->setStyleSheet(QStringLiteral("border-left: 14px solid %1;").arg(FColour.name()));
}

bool TExposureOverlay::Enabled() const {
    return FShow->isChecked();
}

bool TExposureOverlay::Shown() const {
    return Enabled() && FDrawn;
}

bool TExposureOverlay::Update(QSize frame, const TViewOrientation& view) {
    if (!Enabled()) {
        const bool was = FDrawn;
        FDrawn = false;
        FHasLast = false;
        return was;
    }
    TExposureGeometry g;
    QImage print;
    if (!Source || !Source(g, print)) {
        const bool was = FDrawn;
        FDrawn = false;
        FHasLast = false;
        return was;
    }
    g.Frame = frame;
    g.View = view;
    if (FHasLast && FDrawn && g == FLast && print.cacheKey() == FLastImageKey)
        return false;
    FLast = g;
    FLastImageKey = print.cacheKey();
    FHasLast = true;
    FDrawn = FPreview.Draw(print, g, FColour.rgba(), FPicture);
    ++FDraws;
    return true;
}

void TExposureOverlay::Draw(QPainter& painter) const {
    if (Shown())
        painter.drawImage(0, 0, FPicture);
}

} // namespace qor
