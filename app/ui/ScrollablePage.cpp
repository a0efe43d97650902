#include "ui/ScrollablePage.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace qor {

void MakeScrollable(QWidget* page) {
    QLayout* content = page ? page->layout() : nullptr;
    if (!content)
        return;
    auto* inner = new QWidget;
    inner->setObjectName(page->objectName() + QStringLiteral("_content"));
    inner->setAttribute(Qt::WA_TranslucentBackground); // the page's own background shows through
    inner->setLayout(content); // takes the layout over and re-parents the widgets it manages
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(page->objectName() + QStringLiteral("_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll);
    // Layout items up the chain cache the size hints of the page's old content: drop them.
    for (QWidget* w = page; w && !w->isWindow(); w = w->parentWidget())
        w->updateGeometry();
}

} // namespace qor
