#pragma once
// The page "Ось Y" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TAxisYPage;
}

namespace qor {

class TAxisYPage : public QWidget {
    Q_OBJECT
public:
    explicit TAxisYPage(QWidget* parent = nullptr);
    ~TAxisYPage() override;
    Ui::TAxisYPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TAxisYPage> ui;
};

} // namespace qor
