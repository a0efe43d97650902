/*
 * Serves frames produced by a callback as a capture device with at most one entry, index 0. Start
 * selects a format and, in automatic mode, sets a timer that calls Tick; Tick renders into one
 * shared image, marks it pending and emits FrameReady, and TakeFrame hands it over once. There is
 * no queue, so a frame not taken before the next successful Tick is replaced by it.
 */
#include "camera/GeneratedCapture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qor {

TGeneratedCapture::TGeneratedCapture(QString deviceName, QList<TCaptureFormat> formats, TRender render,
                                     QObject* parent)
    : TCaptureBackend(parent), FName(std::move(deviceName)), FFormats(std::move(formats)),
      FRender(std::move(render)) {
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TGeneratedCapture::Tick);
}

QStringList TGeneratedCapture::Devices() {
    return FPresent ? QStringList{FName} : QStringList{};
}

QList<TCaptureFormat> TGeneratedCapture::Formats(int device) {
    return FPresent && device == 0 ? FFormats : QList<TCaptureFormat>{};
}

bool TGeneratedCapture::Start(int device, int format) {
    // Stopping comes before the checks, so a refused Start also ends a capture that was running.
    Stop();
    if (!FPresent || device != 0 || format < 0 || format >= FFormats.size())
        return false;
    FFormat = format;
    FRunning = true;
    if (FAuto)
        runFrameTimer();
    return true;
}

void TGeneratedCapture::Stop() {
    FTimer.stop();
    FRunning = false;
    FPending = false;
    FFormat = -1;
}

bool TGeneratedCapture::TakeFrame(QImage& frame) {
    if (!FRunning || !FPending)
        return false;
    FPending = false;
    // Rows are copied one by one, width * 3 bytes each, because QImage may pad its scan lines.
    if (frame.size() == FFrame.size() && frame.format() == QImage::Format_RGB888 && !frame.isNull()) {
        // Into the caller's buffer: one copy, no allocation.
        for (int y = 0; y < FFrame.height(); ++y)
            std::copy_n(FFrame.constScanLine(y), FFrame.width() * 3, frame.scanLine(y));
    } else {
        frame = FFrame.copy();
    }
    return true;
}

void TGeneratedCapture::SetPresent(bool present) {
    if (present == FPresent)
        return;
    FPresent = present;
    if (!present && FRunning) {
        // Stopped before the signal, so a directly connected slot already sees Running() false and
        // an empty Devices().
        Stop();
        emit CaptureLost(FName + QStringLiteral(": device removed"));
    }
    emit DevicesChanged();
}

void TGeneratedCapture::SetAutoFrames(bool on) {
    FAuto = on;
    if (!on)
        FTimer.stop();
    else if (FRunning && !FTimer.isActive())
        runFrameTimer();
}

void TGeneratedCapture::runFrameTimer() {
    const double fps = FFormats[FFormat].Fps > 0 ? FFormats[FFormat].Fps : 30.0;
    // Whole milliseconds: 30 fps gives 33. The floor of 1 matters above 2000 fps, where rounding
    // gives 0 and the timer would fire on every pass of the event loop.
    FTimer.start(std::max(1, int(std::lround(1000.0 / fps))));
}

void TGeneratedCapture::Tick() {
    if (!FRunning || !FRender)
        return;
    const TCaptureFormat& f = FFormats[FFormat];
    if (FFrame.size() != QSize(f.Width, f.Height) || FFrame.format() != QImage::Format_RGB888)
        FFrame = QImage(f.Width, f.Height, QImage::Format_RGB888);
    if (!FRender(f.Width, f.Height, FFrame))
        return;
    // The callback may have put another image in place of the buffer; TakeFrame copies three bytes
    // a pixel and relies on RGB888.
    if (FFrame.format() != QImage::Format_RGB888 || FFrame.size() != QSize(f.Width, f.Height))
        FFrame = FFrame.convertToFormat(QImage::Format_RGB888).scaled(f.Width, f.Height);
    FPending = true;
    emit FrameReady();
}

} // namespace qor
