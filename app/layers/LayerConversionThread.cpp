/*
 * Turns a Gerber or Excellon file into a picture on a worker thread and result codes into message
 * texts. run() calls the subclass's Convert(), stores the code it returns and then emits
 * Completed. Convert() reports the source size first; after that the rasteriser asks PictureBuffer
 * for memory and draws straight into FPicture, while gerbv mode leaves a PNG on disk and points
 * FOutputFileName at it. The results are plain members without a lock, so they are to be read
 * after Completed.
 */
#include "layers/LayerConversionThread.h"

#include "rastra/rastra.h"
#include "shell/ImageLimits.h"
#include "ui/LargeImage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdlib>
#include <exception>
#include <utility>

namespace qor {

TError GetErrorDescriptionExportGerberExcellon(int code) {
    static const std::pair<int, const char*> texts[] = {
        {2, "Cannot_open_file"},      {3, "Gerber_processing_error"},   {4, "Invalid_parameters"},
        {5, "No_image_to_process"},   {6, "Memory_allocation_error"},   {7, "Output_file_creation_error"},
        {8, "JSON_processing_error"}, {9, "Excellon_processing_error"}, {10, "Functionality_not_implemented"},
        {9999, "Unknown_error"},
    };
    if (code == 0)
        return TError::Plain(QString());
    for (const auto& [c, id] : texts)
        if (c == code)
            return TError(QString::fromLatin1(id));
    // A code outside the table keeps its number in the message; -996 (lcGerbvCopyFailed) arrives
    // here through ConversionFailure.
    return TError::Join({TError(QStringLiteral("Unknown_error_hash")), code});
}

// Two of the gerbv codes have a fixed text; the rest get a prefix, so code 2 becomes
// Conversion_error joined with Cannot_open_file.
TError ConversionFailure(int code) {
    if (code == lcGerbvMissing)
        return TError::Plain(QStringLiteral("Error: gerbv.exe not found"));
    if (code == lcGerbvNoPicture)
        return TError::Plain(QStringLiteral("Error: Failed to generate PNG with gerbv"));
    return TError::Join(
        {TError(QStringLiteral("Conversion_error")), GetErrorDescriptionExportGerberExcellon(code)});
}

// The program folder wins over PATH, but a directory of that name or a file without execute
// permission is passed over.
QString FindGerbv(const QString& programDir) {
    const QFileInfo local(QDir(programDir).filePath(QStringLiteral("gerbv/gerbv")));
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("gerbv"));
}

// True means that the process ended without crashing, whatever its exit code, which is why
// Convert() looks for the output file instead of using this result.
bool RunGerbv(const QString& gerbv, const QStringList& arguments, QString* startError) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(gerbv, arguments);
    if (!process.waitForStarted()) {
        if (startError)
            *startError = process.errorString();
        return false;
    }
    // -1 lifts QProcess's default time limit, so the calling thread blocks for as long as gerbv
    // runs.
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit;
}

// FLayerName reads the member, not the parameter, which has been moved from by then. This relies
// on FInputFileName being declared before it. The layer name therefore stays the original path
// even when Convert() switches the input to a filtered copy.
TLayerConversionThread::TLayerConversionThread(QString inputFileName, QString outputFileName, int imageDPI,
                                               int layerIndex, QObject* parent)
    : QThread(parent), FInputFileName(std::move(inputFileName)), FOutputFileName(std::move(outputFileName)),
      FImageDPI(imageDPI), FLayerIndex(layerIndex), FLayerName(FInputFileName) {}

bool TLayerConversionThread::ReportSourceSize() {
    QFile f(FInputFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    FFileSize = f.size();
    emit SourceSize(FFileSize);
    return true;
}

namespace {
// A one-bit picture whose rows are whole 64-bit words, the rows the rasteriser draws in directly (it
// then takes no canvas of its own); the picture owns its memory. Null when it cannot be held.
QImage NewOneBitPicture(int width, int height) {
    // Rounds up to whole 64-bit words: a width of 100 gives 163 / 64 = 2 words, or 16 bytes a row.
    const qsizetype stride = (qsizetype(width) + 63) / 64 * 8;
    void* memory = std::malloc(size_t(stride) * size_t(height)); // aligned for 64-bit words
    if (!memory)
        return {};
    QImage picture(
        static_cast<uchar*>(memory), width, height, stride, QImage::Format_Mono,
        [](void* p) { std::free(p); }, memory);
    // A null picture has not taken over the buffer, so it is freed here; otherwise the cleanup
    // function frees it with the last copy of the picture.
    if (picture.isNull()) {
        std::free(memory);
        return {};
    }
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return picture;
}
} // namespace

// Runs inside the rasteriser call made by Convert(), with that thread object as context. Returning
// null refuses the picture, and FRefusedSize then keeps the size for the caller.
unsigned char* TLayerConversionThread::PictureBuffer(void* context, int32_t width, int32_t height,
                                                     int64_t* rowBytes) {
    auto* self = static_cast<TLayerConversionThread*>(context);
    const QSize size(width, height);
    // The estimate covers more than this buffer: 10000 x 10000 pixels count as 212.5 million bytes
    // in grey, but 25 million with one bit a pixel.
    if (!PictureFitsInMemory(size, self->FOneBit ? kOneBitBytesPerPixel : kBytesPerPixel)) {
        self->FRefusedSize = size;
        return nullptr;
    }
    self->FPicture = self->FOneBit ? NewOneBitPicture(width, height)
                                   : NewLargeImage(width, height, QImage::Format_Grayscale8);
    if (self->FPicture.isNull()) {
        self->FRefusedSize = size;
        return nullptr;
    }
    *rowBytes = self->FPicture.bytesPerLine();
    // The rasteriser draws through this raw pointer, so FPicture must not be replaced or taken
    // until its call has returned.
    return self->FPicture.bits();
}

void TLayerConversionThread::run() {
    try {
        // The code is stored before Completed is emitted, so a receiver finds it set. A standard
        // exception becomes lcException and still leads to the signal.
        FResultCode = Convert();
    } catch (const std::exception&) {
        FResultCode = lcException;
    }
    emit Completed();
}

TGerberConversionThread::TGerberConversionThread(const QString& InputFileName, const QString& OutputFileName,
                                                 int ImageDPI, int LayerIndex, bool ApplyGerbvFilter,
                                                 bool UseGerbvMode, QObject* parent)
    : TLayerConversionThread(InputFileName, OutputFileName, ImageDPI, LayerIndex, parent),
      FApplyGerbvFilter(ApplyGerbvFilter), FUseGerbvMode(UseGerbvMode) {}

namespace {
QString Stamp() {
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}
} // namespace

int TGerberConversionThread::Convert() {
    if (!ReportSourceSize())
        return lcException;
    const QDir outDir = QFileInfo(FOutputFileName).absoluteDir();
    // The filter matters to the rasteriser path alone; with gerbv as renderer it is skipped, and
    // so it is without a gerbv path.
    if (FApplyGerbvFilter && !FUseGerbvMode && !FGerbvPath.isEmpty()) {
        // RS-274X rewrite of a copy; any miss keeps the original input.
        const QString copy = outDir.filePath(QStringLiteral("filtered_") + Stamp() + QStringLiteral(".gbr"));
        if (QFile::copy(FInputFileName, copy)) {
            // Listed before gerbv runs, so that the caller removes the copy even if the run fails.
            FTemporaryFiles << copy;
            // gerbv reads and rewrites the same file. If it cannot start, the untouched copy still
            // becomes the input and FToolError holds the reason.
            RunGerbv(FGerbvPath,
                     {QStringLiteral("-x"), QStringLiteral("rs274x"), QStringLiteral("-o"), copy, copy},
                     &FToolError);
            if (QFileInfo::exists(copy))
                FInputFileName = copy;
        }
    }
    if (FUseGerbvMode) {
        if (FGerbvPath.isEmpty())
            return lcGerbvMissing;
        // The random number from 0 to 999 helps to keep names apart when several conversions start
        // in the same millisecond.
        const QString copy = outDir.filePath(QStringLiteral("input_") + Stamp() + QLatin1Char('_') +
                                             QString::number(QRandomGenerator::global()->bounded(1000)) +
                                             QStringLiteral(".gbr"));
        if (!QFile::copy(FInputFileName, copy))
            return lcGerbvCopyFailed;
        FTemporaryFiles << copy;
        const QFileInfo out(FOutputFileName);
        const QString png = out.absoluteDir().filePath(out.completeBaseName() + QStringLiteral(".png"));
        // A PNG left by an earlier run would pass the existence check below and hide a failure.
        QFile::remove(png);
        // Black drawing on a white background without a border, at the requested resolution.
        RunGerbv(FGerbvPath,
                 {QStringLiteral("-x"), QStringLiteral("png"), QStringLiteral("-D"),
                  QString::number(FImageDPI), QStringLiteral("-B"), QStringLiteral("0"), QStringLiteral("-b"),
                  QStringLiteral("#FFFFFF"), QStringLiteral("-f"), QStringLiteral("#000000"),
                  QStringLiteral("-o"), png, copy},
                 &FToolError);
        if (!QFileInfo::exists(png))
            return lcGerbvNoPicture;
        // The caller finds the picture through OutputFileName(). FPicture stays null, and offsets
        // and warnings keep their 0.
        FOutputFileName = png;
        FTemporaryFiles << png;
        return 0;
    }
    int32_t ox = 0, oy = 0, warnings = 0;
    const QByteArray in = QFile::encodeName(FInputFileName);
    // Both entry points take the same arguments; PictureBuffer reads FOneBit too, so the format of
    // the buffer matches the function chosen.
    const auto toBuffer = FOneBit ? &processGerberToMonoBuffer : &processGerberToBuffer;
    const int code = toBuffer(FImageDPI, 1.0, 1.0, in.constData(), &PictureBuffer, this, &ox, &oy, &warnings);
    // The buffer may have been handed out before the failure; dropping it makes TakePicture()
    // return null.
    if (code != 0)
        FPicture = QImage();
    FOffsetX = ox;
    FOffsetY = oy;
    FWarnings = warnings;
    return code;
}

TExcellonConversionThread::TExcellonConversionThread(const QString& InputFileName,
                                                     const QString& OutputFileName, int ImageDPI,
                                                     bool UseMetricFormat, bool UniformDrills,
                                                     bool UniformDrillsMillimeters,
                                                     double UniformDrillDiameter, double OptBoarder,
                                                     bool OptInvertPolarity, int LayerIndex, QObject* parent)
    : TLayerConversionThread(InputFileName, OutputFileName, ImageDPI, LayerIndex, parent),
      FUseMetricFormat(UseMetricFormat), FUniformDrills(UniformDrills),
      FUniformDrillsMillimeters(UniformDrillsMillimeters), FUniformDrillDiameter(UniformDrillDiameter),
      FOptBoarder(OptBoarder), FOptInvertPolarity(OptInvertPolarity) {}

// Same course as the rasteriser path for Gerber, with the hole count as an additional result. The
// flags go over as 1 or 0 because the library takes integers.
int TExcellonConversionThread::Convert() {
    if (!ReportSourceSize())
        return lcException;
    FDrillCount = 0;
    int32_t holes = 0, ox = 0, oy = 0, warnings = 0;
    const QByteArray in = QFile::encodeName(FInputFileName);
    const auto toBuffer = FOneBit ? &processExcellonToMonoBuffer : &processExcellonToBuffer;
    const int code =
        toBuffer(FImageDPI, FUseMetricFormat ? 1 : 0, FOptBoarder, FOptInvertPolarity ? 1 : 0, 0.0, 1.0, 1.0,
                 FUniformDrills ? 1 : 0, FUniformDrillsMillimeters ? 1 : 0, FUniformDrillDiameter,
                 in.constData(), &PictureBuffer, this, &holes, &ox, &oy, &warnings);
    // As for Gerber, a failed run must not leave a half-drawn picture to be taken.
    if (code != 0)
        FPicture = QImage();
    FDrillCount = holes;
    FOffsetX = ox;
    FOffsetY = oy;
    FWarnings = warnings;
    return code;
}

} // namespace qor
