#pragma once
// The page "О программе" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TAboutPage;
}

namespace qor {

class TAboutPage : public QWidget {
    Q_OBJECT
public:
    explicit TAboutPage(QWidget* parent = nullptr);
    ~TAboutPage() override;
    Ui::TAboutPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TAboutPage> ui;
};

} // namespace qor
