#pragma once
// The page "4. Печать" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TPrintPage;
}

namespace qor {

class TPrintPage : public QWidget {
    Q_OBJECT
public:
    explicit TPrintPage(QWidget* parent = nullptr);
    ~TPrintPage() override;
    Ui::TPrintPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TPrintPage> ui;
};

} // namespace qor
