#pragma once
// The exposure preview of the camera panel: the check box "Показать экспозицию" and its colour button,
// the colour kept in the main settings, and the preview picture redrawn whenever what it shows changed
// (the carriage moved, a new print image, the view turned). The camera controller asks it on every
// frame and draws its picture under the sight; where the numbers come from (carriage, training,
// markers, print image) the main window says through `Source`.
#include "camera/ExposurePreview.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <functional>

class QAbstractButton;
class QLabel;
class QPainter;

namespace qor {

class TMainSettings;

class TExposureOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kColourKey = "ExposureColor";

    // Why nothing is drawn while the box is ticked (empty while a preview shows, or the box is clear).
    enum TState { esOff, esShown, esNoPrintImage, esUntrained, esOutside };

    // `state` (may be null) shows the operator why no preview is drawn.
    TExposureOverlay(QAbstractButton* show, QAbstractButton* colour, TMainSettings* settings,
                     QLabel* state = nullptr, QObject* parent = nullptr);

    // Fills everything but the frame and the view's orientation, and hands over the print image (a
    // shared copy); false when there is nothing to preview (no training, no print image).
    std::function<bool(TExposureGeometry&, QImage&)> Source;
    // The colour button asks for a colour (alpha included); the tests answer it.
    std::function<QColor(const QColor& current)> ChooseColour;

    // After the settings were read: the saved colour.
    void SettingsLoaded();
    // For the shown frame of this size and orientation: redraws the preview when anything it shows
    // changed. Returns whether the picture changed (the overlay layer needs drawing again).
    bool Update(QSize frame, const TViewOrientation& view);
    // Whether the preview is to be drawn: the box is ticked and the last Update drew something.
    bool Shown() const;
    bool Enabled() const;
    // Draws the preview with the overlay painter (its composition mode copies colour and alpha).
    void Draw(QPainter& painter) const;

    QColor Colour() const { return FColour; }
    void SetColour(const QColor& c);
    const QImage& Picture() const { return FPicture; }
    TState State() const { return FState; }
    // The state text again, in the language now active.
    void RefreshText();
    // The state label's text for a state, in the active language.
    static QString StateText(TState state);
    // Scales as read from a fresh training profile (1.0) or unknown (0): not a trained camera, whose
    // preview would lie about where the laser draws.
    static bool Untrained(const TCameraMachineMap& map);
    const TExposurePreview& Preview() const { return FPreview; }
    int Draws() const { return FDraws; }

signals:
    // The box was ticked or cleared, or the colour changed: the overlay needs drawing again.
    void Changed();

private:
    void showColour();
    void setState(TState state);

    QAbstractButton* FShow;
    QAbstractButton* FColourButton;
    QLabel* FStateLabel;
    TState FState = esOff;
    TMainSettings* FSettings;
    QColor FColour = QColor(0xFF, 0x00, 0xFF, 0x78);
    TExposurePreview FPreview;
    TExposureGeometry FLast;
    qint64 FLastImageKey = 0;
    bool FHasLast = false;
    bool FDrawn = false;
    QImage FPicture;
    int FDraws = 0;
};

} // namespace qor
