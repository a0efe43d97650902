/*
 * Fills the editing page from its form, which the controllers reach through Form().
 */
#include "calibration/TEditingPage.h"

#include "ui_TEditingPage.h"

namespace qor {

TEditingPage::TEditingPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TEditingPage>()) {
    ui->setupUi(this);
}

TEditingPage::~TEditingPage() = default;

} // namespace qor
