/*
 * Fills the page from its generated form, whose complete type the destructor here needs.
 */
#include "camera/THoleDetectionPage.h"

#include "ui_THoleDetectionPage.h"

namespace qor {

THoleDetectionPage::THoleDetectionPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::THoleDetectionPage>()) {
    ui->setupUi(this);
}

THoleDetectionPage::~THoleDetectionPage() = default;

} // namespace qor
