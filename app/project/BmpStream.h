#pragma once
// The print original as a Windows BMP member, streamed: written row by row from the picture and
// read row by row into a new picture, so neither side needs the file's bytes in memory.
#include <QIODevice>
#include <QImage>
#include <QString>

class TPictureBudget;

namespace qor {

// Produces an 8-bit BMP with a grey palette (rows bottom up, padded to four bytes).
class TBmpWriter {
public:
    explicit TBmpWriter(const QImage& image);
    qint64 Size() const { return FHeader.size() + qint64(FStride) * FImage.height(); }
    // Next bytes of the file; 0 at the end.
    qint64 Read(char* buffer, qint64 size);

private:
    QImage FImage;
    QByteArray FHeader;
    int FStride = 0;
    qint64 FOffset = 0;
};

// Reads a BMP into an 8-bit grey picture. 8-bit palette files (the form the writer makes) are read
// row by row; other uncompressed or RLE forms are read whole and converted. Null with the reason in
// *error for a damaged file or one larger than the limits of a picture. Every size the header states
// is checked against the file before memory is taken for it; budget (optional) is charged with the
// picture before it is allocated.
QImage ReadBmp(QIODevice& device, QString* error, TPictureBudget* budget = nullptr);

} // namespace qor
