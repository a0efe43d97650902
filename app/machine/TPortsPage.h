#pragma once
// The page "Порты" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TPortsPage;
}

namespace qor {

class TPortsPage : public QWidget {
    Q_OBJECT
public:
    explicit TPortsPage(QWidget* parent = nullptr);
    ~TPortsPage() override;
    Ui::TPortsPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TPortsPage> ui;
};

} // namespace qor
