// qor-cli estimate: the job time of a print image before the start, as the print page shows it.
#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "MachineSettings.h"
#include "MarkerFiles.h"

#include "link/SpeedRules.h"
#include "print/JobTimeEstimate.h"
#include "print/PrintEstimate.h"

#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace qorcli {

using namespace qor;

namespace {
const char* kHelp =
    "Usage: qor-cli estimate PRINT.png [--speed S] [OPTIONS]\n"
    "Predicts how long the print of the image takes at a print speed, from the machine's motion\n"
    "settings: every row's width in machine steps at the carriage's speed in serpentine order (the\n"
    "interpolation of the marker file packs or repeats bits, not steps), the turn-around at each row end,\n"
    "the blank rows and the link's piece rate. Prints \"Expected time: HH:MM:SS\".\n"
    "\n"
    "Options:\n"
    "  --speed S              print speed 30..1000 mm/s (default 300)\n"
    "  --markers FILE         marker file giving the print scale (default: PRINT.ini if present)\n"
    "  --steps-per-mm K       the machine's X steps per mm (default: the machine settings of QOR,\n"
    "                         setting.dat in the program folder, else 28.3)\n"
    "  --turnaround-ms T      stop and reversal at each row end (default 0)\n"
    "  --skip-blank-rows      the machine steps over rows without black pixels\n"
    "  --piece-ms T           link time of one 44-byte piece (default 2)\n"
    "  --seconds              print the whole seconds only\n"
    "  --verbose, --help\n";
}

// Reads the picture and its scale, gathers the machine's motion settings, converts the speed and
// hands everything to EstimateJobTime. Standard output receives just the resulting time, while the
// details go through Log to standard error, so a script can read the output directly.
int RunEstimate(const QStringList& argv) {
    // Looked for in the raw arguments because the parser below does not know --help and would
    // reject it. It therefore works next to other mistakes in the command line too.
    if (argv.contains(QStringLiteral("--help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const TCliArgs args(argv, {"--speed", "--markers", "--steps-per-mm", "--turnaround-ms", "--piece-ms"},
                        {"--verbose", "--skip-blank-rows", "--seconds"});
    SetVerbose(args.Has(QStringLiteral("--verbose")));
    if (args.Operands().size() != 1)
        throw ECliError(QStringLiteral("estimate takes one print image (see --help)"), 2);
    const QString imagePath = args.Operands().first();
    const QImage image = ReadGreyPicture(imagePath);
    double scale = 1;
    const QString markerPath = args.Value(QStringLiteral("--markers"), MarkerFileFor(imagePath));
    // A marker file named by the user is loaded even if it does not exist, so that the mistake is
    // not passed over in silence. The default one is optional: without it the scale stays 1.
    if (args.Has(QStringLiteral("--markers")) || QFileInfo::exists(markerPath))
        scale = LoadMarkers(markerPath).ScaleImage;
    const int speed = args.Int(QStringLiteral("--speed"), 300, 30, 1000);
    TMotionSettings motion;
    // The machine's own setting is read even when the option is given, since it is an argument of
    // the call. As a fallback it does not go through the range check.
    motion.StepsPerMmX = args.Number(QStringLiteral("--steps-per-mm"), MachineStepsPerMmX(), 0.001, 1e6);
    motion.TurnaroundMs = args.Number(QStringLiteral("--turnaround-ms"), 0, 0, 1e6);
    // The default is the one TMotionSettings already holds, passed back in as the fallback.
    motion.PieceMs = args.Number(QStringLiteral("--piece-ms"), motion.PieceMs, 0, 1e6);
    motion.SkipsBlankRows = args.Has(QStringLiteral("--skip-blank-rows"));
    // The limits 30 and 1000 are the same as those of --speed above; change them together.
    const int value = SpeedValue(30, 1000, speed, motion.StepsPerMmX, false);
    const TJobTime t = EstimateJobTime(image, scale, value, motion);
    Log(QStringLiteral("%1 rows (%2 blank), %3 bits and %4 steps a row, %5 ms a row%6")
            .arg(t.Rows)
            .arg(t.BlankRows)
            .arg(t.BitsPerRow)
            .arg(t.StepsPerRow)
            .arg(t.RowMs, 0, 'f', 2)
            .arg(t.LinkBound ? QStringLiteral(", the link sets the pace") : QString()));
    Log(QStringLiteral("expected time %1 ms").arg(qlonglong(std::llround(t.TotalMs))));
    // Seconds are rounded up, so a job is not announced shorter than estimated: 61001 ms prints
    // 62, and exactly 61000 ms prints 61.
    if (args.Has(QStringLiteral("--seconds")))
        std::printf("%lld\n", static_cast<long long>(std::ceil(t.TotalMs / 1000.0)));
    else
        std::printf("%s\n", qUtf8Printable(ExpectedTimeText(t.TotalMs)));
    return 0;
}

} // namespace qorcli
