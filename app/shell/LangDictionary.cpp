#include "shell/LangDictionary.h"

#include "shell/IniFile.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace qor {

namespace {
const char* kDesignText = "qorDesignText";
const char* kDesignTip = "qorDesignTip";
const char* kDesignItems = "qorDesignItems";

QString unescape(QString s) {
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return s;
}
} // namespace

TLangDictionary& TLangDictionary::Instance() {
    static TLangDictionary dict;
    return dict;
}

bool TLangDictionary::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FError = f.errorString();
        return false;
    }
    return LoadFromData(f.readAll());
}

bool TLangDictionary::LoadFromData(const QByteArray& data) {
    TIniFile ini;
    ini.Parse(data);
    if (!ini.SectionExists(QStringLiteral("Strings")) && !ini.SectionExists(QStringLiteral("Captions"))) {
        FError = QStringLiteral("no dictionary sections");
        return false;
    }
    const QString delim =
        ini.ReadString(QStringLiteral("OPTIONS"), QStringLiteral("Delimiter"), QStringLiteral("@"));
    FDelimiter = delim.isEmpty() ? QLatin1Char('@') : delim.at(0);
    auto load = [&](const char* name, TSection& out) {
        out.clear();
        const QString sec = QString::fromLatin1(name);
        for (const QString& key : ini.ReadSection(sec)) {
            const QStringList parts = ini.ReadString(sec, key, {}).split(FDelimiter);
            TTexts t;
            for (int i = 0; i < 2 && i < parts.size(); ++i)
                t.Lang[i] = unescape(parts[i]);
            out.insert(key.toLower(), t);
        }
    };
    load("Captions", FCaptions);
    load("Multilines", FMultilines);
    load("Strings", FStrings);
    load("Other", FOther);
    FError.clear();
    // Texts filled in before the dictionary was read (pages built first) take the loaded ones.
    emit LanguageChanged(FActive);
    return true;
}

void TLangDictionary::SetActiveLanguage(int language) {
    const int lang = language == LangEnglish ? LangEnglish : LangRussian;
    if (lang == FActive)
        return;
    FActive = lang;
    emit LanguageChanged(FActive);
}

QString TLangDictionary::pick(const TSection& sec, const QString& key, int lang, const QString& design) {
    const auto it = sec.constFind(key.toLower());
    if (it != sec.constEnd()) {
        if (!it->Lang[lang - 1].isEmpty())
            return it->Lang[lang - 1];
        if (!it->Lang[DefaultLanguage - 1].isEmpty())
            return it->Lang[DefaultLanguage - 1];
    }
    return design;
}

QString TLangDictionary::Text(const QString& id, const QString& designText) const {
    const QString key = id.contains(QLatin1Char('.')) ? id : QStringLiteral("TForm1.") + id;
    return pick(FStrings, key, FActive, designText);
}

bool TLangDictionary::HasText(const QString& key, int language) const {
    const QString k = (key.contains(QLatin1Char('.')) ? key : QStringLiteral("TForm1.") + key).toLower();
    for (const TSection* sec : {&FStrings, &FCaptions, &FMultilines})
        if (auto it = sec->constFind(k); it != sec->constEnd() && !it->Lang[language - 1].isEmpty())
            return true;
    return false;
}

QStringList TLangDictionary::StringKeys() const {
    return FStrings.keys();
}

QStringList SplitItemList(const QString& text) {
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cur += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any || !cur.isEmpty() || !out.isEmpty())
        out << cur;
    return out;
}

void TLangDictionary::Translate(QWidget* window) const {
    if (!window)
        return;
    const QString form = window->objectName();
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const QString key = form + QLatin1Char('.') + name;
        // Design-time texts, captured once.
        auto design = [&](const char* prop, const QString& now) {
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
            const QStringList items =
                list.isEmpty() ? w->property(kDesignItems).toStringList() : SplitItemList(list);
            for (int i = 0; i < combo->count() && i < items.size(); ++i)
                combo->setItemText(i, items[i]);
        } else if (auto* pte = qobject_cast<QPlainTextEdit*>(w)) {
            const QString lines = pick(FMultilines, key + QLatin1String(".Lines"), FActive, {});
            if (!lines.isEmpty())
                pte->setPlainText(SplitItemList(lines).join(QLatin1Char('\n')));
        }
    }
}

QString LangText(const QString& id) {
    return TLangDictionary::Instance().Text(id);
}

} // namespace qor
