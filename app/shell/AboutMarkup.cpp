/*
 * Composes the About text in a small tag language and translates that language to HTML.
 * BuildAboutMarkup fills in the language, the colours and the help link; MarkupToHtml then
 * replaces the known tags one by one and escapes everything else. The two share only the tag
 * syntax, so a tag added to the builder also needs a branch in the converter.
 */
#include "shell/AboutMarkup.h"

#include <QRegularExpression>

namespace qor {

// Each part has at least two hex digits, which keeps the length fixed: (0, 102, 204) gives
// "$0066cc".
QString MarkupColor(const QColor& c) {
    return QString::asprintf("$%.2x%.2x%.2x", c.red(), c.green(), c.blue());
}

// programDir must end with a separator, because "help/Help.html" is appended to it directly.
QString BuildAboutMarkup(bool russian, const TSkinColors& colors, const QString& programDir) {
    const QString text = MarkupColor(colors.Text);
    const QString link = MarkupColor(colors.Link);
    const QString sep = QString(44, QChar(0x2500));
    QString help = programDir;
    help.replace(QLatin1Char('\\'), QLatin1Char('/'));
    help = QStringLiteral("file:///") + (help.startsWith(QLatin1Char('/')) ? help.mid(1) : help) +
           QStringLiteral("help/Help.html");
    // All three values go into one arg() call, which replaces the markers in a single pass; in
    // chained calls a "%1" inside the path would be taken for a marker.
    auto a = [&](const QString& target, const QString& label) {
        return QStringLiteral("<fc:%1><a:%2>%3</a></fc>").arg(link, target, label);
    };
    QString m;
    m += QStringLiteral("<c><fs:16><fc:%1><b>QOR</b></fc></fs></c>").arg(text);
    m += QStringLiteral("<l><fs:11><fc:%1>").arg(text);
    m += russian
             ? QStringLiteral("Программа управления лазерным фотоплоттером для печатных плат. "
                              "Импорт Gerber и Excellon, привязка по камере и печать образа на станке.")
             : QStringLiteral("Control program of the laser photoplotter for printed-circuit boards. "
                              "Gerber and Excellon import, camera alignment and printing on the machine.");
    m += QStringLiteral("</fc></fs></l>");
    m += QStringLiteral("<l><fc:%1>%2</fc></l>").arg(text, sep);
    m += QStringLiteral("<l><fc:%1><b>%2</b></fc><br>")
             .arg(text, russian ? QStringLiteral("Ресурсы") : QStringLiteral("Resources"));
    m += QStringLiteral("<fc:%1>%2</fc><br>")
             .arg(text, russian ? QStringLiteral("Формат Gerber:") : QStringLiteral("Gerber format:"));
    m += a(QStringLiteral("https://www.ucamco.com/en/gerber"), QStringLiteral("ucamco.com/en/gerber")) +
         QStringLiteral("<br>");
    m += QStringLiteral("<fc:%1>%2</fc><br>")
             .arg(text, russian ? QStringLiteral("Просмотр Gerber:") : QStringLiteral("Gerber viewer:"));
    m += a(QStringLiteral("https://gerbv.github.io"), QStringLiteral("gerbv.github.io")) +
         QStringLiteral("</l>");
    m += QStringLiteral("<l><fc:%1>%2</fc></l>").arg(text, sep);
    m += QStringLiteral("<l>") +
         a(help, russian ? QStringLiteral("Справка (локально)") : QStringLiteral("Help (local)")) +
         QStringLiteral("</l>");
    m += QStringLiteral("<l><fc:%1>%2</fc></l>").arg(text, sep);
    m += QStringLiteral("<c><fc:%1><b>%2</b></fc><br>")
             .arg(text, russian ? QStringLiteral("Контакты") : QStringLiteral("Contacts"));
    m += a(QStringLiteral("mailto:support@qor.local"), QStringLiteral("support@qor.local")) +
         QStringLiteral("</c>");
    m += QStringLiteral("<l><fc:%1>%2</fc></l>").arg(text, sep);
    m += QStringLiteral("<c><fs:9><fc:%1>QOR %2</fc></fs></c>")
             .arg(text, russian ? QStringLiteral("— лазерный фотоплоттер")
                                : QStringLiteral("— laser photoplotter"));
    return m;
}

// Closing tags are not matched with opening ones, so the markup must be properly nested for the
// HTML to be so.
QString MarkupToHtml(const QString& markup) {
    QString html;
    // The groups are the closing slash, the lower-case name and the argument up to the next ">".
    // "<fc:$0066cc>" gives an empty slash, "fc" and "$0066cc". Only the first colon separates, so
    // a link target may hold colons of its own, but not a ">".
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z]+)(?::([^>]*))?>"));
    qsizetype pos = 0;
    auto it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const auto m = it.next();
        // The text between the previous tag and this one is escaped, so "&" and stray angle
        // brackets appear as characters.
        html += markup.mid(pos, m.capturedStart() - pos).toHtmlEscaped();
        pos = m.capturedEnd();
        const bool close = !m.captured(1).isEmpty();
        const QString name = m.captured(2);
        const QString arg = m.captured(3);
        if (name == QLatin1String("c"))
            html += close ? QStringLiteral("</p>") : QStringLiteral("<p align=\"center\">");
        else if (name == QLatin1String("l"))
            html += close ? QStringLiteral("</p>") : QStringLiteral("<p align=\"left\">");
        else if (name == QLatin1String("fs"))
            html += close ? QStringLiteral("</span>")
                          : QStringLiteral("<span style=\"font-size:%1pt\">").arg(arg.toInt());
        else if (name == QLatin1String("fc")) {
            // Only the leading "$" is exchanged, since the digits are already in the red, green,
            // blue order of HTML: "$0066cc" becomes "#0066cc". A colour without "$" passes
            // through, escaped.
            QString c = arg;
            if (c.startsWith(QLatin1Char('$')))
                c = QLatin1Char('#') + c.mid(1);
            html += close ? QStringLiteral("</span>")
                          : QStringLiteral("<span style=\"color:%1\">").arg(c.toHtmlEscaped());
        } else if (name == QLatin1String("b"))
            html += close ? QStringLiteral("</b>") : QStringLiteral("<b>");
        else if (name == QLatin1String("a"))
            html +=
                close ? QStringLiteral("</a>") : QStringLiteral("<a href=\"%1\">").arg(arg.toHtmlEscaped());
        else if (name == QLatin1String("br"))
            html += QStringLiteral("<br>");
        else
            html += m.captured(0).toHtmlEscaped();
    }
    // The text after the last tag; for a string without tags this is the whole of it.
    html += markup.mid(pos).toHtmlEscaped();
    return html;
}

} // namespace qor
