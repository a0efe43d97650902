#pragma once
// The page "Транспорт" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TTransportPage;
}

namespace qor {

class TTransportPage : public QWidget {
    Q_OBJECT
public:
    explicit TTransportPage(QWidget* parent = nullptr);
    ~TTransportPage() override;
    Ui::TTransportPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TTransportPage> ui;
};

} // namespace qor
