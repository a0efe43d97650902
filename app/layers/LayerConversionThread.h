#pragma once
// Background conversion of Gerber and Excellon files into layer pictures: the rasteriser library
// Rastra_x32, or for Gerber the external viewer gerbv (as renderer or as RS-274X pre-filter). The
// worker never touches widgets: it reports the source size and its completion through queued signals,
// and the GUI thread builds the layer afterwards. The rasteriser hands its picture over in memory
// (checked against the memory first); gerbv's picture comes as the output file.
#include "shell/Result.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdint>

namespace qor {

// Codes the program sets itself, next to the rasteriser's own codes.
enum : int { lcException = -999, lcGerbvMissing = -998, lcGerbvNoPicture = -997, lcGerbvCopyFailed = -996 };

// What a result code means, coded for the message window (0: an empty text).
TError GetErrorDescriptionExportGerberExcellon(int code);
// The whole line written for a failed conversion.
TError ConversionFailure(int code);

// gerbv below the program folder ("gerbv/gerbv"), else on PATH; empty when there is none.
QString FindGerbv(const QString& programDir);
// Runs gerbv with an argument list (no shell involved) and waits for it; false when it could not run.
// When it cannot be started at all, startError (if given) receives the system's reason.
bool RunGerbv(const QString& gerbv, const QStringList& arguments, QString* startError = nullptr);

class TLayerConversionThread : public QThread {
    Q_OBJECT
public:
    TLayerConversionThread(QString inputFileName, QString outputFileName, int imageDPI, int layerIndex,
                           QObject* parent = nullptr);

    QString InputFileName() const { return FInputFileName; }
    QString OutputFileName() const { return FOutputFileName; }
    int ImageDPI() const { return FImageDPI; }
    int ResultCode() const { return FResultCode; }
    qint64 FileSize() const { return FFileSize; }
    int LayerIndex() const { return FLayerIndex; }
    QString LayerName() const { return FLayerName; }
    // Files the conversion created that the caller removes after use.
    QStringList TemporaryFiles() const { return FTemporaryFiles; }
    // Why an outside tool could not be started (empty when none was, or it started); the GUI shows it
    // in an error box before the completion step.
    QString ToolError() const { return FToolError; }
    // The rasteriser's RASTRA_WARN_* bits of a conversion that succeeded (0: nothing to tell).
    int Warnings() const { return FWarnings; }
    // The rasteriser's picture of a conversion that succeeded (8-bit grey, black and white only; with
    // SetOneBit, QImage::Format_Mono with colour 0 black and 1 white), moved out to the caller; null when
    // the picture is in the output file instead (gerbv) or was taken.
    QImage TakePicture() { return std::move(FPicture); }
    // Asks the rasteriser for its picture with one bit a pixel, for a caller that keeps the layer packed
    // (the command-line render). Set before start(); gerbv's picture still comes as a file.
    void SetOneBit(bool oneBit) { FOneBit = oneBit; }
    // The size of a picture refused because the memory could not hold it (result 6); empty otherwise.
    QSize RefusedSize() const { return FRefusedSize; }
    // Memory a converted layer takes per pixel while it is made and placed: the picture, the
    // rasteriser's one-bit canvas and the layer canvas around it.
    static constexpr double kBytesPerPixel = 2.125;
    // The same with one bit a pixel: the picture (which the rasteriser draws in) and the merged result.
    static constexpr double kOneBitBytesPerPixel = 0.25;

signals:
    void SourceSize(qint64 bytes);
    void Completed();

protected:
    void run() final;
    virtual int Convert() = 0;
    // Reads the input's size and reports it; false when the input cannot be opened.
    bool ReportSourceSize();
    // The rasteriser's buffer request (RastraPictureBuffer) for `context`, a TLayerConversionThread.
    static unsigned char* PictureBuffer(void* context, int32_t width, int32_t height, int64_t* rowBytes);

    QString FInputFileName;
    QString FOutputFileName;
    int FImageDPI = 0;
    int FResultCode = -1;
    qint64 FFileSize = 0;
    int FLayerIndex = 0;
    QString FLayerName;
    QStringList FTemporaryFiles;
    QString FToolError;
    int FWarnings = 0;
    QImage FPicture;
    QSize FRefusedSize;
    bool FOneBit = false;
};

class TGerberConversionThread : public TLayerConversionThread {
    Q_OBJECT
public:
    TGerberConversionThread(const QString& InputFileName, const QString& OutputFileName, int ImageDPI,
                            int LayerIndex, bool ApplyGerbvFilter, bool UseGerbvMode,
                            QObject* parent = nullptr);
    // The gerbv program to use (FindGerbv of the program folder by default; empty = none).
    void SetGerbvPath(const QString& path) { FGerbvPath = path; }
    int OffsetX() const { return FOffsetX; }
    int OffsetY() const { return FOffsetY; }
    bool UseGerbvMode() const { return FUseGerbvMode; }

protected:
    int Convert() override;

private:
    int FOffsetX = 0;
    int FOffsetY = 0;
    bool FApplyGerbvFilter;
    bool FUseGerbvMode;
    QString FGerbvPath;
};

class TExcellonConversionThread : public TLayerConversionThread {
    Q_OBJECT
public:
    TExcellonConversionThread(const QString& InputFileName, const QString& OutputFileName, int ImageDPI,
                              bool UseMetricFormat, bool UniformDrills, bool UniformDrillsMillimeters,
                              double UniformDrillDiameter, double OptBoarder, bool OptInvertPolarity,
                              int LayerIndex, QObject* parent = nullptr);
    int DrillCount() const { return FDrillCount; }
    int OffsetX() const { return FOffsetX; }
    int OffsetY() const { return FOffsetY; }

protected:
    int Convert() override;

private:
    bool FUseMetricFormat;
    bool FUniformDrills;
    bool FUniformDrillsMillimeters;
    double FUniformDrillDiameter;
    double FOptBoarder;
    bool FOptInvertPolarity;
    int FDrillCount = 0;
    int FOffsetX = 0;
    int FOffsetY = 0;
};

} // namespace qor
