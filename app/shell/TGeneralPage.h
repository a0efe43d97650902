#pragma once
// The page "Общие" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TGeneralPage;
}

namespace qor {

class TGeneralPage : public QWidget {
    Q_OBJECT
public:
    explicit TGeneralPage(QWidget* parent = nullptr);
    ~TGeneralPage() override;
    Ui::TGeneralPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TGeneralPage> ui;
};

} // namespace qor
