// qor-cli project: a project archive inspected, taken apart into plain pictures and INI files, or
// built from such parts, through the archive code of the project page.
#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "MarkerFiles.h"

#include "layers/LayerCanvas.h"
#include "project/ProjectArchive.h"
#include "project/ProjectSettings.h"
#include "shell/ErrorText.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace qorcli {

using namespace qor;

namespace {

const char* kHelp =
    "Usage: qor-cli project info FILE.qor\n"
    "       qor-cli project extract FILE.qor -d DIR\n"
    "       qor-cli project create FILE.qor [--calib CALIB.png] [--print PRINT.png] [--markers FILE]\n"
    "                                       [--layer PICTURE]... [--interp-index N]\n"
    "info lists what the project holds; extract writes calibration.png, print.png, original.png,\n"
    "layer-N.png, marker.ini and settings.ini into DIR (each only when the project has it); create\n"
    "builds a project from such parts (the print image is also the print original; the layers lie\n"
    "on a white canvas with a margin of 50 pixels, as the import page places them).\n"
    "  --verbose, --help\n";

// Reads the project into memory for info and extract. A project need not hold every part, so
// callers test each one before they use it.
TProjectData Load(const QString& path) {
    RequireReadable(path);
    TProjectData data;
    if (const TResult<void> r = TProjectStorage::Load(path, data); !r)
        throw ECliError(QStringLiteral("cannot read %1: %2").arg(path, ErrorText(r.Error())));
    return data;
}

QString Size(const QImage& image) {
    return QStringLiteral("%1x%2 px").arg(image.width()).arg(image.height());
}

// Prints to standard output, one line for each part found. A part that the project lacks gives no
// line and is no error.
int Info(const QString& path) {
    const TProjectData d = Load(path);
    std::printf("project: %s\n", qUtf8Printable(path));
    if (d.Settings)
        std::printf("settings: view %d, interpolation item %d, noise %d, dilate %d/%d\n",
                    d.Settings->ActiveView, d.Settings->Image.Interpol, d.Settings->Image.NoiseReductionKS,
                    d.Settings->Image.DilateKSX, d.Settings->Image.DilateKSY);
    // The calibration and print images are each kept as layer 0 of a stack of their own.
    if (d.Calibration)
        std::printf("calibration image: %s\n", qUtf8Printable(Size(d.Calibration->Layer(0).Bitmap)));
    if (d.Printing)
        std::printf("print image: %s\n", qUtf8Printable(Size(d.Printing->Layer(0).Bitmap)));
    if (!d.PrintOriginal.isNull())
        std::printf("print original: %s\n", qUtf8Printable(Size(d.PrintOriginal)));
    if (d.Layers) {
        std::printf("layer canvas: %s\n", qUtf8Printable(Size(d.Layers->Layer(0).Bitmap)));
        // Layer 0 is the canvas, so the pictures count from 1, the same numbers that extract puts
        // in its file names.
        for (int i = 1; i < d.Layers->Count(); ++i)
            std::printf("layer %d: %s at %d,%d %s\n", i, qUtf8Printable(Size(d.Layers->Layer(i).Bitmap)),
                        d.Layers->Layer(i).PosX, d.Layers->Layer(i).PosY,
                        qUtf8Printable(d.Layers->Layer(i).Name));
    }
    if (d.Markers)
        std::printf("markers: LB %s, RB %s, LT %s; scale %g; %s\n", d.Markers->LB.Enabled ? "set" : "unset",
                    d.Markers->RB.Enabled ? "set" : "unset", d.Markers->LT.Enabled ? "set" : "unset",
                    d.Markers->ScaleImage, d.Markers->IsTransformed ? "transformed" : "not transformed");
    return 0;
}

// Loads the project before it makes the folder, so an unreadable project leaves no empty folder
// behind. The parts are written one after another, and those already written stay when a later one
// fails.
int Extract(const QString& path, const QString& dirPath) {
    const TProjectData d = Load(path);
    // Makes missing parent folders too, and succeeds when the folder is already there.
    if (!QDir().mkpath(dirPath))
        throw ECliError(QStringLiteral("cannot create %1").arg(dirPath));
    const QDir dir(dirPath);
    // Skips null pictures, so callers need not test for them. A layer without a picture leaves a
    // gap in the numbers: layers 1 and 3 give layer-1.png and layer-3.png.
    auto picture = [&](const QImage& image, const QString& name) {
        if (image.isNull())
            return;
        WriteImage(image, dir.filePath(name));
        Log(dir.filePath(name));
    };
    if (d.Calibration)
        picture(d.Calibration->Layer(0).Bitmap, QStringLiteral("calibration.png"));
    if (d.Printing)
        picture(d.Printing->Layer(0).Bitmap, QStringLiteral("print.png"));
    picture(d.PrintOriginal, QStringLiteral("original.png"));
    if (d.Layers)
        for (int i = 1; i < d.Layers->Count(); ++i)
            picture(d.Layers->Layer(i).Bitmap, QStringLiteral("layer-%1.png").arg(i));
    // The callback writes to the path it is handed, not to marker.ini itself, and reports a
    // failure through its return value and the error text.
    if (d.Markers)
        WriteFileVia(dir.filePath(QStringLiteral("marker.ini")), [&](const QString& temp, QString* error) {
            return Worded(d.Markers->SaveToIniFile(temp), error);
        });
    if (d.Settings)
        WriteFileVia(dir.filePath(QStringLiteral("settings.ini")), [&](const QString& temp, QString* error) {
            QFile f(temp);
            // QFile buffers its writes, so a full disk may show only at the flush; without that
            // test a cut-off file would pass as written.
            if (f.open(QIODevice::WriteOnly) && f.write(SerializeProjectSettings(*d.Settings)) >= 0 &&
                f.flush())
                return true;
            *error = f.errorString();
            return false;
        });
    return 0;
}

// Gathers all parts in memory and saves once at the end, so an unreadable input stops the command
// before the project file is touched. Settings are always stored; the other parts are stored only
// when their option is given.
int Create(const QString& path, const TCliArgs& args, const QStringList& layers) {
    TProjectData d;
    TProjectSettings settings;
    // Without the option the default of TProjectSettings stays; only item numbers from 0 to 14 are
    // taken.
    settings.Image.Interpol = args.Int(QStringLiteral("--interp-index"), settings.Image.Interpol, 0, 14);
    d.Settings = settings;
    if (args.Has(QStringLiteral("--calib"))) {
        TLayerStack calib;
        // A new stack already has its layer 0, and that is where info and extract look for the
        // image.
        calib.Layer(0).SetBitmap(ReadGreyPicture(args.Value(QStringLiteral("--calib"))));
        d.Calibration = calib;
    }
    if (args.Has(QStringLiteral("--print"))) {
        // Read once and stored twice, as the print layer and as its original.
        const QImage print = ReadGreyPicture(args.Value(QStringLiteral("--print")));
        TLayerStack printing;
        printing.Layer(0).SetBitmap(print);
        d.Printing = printing;
        d.PrintOriginal = print;
    }
    // LoadMarkers goes by the suffix, so an AIX calibration file can be given here as well as a
    // full marker file.
    if (args.Has(QStringLiteral("--markers")))
        d.Markers = LoadMarkers(args.Value(QStringLiteral("--markers")));
    if (!layers.isEmpty()) {
        TLayerStack stack;
        for (const QString& file : layers) {
            TImageLayer layer(ReadGreyPicture(file));
            // The same name form that render gives its picture layers: a fixed prefix, then the
            // path as it was typed.
            layer.Name = QStringLiteral("VNX0Y0#") + file;
            // Layers go in by command-line order, behind the canvas that the new stack starts
            // with.
            stack.Add(layer);
        }
        // A white canvas around the layers with the import page's margin, as the window would make it.
        UpdateCanvasSize(stack, CanvasPadding, 0);
        d.Layers = stack;
    }
    if (const TResult<void> r = TProjectStorage::Save(path, d); !r)
        throw ECliError(QStringLiteral("cannot write %1: %2").arg(path, ErrorText(r.Error())));
    return 0;
}

} // namespace

// Parses one set of options for all three actions, then hands over by the action's name. The
// actions return 0, and failures leave as ECliError.
int RunProject(const QStringList& argv) {
    if (argv.contains(QStringLiteral("--help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const TCliArgs args(argv, {"-d", "--calib", "--print", "--markers", "--layer", "--interp-index"},
                        {"--verbose"});
    SetVerbose(args.Has(QStringLiteral("--verbose")));
    // The first operand is the action and the second the project file; pictures for create come
    // through options and are not counted here.
    if (args.Operands().size() != 2)
        throw ECliError(
            QStringLiteral("project takes an action (info, extract, create) and a file (see --help)"), 2);
    const QString action = args.Operands()[0];
    const QString file = args.Operands()[1];
    if (action == QLatin1String("info"))
        return Info(file);
    // The folder is asked for before Extract runs, so a missing -d is reported without opening the
    // project.
    if (action == QLatin1String("extract"))
        return Extract(file, args.Required(QStringLiteral("-d")));
    if (action == QLatin1String("create")) {
        QStringList layers;
        // --layer may be repeated, so its values are collected from the raw arguments, in order:
        // "--layer a.png --layer b.png" gives a.png, then b.png. The loop stops one short of the
        // end, so argv[i + 1] exists.
        for (int i = 0; i < argv.size() - 1; ++i)
            if (argv[i] == QLatin1String("--layer"))
                layers << argv[i + 1];
        return Create(file, args, layers);
    }
    throw ECliError(QStringLiteral("project action must be info, extract or create, not \"%1\"").arg(action),
                    2);
}

} // namespace qorcli
