#pragma once
// The page "Смещения Камера Лазер" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TOffsetsPage;
}

namespace qor {

class TOffsetsPage : public QWidget {
    Q_OBJECT
public:
    explicit TOffsetsPage(QWidget* parent = nullptr);
    ~TOffsetsPage() override;
    Ui::TOffsetsPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TOffsetsPage> ui;
};

} // namespace qor
