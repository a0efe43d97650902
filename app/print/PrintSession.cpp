#include "print/PrintSession.h"

#include "print/JobTimeEstimate.h"
#include "print/PrintPlacement.h"
#include "qor_protocol.h"
#include "shell/LangFormat.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qor {

namespace {
int64_t steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

TError text(const char* id) {
    return TError(QString::fromLatin1(id));
}
} // namespace

TPrintSession::TPrintSession(THost host, TEvents events, TXSpeedAverage* average)
    : FHost(std::move(host)), FEvents(std::move(events)), FAverage(average ? average : &FOwnAverage) {}

int64_t TPrintSession::Now() const {
    return FHost.NowMs ? FHost.NowMs() : steadyMs();
}

bool TPrintSession::Send(const uint8_t* r) {
    return FHost.Write ? FHost.Write(r) : false;
}

TError TPrintSession::StatusMessage(int status) {
    switch (status) {
    case QOR_PRINT_DONE:
        return text("Print_completed_successfully");
    case QOR_PRINT_GENERAL_ERROR:
        return text("General_print_error");
    case QOR_PRINT_STOP:
        return text("Print_canceled_by_user");
    case QOR_PRINT_Y_ERROR:
        return text("Y_axis_positioning_error");
    case QOR_PRINT_X_ERROR:
        return text("X_axis_positioning_error");
    case QOR_PRINT_USB_DISCONNECTED:
        return text("Print_interrupted_USB_disconnected");
    default:
        return TError(QStringLiteral("Unknown_error_d"), {status});
    }
}

TPrintSession::TStartResult TPrintSession::Start(const QImage& image, const TMarkerSet& markers,
                                                 const TPrintStartParams& params) {
    auto refuse = [this](const char* a, const char* b) {
        if (FEvents.ShowWindow)
            FEvents.ShowWindow();
        if (FEvents.Line) {
            FEvents.Line(text(a));
            if (b)
                FEvents.Line(text(b));
        }
        if (FEvents.CloseEnabled)
            FEvents.CloseEnabled(true);
    };
    if (IsPrinting()) {
        // Only a notice: a window holding the main window would keep "Стоп" out of reach.
        if (FEvents.Notice)
            FEvents.Notice(TError::Join({text("Print_process_already_running"), QStringLiteral(" "),
                                         text("Wait_for_current_print_or_stop")}));
        return srAlreadyPrinting;
    }
    if (!(FHost.IsOnline && FHost.IsOnline())) {
        refuse("Error_controller_not_connected", "Connect_controller_before_printing");
        return srOffline;
    }
    // Without a print image there is nothing to expose: a job of height 0 would only move the carriage.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        refuse("No_print_image", nullptr);
        return srNoImage;
    }
    // Markers that cannot place the rows would expose the job somewhere else or onto one line.
    if (const char* fault = PrintPlacementFault(markers, image.width(), image.height())) {
        refuse("Print_cannot_place", fault);
        return srCannotPlace;
    }
    // The encoder reads this shared copy; a later change of the view's image detaches the view, not us.
    FImage = image;
    FPrinter.Reset(FImage);
    FPrinter.SetScale(markers.ScaleImage);
    const int32_t H = FPrinter.Height();
    const int32_t W = FPrinter.Width();
    FRows.resize(size_t(H));
    for (int32_t i = 0; i < H; ++i)
        FRows[size_t(i)] = markers.GetLazerY(i);
    FNextRow = 0;
    FProgress = 0;
    FQueueFree = QOR_PRINT_ROW_QUEUE;
    FData[QOR_PDATA_BUFFER_LEVEL] = 0;
    FLaserPower = params.LaserPower;
    FSpeedValue = params.SpeedValue;
    FStepsPerMmX = params.StepsPerMmX;
    // The answer placed before the first request has not come from this print's encoder.
    FSentValid = false;
    FReady = false;

    // OnPrintStart
    FStartMs = Now();
    if (FHost.Position) {
        const auto p = FHost.Position();
        FStartX = p.first;
        FStartY = p.second;
    }
    FState = psStarting;
    FProgressMax = H;
    FFinalProgress = 0;
    FFinalTimeLeft.clear();
    FLastElapsed = QStringLiteral("00:00:00");
    FEstimate.Clear();
    if (FEvents.Started)
        FEvents.Started();

    // Start request
    TReportRecord& c = FCtrl;
    qor_put_i16(c.data(), QOR_PCTRL_POWER, int16_t(std::clamp(params.LaserPower, 0, 100)));
    qor_put_i32(c.data(), QOR_PCTRL_START_X, markers.GetLazerX(0));
    qor_put_i32(c.data(), QOR_PCTRL_START_Y, markers.GetLazerY(0));
    qor_put_i32(c.data(), QOR_PCTRL_WIDTH, markers.GetImageWidth(W));
    qor_put_i32(c.data(), QOR_PCTRL_RUN_UP, params.RunUp);
    c[QOR_PCTRL_STATUS] = QOR_PRINT_START;
    c[QOR_PCTRL_SCALE] = uint8_t(ScaleByteFor(markers.ScaleImage));
    qor_put_i32(c.data(), QOR_PCTRL_HEIGHT, H);
    qor_put_i16(c.data(), QOR_PCTRL_MAX_POWER, int16_t(std::clamp(params.MaxPowerTR * 5, -32768, 32767)));
    qor_put_i16(c.data(), QOR_PCTRL_SPEED, int16_t(uint16_t(std::clamp(params.SpeedValue, 0, 65535))));
    c[QOR_PCTRL_KP] = uint8_t(params.KP);
    c[QOR_PCTRL_KI] = uint8_t(params.KI);
    c[0] = 0;
    c[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_CTRL;
    Send(c.data());
    return srStarted;
}

bool TPrintSession::Stop() {
    if (FState != psStarting && FState != psStreaming)
        return false;
    FCtrl[QOR_PCTRL_STATUS] = QOR_PRINT_STOP;
    FCtrl[0] = 0;
    FCtrl[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_CTRL;
    Send(FCtrl.data());
    FState = psStopping;
    if (FEvents.ShowWindow)
        FEvents.ShowWindow();
    if (FEvents.Line)
        FEvents.Line(text("Sending_stop_print_command"));
    if (FEvents.CloseEnabled)
        FEvents.CloseEnabled(false);
    return true;
}

void TPrintSession::PreparePrintBuffer() {
    if (FPrinter.FillBuffer(kPieceSize)) {
        std::memcpy(FPiece.data(), FPrinter.Buffer().data(), kPieceSize);
        FReady = true;
    } else {
        FReady = false;
    }
}

void TPrintSession::OnReport(const uint8_t* r) {
    if (!r)
        return;
    const uint8_t code = r[QOR_REPORT_CODE_OFFSET];
    if (code == QOR_CODE_PRINT_CTRL) {
        // Reports outside a print (or after its end began) change nothing: an end status of a print we
        // do not run must not show messages or move the carriage.
        if (FState == psIdle || FState == psEnding)
            return;
        std::memcpy(FCtrl.data(), r, 64);
        OnCtrl();
    } else if (code == QOR_CODE_PRINT_DATA) {
        if (FState == psIdle || FState == psEnding)
            return;
        std::memcpy(FData.data(), r, 64);
        OnData();
    }
}

void TPrintSession::OnCtrl() {
    const uint8_t status = FCtrl[QOR_PCTRL_STATUS];
    if (status != QOR_PRINT_START) {
        End(status);
        return;
    }
    // Accepted (or restarted): the stream begins again from the first piece and the first row.
    FState = psStreaming;
    FEstimate.Clear();
    FPrinter.Reset();
    FReady = false;
    PreparePrintBuffer();
    // An image too small for one whole byte has no first piece: say so at once instead of sending
    // whatever the record held before.
    if (FReady)
        std::memcpy(FData.data() + QOR_PDATA_PIECE, FPiece.data(), kPieceSize);
    else
        std::memset(FData.data() + QOR_PDATA_PIECE, 0, kPieceSize);
    FSentValid = FReady;
    FData[QOR_PDATA_END_OF_DATA] = FSentValid ? 0 : 1;
    FReady = false;
    PreparePrintBuffer();
    FNextRow = 0;
    qor_put_i32(FData.data(), QOR_PDATA_ROW_Y, FRows.empty() ? 0 : FRows[0]);
    FData[QOR_PDATA_ROW_VALID] = FRows.empty() ? 0 : 1;
    FNextRow = FRows.empty() ? 0 : 1;
    qor_put_u16(FData.data(), QOR_PDATA_SPEED, uint16_t(std::clamp(FSpeedValue, 0, 65535)));
    qor_put_i16(FData.data(), QOR_PDATA_POWER, int16_t(std::clamp(FLaserPower, 0, 100)));
    FData[0] = 0;
    FData[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_DATA;
    Send(FData.data());
}

void TPrintSession::SetRowPosition() {
    if (FNextRow < FRows.size()) {
        if (FQueueFree > 0) {
            qor_put_i32(FData.data(), QOR_PDATA_ROW_Y, FRows[FNextRow]);
            ++FNextRow;
            FData[QOR_PDATA_ROW_VALID] = 1;
        } else {
            qor_put_i32(FData.data(), QOR_PDATA_ROW_Y, FRows[FNextRow == 0 ? 0 : FNextRow - 1]);
            FData[QOR_PDATA_ROW_VALID] = 0;
        }
    } else {
        FData[QOR_PDATA_ROW_VALID] = 0; // byte 8 keeps the request's value
    }
}

void TPrintSession::OnData() {
    // 1-2: take the prepared piece, unless the controller asked not to advance.
    if (FData[QOR_PDATA_HOLD] == 0) {
        std::memcpy(FData.data() + QOR_PDATA_PIECE, FPiece.data(), kPieceSize);
        FSentValid = FReady;
        FReady = false;
    }
    FData[QOR_PDATA_END_OF_DATA] = FSentValid ? 0 : 1;
    // 3
    FProgress = qor_get_i32(FData.data(), QOR_PDATA_PROGRESS);
    FQueueFree = int8_t(FData[QOR_PDATA_QUEUE_FREE]);
    // 4
    SetRowPosition();
    // 5
    if (FStepsPerMmX != 0)
        FAverage->UpdateSpeed(qor_get_u16(FData.data(), QOR_PDATA_SPEED_SAMPLE), FStepsPerMmX);
    // 6
    qor_put_i16(FData.data(), QOR_PDATA_POWER, int16_t(std::clamp(FLaserPower, 0, 100)));
    qor_put_u16(FData.data(), QOR_PDATA_SPEED, uint16_t(std::clamp(FSpeedValue, 0, 65535)));
    FData[0] = 0;
    FData[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_DATA;
    // 7: no answers once a stop is requested or an end reported.
    if (FCtrl[QOR_PCTRL_STATUS] == QOR_PRINT_START && FState == psStreaming) {
        Send(FData.data());
        if (!FReady)
            PreparePrintBuffer();
    }
}

void TPrintSession::End(int status) {
    if (FState == psIdle || FState == psEnding)
        return;
    FState = psEnding;
    const int64_t elapsedMs = std::max<int64_t>(0, Now() - FStartMs);
    FLastElapsed = FormatDuration(elapsedMs / 1000);
    // The last progress report comes before the final rows are done: a success has done them all.
    const bool done = status == QOR_PRINT_DONE;
    FFinalProgress = done ? FProgressMax : std::clamp(FProgress, 0, FProgressMax);
    FFinalTimeLeft = done ? FormatDuration(0) : QStringLiteral("--:--:--");
    if (FEvents.ShowWindow)
        FEvents.ShowWindow();
    if (FEvents.Line) {
        FEvents.Line(StatusMessage(status));
        FEvents.Line(TError(QStringLiteral("Total_print_time_s"), {FLastElapsed}));
    }
    // Laser off: only the power changes; on an unplugged controller the write fails quietly.
    TReportRecord& laser = HostRecord(QOR_CODE_LASER_SET);
    laser[0] = 0;
    laser[QOR_REPORT_CODE_OFFSET] = QOR_CODE_LASER_SET;
    qor_put_i16(laser.data(), QOR_LASER_POWER, 0);
    Send(laser.data());

    auto delay = [this](int ms, std::function<void()> step) {
        if (FHost.Delay)
            FHost.Delay(ms, std::move(step));
        else
            step();
    };
    // The carriage goes home only while the controller is still there, which is asked after the pause
    // (going off line or closing the program takes the link down meanwhile). An unplugged controller is
    // gone even while the link has not yet reported it off line.
    auto cannotReturn = [this, status] {
        if (FEvents.Line)
            FEvents.Line(text("Cannot_return_carriage_device_disconnected"));
        Finish(status);
    };
    auto online = [this, status] {
        return status != QOR_PRINT_USB_DISCONNECTED && FHost.IsOnline && FHost.IsOnline();
    };
    delay(200, [this, status, delay, cannotReturn, online] {
        if (!online())
            return cannotReturn();
        TReportRecord& x = HostRecord(QOR_CODE_SET_X);
        x[0] = 0;
        x[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_X;
        qor_put_i32(x.data(), QOR_SETX_TARGET, FStartX);
        x[QOR_SETX_GO] = 1;
        if (!Send(x.data()))
            return cannotReturn();
        delay(200, [this, status, cannotReturn] {
            TReportRecord& y = HostRecord(QOR_CODE_SET_Y);
            y[0] = 0;
            y[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_Y;
            qor_put_i32(y.data(), QOR_SETY_TARGET, FStartY);
            y[QOR_SETY_GO] = 1;
            if (!Send(y.data()))
                return cannotReturn();
            if (FEvents.Line)
                FEvents.Line(text("Carriage_returned_to_home_position"));
            Finish(status);
        });
    });
}

TReportRecord& TPrintSession::HostRecord(uint8_t code) {
    if (FHost.Record)
        return FHost.Record(code);
    FSpare.fill(0);
    return FSpare;
}

void TPrintSession::Finish(int status) {
    FProgress = 0;
    FData[QOR_PDATA_END_OF_DATA] = 0;
    FData[QOR_PDATA_BUFFER_LEVEL] = 0;
    qor_put_i32(FData.data(), QOR_PDATA_PROGRESS, 0);
    FQueueFree = QOR_PRINT_ROW_QUEUE;
    FState = psIdle;
    if (FEvents.Ended)
        FEvents.Ended(status);
    if (FEvents.Line)
        FEvents.Line(TError::Plain(QStringLiteral("-----")));
    if (FEvents.CloseEnabled)
        FEvents.CloseEnabled(true);
}

TPrintInfo TPrintSession::Tick() {
    TPrintInfo info;
    info.AvgSpeed = LangFormat(QStringLiteral("AvgSpeed_f_mm_s"), {FAverage->GetAverageSpeed()});
    const bool ended = FState == psIdle || FState == psEnding;
    info.Progress = ended ? FFinalProgress : FProgress;
    info.ProgressMax = FProgressMax;
    info.FifoBuffer = FData[QOR_PDATA_BUFFER_LEVEL];
    info.FifoPosY = std::clamp(QOR_PRINT_ROW_QUEUE - FQueueFree, 0, QOR_PRINT_ROW_QUEUE);
    info.Printing = IsPrinting();
    if (info.Printing) {
        const int64_t now = Now();
        const int64_t elapsedMs = std::max<int64_t>(0, now - FStartMs);
        if (FState != psEnding) // the end keeps the time it reported
            FLastElapsed = FormatDuration(elapsedMs / 1000);
        info.Elapsed = FLastElapsed;
        info.TimeLeft = ended ? FFinalTimeLeft : FEstimate.Tick(now, elapsedMs, FProgress, FProgressMax);
    }
    return info;
}

} // namespace qor
