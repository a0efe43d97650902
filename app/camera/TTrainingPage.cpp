/*
 * Fills the page from its generated form, complete here for the destructor's sake.
 */
#include "camera/TTrainingPage.h"

#include "ui_TTrainingPage.h"

namespace qor {

TTrainingPage::TTrainingPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TTrainingPage>()) {
    ui->setupUi(this);
}

TTrainingPage::~TTrainingPage() = default;

} // namespace qor
