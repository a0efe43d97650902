#include "link/TNavigationPage.h"

#include "ui_TNavigationPage.h"

namespace qor {

TNavigationPage::TNavigationPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TNavigationPage>()) {
    ui->setupUi(this);
}

TNavigationPage::~TNavigationPage() = default;

} // namespace qor
