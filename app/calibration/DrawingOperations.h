#pragma once
// Leaving pen drawing: "Сохранить" makes the print view's picture the new print original, "Отменить"
// puts the print original back on the print view. The worker hands the picture work to the GUI thread
// (the views live there) and reports through OnComplete on the GUI thread.
#include "shell/Result.h"

#include <QImage>
#include <QString>
#include <QThread>
#include <optional>

class TLayeredImageView;

namespace qor {

enum TDrawingOperationType { doSave, doCancel };

class TDrawingOperationThread : public QThread {
    Q_OBJECT
public:
    // The view and the original must outlive the thread. Create on the GUI thread; the caller
    // connects OnComplete, then calls start().
    TDrawingOperationThread(TDrawingOperationType Operation, TLayeredImageView* ImageEnView,
                            QImage* OriginalImage, QObject* parent = nullptr);

    TDrawingOperationType Operation() const { return FOperation; }
    bool Success = false;
    std::optional<TError> ErrorMessage; // why it failed; empty on success

    // The operation itself, on the calling (GUI) thread: doSave stores layer 0 of the view as an 8-bit
    // grey original; doCancel puts the original back into layer 0.
    static TResult<void> Perform(TDrawingOperationType operation, TLayeredImageView* view, QImage& original);

signals:
    void OnComplete();

protected:
    void run() override;

private:
    TDrawingOperationType FOperation;
    TLayeredImageView* FImageEnView;
    QImage* FOriginalImage;
};

} // namespace qor
