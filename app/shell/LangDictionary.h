#pragma once
// The two-language dictionary ("sysdata.bin"): captions, item lists and message texts looked up by
// identifier, Russian (language 1) and English (language 2). Windows are translated by object name:
// the key of a control is its window's object name, a dot and the control's object name.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace qor {

class TLangDictionary : public QObject {
    Q_OBJECT
public:
    static constexpr int LangRussian = 1;
    static constexpr int LangEnglish = 2;
    static constexpr int DefaultLanguage = LangRussian;

    // The program-wide dictionary.
    static TLangDictionary& Instance();

    // Replaces the dictionary's contents with the file's. Returns false (and keeps what it had)
    // when the file cannot be read or holds no dictionary; ErrorString() says why. A load that
    // succeeds sends LanguageChanged, since every text may have changed.
    bool LoadFromFile(const QString& fileName);
    bool LoadFromData(const QByteArray& data);
    QString ErrorString() const { return FError; }

    int ActiveLanguage() const { return FActive; }
    void SetActiveLanguage(int language);

    // Message text by identifier ("Print_completed_successfully" means "TForm1.Print_completed_successfully";
    // "TForm2.Erasing_Boot" names another window). Active language, else the default language,
    // else designText, else empty.
    QString Text(const QString& id, const QString& designText = {}) const;
    bool HasText(const QString& key, int language) const;
    QStringList StringKeys() const;

    // Sets every caption, hint and item list of the window and its children from the dictionary.
    // The window's first texts are kept as its design-time texts, so a language without a text
    // shows those again.
    void Translate(QWidget* window) const;
    // The same for a part of window `form` built after it (a page made when first shown): `part` and
    // its children are looked up as controls of that window.
    // Both live with the widgets (LangTranslate.cpp, qor_shell_ui): a program that links only
    // qor_shell_core has the texts but no windows to translate.
    void TranslatePart(QWidget* part, const QString& form) const;

signals:
    // The active language changed, or a dictionary was loaded.
    void LanguageChanged(int language);

private:
    struct TTexts {
        QString Lang[2];
    };
    using TSection = QHash<QString, TTexts>; // keys lower-cased
    static QString pick(const TSection& sec, const QString& key, int lang, const QString& design);
    void translateWidgets(const QList<QWidget*>& widgets, const QString& form, const QWidget* window) const;

    QString FError;
    QChar FDelimiter = QLatin1Char('@');
    int FActive = LangRussian;
    TSection FCaptions, FMultilines, FStrings, FOther;
};

// Shorthand for TLangDictionary::Instance().Text(id).
QString LangText(const QString& id);

// Splits one language's item list: comma-separated, items with spaces or commas in double quotes.
QStringList SplitItemList(const QString& text);

} // namespace qor
