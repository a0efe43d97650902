/*
 * Builds the form on the page; the destructor is defined here because deleting the form needs its
 * complete type.
 */
#include "machine/TAxisYPage.h"

#include "ui_TAxisYPage.h"

namespace qor {

TAxisYPage::TAxisYPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TAxisYPage>()) {
    ui->setupUi(this);
}

TAxisYPage::~TAxisYPage() = default;

} // namespace qor
