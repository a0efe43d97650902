#pragma once
// The page "Камера" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TCameraPanel;
}

namespace qor {

class TCameraPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCameraPanel(QWidget* parent = nullptr);
    ~TCameraPanel() override;
    Ui::TCameraPanel* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TCameraPanel> ui;
};

} // namespace qor
