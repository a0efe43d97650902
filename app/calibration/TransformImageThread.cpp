/*
 * Warps a picture into the print image on a worker thread. run() calls TransformToPrintImage,
 * which turns the picture into a library matrix, transforms it by the corner points in aix and
 * converts the result back. The output arguments are written after the last step that can fail, so
 * a failure leaves them untouched. The outcome is stored before OnComplete goes out.
 */
#include "calibration/TransformImageThread.h"

#include "calibration/ImageProcessingModule.h"

#include <cstring>
#include <exception>

namespace qor {

bool TransformToPrintImage(const QImage& input, const TAix& aix, int interpolX, QImage& output,
                           TTransformationResult& results) {
    TMatHandle in(BitmapToMat(input, true));
    if (!in)
        return false;
    WarpkitMat* out = nullptr;
    WarpkitTransformResult r{};
    if (!ProcessTransformWithMat(in.get(), &out, aix.A.LB.X, aix.A.LB.Y, aix.A.RB.X, aix.A.RB.Y, aix.A.LT.X,
                                 aix.A.LT.Y, aix.B.LB.X, aix.B.LB.Y, aix.B.RB.X, aix.B.RB.Y, aix.B.LT.X,
                                 aix.B.LT.Y, &r, interpolX) ||
        !out)
        return false;
    TMatHandle handle(out);
    // Frees the source matrix first, so that it does not sit in memory beside the result during
    // the conversion.
    in.reset();
    QImage result;
    if (!MatToBitmapAdopt(std::move(handle), result, true))
        return false;
    // Breaks the build when the library's struct changes size, as the field copy below may then be
    // incomplete.
    static_assert(sizeof(WarpkitTransformResult) == 48);
    results.scaleX = r.scaleX;
    results.scaleY = r.scaleY;
    results.shiftX = r.shiftX;
    results.shiftY = r.shiftY;
    results.scaleYtoXRatio = r.scaleYtoXRatio;
    results.angleRotation = r.angleRotation;
    results.horAngle = r.horAngle;
    output = result;
    return true;
}

TTransformImageThread::TTransformImageThread(const QImage& Input, const TMarkerSet& MarkerSet, int InterpolX,
                                             const QString& TranslateFailedMsg, QObject* parent)
    : QThread(parent), FInput(Input), FInterpolX(InterpolX), FTranslateFailedMsg(TranslateFailedMsg) {
    MarkerSet.MarkerToAix(FAix);
}

void TTransformImageThread::run() {
    try {
        FSuccess = TransformToPrintImage(FInput, FAix, FInterpolX, FOutput, FResults);
    } catch (const std::exception&) {
        FSuccess = false;
    }
    // Drops the thread's share of the picture, which need not live as long as this object.
    FInput = QImage();
    if (!FSuccess)
        FErrorMessage = FTranslateFailedMsg;
    emit OnComplete();
}

} // namespace qor
