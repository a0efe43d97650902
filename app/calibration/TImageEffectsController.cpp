/*
 * Turns the three slider positions into optimisation arguments and puts the processed print
 * original into layer 0 of the print view. Moving a slider only refreshes the labels; the picture
 * changes when the apply button is clicked. Each click starts again from the print original, held
 * by reference, so corrections do not pile up. Failures are reported in the message window.
 */
#include "calibration/TImageEffectsController.h"

#include "calibration/TEditingPage.h"
#include "shell/LangDictionary.h"
#include "shell/Messenger.h"
#include "ui/LayeredImageView.h"
#include "ui_TEditingPage.h"

#include <QImage>

namespace qor {

TImageEffectsController::TImageEffectsController(TEditingPage* page, TLayeredImageView* printing,
                                                 IMessenger* messenger, const QImage& printOriginal,
                                                 QObject* parent)
    : QObject(parent), FPage(page), FPrinting(printing), FMessenger(messenger),
      FPrintOriginalImage(printOriginal) {
    auto* f = FPage->Form();
    f->TrackBarNoiseReductionKS->setRange(0, kNoisePositions - 1);
    f->TrackBarDilateKSX->setRange(-kDilateLimit, kDilateLimit);
    f->TrackBarDilateKSY->setRange(-kDilateLimit, kDilateLimit);
    for (QSlider* s : {f->TrackBarNoiseReductionKS, f->TrackBarDilateKSX, f->TrackBarDilateKSY})
        connect(s, &QSlider::valueChanged, this, &TImageEffectsController::TrackBarImageEffectsChange);
    connect(f->ButtonApplyImageEffects, &QAbstractButton::clicked, this,
            &TImageEffectsController::ButtonApplyImageEffectsClick);
    // The ranges were set before the signals were connected, so the labels need this first fill.
    TrackBarImageEffectsChange();
}

TImageEffects TImageEffectsController::ImageEffects() const {
    const auto* f = FPage->Form();
    return {f->TrackBarNoiseReductionKS->value(), f->TrackBarDilateKSX->value(),
            f->TrackBarDilateKSY->value()};
}

// Values outside the slider ranges end at the nearest limit, because setValue clamps them.
void TImageEffectsController::SetImageEffects(const TImageEffects& effects) {
    auto* f = FPage->Form();
    f->TrackBarNoiseReductionKS->setValue(effects.NoiseReductionKS);
    f->TrackBarDilateKSX->setValue(effects.DilateKSX);
    f->TrackBarDilateKSY->setValue(effects.DilateKSY);
    // setValue emits nothing when the value stays the same, so the labels are refreshed
    // explicitly.
    TrackBarImageEffectsChange();
}

void TImageEffectsController::TrackBarImageEffectsChange() {
    auto* f = FPage->Form();
    f->LabelNoiseReductionKS->setText(
        QString::number(NoiseKernelForPosition(f->TrackBarNoiseReductionKS->value())));
    f->LabelDilateKSX->setText(QString::number(f->TrackBarDilateKSX->value()));
    f->LabelDilateKSY->setText(QString::number(f->TrackBarDilateKSY->value()));
}

void TImageEffectsController::Report(const char* id) {
    if (!FMessenger->MessageWindowShown())
        FMessenger->OpenMessageWindow();
    FMessenger->PrintLine(LangText(QString::fromLatin1(id)));
    FMessenger->CloseEnabled(true);
}

void TImageEffectsController::ButtonApplyImageEffectsClick() {
    if (FPrintOriginalImage.isNull()) {
        Report("Error_original_image_missing");
        return;
    }
    const TOptimizationArgs a = OptimizationArgs(ImageEffects());
    if (!ApplyOptimization(FPrintOriginalImage, FPrinting, a.Kx, a.Ky, a.Noise, a.Scale)) {
        Report("Image_processing_error");
        return;
    }
    // The hook is optional; calling an empty std::function would throw.
    if (ShowStatus) {
        const TImageLayer& layer = FPrinting->Layer(0);
        ShowStatus(QStringLiteral("StatusPanelImageInfoWH"),
                   QString::asprintf("%d×%d px", layer.Width(), layer.Height()));
    }
}

bool TImageEffectsController::ApplyOptimization(const QImage& source, TLayeredImageView* view, int kx, int ky,
                                                int noise, int scale) {
    if (source.isNull() || !view)
        return false;
    view->SetLayersCurrent(0);
    // The result is built in a separate image, so layer 0 is replaced only after success. On
    // failure the picture stays, though layer 0 has already become the current layer.
    QImage result;
    if (!OptimizePrintImage(source, {kx, ky, noise, scale}, result))
        return false;
    view->Layer(0).SetBitmap(result);
    view->Update();
    view->Fit();
    return true;
}

} // namespace qor
