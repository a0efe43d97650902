/*
 * Builds the page from its generated form, destroyed in this file where its type is complete.
 */
#include "machine/TResolutionPage.h"

#include "ui_TResolutionPage.h"

namespace qor {

TResolutionPage::TResolutionPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TResolutionPage>()) {
    ui->setupUi(this);
}

TResolutionPage::~TResolutionPage() = default;

} // namespace qor
