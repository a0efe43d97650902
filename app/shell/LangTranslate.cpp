// The dictionary applied to a window: the part of TLangDictionary that needs Qt Widgets, built with
// the shell's widgets so that the dictionary itself serves programs without them.
#include "shell/LangDictionary.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QWidget>

namespace qor {

namespace {
// Names of dynamic properties that keep the first texts on the widget itself, so they live exactly
// as long as it does.
const char* kDesignText = "qorDesignText";
const char* kDesignTip = "qorDesignTip";
const char* kDesignItems = "qorDesignItems";
} // namespace

void TLangDictionary::Translate(QWidget* window) const {
    if (!window)
        return;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren returns descendants only, so the window is added by hand. Passing it on as
    // `window` makes it receive a title instead of a control's caption.
    widgets.prepend(window);
    translateWidgets(widgets, window->objectName(), window);
}

void TLangDictionary::TranslatePart(QWidget* part, const QString& form) const {
    if (!part)
        return;
    QList<QWidget*> widgets = part->findChildren<QWidget*>();
    widgets.prepend(part);
    // With a null window no widget is taken for the window, so the part itself is handled as an
    // ordinary control of `form`.
    translateWidgets(widgets, form, nullptr);
}

void TLangDictionary::translateWidgets(const QList<QWidget*>& widgets, const QString& form,
                                       const QWidget* window) const {
    for (QWidget* w : widgets) {
        const QString name = w->objectName();
        // Without an object name there is no key to look up; names starting with "qt_" are those
        // Qt gives its internal widgets.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const QString key = form + QLatin1Char('.') + name;
        // Design-time texts, captured once.
        auto design = [&](const char* prop, const QString& now) {
            // Only the first call stores the text. Later the widget may already show a
            // translation, which must not replace the design text.
            if (!w->property(prop).isValid())
                w->setProperty(prop, now);
            return w->property(prop).toString();
        };
        const bool known = FCaptions.contains(key.toLower());
        if (w == window) {
            if (known)
                w->setWindowTitle(pick(FCaptions, key, FActive, design(kDesignText, w->windowTitle())));
            continue;
        }
        // A page's parent is the stacked widget inside QTabWidget, hence two steps up. The tab's
        // text belongs to the tab widget, so it is set through the page's index.
        auto* tabs =
            qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        if (tabs && known) {
            const int idx = tabs->indexOf(w);
            if (idx >= 0)
                tabs->setTabText(idx, pick(FCaptions, key, FActive, design(kDesignText, tabs->tabText(idx))));
        }
        // Only controls the dictionary knows are touched; texts set by code stay as they are.
        if (known) {
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                b->setText(pick(FCaptions, key, FActive, design(kDesignText, b->text())));
            else if (auto* l = qobject_cast<QLabel*>(w))
                l->setText(pick(FCaptions, key, FActive, design(kDesignText, l->text())));
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                g->setTitle(pick(FCaptions, key, FActive, design(kDesignText, g->title())));
        }
        // Looked up apart from `known`, so a control without a caption entry can still get a hint.
        if (FOther.contains((key + QLatin1String(".Hint")).toLower()))
            w->setToolTip(
                pick(FOther, key + QLatin1String(".Hint"), FActive, design(kDesignTip, w->toolTip())));
        auto* combo = qobject_cast<QComboBox*>(w);
        if (combo && FMultilines.contains((key + QLatin1String(".Items")).toLower())) {
            QStringList now;
            for (int i = 0; i < combo->count(); ++i)
                now << combo->itemText(i);
            if (!w->property(kDesignItems).isValid())
                w->setProperty(kDesignItems, now);
            const QString list = pick(FMultilines, key + QLatin1String(".Items"), FActive, {});
            // With no list in either language, the items saved at the first call are put back.
            const QStringList items =
                list.isEmpty() ? w->property(kDesignItems).toStringList() : SplitItemList(list);
            // Items are renamed in place, which keeps the selection and the item count. With three
            // items and the list "A,B", the third keeps its present text.
            for (int i = 0; i < combo->count() && i < items.size(); ++i)
                combo->setItemText(i, items[i]);
        } else if (auto* pte = qobject_cast<QPlainTextEdit*>(w)) {
            // No design text is kept for an edit: without lines in the dictionary its contents
            // stay untouched. Otherwise each list item becomes a line, so `one,"two, three"` gives
            // two lines.
            const QString lines = pick(FMultilines, key + QLatin1String(".Lines"), FActive, {});
            if (!lines.isEmpty())
                pte->setPlainText(SplitItemList(lines).join(QLatin1Char('\n')));
        }
    }
}

} // namespace qor
