#pragma once
// TPrintSession: one print job on the controller, driven by the controller's PRINT_CTRL and PRINT_DATA
// reports. It sends the start request, answers every data request with the next 44-byte piece of the
// bit stream (kept one piece ahead), the print speed and power and, while the controller's row queue
// has room, the machine Y of the next row; it ends with a status message, switches the laser off and
// returns the carriage. No widgets: the page wires it to controls through THost and TEvents.
//
// Threading: every call on the GUI thread (reports are handed to it before OnReport runs).
#include "calibration/MarkerTypes.h"
#include "link/SpeedRules.h"
#include "print/ImagePrinter.h"
#include "print/PrintEstimate.h"
#include "shell/Result.h"

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qor {

using TReportRecord = std::array<uint8_t, 64>;

// Parameters of the start request besides the image and the marker set.
struct TPrintStartParams {
    int LaserPower = 0; // 0..100, rounded up
    int SpeedValue = 0; // speed value of the print speed slider
    int32_t RunUp = 0;  // TrackBarAccelX in stepper mode, else TrackBarIdentX
    int MaxPowerTR = 0; // position of TrackBarMaxPowerTR (sent x 5)
    int KP = 0;
    int KI = 0;
    double StepsPerMmX = 0; // K; 0 = unknown (no speed samples)
};

// What the progress tick shows.
struct TPrintInfo {
    QString AvgSpeed;    // SSPanel3
    int Progress = 0;    // ProgressBarPrintProgress
    int ProgressMax = 0; //
    int FifoBuffer = 0;  // ProgressBarFIFOBuffer (0..30)
    int FifoPosY = 0;    // ProgressBarFIFOPosY (0..10)
    bool Printing = false;
    QString Elapsed;  // spSkinLabel36 (only while printing)
    QString TimeLeft; // spSkinLabel75 (only while printing)
};

class TPrintSession {
public:
    enum TStartResult { srStarted, srAlreadyPrinting, srOffline, srNoImage, srCannotPlace };
    enum TState { psIdle, psStarting, psStreaming, psStopping, psEnding };
    static constexpr int kPieceSize = 44;

    struct THost {
        // Sends one 64-byte record (byte 0 the report-ID slot); false when no controller is attached.
        std::function<bool(const uint8_t* record)> Write;
        std::function<bool()> IsOnline;
        // Milliseconds on a monotonic clock (the emulator's virtual clock in tests).
        std::function<int64_t()> NowMs;
        // Runs `step` after `ms` milliseconds (the pauses between the end commands). Default: at once.
        std::function<void(int ms, std::function<void()> step)> Delay;
        // The link's record of a code (the controller's last report of it): LASER_SET, SET_X and SET_Y
        // are written into it and sent from it. Default: a zero record of the session's own.
        std::function<TReportRecord&(uint8_t code)> Record;
        // Current carriage position (X, Y) in controller steps.
        std::function<std::pair<int32_t, int32_t>()> Position;
    };

    struct TEvents {
        std::function<void()> Started;           // camera pause, controls off, poll cycle off, timer on
        std::function<void(int status)> Ended;   // camera back, controls on, timer off, poll cycle on
        std::function<void()> ShowWindow;        // message window: show (cleared, close disabled)
        std::function<void(const TError&)> Line; // a line of the message window

        std::function<void(bool)> CloseEnabled;
        // A notice that must not hold the window (the running print stays under the operator's hand).
        std::function<void(const TError&)> Notice;
    };

    TPrintSession(THost host, TEvents events, TXSpeedAverage* average = nullptr);

    // Start request. The image (8-bit grey, row 0 at the top) is held by a shallow, shared copy: the
    // pixels are not copied and stay valid for the whole print even if the view replaces its layer.
    TStartResult Start(const QImage& image, const TMarkerSet& markers, const TPrintStartParams& params);
    // Stop request (only while printing).
    bool Stop();
    // A PRINT_CTRL (35) or PRINT_DATA (34) report; other codes are ignored.
    void OnReport(const uint8_t* record64);
    // End of the print with a status (1, 3, 4, 5 from the controller; 2 offline; 8 unplugged).
    void End(int status);
    // The 100 ms progress tick.
    TPrintInfo Tick();

    // Live values read by every data answer (the sliders may move during a print).
    void SetLaserPower(int power) { FLaserPower = power; }
    void SetSpeedValue(int value) { FSpeedValue = value; }
    void SetStepsPerMmX(double k) { FStepsPerMmX = k; }

    bool IsPrinting() const { return FState != psIdle; }
    TState State() const { return FState; }
    const TReportRecord& CtrlRecord() const { return FCtrl; }
    const TReportRecord& DataRecord() const { return FData; }
    const std::vector<int32_t>& RowTable() const { return FRows; }
    int Progress() const { return FProgress; }
    QString LastElapsed() const { return FLastElapsed; }
    // What the progress bar and the time-left label show once the print has ended: all rows and
    // "00:00:00" after a success, else the rows reached and "--:--:--".
    int FinalProgress() const { return FFinalProgress; }
    QString FinalTimeLeft() const { return FFinalTimeLeft; }
    TImagePrinter& Printer() { return FPrinter; }
    TXSpeedAverage& Average() { return *FAverage; }

    // Message of an end status.
    static TError StatusMessage(int status);

private:
    void PreparePrintBuffer();
    void OnCtrl();
    void OnData();
    void Finish(int status);
    bool Send(const uint8_t* r);
    TReportRecord& HostRecord(uint8_t code);
    void SetRowPosition();
    int64_t Now() const;

    THost FHost;
    TEvents FEvents;
    TXSpeedAverage FOwnAverage;
    TXSpeedAverage* FAverage;
    TImagePrinter FPrinter;
    QImage FImage; // shared, not copied

    TState FState = psIdle;
    TReportRecord FCtrl{};
    TReportRecord FData{};
    TReportRecord FSpare{}; // stands in for the link's record when the host gives none
    std::vector<int32_t> FRows;
    size_t FNextRow = 0;
    std::array<uint8_t, kPieceSize> FPiece{};
    bool FReady = false;
    bool FSentValid = false;

    int FLaserPower = 0;
    int FSpeedValue = 0;
    double FStepsPerMmX = 0;
    int FProgress = 0;
    int FProgressMax = 0;
    int FQueueFree = 10;
    int64_t FStartMs = 0;
    int32_t FStartX = 0;
    int32_t FStartY = 0;
    QString FLastElapsed = QStringLiteral("00:00:00");
    int FFinalProgress = 0;
    QString FFinalTimeLeft;
    TPrintEstimate FEstimate;
};

} // namespace qor
