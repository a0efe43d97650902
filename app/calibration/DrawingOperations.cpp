#include "calibration/DrawingOperations.h"

#include "ui/LayeredImageView.h"

#include <QMetaObject>
#include <exception>

namespace qor {

TDrawingOperationThread::TDrawingOperationThread(TDrawingOperationType Operation,
                                                 TLayeredImageView* ImageEnView, QImage* OriginalImage,
                                                 QObject* parent)
    : QThread(parent), FOperation(Operation), FImageEnView(ImageEnView), FOriginalImage(OriginalImage) {}

bool TDrawingOperationThread::Perform(TDrawingOperationType operation, TLayeredImageView* view,
                                      QImage& original, QString* error) {
    try {
        view->SetLayersCurrent(0);
        TImageLayer& layer = view->Layer(0);
        if (operation == doSave) {
            QImage kept = layer.Bitmap.convertToFormat(QImage::Format_Grayscale8);
            if (kept.isNull() != layer.Bitmap.isNull())
                throw std::bad_alloc();
            original = std::move(kept);
        } else {
            layer.SetBitmap(original);
            view->Update();
        }
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void TDrawingOperationThread::run() {
    QString error;
    bool ok = false;
    // Views and pictures belong to the GUI thread: the work is done there while this thread waits.
    QMetaObject::invokeMethod(
        FImageEnView, [&] { ok = Perform(FOperation, FImageEnView, *FOriginalImage, &error); },
        Qt::BlockingQueuedConnection);
    Success = ok;
    ErrorMessage = error;
    if (!isInterruptionRequested())
        emit OnComplete();
}

} // namespace qor
