#pragma once
// The page "Разрешения" of the main window.
#include <QWidget>
#include <memory>

namespace Ui {
class TResolutionPage;
}

namespace qor {

class TResolutionPage : public QWidget {
    Q_OBJECT
public:
    explicit TResolutionPage(QWidget* parent = nullptr);
    ~TResolutionPage() override;
    Ui::TResolutionPage* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TResolutionPage> ui;
};

} // namespace qor
