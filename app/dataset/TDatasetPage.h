#pragma once
// The page "Датасет" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TDatasetPage;
}

namespace qor {

class TDatasetPage : public QWidget {
    Q_OBJECT
public:
    explicit TDatasetPage(QWidget* parent = nullptr);
    ~TDatasetPage() override;
    Ui::TDatasetPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TDatasetPage> ui;
};

} // namespace qor
