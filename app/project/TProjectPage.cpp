/*
 * Builds the project page's widgets from its generated form.
 */
#include "project/TProjectPage.h"

#include "ui_TProjectPage.h"

namespace qor {

TProjectPage::TProjectPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TProjectPage>()) {
    ui->setupUi(this);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
TProjectPage::~TProjectPage() = default;

} // namespace qor
