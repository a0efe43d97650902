/*
 * Sets up an empty layout at construction and fills it with the factory's widget on the first show
 * or Content() call.
 */
#include "ui/LazyPage.h"

#include <QVBoxLayout>

namespace qor {

TLazyPage::TLazyPage(const QString& objectName, const QString& title, TFactory factory, QWidget* parent)
    : QWidget(parent), FFactory(std::move(factory)) {
    setObjectName(objectName);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QWidget* TLazyPage::Content() {
    if (FContent || FBuilding || !FFactory)
        return FContent;
    FBuilding = true; // a Built handler that asks again gets the content, not a second one
    QWidget* content = FFactory();
    // Releases what the factory captured and, if it returned null, keeps later calls from trying
    // again.
    FFactory = nullptr;
    if (content) {
        layout()->addWidget(content);
        FContent = content;
        // A child added to a parent already on screen stays hidden until it is shown.
        if (isVisible())
            content->show();
        emit Built(content);
    }
    FBuilding = false;
    return FContent;
}

void TLazyPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    Content();
}

} // namespace qor
