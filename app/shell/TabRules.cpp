/*
 * Formats the image size line for a print step; a step without an image line gives an empty
 * string.
 */
#include "shell/TabRules.h"

namespace qor {

QString TTabRules::ImageStatus(TPrintStep step, int layerW, int layerH, int viewW, int viewH,
                               const QString& interp) {
    switch (step) {
    case TPrintStep::psImport: // the layer canvas carries 50 pixels of padding each way
        // A 1050×850 canvas shows as "1000×800 px".
        return QString::asprintf("%d×%d px", layerW - 50, layerH - 50);
    case TPrintStep::psCalibration:
        return QString::asprintf("%d×%d px", viewW, viewH);
    case TPrintStep::psEditing:
    case TPrintStep::psPrint:
        // asprintf reads %s as UTF-8, hence the conversion.
        return QString::asprintf("%d×%d px  (Interp: %s)", viewW, viewH, interp.toUtf8().constData());
    case TPrintStep::psProject:
        break;
    }
    return {};
}

} // namespace qor
