#pragma once
// While a long operation runs the main window is disabled, and Qt disables every window that is its
// child with it. A message or dialog shown meanwhile (a question, a file dialog, a box from any part)
// must still answer the mouse and the keyboard: this application-wide filter enables each dialog as it
// shows. Modality, not the enabled state, keeps the windows below it from acting.
#include <QObject>

namespace qor {

class TDialogUsability : public QObject {
    Q_OBJECT
public:
    explicit TDialogUsability(QObject* parent = nullptr);
    ~TDialogUsability() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace qor
