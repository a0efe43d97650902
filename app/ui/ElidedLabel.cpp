/*
 * Paints a one-line label whose text is cut to the space it gets. paintEvent does the cutting and
 * records in FElided whether anything was lost; event reads that flag, so the automatic tool tip
 * follows the last painted state.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace qor {

namespace {
constexpr int kMinimumChars = 6; // a few characters stay readable however narrow the bar gets
}

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QSize TElidedLabel::minimumSizeHint() const {
    const QSize s = QLabel::minimumSizeHint();
    const int m = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    // Only the width is lowered: with 7-pixel characters and no margins a long text asks for 42
    // pixels, while a shorter text keeps its own smaller width.
    return QSize(std::min(s.width(), fontMetrics().averageCharWidth() * kMinimumChars + m), s.height());
}

bool TElidedLabel::event(QEvent* e) {
    // A tool tip set by the caller wins and takes the normal QLabel path.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (FElided)
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), FMode, r.width());
    FElided = shown != text();
    style()->drawItemText(&p, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace qor
