// A tab page built when first shown: nothing is made before, the content is made once whatever asks
// for it, and it sits in the page, visible, when the tab is opened.
#include "ui/LazyPage.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace qor;

namespace {
// A tab widget with a plain first page and a lazy second one, counting factory calls and Built
// signals. Tabs owns both pages once they are added, so Lazy is a borrowed pointer.
struct TRig {
    int Made = 0;
    int BuiltSignals = 0;
    QTabWidget Tabs;
    TLazyPage* Lazy = nullptr;
    TRig() {
        Tabs.addTab(new QLabel(QStringLiteral("first")), QStringLiteral("first"));
        Lazy = new TLazyPage(QStringLiteral("TabSheetLater"), QStringLiteral("Later"), [this] {
            ++Made;
            auto* w = new QLabel(QStringLiteral("content"));
            w->setObjectName(QStringLiteral("LabelLater"));
            return w;
        });
        QObject::connect(Lazy, &TLazyPage::Built, [this](QWidget* content) {
            ++BuiltSignals;
            EXPECT_EQ(content->parentWidget(), Lazy);
            // Asking from inside the handler requires the page to store its content before it
            // sends Built; otherwise this call would run the factory again.
            EXPECT_EQ(Lazy->Content(), content) << "asking again from the handler gives the same content";
        });
        Tabs.addTab(Lazy, Lazy->windowTitle());
    }
};
} // namespace

TEST(LazyPage, BuiltOnceWhenFirstShownOrAskedFor) {
    // Three routes to the content: opening the tab, calling Content() while it is hidden, and both
    // in turn. Each must end with one build and one signal.
    enum class TTrigger { tShow, tAsk, tAskThenShow };
    for (const TTrigger trigger : {TTrigger::tShow, TTrigger::tAsk, TTrigger::tAskThenShow}) {
        SCOPED_TRACE(static_cast<int>(trigger));
        TRig rig;
        rig.Tabs.show();
        QApplication::processEvents();
        EXPECT_EQ(rig.Made, 0) << "a page not on screen is not built";
        EXPECT_EQ(rig.Tabs.findChild<QLabel*>(QStringLiteral("LabelLater")), nullptr);
        EXPECT_EQ(rig.Lazy->objectName(), QStringLiteral("TabSheetLater"));
        EXPECT_EQ(rig.Tabs.tabText(1), QStringLiteral("Later"));
        if (trigger != TTrigger::tShow) {
            EXPECT_NE(rig.Lazy->Content(), nullptr);
        }
        if (trigger != TTrigger::tAsk) {
            // Leaving and reopening the tab checks that a second showing does not build again.
            rig.Tabs.setCurrentIndex(1);
            rig.Tabs.setCurrentIndex(0);
            rig.Tabs.setCurrentIndex(1);
            QApplication::processEvents();
        }
        EXPECT_EQ(rig.Made, 1);
        EXPECT_EQ(rig.BuiltSignals, 1);
        auto* label = rig.Tabs.findChild<QLabel*>(QStringLiteral("LabelLater"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(rig.Lazy->IsBuilt());
        // With tAsk the tab stays closed, so the label exists but is not expected to be visible.
        if (trigger != TTrigger::tAsk) {
            EXPECT_TRUE(label->isVisible()) << "content made while its tab shows is shown too";
        }
    }
}
