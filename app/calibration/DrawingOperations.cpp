/*
 * Copies a picture between layer 0 of a view and the stored original, in the direction the
 * operation names. A worker thread queues the copy to the view's thread, waits for it, records the
 * outcome and then signals. The view's thread must keep its event loop running meanwhile: blocking
 * it until this thread ends would deadlock both.
 */
#include "calibration/DrawingOperations.h"

#include "ui/LayeredImageView.h"

#include <QMetaObject>
#include <exception>

namespace qor {

TDrawingOperationThread::TDrawingOperationThread(TDrawingOperationType Operation,
                                                 TLayeredImageView* ImageEnView, QImage* OriginalImage,
                                                 QObject* parent)
    : QThread(parent), FOperation(Operation), FImageEnView(ImageEnView), FOriginalImage(OriginalImage) {}

TResult<void> TDrawingOperationThread::Perform(TDrawingOperationType operation, TLayeredImageView* view,
                                               QImage& original) {
    try {
        view->SetLayersCurrent(0);
        TImageLayer& layer = view->Layer(0);
        if (operation == doSave) {
            QImage kept = layer.Bitmap.convertToFormat(QImage::Format_Grayscale8);
            // A null result from a layer that has a picture means the conversion failed; throwing
            // here keeps the old original.
            if (kept.isNull() != layer.Bitmap.isNull())
                throw std::bad_alloc();
            original = std::move(kept);
        } else {
            layer.SetBitmap(original);
            view->Update();
        }
        return {};
    } catch (const std::exception& e) {
        return TError::Plain(QString::fromLocal8Bit(e.what()));
    }
}

void TDrawingOperationThread::run() {
    std::optional<TError> error;
    // Views and pictures belong to the GUI thread: the work is done there while this thread waits.
    QMetaObject::invokeMethod(
        FImageEnView,
        [&] {
            if (const TResult<void> r = Perform(FOperation, FImageEnView, *FOriginalImage); !r)
                error = r.Error();
        },
        Qt::BlockingQueuedConnection);
    // Both fields are set before the signal, so its receivers read the final outcome.
    Success = !error;
    ErrorMessage = error;
    if (!isInterruptionRequested())
        emit OnComplete();
}

} // namespace qor
