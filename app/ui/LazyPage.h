#pragma once
// A tab page whose content is built the first time it is shown or asked for: pages the operator has
// not opened cost nothing at start-up (no widgets to create, polish, translate or lay out). The
// placeholder carries the content's object name and title, so the tab reads the same before and after.
#include <QWidget>
#include <functional>

namespace qor {

class TLazyPage : public QWidget {
    Q_OBJECT
public:
    using TFactory = std::function<QWidget*()>;

    // `factory` makes the content (without a parent); it runs at most once.
    TLazyPage(const QString& objectName, const QString& title, TFactory factory, QWidget* parent = nullptr);

    bool IsBuilt() const { return FContent != nullptr; }
    // The content, built now if it was not yet.
    QWidget* Content();

signals:
    // Once, right after the content was made and placed: the owner wires, translates and fills it here.
    void Built(QWidget* content);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TFactory FFactory;
    QWidget* FContent = nullptr;
    bool FBuilding = false;
};

} // namespace qor
