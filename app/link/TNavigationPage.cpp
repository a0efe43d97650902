#include "link/TNavigationPage.h"

#include "ui_TNavigationPage.h"

namespace qor {

TNavigationPage::TNavigationPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TNavigationPage>()) {
    ui->setupUi(this);
    FDock = ui->SPMotionDock;
}

TNavigationPage::~TNavigationPage() = default; // a lent panel goes with its host's widget tree

void TNavigationPage::LendMotionPanel(QBoxLayout* host) {
    if (!host || !FDock || FDock->parentWidget() == host->parentWidget())
        return;
    host->addWidget(FDock); // reparents: the page's layout lets go of it
    FDock->show();
}

void TNavigationPage::TakeBackMotionPanel() {
    if (!FDock || FDock->parentWidget() == this)
        return;
    ui->spSkinTabSheet8_layout->insertWidget(0, FDock);
    FDock->show();
}

bool TNavigationPage::MotionPanelLent() const {
    return FDock && FDock->parentWidget() != this;
}

void TNavigationPage::showEvent(QShowEvent* event) {
    TakeBackMotionPanel();
    QWidget::showEvent(event);
}

} // namespace qor
