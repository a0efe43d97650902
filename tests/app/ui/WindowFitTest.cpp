// Widgets that keep the main window inside a small screen: a status label never widens its bar (the
// text is elided, the whole of it is the tool tip), and a tall page scrolls instead of raising the
// minimum height of the tab widget that holds it.
#include "ui/ElidedLabel.h"
#include "ui/ScrollablePage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qor;

TEST(ElidedLabel, ALongTextNeitherWidensTheBarNorGetsLost) {
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* label = new TElidedLabel(&bar);
    layout->addWidget(label);
    const QString longText = QString("STM32F103C8Tx - App ver: 1, Boot ver: 1 ").repeated(20);
    const int before = bar.minimumSizeHint().width();
    label->setText(longText);
    EXPECT_LE(bar.minimumSizeHint().width(), before + label->fontMetrics().averageCharWidth() * 8);
    EXPECT_LT(label->minimumSizeHint().width(), label->fontMetrics().horizontalAdvance(longText) / 10);
    bar.resize(300, 30);
    bar.show();
    QApplication::processEvents();
    label->repaint();
    EXPECT_TRUE(label->Elided());
    EXPECT_EQ(label->text(), longText); // what others read back is the whole text

    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &tip);
    EXPECT_EQ(QToolTip::text(), longText);

    label->setText(QStringLiteral("Off Line"));
    label->repaint();
    EXPECT_FALSE(label->Elided());
}

TEST(ScrollablePage, ATallPageNoLongerSetsTheTabsMinimumHeight) {
    QTabWidget tabs;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TallPage"));
    auto* col = new QVBoxLayout(page);
    for (int i = 0; i < 40; ++i)
        col->addWidget(new QPushButton(QStringLiteral("button %1").arg(i)));
    tabs.addTab(page, QStringLiteral("tall"));
    const int tall = tabs.minimumSizeHint().height();
    ASSERT_GT(tall, 600);
    MakeScrollable(page);
    EXPECT_LT(tabs.minimumSizeHint().height(), 200);
    // The page keeps its identity and its controls.
    EXPECT_EQ(tabs.widget(0), page);
    EXPECT_NE(page->findChild<QPushButton*>(), nullptr);
    EXPECT_TRUE(page->isAncestorOf(page->findChild<QPushButton*>()));
}
