/*
 * Carries the image library's notices to a presenter on the thread this object lives in.
 * OnLibraryNotice gets the object back from the user pointer given at registration, Notify chooses
 * a direct or a queued call, and Present runs the presenter.
 */
#include "calibration/WarpkitNotice.h"

#include "warpkit/Warpkit.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

const QString TWarpkitNotice::Caption = QStringLiteral("Debug Message");

TWarpkitNotice::TWarpkitNotice(QObject* parent) : QObject(parent), FPresenter(&TWarpkitNotice::ShowModalBox) {
    WarpkitSetNoticeHandler(&TWarpkitNotice::OnLibraryNotice, this);
}

TWarpkitNotice::~TWarpkitNotice() {
    WarpkitSetNoticeHandler(nullptr, nullptr);
}

void TWarpkitNotice::SetPresenter(TPresenter presenter) {
    // An empty function selects the modal box, so FPresenter can be called without a check.
    FPresenter = presenter ? std::move(presenter) : TPresenter(&TWarpkitNotice::ShowModalBox);
}

void TWarpkitNotice::ShowModalBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.exec();
}

void TWarpkitNotice::Notify(const QString& text) {
    // A blocking queued call to the own thread would deadlock, hence the direct call here.
    if (QThread::currentThread() == thread()) {
        Present(text);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text] { Present(text); }, Qt::BlockingQueuedConnection);
}

void TWarpkitNotice::Present(const QString& text) {
    FPresenter(Caption, text);
}

void TWarpkitNotice::OnLibraryNotice(const char* utf8Text, void* user) {
    // Called from inside the library: nothing may propagate back across it.
    try {
        static_cast<TWarpkitNotice*>(user)->Notify(QString::fromUtf8(utf8Text));
    } catch (...) {
    }
}
