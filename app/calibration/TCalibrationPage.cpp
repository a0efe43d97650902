/*
 * Sets up the calibration page's form; the destructor sits here because the form type is complete.
 */
#include "calibration/TCalibrationPage.h"

#include "ui_TCalibrationPage.h"

namespace qor {

TCalibrationPage::TCalibrationPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TCalibrationPage>()) {
    ui->setupUi(this);
}

TCalibrationPage::~TCalibrationPage() = default;

} // namespace qor
