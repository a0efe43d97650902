#pragma once
// The page "Ось X" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TAxisXPage;
}

namespace qor {

class TAxisXPage : public QWidget {
    Q_OBJECT
public:
    explicit TAxisXPage(QWidget* parent = nullptr);
    ~TAxisXPage() override;
    Ui::TAxisXPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TAxisXPage> ui;
};

} // namespace qor
