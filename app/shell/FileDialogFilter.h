#pragma once
// Open and save dialogs take their filters from the dictionary as "Desc (*.a)|*.a;*.b|..." pairs; the
// platform's file dialog wants "Desc (*.a *.b);;...". One conversion for every dialog.
#include <QString>

namespace qor {

// A description|patterns filter in the form of the platform's file dialog ("Desc (*.a *.b);;...").
QString DialogFilter(const QString& pairs);

} // namespace qor
