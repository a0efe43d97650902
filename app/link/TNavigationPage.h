#pragma once
// The page "Навигация" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TNavigationPage;
}

namespace qor {

class TNavigationPage : public QWidget {
    Q_OBJECT
public:
    explicit TNavigationPage(QWidget* parent = nullptr);
    ~TNavigationPage() override;
    Ui::TNavigationPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TNavigationPage> ui;
};

} // namespace qor
