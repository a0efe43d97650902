/*
 * Builds the text of the picture-import dialog filter and answers two questions about a path,
 * working on strings alone without opening a file. The filter and the extension test share one
 * pattern list, which serves as the filter's first entry and as the set of names that count as
 * pictures. A new format therefore needs its patterns in that list as well as a row in the filter
 * table.
 */
#include "layers/ImageImport.h"

#include "shell/LangDictionary.h"

#include <QStringList>

namespace qor {

namespace {
// Every picture the import reads.
const char kPicturePatterns[] = "*.bmp;*.jpg;*.jpeg;*.jpe;*.jif;*.jfif;*.png;*.gif;*.tif;*.tiff;*.ico;"
                                "*.cur;*.webp;*.svg;*.heic;*.heif;*.avif;*.jxl;*.pcx;*.dcx;*.tga;*.targa;"
                                "*.pxm;*.pbm;*.pgm;*.ppm;"
                                "*.dcm;*.dic;*.dicom;*.psd;*.psb;*.j2k;*.jpc;*.j2c;*.jp2";
} // namespace

QString ImageImportFilter() {
    static const char* const rows[][2] = {
        {"JPEG (*.jpg, *.jpeg, *.jpe, *.jif, *.jfif)", "*.jpg;*.jpeg;*.jpe;*.jif;*.jfif"},
        {"JPEG 2000 (*.j2k, *.jpc, *.j2c, *.jp2)", "*.j2k;*.jpc;*.j2c;*.jp2"},
        {"PNG (*.png)", "*.png"},
        {"GIF (*.gif)", "*.gif"},
        {"BMP (*.bmp, *.dib, *.rle)", "*.bmp;*.dib;*.rle"},
        {"TIFF (*.tif, *.tiff, *.fax, *.g3f, *.g3n)", "*.tif;*.tiff;*.fax;*.g3f;*.g3n"},
        {"ICO (*.ico)", "*.ico"},
        {"CUR (*.cur)", "*.cur"},
        {"WebP (*.webp)", "*.webp"},
        {"SVG (*.svg)", "*.svg"},
        {"HEIF/HEIC/AVIF (*.heic, *.heif, *.avif)", "*.heic;*.heif;*.avif"},
        {"JPEG XL (*.jxl)", "*.jxl"},
        {"PCX/DCX (*.pcx, *.dcx)", "*.pcx;*.dcx"},
        {"Targa (*.tga, *.targa, *.vda, *.icb, *.vst)", "*.tga;*.targa;*.vda;*.icb;*.vst"},
        {"PXM/PPM/PGM/PBM (*.pxm, *.pbm, *.pgm, *.ppm)", "*.pxm;*.pbm;*.pgm;*.ppm"},
        {"DICOM (*.dcm, *.dic, *.dicom, *.v2)", "*.dcm;*.dic;*.dicom;*.v2"},
        {"Adobe Photoshop (*.psd, *.psb)", "*.psd;*.psb"},
    };
    QString filter = LangText(QStringLiteral("All_supported_formats")) + QLatin1Char('|') +
                     QLatin1String(kPicturePatterns) + QLatin1Char('|');
    // Each row adds its description and patterns, both closed by a bar: the PNG row gives "PNG
    // (*.png)|*.png|".
    for (const auto& row : rows)
        filter +=
            QString::fromLatin1(row[0]) + QLatin1Char('|') + QString::fromLatin1(row[1]) + QLatin1Char('|');
    return filter + LangText(QStringLiteral("All_files"));
}

bool IsPictureFile(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Both separators are looked for on every platform, so Windows paths work anywhere.
    const qsizetype sep = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // A dot in a folder name is no extension: in "/jobs.png/readme" the dot at 5 lies before the
    // separator at 9.
    if (dot < 0 || dot < sep)
        return false;
    // The last extension is turned into a list entry and compared whole: "Photo.JPG" becomes
    // "*.jpg" and matches, while "a.png.gbr" becomes "*.gbr" and does not.
    const QString pattern = QStringLiteral("*") + path.mid(dot).toLower();
    return QString::fromLatin1(kPicturePatterns).split(QLatin1Char(';')).contains(pattern);
}

bool HasNonLatin(const QString& path) {
    // Accented Latin letters count too, as they lie above 127; an empty path gives false.
    for (const QChar c : path)
        if (c.unicode() > 127)
            return true;
    return false;
}

} // namespace qor
