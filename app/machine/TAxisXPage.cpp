/*
 * Builds the form on the page; the destructor is defined here because deleting the form needs its
 * complete type.
 */
#include "machine/TAxisXPage.h"

#include "ui_TAxisXPage.h"

namespace qor {

TAxisXPage::TAxisXPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TAxisXPage>()) {
    ui->setupUi(this);
}

TAxisXPage::~TAxisXPage() = default;

} // namespace qor
