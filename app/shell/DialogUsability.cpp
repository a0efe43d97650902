/*
 * Filters every event of the application from construction to destruction and enables a dialog
 * window that is visible but disabled; no event is held back.
 */
#include "shell/DialogUsability.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace qor {

TDialogUsability::TDialogUsability(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

TDialogUsability::~TDialogUsability() {
    qApp->removeEventFilter(this);
}

bool TDialogUsability::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Enabling the dialog below sends another EnabledChange through this filter; the dialog is
    // enabled by then, so it ends there.
    if (type != QEvent::Show && type != QEvent::EnabledChange)
        return false;
    // Also a dialog already showing when its owner gets disabled later.
    if (auto* d = qobject_cast<QDialog*>(watched); d && d->isWindow() && d->isVisible() && !d->isEnabled())
        d->setEnabled(true);
    return false;
}

} // namespace qor
