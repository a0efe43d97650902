/*
 * Builds the page from its generated form; the destructor sits here, where Ui::TAboutPage is
 * complete.
 */
#include "shell/TAboutPage.h"

#include "ui_TAboutPage.h"

namespace qor {

TAboutPage::TAboutPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TAboutPage>()) {
    ui->setupUi(this);
}

TAboutPage::~TAboutPage() = default;

} // namespace qor
