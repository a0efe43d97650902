/*
 * Builds the page from its generated form, destroyed here where its type is complete.
 */
#include "machine/TOffsetsPage.h"

#include "ui_TOffsetsPage.h"

namespace qor {

TOffsetsPage::TOffsetsPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TOffsetsPage>()) {
    ui->setupUi(this);
}

TOffsetsPage::~TOffsetsPage() = default;

} // namespace qor
