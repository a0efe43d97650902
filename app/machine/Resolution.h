#pragma once
// Resolution of the axes and the laser spot: micrometres per step, steps per millimetre and dots per
// inch from the page's input fields. UI-free.
#include <QString>

namespace qor {

struct TResolutionInputs {
    double DpiX = 0, MkmX = 0, DpiY = 0, MkmY = 0, LazerMkm = 0;
};

struct TAxisResolution {
    double MkmPerStep = 0;
    double StepsPerMm = 0;
    double Dpi = 0;
};

class TResolution {
public:
    // Recomputes the values whose inputs are all non-zero; the others keep their previous values.
    // The laser's dots per inch become 0 when its diameter is 0.
    void Update(const TResolutionInputs& in);
    TAxisResolution X, Y;
    double LazerDpi = 0;

    // Label texts: "%g мкм", "%g dot", "%g" and "%.1f".
    static QString MkmText(double v);
    static QString StepsText(double v);
    static QString DpiText(double v);
    static QString LazerDpiText(double v);
};

} // namespace qor
