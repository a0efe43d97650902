/*
 * Owns the generated form; the destructor stands here because unique_ptr needs the complete form
 * type.
 */
#include "camera/TCameraPanel.h"

#include "ui_TCameraPanel.h"

namespace qor {

TCameraPanel::TCameraPanel(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TCameraPanel>()) {
    ui->setupUi(this);
}

TCameraPanel::~TCameraPanel() = default;

} // namespace qor
