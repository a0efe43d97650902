/*
 * Builds the page's form and destroys it where its type is complete.
 */
#include "print/TPrintPage.h"

#include "ui_TPrintPage.h"

namespace qor {

TPrintPage::TPrintPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TPrintPage>()) {
    ui->setupUi(this);
}

TPrintPage::~TPrintPage() = default;

} // namespace qor
