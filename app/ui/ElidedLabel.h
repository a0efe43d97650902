#pragma once
// A status-bar label whose text never widens the window: it takes the width it is given and shows the
// text elided at its end; the whole text is its tool tip (and stays its accessible text).
#include <QLabel>

namespace qor {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Where a text too long is cut (default at its end); paths are better cut in the middle, keeping
    // the file name.
    void SetElideMode(Qt::TextElideMode mode) {
        FMode = mode;
        update();
    }
    // Whether the text as last painted did not fit.
    bool Elided() const { return FElided; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool FElided = false;
    Qt::TextElideMode FMode = Qt::ElideRight;
};

} // namespace qor
