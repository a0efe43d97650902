// qor-cli render: Gerber, Excellon and pictures through the import page's conversions into one layer
// stack, then merged into the calibration image as the calibration page's merge does.
#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "OneBitLayers.h"

#include "layers/LayerCanvas.h"
#include "layers/LayerConversionThread.h"
#include "layers/LayerNameUtils.h"
#include "layers/LayerPlacement.h"
#include "shell/ErrorText.h"
#include "shell/ImageLimits.h"
#include "ui/LayerStack.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace qorcli {

using namespace qor;

namespace {

const char* kHelp =
    "Usage: qor-cli render [OPTIONS] [FILE-OPTIONS] FILE... -o OUT.png\n"
    "Renders Gerber, Excellon and picture files into one merged calibration image, placed and\n"
    "aligned as the import page places them (the first layer is the base the others align to).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE      the merged image (PNG)\n"
    "  --dpi N                resolution of Gerber and Excellon files (default 2400)\n"
    "  --background white|black|none   canvas of the merge (default white)\n"
    "  --compression N        PNG compression level, 0 (fastest) to 9 (smallest; default 3); a\n"
    "                         black-and-white result is written with one bit a pixel\n"
    "  --verbose              log each step on standard error\n"
    "  --help                 show this help\n"
    "\n"
    "File options (apply to the FILE that follows them):\n"
    "  --type gerber|excellon|picture  how to read the file (default: from its suffix)\n"
    "  --mirror-x, --mirror-y mirror the layer (later layers follow the first layer's mirroring)\n"
    "  --invert               negative of the layer\n"
    "  --transparency N       transparency index of the layer (0 opaque, as the page's list)\n";

enum class TKind { Gerber, Excellon, Picture };

// A --type value wins over the suffix. Without one the suffix decides, and a suffix in neither
// list, or none at all, means a picture. So "board.GTL" is Gerber, while "board.png" and "board"
// are pictures.
TKind KindOf(const QString& path, const QString& forced) {
    if (forced == QLatin1String("gerber"))
        return TKind::Gerber;
    if (forced == QLatin1String("excellon"))
        return TKind::Excellon;
    if (forced == QLatin1String("picture"))
        return TKind::Picture;
    // A word is left here only if it matched none of the three, so a typing error is reported and
    // does not fall back to the suffix.
    if (!forced.isEmpty())
        throw ECliError(QStringLiteral("--type must be gerber, excellon or picture, not \"%1\"").arg(forced),
                        2);
    // Entries must be in lower case, because the suffix is lowered before the lookup.
    static const QStringList gerber = {"gbr", "gtl", "gbl", "gts", "gbs", "gto", "gbo", "gtp", "gbp",
                                       "gko", "gm1", "gml", "ger", "pho", "art", "cmp", "sol"};
    static const QStringList excellon = {"drl", "txt", "nc", "exc", "xln", "drill", "drd"};
    // Only the part after the last dot counts, so "top.gbr.txt" is taken as Excellon.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (gerber.contains(suffix))
        return TKind::Gerber;
    if (excellon.contains(suffix))
        return TKind::Excellon;
    return TKind::Picture;
}

// Converts one Gerber or Excellon file into a new layer the way the import page does, its picture kept
// with one bit a pixel.
void ImportDrawing(TLayerStack& stack, TOneBitPictures& pictures, const QString& path, TKind kind, int dpi,
                   const QString& scratch) {
    // Added before the conversion, because the index names the scratch file and is passed to the
    // conversion. If a step below throws, the exception ends the whole render, so a layer without
    // its picture never reaches the merge.
    const int index = stack.Add(TImageLayer());
    const QString output = QDir(scratch).filePath(QStringLiteral("layer%1.bmp").arg(index));
    std::unique_ptr<TLayerConversionThread> thread;
    if (kind == TKind::Gerber) {
        auto* g = new TGerberConversionThread(path, output, dpi, index, false, false);
        g->SetGerbvPath(QString());
        thread.reset(g);
    } else {
        thread.reset(
            new TExcellonConversionThread(path, output, dpi, false, false, true, 0.5, 0, false, index));
    }
    thread->SetOneBit(true);
    TConvertedPicture converted = RunConversion(*thread);
    // Tested before the code and the null picture, so that the user gets the message with the size
    // in it.
    if (converted.Read.Status == TPictureRead::prTooLarge)
        throw ECliError(QStringLiteral("cannot render %1: not enough memory for %2x%3 pixels")
                            .arg(path)
                            .arg(converted.Read.Size.width())
                            .arg(converted.Read.Size.height()));
    if (converted.Code != 0)
        throw ECliError(
            QStringLiteral("cannot render %1: %2")
                .arg(path, ErrorText(GetErrorDescriptionExportGerberExcellon(converted.Code)).trimmed()));
    if (converted.Picture.isNull())
        throw ECliError(QStringLiteral("cannot render %1: the conversion gave no picture").arg(path));
    // As PlaceConvertedLayer places it, with the picture beside the stack.
    QImage picture = ToOneBit(std::move(converted.Picture));
    // The picture was not null before ToOneBit, so null here means that memory ran short.
    if (picture.isNull())
        throw ECliError(QStringLiteral("cannot render %1: not enough memory").arg(path));
    TLayerNameInfo info = ConvertedLayerInfo(*thread);
    if (FollowBaseMirroring(stack, index, info))
        picture.mirror(info.MirrorX, info.MirrorY);
    SetStandIn(stack.Layer(index), picture.size());
    for (const TError& line : NameAndPlaceLayer(stack, index, info, false))
        Log(ErrorText(line));
    Log(QStringLiteral("%1: %2x%3 px").arg(path).arg(picture.width()).arg(picture.height()));
    // Comes last, as the move empties picture. Each stack.Add is matched by one push_back, which
    // keeps a picture and its layer at the same index.
    pictures.push_back(std::move(picture));
}

// Reads a picture file, packs it to one bit a pixel and adds it as a layer centred on the base.
// Unlike a drawing, it is added to the stack only after it has been read and converted.
void ImportPicture(TLayerStack& stack, TOneBitPictures& pictures, const QString& path) {
    QImage picture;
    const TPictureReadResult read = ReadPicture(path, picture);
    if (read.Status != TPictureRead::prOk || picture.isNull())
        throw ECliError(QStringLiteral("cannot read %1: not a picture this program reads").arg(path));
    // Kept apart because picture is moved away before the log line needs its size.
    const QSize size = picture.size();
    picture = ToOneBit(std::move(picture));
    if (picture.isNull())
        throw ECliError(QStringLiteral("cannot read %1: not enough memory").arg(path));
    TImageLayer layer;
    SetStandIn(layer, size);
    layer.Name = QStringLiteral("VNX0Y0#") + path;
    const int index = stack.Add(layer);
    // Needs the layer in the stack with its size set, so it follows SetStandIn and Add.
    CenterLayerRelativeToBase(stack, index);
    pictures.push_back(std::move(picture));
    Log(QStringLiteral("%1: %2x%3 px").arg(path).arg(size.width()).arg(size.height()));
}

} // namespace

// Checks the options and the input files first, then imports the files in command-line order,
// applies each file's own options and updates the canvas. The merge and the write come once, at
// the end. Order matters, because the first file is the base for the others.
int RunRender(const QStringList& argv) {
    if (argv.contains(QStringLiteral("--help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // These belong to the file that follows them, so they are read through OperandOptions. The
    // parser gets them twice: once to learn whether they take a value, and once as options of a
    // file.
    const QStringList perFile = {"--type", "--mirror-x", "--mirror-y", "--invert", "--transparency"};
    const TCliArgs args(
        argv, {"-o", "--output", "--dpi", "--background", "--compression", "--type", "--transparency"},
        {"--verbose", "--mirror-x", "--mirror-y", "--invert"}, perFile);
    SetVerbose(args.Has(QStringLiteral("--verbose")));
    // -o wins when both spellings are given, as --output only serves as its default.
    const QString out = args.Value(QStringLiteral("-o"), args.Value(QStringLiteral("--output")));
    if (out.isEmpty())
        throw ECliError(QStringLiteral("option -o is required (see --help)"), 2);
    if (args.Operands().isEmpty())
        throw ECliError(QStringLiteral("no input files (see --help)"), 2);
    const int dpi = args.Int(QStringLiteral("--dpi"), 2400, 10, 20000);
    const int compression = args.Int(QStringLiteral("--compression"), 3, 0, 9);
    const QString bg = args.Value(QStringLiteral("--background"), QStringLiteral("white"));
    // The numbers are the colour indexes that the canvas functions take; -1 marks an unknown word.
    // In the merge only 1 gives a black ground, so "none" comes out white like 0.
    const int backColor = bg == QLatin1String("white")   ? 0
                          : bg == QLatin1String("black") ? 1
                          : bg == QLatin1String("none")  ? 2
                                                         : -1;
    if (backColor < 0)
        throw ECliError(QStringLiteral("--background must be white, black or none, not \"%1\"").arg(bg), 2);
    // All files are checked before the first conversion, so a wrong name at the end of the list
    // does not cost the work on those before it.
    for (const QString& file : args.Operands())
        RequireReadable(file);

    // The folder and the converted files in it are deleted when this object goes out of scope,
    // also when an exception ends the command. It has to outlive the import loop.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw ECliError(QStringLiteral("cannot create a scratch folder: %1").arg(scratch.errorString()));
    // The layers' pictures stay with one bit a pixel from the rasteriser to the PNG writer (8 times
    // smaller than the import page's 8-bit layers, the same pixels).
    TLayerStack stack;
    // Starts with one null entry for the canvas, so that the first picture gets index 1 like its
    // layer.
    TOneBitPictures pictures(1);
    for (int i = 0; i < args.Operands().size(); ++i) {
        const QString& file = args.Operands()[i];
        const TOperandOptions& o = args.OperandOptions(i);
        // Without --type the value is an empty string, and KindOf goes by the suffix.
        const TKind kind = KindOf(file, o.Values.value(QStringLiteral("--type")));
        if (kind == TKind::Picture)
            ImportPicture(stack, pictures, file);
        else
            ImportDrawing(stack, pictures, file, kind, dpi, scratch.path());
        // The import has just added this file's layer, so it is the last one.
        const int L = stack.Count() - 1;
        for (const bool horizontal : {true, false})
            if (o.Flags.contains(horizontal ? QStringLiteral("--mirror-x") : QStringLiteral("--mirror-y"))) {
                MirrorLayer(stack, L, horizontal);
                pictures[size_t(L)].mirror(horizontal, !horizontal);
            }
        // Only the picture changes: the merge takes its pixels from there and just position, size
        // and name from the stack. Spare bits past the width may flip too, but drawing masks them
        // out and the merge clears them.
        if (o.Flags.contains(QStringLiteral("--invert")))
            pictures[size_t(L)].invertPixels();
        if (o.Values.contains(QStringLiteral("--transparency"))) {
            bool ok = false;
            const int t = o.Values.value(QStringLiteral("--transparency")).toInt(&ok);
            if (!ok || t < 0)
                throw ECliError(QStringLiteral("--transparency must be a list index (0, 1, ...)"), 2);
            // The merge reads the transparency from the layer's name, so it has to be set before
            // MergeOneBit.
            SetLayerTransparency(stack.Layer(L), TransparencyForIndex(t));
        }
        // Done after every file, so the next one meets a canvas that already takes in the layers
        // before it. The padding is for this stage only; the merge sets the bounds again without
        // it.
        UpdateCanvasBounds(stack, CanvasPadding, backColor);
    }
    // The stack is not needed after the merge: merged in place, written with one bit a pixel (8 times
    // smaller than 8-bit, and faster to compress).
    const QImage merged = MergeOneBit(stack, pictures, backColor);
    // MergeOneBit returns a null image both for an empty result and for lack of memory, hence the
    // two reasons in one message.
    if (merged.isNull())
        throw ECliError(QStringLiteral("cannot merge the layers: nothing to merge or not enough memory"));
    const QSize size = merged.size();
    WriteImage(merged, out, compression);
    Log(QStringLiteral("%1: %2x%3 px").arg(out).arg(size.width()).arg(size.height()));
    return 0;
}

} // namespace qorcli
