#pragma once
// The page "Поиск отверстий" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class THoleDetectionPage;
}

namespace qor {

class THoleDetectionPage : public QWidget {
    Q_OBJECT
public:
    explicit THoleDetectionPage(QWidget* parent = nullptr);
    ~THoleDetectionPage() override;
    Ui::THoleDetectionPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::THoleDetectionPage> ui;
};

} // namespace qor
