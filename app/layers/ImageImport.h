#pragma once
// Raster picture import: the open-dialog filter, reading the picture, and the path check of the gerbv
// modes.
#include <QImage>
#include <QString>

namespace qor {

// The filter as description|patterns pairs (in the active language).
QString ImageImportFilter();
// Whether the path names a picture the import reads (by its extension): such a layer has no source
// origin to align by.
bool IsPictureFile(const QString& path);
// True when the path holds a character above code 127.
bool HasNonLatin(const QString& path);

} // namespace qor
