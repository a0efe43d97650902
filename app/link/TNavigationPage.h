#pragma once
// The page "Навигация" of the main window.
#include <QPointer>
#include <QWidget>
#include <memory>

class QBoxLayout;

namespace Ui {
class TNavigationPage;
}

namespace qor {

class TNavigationPage : public QWidget {
    Q_OBJECT
public:
    explicit TNavigationPage(QWidget* parent = nullptr);
    ~TNavigationPage() override;
    Ui::TNavigationPage* Form() const { return ui.get(); }

    // The coordinates, the jog controls and the lights (SPMotionDock) are lent to the print steps so
    // that they stay at hand there; the page takes them back whenever it is shown. There is one set of
    // these controls, so everything that finds them by name keeps working wherever they are.
    void LendMotionPanel(QBoxLayout* host);
    void TakeBackMotionPanel();
    bool MotionPanelLent() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TNavigationPage> ui;
    QPointer<QWidget> FDock;
};

} // namespace qor
