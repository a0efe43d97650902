/*
 * Builds the import page's widgets; the destructor sits here because unique_ptr needs the complete
 * form type.
 */
#include "layers/TImportPage.h"

#include "ui_TImportPage.h"

namespace qor {

TImportPage::TImportPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TImportPage>()) {
    ui->setupUi(this);
}

TImportPage::~TImportPage() = default;

} // namespace qor
