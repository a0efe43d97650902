#pragma once
// The sight controls of the camera view (a group of the navigation page): the sight picture, the
// circles and the crosshair.
#include <QGroupBox>
#include <memory>

namespace Ui {
class TSightGroup;
}

namespace qor {

class TSightGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TSightGroup(QWidget* parent = nullptr);
    ~TSightGroup() override;
    Ui::TSightGroup* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TSightGroup> ui;
};

} // namespace qor
