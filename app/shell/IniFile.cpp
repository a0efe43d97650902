/*
 * Holds an ini file in memory as sections and entries in file order, reads and changes values
 * there, and writes the whole back. Load or Parse fills the sections, the Read and Write methods
 * work on them alone, and nothing reaches the disk before UpdateFile. Section and key names match
 * without regard to case but keep the spelling they first had. Values are stored as text; the
 * typed readers parse them at each call and return the caller's default when the key is missing or
 * the text does not parse.
 */
#include "shell/IniFile.h"

#include "shell/Log.h"
#include "shell/SettingsFileCheck.h"
#include "ui/AtomicSave.h"

#include <QDateTime>
#include <QFileInfo>

#include <QFile>
#include <QLocale>

namespace qor {

namespace {
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

// A missing file counts as success with no sections, as on a first start. On false the sections
// are already cleared, so the object must not be taken for the file's content.
bool TIniFile::Load() {
    FSections.clear();
    FError.clear();
    QFile f(FFileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        FError = f.errorString();
        return false;
    }
    Parse(f.readAll());
    return true;
}

void TIniFile::Parse(const QByteArray& raw) {
    FSections.clear();
    QByteArray text = raw;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QString all = QString::fromUtf8(text);
    // Points into FSections and is taken afresh after each append, so it never refers to an
    // element from before the list grew.
    Section* current = nullptr;
    qsizetype pos = 0;
    // The last line needs no line break: for the three characters a=1, end becomes 3 and pos 4,
    // which stops the loop.
    while (pos <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = all.size();
        QStringView line = QStringView(all).mid(pos, end - pos);
        pos = end + 1;
        // Drops the rest of a Windows line ending, which would otherwise become the last character
        // of the value.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        // Blank lines and comments are not stored, so they are gone from the file after the next
        // UpdateFile.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            // The name ends at the first closing bracket and the rest of the line is ignored;
            // without a bracket it runs to the end of the line. Both "[DAT] x" and "[DAT" give
            // DAT.
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            const QString name =
                (close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1)).trimmed().toString();
            // A section that appears twice is merged: its later lines are added to the first
            // occurrence.
            current = findSection(name);
            if (!current) {
                FSections.push_back({name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section belong to no section
        // The first equals sign splits the line, so a=b=c gives key a with value b=c. A line
        // without one, or starting with one, is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        if (key.isEmpty())
            continue;
        // The key is trimmed but the value keeps its blanks: "a = 1" stores " 1". A repeated key
        // is stored again, and lookups find the first one.
        current->entries.push_back({key, line.mid(eq + 1).toString()});
    }
}

// Lines end in CR LF and a blank line separates sections; Parse reads this back into the same
// sections and entries.
QByteArray TIniFile::Serialize() const {
    QString out;
    bool first = true;
    for (const auto& s : FSections) {
        if (!first)
            out += QLatin1String("\r\n");
        first = false;
        out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const auto& e : s.entries)
            out += e.key + QLatin1Char('=') + e.value + QLatin1String("\r\n");
    }
    return out.toUtf8();
}

namespace {
// A file about to be replaced that holds no readable settings (random bytes, a bad copy) is kept
// beside it first, so that nothing the operator had is replaced without a trace.
void keepUnreadable(const QString& path) {
    QFile f(path);
    if (!f.exists() || f.size() == 0 || !f.open(QIODevice::ReadOnly))
        return;
    // Unreadable is judged by the class's own parser: a file without a single section header. One
    // header is enough for the file to count as settings and not be copied.
    TIniFile probe;
    probe.Parse(f.readAll());
    f.close();
    if (!probe.ReadSections().isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QString copy = DamagedSettingsName(path, now);
    // QFile::copy refuses an existing target, so a second copy under the same name gets the ending
    // -2, the next -3, and so on.
    for (int n = 2; QFile::exists(copy); ++n)
        copy = DamagedSettingsName(path, now) + QStringLiteral("-%1").arg(n);
    if (QFile::copy(path, copy))
        LogWarning(QFileInfo(path).fileName() + QStringLiteral(" held no readable settings; kept as ") +
                   copy);
    else
        LogError(QFileInfo(path).fileName() +
                 QStringLiteral(" holds no readable settings and cannot be copied aside"));
}
} // namespace

// The old file must be examined before the save, which replaces it. What is written comes from
// memory alone, so a change made to the file by others since Load is lost.
bool TIniFile::UpdateFile() {
    FError.clear();
    keepUnreadable(FFileName);
    return SaveFileWhole(FFileName, Serialize(), &FError);
}

const TIniFile::Section* TIniFile::findSection(const QString& name) const {
    for (const auto& s : FSections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

TIniFile::Section* TIniFile::findSection(const QString& name) {
    for (auto& s : FSections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

// The result points at the stored value itself and holds only until the sections or entries
// change. Null means that the section or the key is missing, while an empty value gives a pointer
// to an empty string.
const QString* TIniFile::findValue(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    for (const auto& e : s->entries)
        if (sameName(e.key, key))
            return &e.value;
    return nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
    return findSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return findValue(section, key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const auto& s : FSections)
        out << s.name;
    return out;
}

// An unknown section and an empty one both give an empty list; SectionExists tells them apart. A
// repeated key is listed each time it occurs.
QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList out;
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            out << e.key;
    return out;
}

QList<QPair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const {
    QList<QPair<QString, QString>> out;
    if (const Section* s = findSection(section)) {
        out.reserve(static_cast<qsizetype>(s->entries.size()));
        for (const auto& e : s->entries)
            out.append({e.key, e.value});
    }
    return out;
}

void TIniFile::EraseSection(const QString& section) {
    std::erase_if(FSections, [&](const Section& s) { return sameName(s.name, section); });
}

// Removes every entry of that name, so that a repeated key does not bring an older value back into
// view. The section stays even when emptied and is written as a bare header.
void TIniFile::DeleteKey(const QString& section, const QString& key) {
    if (Section* s = findSection(section))
        std::erase_if(s->entries, [&](const Entry& e) { return sameName(e.key, key); });
}

// The default stands for a missing key only; a key with nothing after the equals sign returns the
// empty string.
QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const QString* v = findValue(section, key);
    return v ? *v : def;
}

// Hexadecimal text is read as unsigned and then cast, so the full 32-bit range is accepted: 0x1F
// gives 31 and 0xFFFFFFFF gives -1. On failure out keeps its value.
bool TIniFile::ParseInteger(const QString& text, int& out) {
    const QString t = text.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = static_cast<int>(t.mid(2).toUInt(&ok, 16));
    else
        v = t.toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const QString* v = findValue(section, key);
    int out = def;
    if (v && ParseInteger(*v, out))
        return out;
    return def;
}

// Every number but 0 counts as true. A word such as "true" is no number here and gives the
// default.
bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    const QString* v = findValue(section, key);
    int out = 0;
    if (v && ParseInteger(*v, out))
        return out != 0;
    return def;
}

// Follows the program's default locale, so under German rules 1,5 is read as 1.5. Refusing group
// separators makes 1.234 fail there instead of turning into 1234.
bool TIniFile::ParseFloat(const QString& text, double& out) {
    QLocale loc;
    loc.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = loc.toDouble(text.trimmed(), &ok);
    if (ok)
        out = v;
    return ok;
}

// The shortest form that reads back as the same double, so repeated loading and saving does not
// drift. Separators are left out because ParseFloat refuses them; the text must be read under the
// same number format it was written in.
QString TIniFile::FormatFloat(double value) {
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(value, 'g', QLocale::FloatingPointShortest);
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    const QString* v = findValue(section, key);
    double out = def;
    if (v && ParseFloat(*v, out))
        return out;
    return def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Line breaks cannot live in a profile value; they would start new lines.
    QString clean = value;
    // Each character is replaced on its own, so a CR LF pair becomes two spaces.
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section* s = findSection(section);
    // A missing section is appended at the end, so the existing order of the file is kept.
    if (!s) {
        FSections.push_back({section, {}});
        s = &FSections.back();
    }
    for (auto& e : s->entries)
        if (sameName(e.key, key)) {
            // The first match is changed in place, the same one findValue returns, and keeps its
            // position and the spelling of its key.
            e.value = clean;
            return;
        }
    s->entries.push_back({key, clean});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    WriteString(section, key, FormatFloat(value));
}

} // namespace qor
