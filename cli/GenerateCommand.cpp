// qor-cli generate: the print image from a calibration image and its markers, through the same
// transform the editing page runs, with the optional corrections of "Коррекция образа".
#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "MarkerFiles.h"

#include "calibration/CalibrationRules.h"
#include "calibration/ImageEffects.h"
#include "calibration/TransformImageThread.h"

#include <cstdio>

namespace qorcli {

using namespace qor;

namespace {

const char* kHelp =
    "Usage: qor-cli generate CALIB.png --markers FILE.aix|MARKER.ini -o PRINT.png [OPTIONS]\n"
    "Transforms the calibration image by its three markers into the print image, as the editing\n"
    "page's generation does, and writes the marker file that print and estimate read beside it.\n"
    "\n"
    "Options:\n"
    "  --markers FILE         AIX calibration file or full marker file\n"
    "  -o, --output FILE      the print image (PNG)\n"
    "  --interp NAME          X4, X3, X2, X1 (default), or D2 .. D12 to reduce\n"
    "  --markers-out FILE     the marker file written (default: PRINT.ini beside the image)\n"
    "  --laser-offset X,Y     camera-to-laser offset in steps (default: the marker file's)\n"
    "  --noise N              noise reduction position 0..5\n"
    "  --dilate-x N, --dilate-y N   line thickness change -30..30\n"
    "  --verbose, --help\n";

// Finds the interpolation by comparing names, not by computing an index. A leading slash is read
// as D, so "/3" means D3, and lower case is accepted.
TInterpolation InterpolationByName(const QString& name) {
    QString wanted = name.toUpper();
    if (wanted.startsWith(QLatin1Char('/')))
        wanted = QLatin1Char('D') + wanted.mid(1);
    // The 15 entries match the names in the error text: four from X4 to X1 and eleven from D2 to
    // D12.
    for (int i = 0; i < 15; ++i) {
        const TInterpolation t = InterpolationForIndex(i);
        if (t.Name.compare(wanted, Qt::CaseInsensitive) == 0)
            return t;
    }
    throw ECliError(QStringLiteral("--interp must be X4, X3, X2, X1 or D2..D12, not \"%1\"").arg(name), 2);
}

} // namespace

// Checks the options first, then the markers against the picture, and only then transforms,
// corrects and writes. Both output files are written at the end, so bad input or a failed
// transform leaves existing ones untouched.
int RunGenerate(const QStringList& argv) {
    if (argv.contains(QStringLiteral("--help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const TCliArgs args(argv,
                        {"-o", "--output", "--markers", "--interp", "--markers-out", "--laser-offset",
                         "--noise", "--dilate-x", "--dilate-y"},
                        {"--verbose"});
    SetVerbose(args.Has(QStringLiteral("--verbose")));
    // The short form wins when both are given. Either way an empty name is refused below, as if
    // the option were missing.
    const QString out = args.Value(QStringLiteral("-o"), args.Value(QStringLiteral("--output")));
    if (out.isEmpty())
        throw ECliError(QStringLiteral("option -o is required (see --help)"), 2);
    if (args.Operands().size() != 1)
        throw ECliError(QStringLiteral("generate takes one calibration image (see --help)"), 2);
    // Resolved before any file is read, so a mistyped name is reported at once.
    const TInterpolation interp =
        InterpolationByName(args.Value(QStringLiteral("--interp"), QStringLiteral("X1")));
    TImageEffects effects;
    // The option counts positions from 0, so the highest one is the number of positions less one.
    effects.NoiseReductionKS = args.Int(QStringLiteral("--noise"), 0, 0, kNoisePositions - 1);
    effects.DilateKSX = args.Int(QStringLiteral("--dilate-x"), 0, -kDilateLimit, kDilateLimit);
    effects.DilateKSY = args.Int(QStringLiteral("--dilate-y"), 0, -kDilateLimit, kDilateLimit);
    TMarkerSet markers = LoadMarkers(args.Required(QStringLiteral("--markers")));
    // Applied after loading, so the option overrides the offset from the marker file.
    if (args.Has(QStringLiteral("--laser-offset"))) {
        const QStringList xy = args.Value(QStringLiteral("--laser-offset")).split(QLatin1Char(','));
        // Both flags start false, so a wrong number of parts fails the same test as a part that is
        // not a number. "120,-40" sets X to 120 and Y to -40, while "120" or "1,2,3" ends in the
        // error.
        bool okX = false, okY = false;
        if (xy.size() == 2) {
            markers.LaserOffset.X = xy[0].toInt(&okX);
            markers.LaserOffset.Y = xy[1].toInt(&okY);
        }
        if (!okX || !okY)
            throw ECliError(QStringLiteral("--laser-offset must be X,Y in steps"), 2);
    }
    const QImage calib = ReadGreyPicture(args.Operands().first());

    // Three points on one line do not determine a transform of the plane, so this is checked
    // before the picture is used.
    if (!markers.IsValidForTransform())
        throw ECliError(QStringLiteral(
            "the markers cannot transform the image: all three must be set and not on one line"));
    // The markers may form a valid triangle and still belong to a different picture; this compares
    // them with the size of the one given.
    const QStringList outside = MarkersOutsideImage(markers, calib.size());
    if (!outside.isEmpty())
        throw ECliError(QStringLiteral("the markers do not fit the %1x%2 image: %3")
                            .arg(calib.width())
                            .arg(calib.height())
                            .arg(outside.join(QStringLiteral(", "))));
    TAix aix;
    markers.MarkerToAix(aix);
    QImage print;
    TTransformationResult results;
    if (!TransformToPrintImage(calib, aix, interp.InterpolX, print, results))
        throw ECliError(QStringLiteral("the transform failed (the print image would be empty)"));
    // These fields are filled before the report is built and the marker file saved, so that both
    // can include them. ScaleImage is the value estimate later reads as its scale.
    markers.Results = results;
    markers.IsTransformed = true;
    markers.ScaleImage = interp.Factor;
    Log(markers.GetTransformReport());
    // With the effects at their defaults the correction step is skipped and the transformed image
    // is written as it is.
    if (effects != TImageEffects{}) {
        QImage corrected;
        if (!OptimizePrintImage(print, OptimizationArgs(effects), corrected))
            throw ECliError(QStringLiteral("the image corrections failed"));
        // The corrected image replaces the print image only once the corrections have succeeded.
        print = corrected;
    }
    // The default name comes from the output image, not from the calibration image or the marker
    // file that was read, so the input markers are normally kept.
    const QString markerOut = args.Value(QStringLiteral("--markers-out"), MarkerFileFor(out));
    WriteImage(print, out);
    WriteFileVia(markerOut, [&](const QString& temp, QString* error) {
        // Saving goes to the temporary name; Worded passes a failure on as text, which
        // WriteFileVia puts into its error.
        return Worded(markers.SaveToIniFile(temp), error);
    });
    Log(QStringLiteral("%1: %2x%3 px (%4)").arg(out).arg(print.width()).arg(print.height()).arg(interp.Name));
    return 0;
}

} // namespace qorcli
