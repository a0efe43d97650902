/*
 * Keeps a picture of the exposure preview and repaints it only when its inputs change. Update asks
 * Source for the geometry and the print image, adds the frame size and view, and compares the
 * result with the last one; Draw then merely paints the stored picture. The check box and the
 * colour setter clear FHasLast, which makes the next Update start afresh, and emit Changed. When
 * no preview can be drawn, the state label tells why.
 */
#include "camera/TExposureOverlay.h"

#include "shell/LangDictionary.h"
#include "shell/MainSettings.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace qor {

TExposureOverlay::TExposureOverlay(QAbstractButton* show, QAbstractButton* colour, TMainSettings* settings,
                                   QLabel* state, QObject* parent)
    : QObject(parent), FShow(show), FColourButton(colour), FStateLabel(state), FSettings(settings) {
    ChooseColour = [this](const QColor& current) {
        return QColorDialog::getColor(current, FColourButton->window(), QString(),
                                      QColorDialog::ShowAlphaChannel);
    };
    connect(FShow, &QAbstractButton::toggled, this, [this](bool on) {
        FHasLast = false;
        if (!on)
            setState(esOff);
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
    // The setting is a signed int holding alpha, red, green and blue, so an alpha of 0x80 or more
    // reads as negative; uint32_t restores the bits.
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
    // name() leaves out the alpha, so the button shows the opaque colour.
    FColourButton->setStyleSheet(QStringLiteral("border-left: 14px solid %1;").arg(FColour.name()));
}

bool TExposureOverlay::Enabled() const {
    return FShow->isChecked();
}

bool TExposureOverlay::Shown() const {
    return Enabled() && FDrawn;
}

bool TExposureOverlay::Untrained(const TCameraMachineMap& map) {
    // A scale of -1 counts as unknown too. Both axes must be unknown: ScaleX 1 with ScaleY 0.02
    // passes as trained.
    auto unknown = [](double s) { return s == 0 || std::fabs(s) == 1.0 || !std::isfinite(s); };
    return unknown(map.ScaleX) && unknown(map.ScaleY);
}

QString TExposureOverlay::StateText(TState state) {
    switch (state) {
    case esNoPrintImage:
        return LangText(QStringLiteral("Exposure_no_print_image"));
    case esUntrained:
        return LangText(QStringLiteral("Exposure_untrained"));
    case esOutside:
        return LangText(QStringLiteral("Exposure_outside_print"));
    default:
        return {};
    }
}

void TExposureOverlay::setState(TState state) {
    FState = state;
    if (FStateLabel)
        FStateLabel->setText(StateText(state));
}

void TExposureOverlay::RefreshText() {
    setState(FState);
}

bool TExposureOverlay::Update(QSize frame, const TViewOrientation& view) {
    // Returns whether a picture was showing, so the caller redraws once to remove it and not again
    // on later frames.
    auto nothing = [this](TState why) {
        const bool was = FDrawn;
        FDrawn = false;
        FHasLast = false;
        setState(why);
        return was;
    };
    if (!Enabled())
        return nothing(esOff);
    TExposureGeometry g;
    QImage print;
    if (!Source || !Source(g, print) || print.isNull())
        return nothing(esNoPrintImage);
    // Before training the scales are the profile's defaults: a preview would be drawn several times
    // too small and look trustworthy, so none is drawn.
    if (Untrained(g.Map))
        return nothing(esUntrained);
    g.Frame = frame;
    g.View = view;
    // cacheKey changes with the image's content, which spares comparing pixels. A geometry that
    // drew nothing is tried again on each call, because FDrawn is false.
    if (FHasLast && FDrawn && g == FLast && print.cacheKey() == FLastImageKey)
        return false;
    FLast = g;
    FLastImageKey = print.cacheKey();
    FHasLast = true;
    FDrawn = FPreview.Draw(print, g, FColour.rgba(), FPicture) && !FPreview.Window().isEmpty();
    ++FDraws;
    setState(FDrawn ? esShown : esOutside);
    return true;
}

void TExposureOverlay::Draw(QPainter& painter) const {
    if (Shown())
        painter.drawImage(0, 0, FPicture);
}

} // namespace qor
