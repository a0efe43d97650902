#include "machine/TPortsPage.h"

#include "ui_TPortsPage.h"

namespace qor {

TPortsPage::TPortsPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TPortsPage>()) {
    ui->setupUi(this);
}

TPortsPage::~TPortsPage() = default;

} // namespace qor
