/*
 * Fills the group box from its generated form, complete here for the destructor.
 */
#include "camera/TSightGroup.h"

#include "ui_TSightGroup.h"

namespace qor {

TSightGroup::TSightGroup(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::TSightGroup>()) {
    ui->setupUi(this);
}

TSightGroup::~TSightGroup() = default;

} // namespace qor
