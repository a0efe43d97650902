#pragma once
// The page "1. Импорт слоев" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TImportPage;
}

namespace qor {

class TImportPage : public QWidget {
    Q_OBJECT
public:
    explicit TImportPage(QWidget* parent = nullptr);
    ~TImportPage() override;
    Ui::TImportPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TImportPage> ui;
};

} // namespace qor
