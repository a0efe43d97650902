// The exposure preview on the camera panel: drawn into the overlay layer under the sight, never into the
// frame, redrawn only when what it shows changes, its colour chosen and kept in the main settings.
#include "CameraRig.h"
#include "camera/TExposureOverlay.h"

#include <QLabel>
#include <QPushButton>

using namespace qor;
using namespace qortest;

namespace {

// The overlay layer's colour and opacity at a pixel.
QRgb OverlayAt(TLayeredImageView* view, int x, int y) {
    const TImageLayer& l = view->Layer(2);
    const int alpha = l.HasAlpha() ? l.Alpha.constScanLine(y)[x] : 255;
    return (l.Bitmap.pixel(x, y) & RGB_MASK) | (QRgb(alpha) << 24);
}

} // namespace

TEST(CameraExposure, DrawsUnderTheSightOnlyWhenWhatItShowsChangesAndKeepsItsColour) {
    TCameraRig rig;
    TExposureOverlay* exposure = rig.ctl->Exposure();
    QPoint carriage(5000, 7000);
    QImage print(400, 300, QImage::Format_Mono);
    print.fill(0); // black all over
    exposure->Source = [&](TExposureGeometry& g, QImage& image) {
        g.Carriage = carriage;
        g.Map.ScaleX = g.Map.ScaleY = -0.13;
        g.PrintStart = carriage - QPoint(20, 150); // column 20 at the centre: the left edge in sight
        image = print;
        return true;
    };
    rig.P()->CBRotateH->setChecked(
        false); // the frame as the camera gives it: print columns grow to the right
    rig.P()->CBRotateV->setChecked(false);
    rig.Start();
    rig.Frame();
    EXPECT_EQ(exposure->Draws(), 0); // off by default
    EXPECT_FALSE(exposure->Shown());

    rig.P()->CBShowExposure->setChecked(true);
    rig.Frame();
    ASSERT_TRUE(exposure->Shown());
    EXPECT_EQ(exposure->Draws(), 1);
    const QRgb colour = exposure->Colour().rgba();
    EXPECT_EQ(qAlpha(colour), 0x78); // translucent by default
    EXPECT_EQ(OverlayAt(rig.View(), 600, 50), colour);
    EXPECT_EQ(qAlpha(OverlayAt(rig.View(), 10, 50)), 0);                    // left of the print image
    EXPECT_EQ(rig.View()->Layer(0).Bitmap.pixel(600, 50), qRgb(0, 0, 255)); // the frame as it came
    EXPECT_NE(OverlayAt(rig.View(), 320, 100) & RGB_MASK, colour & RGB_MASK)
        << "the sight's crosshair stays over the preview";

    rig.Frame(); // nothing moved
    EXPECT_EQ(exposure->Draws(), 1);
    carriage += QPoint(10, 0);
    rig.Frame();
    EXPECT_EQ(exposure->Draws(), 2);

    // A colour chosen on the panel: shown from the next frame and kept in the settings.
    exposure->ChooseColour = [](const QColor&) { return QColor(0, 255, 0, 100); };
    rig.P()->BExposureColor->click();
    rig.Frame();
    EXPECT_EQ(OverlayAt(rig.View(), 600, 50), qRgba(0, 255, 0, 100));
    EXPECT_EQ(QRgb(uint32_t(rig.settings.Int(QString::fromLatin1(TExposureOverlay::kColourKey)))),
              qRgba(0, 255, 0, 100));
    rig.settings.SetValue(QString::fromLatin1(TExposureOverlay::kColourKey), int(qRgba(9, 8, 7, 200)));
    exposure->SettingsLoaded();
    EXPECT_EQ(exposure->Colour().rgba(), qRgba(9, 8, 7, 200));

    // Cleared: gone with the next frame; nothing to preview (no print image) shows nothing either.
    rig.P()->CBShowExposure->setChecked(false);
    rig.Frame();
    EXPECT_FALSE(exposure->Shown());
    EXPECT_NE(OverlayAt(rig.View(), 600, 50) & RGB_MASK, qRgb(9, 8, 7) & RGB_MASK);
    rig.P()->CBShowExposure->setChecked(true);
    print = QImage();
    exposure->Source = [&](TExposureGeometry&, QImage&) { return false; };
    rig.Frame();
    EXPECT_FALSE(exposure->Shown());
}

// Nothing drawn is said on the panel: no print image, an untrained camera (the profile's scale 1.0,
// which would draw the preview several times too small), a camera outside the print.
TEST(CameraExposure, SaysWhyNothingIsDrawnAndDrawsNoneUntrained) {
    TCameraRig rig;
    TExposureOverlay* exposure = rig.ctl->Exposure();
    QImage print(400, 300, QImage::Format_Mono);
    print.fill(0);
    double scale = 1.0;
    QPoint start(0, 0);
    bool hasPrint = false;
    exposure->Source = [&](TExposureGeometry& g, QImage& image) {
        if (!hasPrint)
            return false;
        g.Carriage = QPoint(5000, 7000);
        g.Map.ScaleX = g.Map.ScaleY = scale;
        g.PrintStart = start;
        image = print;
        return true;
    };
    rig.Start();
    rig.P()->CBShowExposure->setChecked(true);
    const struct {
        bool print;
        double scale;
        QPoint start;
        TExposureOverlay::TState state;
    } cases[] = {
        {false, -0.13, {4980, 6850}, TExposureOverlay::esNoPrintImage},
        {true, 1.0, {4980, 6850}, TExposureOverlay::esUntrained},
        {true, -1.0, {4980, 6850}, TExposureOverlay::esUntrained},
        {true, -0.13, {-90000, -90000}, TExposureOverlay::esOutside},
        {true, -0.13, {4980, 6850}, TExposureOverlay::esShown},
    };
    for (const auto& c : cases) {
        hasPrint = c.print;
        scale = c.scale;
        start = c.start;
        rig.Frame();
        EXPECT_EQ(exposure->State(), c.state) << c.scale;
        EXPECT_EQ(exposure->Shown(), c.state == TExposureOverlay::esShown) << c.scale;
        EXPECT_EQ(rig.P()->LabelExposureState->text(), TExposureOverlay::StateText(c.state));
        EXPECT_EQ(rig.P()->LabelExposureState->text().isEmpty(), c.state == TExposureOverlay::esShown);
    }
    rig.P()->CBShowExposure->setChecked(false);
    EXPECT_TRUE(rig.P()->LabelExposureState->text().isEmpty());
}
