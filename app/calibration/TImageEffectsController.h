#pragma once
// Wires the panel "Коррекция образа" of "3. Редактирование": the three sliders and their labels, and
// "Применить", which applies the corrections to the print original and shows the result as layer 0 of
// the print view (what the print session prints). The print original itself is never changed here.
#include "calibration/ImageEffects.h"

#include <QObject>
#include <QString>
#include <functional>

class QImage;
class TLayeredImageView;

namespace qor {

class TEditingPage;
class IMessenger;

class TImageEffectsController : public QObject {
    Q_OBJECT
public:
    // printOriginal: the print original of the calibration controller; it must outlive this object.
    TImageEffectsController(TEditingPage* page, TLayeredImageView* printing, IMessenger* messenger,
                            const QImage& printOriginal, QObject* parent = nullptr);

    std::function<void(const QString& panel, const QString& text)> ShowStatus;

    // The slider positions (stored in projects) and setting them with their labels, without applying.
    TImageEffects ImageEffects() const;
    void SetImageEffects(const TImageEffects& effects);

    // Handlers.
    void TrackBarImageEffectsChange();
    void ButtonApplyImageEffectsClick();
    // Optimises the source into layer 0 of the view, redraws and fits it; false on failure (the view
    // keeps its picture).
    static bool ApplyOptimization(const QImage& source, TLayeredImageView* view, int kx, int ky, int noise,
                                  int scale);

private:
    void Report(const char* id);

    TEditingPage* FPage;
    TLayeredImageView* FPrinting;
    IMessenger* FMessenger;
    const QImage& FPrintOriginalImage;
};

} // namespace qor
