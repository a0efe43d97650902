/*
 * Builds the page from its generated form; the destructor sits here, where Ui::TGeneralPage is
 * complete.
 */
#include "shell/TGeneralPage.h"

#include "ui_TGeneralPage.h"

namespace qor {

TGeneralPage::TGeneralPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TGeneralPage>()) {
    ui->setupUi(this);
}

TGeneralPage::~TGeneralPage() = default;

} // namespace qor
