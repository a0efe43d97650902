#pragma once
// The About page: its text in the small markup of the rich-text label ("<c>", "<l>", "<fs:N>",
// "<fc:$rrggbb>", "<b>", "<a:target>", "<br>"), built in the active language with the skin's
// colours, and the conversion of that markup into the HTML a QLabel shows.
#include <QColor>
#include <QString>

namespace qor {

struct TSkinColors {
    QColor ButtonFace{240, 240, 240};
    QColor Text{0, 0, 0};
    QColor Link{0, 102, 204};
};

// "$%.2x%.2x%.2x" of the red, green and blue parts.
QString MarkupColor(const QColor& c);
QString BuildAboutMarkup(bool russian, const TSkinColors& colors, const QString& programDir);
QString MarkupToHtml(const QString& markup);

} // namespace qor
