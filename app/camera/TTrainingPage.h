#pragma once
// The page "Обучение" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TTrainingPage;
}

namespace qor {

class TTrainingPage : public QWidget {
    Q_OBJECT
public:
    explicit TTrainingPage(QWidget* parent = nullptr);
    ~TTrainingPage() override;
    Ui::TTrainingPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TTrainingPage> ui;
};

} // namespace qor
