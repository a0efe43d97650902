#pragma once
// Which tab changes the main window allows, and what the print step pages show.
#include <QString>

namespace qor {

enum class TPrintStep { psImport = 0, psCalibration = 1, psEditing = 2, psPrint = 3, psProject = 4 };

struct TTabRules {
    static bool CanChangeMainTab(bool isPrinting) { return !isPrinting; }
    // A refusal because of pen drawing is reported to the operator; one because of printing is silent.
    enum class TPrintTabVerdict { ptAllow, ptDenyPrinting, ptDenyDrawing };
    static TPrintTabVerdict CanChangePrintTab(bool isPrinting, bool penDrawing) {
        if (isPrinting)
            return TPrintTabVerdict::ptDenyPrinting;
        if (penDrawing)
            return TPrintTabVerdict::ptDenyDrawing;
        return TPrintTabVerdict::ptAllow;
    }
    static constexpr int MinPanel1Width = 400;
    static int ClampPanel1Width(int w) { return w < MinPanel1Width ? MinPanel1Width : w; }
    // The same within a window of the given width: the right side keeps at least MinRightWidth, so
    // that the splitter stays within reach whatever a damaged setting says.
    static constexpr int MinRightWidth = 200;
    static int ClampPanel1Width(int w, int windowWidth) {
        const int most = windowWidth - MinRightWidth;
        return most <= MinPanel1Width ? MinPanel1Width : (w > most ? most : ClampPanel1Width(w));
    }

    // The image status line of a print step page; layerCanvas is the size of layer 0 of the
    // layer view, view the size of the step's own view, interp the name of the print view's layer 0.
    static QString ImageStatus(TPrintStep step, int layerW, int layerH, int viewW, int viewH,
                               const QString& interp);
    // Marker drawing flags of the page: CursorsEnabled only on the calibration page.
    static bool CursorsEnabled(TPrintStep step) { return step == TPrintStep::psCalibration; }
};

} // namespace qor
