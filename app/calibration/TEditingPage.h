#pragma once
// The page "3. Редактирование" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TEditingPage;
}

namespace qor {

class TEditingPage : public QWidget {
    Q_OBJECT
public:
    explicit TEditingPage(QWidget* parent = nullptr);
    ~TEditingPage() override;
    Ui::TEditingPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TEditingPage> ui;
};

} // namespace qor
