#include "dataset/TDatasetPage.h"

#include "ui_TDatasetPage.h"

namespace qor {

TDatasetPage::TDatasetPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TDatasetPage>()) {
    ui->setupUi(this);
}

TDatasetPage::~TDatasetPage() = default;

} // namespace qor
