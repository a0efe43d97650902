#pragma once
// The page "Проект" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TProjectPage;
}

namespace qor {

class TProjectPage : public QWidget {
    Q_OBJECT
public:
    explicit TProjectPage(QWidget* parent = nullptr);
    ~TProjectPage() override;
    Ui::TProjectPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TProjectPage> ui;
};

} // namespace qor
