/*
 * Loads skins, which are style sheets with a few colours written in a "qor-skin:" note, and lists
 * those available. A file under the program folder takes precedence over a built-in resource of
 * the same relative path. LoadForStart tries the configured skin, then two fixed names, and
 * returns an empty skin when none opens.
 */
#include "shell/Skin.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace qor {

namespace {
QString normalised(QString rel) {
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rel;
}
} // namespace

TSkinColors TSkinManager::ParseColors(const QString& styleSheet) {
    TSkinColors c;
    static const QRegularExpression head(QStringLiteral("qor-skin:([^*]*)"));
    const auto m = head.match(styleSheet);
    if (!m.hasMatch())
        return c;
    for (const QString& part : m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList kv = part.split(QLatin1Char('='));
        if (kv.size() != 2)
            continue;
        const QString k = kv[0].trimmed();
        const QColor v(kv[1].trimmed());
        // An unreadable colour is skipped, so that field keeps its default.
        if (!v.isValid())
            continue;
        if (k == QLatin1String("buttonface"))
            c.ButtonFace = v;
        else if (k == QLatin1String("text"))
            c.Text = v;
        else if (k == QLatin1String("link"))
            c.Link = v;
    }
    return c;
}

bool TSkinManager::Load(const QString& programDir, const QString& relName, TSkin& out, QString* error) {
    const QString rel = normalised(relName);
    QFile f(programDir + rel);
    if (!f.exists())
        f.setFileName(QStringLiteral(":/") + rel);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Filled only after the file has opened, so a failed attempt leaves the caller's skin
    // untouched. The name is kept as given, backslashes included.
    out.FileName = relName;
    out.StyleSheet = QString::fromUtf8(f.readAll());
    out.Colors = ParseColors(out.StyleSheet);
    return true;
}

TSkin TSkinManager::LoadForStart(const QString& programDir, const QString& configured) {
    TSkin s;
    if (Load(programDir, configured, s))
        return s;
    if (Load(programDir, QStringLiteral("default.sk"), s))
        return s;
    if (Load(programDir, QStringLiteral("skin\\Air2_Aero.sk"), s))
        return s;
    return {};
}

QStringList TSkinManager::Available(const QString& programDir) {
    QStringList names;
    for (const QString& dir : {programDir + QStringLiteral("skin"), QStringLiteral(":/skin")})
        for (const QString& f : QDir(dir).entryList({QStringLiteral("*.sk")}, QDir::Files, QDir::Name))
            if (!names.contains(f))
                names << f;
    // Each folder was listed in order, but the two lists follow one another, so the whole is
    // sorted again.
    names.sort();
    return names;
}

} // namespace qor
