#pragma once
// The page "2. Калибровка" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TCalibrationPage;
}

namespace qor {

class TCalibrationPage : public QWidget {
    Q_OBJECT
public:
    explicit TCalibrationPage(QWidget* parent = nullptr);
    ~TCalibrationPage() override;
    Ui::TCalibrationPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TCalibrationPage> ui;
};

} // namespace qor
