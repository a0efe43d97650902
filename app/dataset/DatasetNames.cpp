/*
 * Builds and checks the names used in the dataset folder. Frame and archive names embed a date and
 * time of fixed width, so plain string order is time order for one nick. The archive pattern has
 * to stay in step with the archive name builder, because the upload skips every ZIP file that does
 * not match it.
 */
#include "dataset/DatasetNames.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QRegularExpression>

namespace qor {

QString NickForFileNames(const QString& nick) {
    QString out = nick;
    for (QChar& c : out)
        if (c.isSpace())
            c = QLatin1Char('_');
    return out;
}

bool NickCharAllowed(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

QString FilterNick(const QString& text) {
    QString out;
    for (QChar c : text)
        if (NickCharAllowed(c))
            out += c;
    return out;
}

QString DatasetTimeStamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString ComputeImageTag(const QImage& frame) {
    if (frame.isNull() || frame.width() == 0 || frame.height() == 0)
        return QStringLiteral("00000000");
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding gives the same eight zeros as an empty frame, so that value does not tell
    // frames apart.
    if (!frame.save(&buffer, "BMP"))
        return QStringLiteral("00000000");
    return QString::fromLatin1(QCryptographicHash::hash(bmp, QCryptographicHash::Md5).toHex().left(8));
}

QString FrameBaseName(const QString& nick, const QDateTime& when, const QString& tag) {
    return QStringLiteral("%1_%2_%3").arg(nick, DatasetTimeStamp(when), tag);
}

QString ArchiveName(const QString& nick, const QDateTime& when, int part) {
    return QStringLiteral("%1_%2_part%3.zip").arg(nick, DatasetTimeStamp(when)).arg(part);
}

// The leading ".+" needs a character before the stamp, so a name built with an empty nick does not
// match.
bool IsDatasetArchiveName(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral("^.+_[0-9]{8}_[0-9]{6}_part[0-9]+\\.zip$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

// The ".tmp" ending keeps the copy out of the upload's "*.zip" listing.
QString UploadTempName(const QDateTime& when, int index) {
    return QStringLiteral("up_%1_%2.tmp").arg(when.toString(QStringLiteral("HHmmss"))).arg(index);
}

} // namespace qor
