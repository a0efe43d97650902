/*
 * Turns dictionary INI text into hash tables keyed by lower-cased identifier, each entry holding a
 * Russian and an English text, and answers lookups from them. LoadFromFile hands its bytes to
 * LoadFromData, which refills the tables and then emits LanguageChanged so that listeners can
 * fetch their texts again. Text goes through pick, which falls back from one language to the other
 * default one and then to the caller's text.
 */
#include "shell/LangDictionary.h"

#include "shell/IniFile.h"

#include <QFile>

namespace qor {

namespace {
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
    // This test must stay ahead of the assignments below: a rejected text then leaves the tables
    // and the delimiter as they were.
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
        // One pass in file order; a repeated key keeps its first text, as a lookup by key reads it.
        const auto entries = ini.ReadSectionValues(sec);
        out.reserve(entries.size());
        for (const auto& [key, value] : entries) {
            const QString id = key.toLower();
            if (out.contains(id))
                continue;
            // With "@" as delimiter, "Да@Yes" gives Lang[0] "Да" and Lang[1] "Yes". Further parts
            // are dropped; without a delimiter the English text stays empty and pick answers with
            // the Russian one.
            const QStringList parts = value.split(FDelimiter);
            TTexts t;
            for (int i = 0; i < 2 && i < parts.size(); ++i)
                t.Lang[i] = unescape(parts[i]);
            out.insert(id, t);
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
    // Any value other than 2 becomes 1, which keeps FActive - 1 a valid index into Lang.
    const int lang = language == LangEnglish ? LangEnglish : LangRussian;
    if (lang == FActive)
        return;
    FActive = lang;
    emit LanguageChanged(FActive);
}

QString TLangDictionary::pick(const TSection& sec, const QString& key, int lang, const QString& design) {
    const auto it = sec.constFind(key.toLower());
    if (it != sec.constEnd()) {
        // An empty text counts as missing, so a half-translated entry still falls through to the
        // default language.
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

// Reports a text in exactly this language, without the fallback of Text; language must be 1 or 2
// because it indexes Lang.
bool TLangDictionary::HasText(const QString& key, int language) const {
    const QString k = (key.contains(QLatin1Char('.')) ? key : QStringLiteral("TForm1.") + key).toLower();
    for (const TSection* sec : {&FStrings, &FCaptions, &FMultilines})
        if (auto it = sec->constFind(k); it != sec->constEnd() && !it->Lang[language - 1].isEmpty())
            return true;
    return false;
}

// The keys come back lower-cased and in hash order, not file order.
QStringList TLangDictionary::StringKeys() const {
    return FStrings.keys();
}

QStringList SplitItemList(const QString& text) {
    QStringList out;
    QString cur;
    // `any` tells an item that is present but empty from no item: a lone pair of quotes gives one
    // empty item, while an empty text gives an empty list.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes stands for one quote character; the extra step
                // skips its second half.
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

QString LangText(const QString& id) {
    return TLangDictionary::Instance().Text(id);
}

} // namespace qor
