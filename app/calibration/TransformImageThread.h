#pragma once
// Print image generation in the background: the calibration image goes through the bridge (bottom row
// first) to the marker transform of the image library and back. Only the slow steps run on the worker;
// it never touches views: the caller hands in a copy of the picture and stores the result when
// OnComplete arrives on its own thread.
#include "calibration/MarkerTypes.h"

#include <QImage>
#include <QString>
#include <QThread>

namespace qor {

class TTransformImageThread : public QThread {
    Q_OBJECT
public:
    // The marker set is read here and not changed by the thread. The caller connects OnComplete and
    // then calls start(), so that a quick completion cannot be missed.
    TTransformImageThread(const QImage& Input, const TMarkerSet& MarkerSet, int InterpolX,
                          const QString& TranslateFailedMsg, QObject* parent = nullptr);

    bool Success() const { return FSuccess; }
    QString ErrorMessage() const { return FErrorMessage; }
    // The print image (8-bit grey for a grey input) and the transform results, valid after success.
    const QImage& Output() const { return FOutput; }
    const TTransformationResult& Results() const { return FResults; }
    int InterpolX() const { return FInterpolX; }

signals:
    void OnComplete();

protected:
    void run() override;

private:
    QImage FInput;
    TAix FAix;
    int FInterpolX;
    QString FTranslateFailedMsg;
    bool FSuccess = false;
    QString FErrorMessage;
    QImage FOutput;
    TTransformationResult FResults;
};

// The same steps on the calling thread (for tools and benchmarks): false on failure.
bool TransformToPrintImage(const QImage& input, const TAix& aix, int interpolX, QImage& output,
                           TTransformationResult& results);

} // namespace qor
