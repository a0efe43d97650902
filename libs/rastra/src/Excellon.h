#pragma once
// Reader of Excellon (NC drill) files into an Artwork in output pixel units: drill hits, G85 slots and
// routed paths (G00/G01/G02/G03 with M15/M16), with the tool table from the header or the body.
#include "Gerber.h"

#include <string_view>

namespace rastra {

struct ExcellonOptions {
    bool defaultMetric = false;     // units of a file that names none
    double diameterAllowanceMm = 0; // added to every tool diameter (may be negative)
    bool uniform = false;           // draw every hole, slot and path with uniformDiameterMm
    double uniformDiameterMm = 0.5;
};

struct ExcellonCounts {
    int hits = 0;   // drilled holes (repeats included)
    int slots = 0;  // G85 slots
    int routes = 0; // routed paths (each run of cuts after a plunge)
    int holes() const { return hits + slots + routes; }
};

ReadResult readExcellon(std::string_view text, const ReadOptions& opt, const ExcellonOptions& ex,
                        Artwork& art, ExcellonCounts& counts);

} // namespace rastra
