#pragma once
// Names of the training dataset's files: frame base names, archive names and the upload's temporary
// copies, the author nick's rules, and the image tag that tells frames of one second apart.
#include <QDateTime>
#include <QImage>
#include <QString>

namespace qor {

// The nick as it goes into file names: every blank becomes "_".
QString NickForFileNames(const QString& nick);
// Whether a typed character may go into the nick field: digits, Latin letters and "_".
bool NickCharAllowed(QChar c);
// The nick field's text without the characters it may not hold (pasted text).
QString FilterNick(const QString& text);

// "yyyyMMdd_hhmmss" of a local time.
QString DatasetTimeStamp(const QDateTime& when);
// The first 8 lower-case hexadecimal digits of the MD5 of the frame written as a BMP file;
// "00000000" for a missing or empty frame.
QString ComputeImageTag(const QImage& frame);
// "<nick>_<yyyyMMdd_hhmmss>_<tag>".
QString FrameBaseName(const QString& nick, const QDateTime& when, const QString& tag);

// "<nick>_<yyyyMMdd_hhmmss>_part<part>.zip".
QString ArchiveName(const QString& nick, const QDateTime& when, int part);
// Whether a ZIP file was packed by this program ("..._yyyyMMdd_hhmmss_partN.zip", any case); only
// those are ever sent or deleted by the upload.
bool IsDatasetArchiveName(const QString& fileName);
// "up_<hhmmss>_<index>.tmp", the copy actually sent.
QString UploadTempName(const QDateTime& when, int index);

// Frames per archive.
constexpr int kFramesPerArchive = 100;

} // namespace qor
