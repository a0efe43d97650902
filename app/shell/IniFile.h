#pragma once
// INI files with the semantics of the classic profile routines: sections and keys compare
// case-insensitively, the file's order is kept, the first match wins, unknown keys are ignored,
// and a save replaces the whole file atomically (temporary file + rename), so that a failed save
// never leaves a half-written file behind.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

namespace qor {

class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(QString fileName);

    // Reads the file. A missing file gives an empty INI and returns true; an unreadable one false.
    bool Load();
    // Parses INI text (UTF-8, an optional BOM, CR LF or LF line ends).
    void Parse(const QByteArray& text);
    QByteArray Serialize() const;
    // Writes the whole file atomically. On failure the previous file stays as it was and
    // ErrorString() says why.
    bool UpdateFile();
    QString ErrorString() const { return FError; }
    QString FileName() const { return FFileName; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const; // keys in file order
    // Every key with its value in file order, repeated keys included (ReadString gives the first).
    QList<QPair<QString, QString>> ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal with a leading "0x"; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // An integer; any value other than 0 is true; missing or not a number gives the default.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // A decimal number with the decimal separator of the current default locale.
    double ReadFloat(const QString& section, const QString& key, double def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    // Shortest decimal form that reads back to the same value, locale separator, no grouping.
    void WriteFloat(const QString& section, const QString& key, double value);

    static bool ParseInteger(const QString& text, int& out);
    static bool ParseFloat(const QString& text, double& out);
    static QString FormatFloat(double value);

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    const QString* findValue(const QString& section, const QString& key) const;

    QString FFileName;
    QString FError;
    std::vector<Section> FSections;
};

} // namespace qor
