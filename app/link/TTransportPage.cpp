#include "link/TTransportPage.h"

#include "ui_TTransportPage.h"

namespace qor {

TTransportPage::TTransportPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TTransportPage>()) {
    ui->setupUi(this);
}

TTransportPage::~TTransportPage() = default;

} // namespace qor
