/*
 * Runs a camera through Qt Multimedia and hands over its newest frame. Devices has to be called
 * first, because Formats and Start take indexes into the list it stored. Start builds session,
 * sink and camera; the sink calls onFrame, which keeps the frame and queues one FrameReady for
 * this object's thread, where TakeFrame collects and converts it. FFrameLock guards what both
 * sides touch.
 */
#include "camera/SystemCapture.h"

#include "shell/Log.h"

#include <QCamera>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMutexLocker>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace qor {

TSystemCapture::TSystemCapture(QObject* parent) : TCaptureBackend(parent) {
    connect(&FDevices, &QMediaDevices::videoInputsChanged, this, [this] {
        // The running camera may be the one that left.
        if (FCamera) {
            bool present = false;
            for (const QCameraDevice& d : QMediaDevices::videoInputs())
                present = present || d.id() == FCameraId;
            if (!present) {
                // Stopped before the signals go out, so their receivers already find Running()
                // false.
                Stop();
                emit CaptureLost(QStringLiteral("camera removed"));
            }
        }
        emit DevicesChanged();
    });
}

TSystemCapture::~TSystemCapture() {
    Stop();
}

QStringList TSystemCapture::Devices() {
    FInputs = QMediaDevices::videoInputs();
    QStringList names;
    for (const QCameraDevice& d : FInputs)
        names << d.description();
    return names;
}

QList<TCaptureFormat> TSystemCapture::Formats(int device) {
    QList<TCaptureFormat> out;
    if (device < 0 || device >= FInputs.size())
        return out;
    for (const QCameraFormat& f : FInputs[device].videoFormats()) {
        TCaptureFormat c;
        c.Width = f.resolution().width();
        c.Height = f.resolution().height();
        c.Fps = f.maxFrameRate();
        c.Subtype = QVideoFrameFormat::pixelFormatToString(f.pixelFormat());
        out << c;
    }
    return out;
}

bool TSystemCapture::Start(int device, int format) {
    // An earlier capture ends even when the arguments are refused below.
    Stop();
    if (device < 0 || device >= FInputs.size())
        return false;
    const QList<QCameraFormat> formats = FInputs[device].videoFormats();
    if (format < 0 || format >= formats.size())
        return false;
    FSession = std::make_unique<QMediaCaptureSession>();
    FSink = std::make_unique<QVideoSink>();
    FCamera = std::make_unique<QCamera>(FInputs[device]);
    FCameraId = FInputs[device].id();
    FCamera->setCameraFormat(formats[format]);
    FSession->setCamera(FCamera.get());
    FSession->setVideoSink(FSink.get());
    // Frames may come from the media framework's thread: keep the newest, announce it once.
    connect(FSink.get(), &QVideoSink::videoFrameChanged, this, &TSystemCapture::onFrame,
            Qt::DirectConnection);
    connect(FCamera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error == QCamera::NoError)
            return;
        Stop();
        emit CaptureLost(text);
    });
    FCamera->start();
    return true;
}

void TSystemCapture::Stop() {
    if (FCamera) {
        // Disconnected before stopping, so that stopping cannot call back into onFrame or report
        // an error.
        FCamera->disconnect(this);
        FSink->disconnect(this);
        FCamera->stop();
    }
    // The session refers to camera and sink, so it goes before them.
    FSession.reset();
    FCamera.reset();
    FSink.reset();
    FCameraId.clear();
    // The last frame goes too, or TakeFrame could still return a picture of the stopped camera.
    QMutexLocker lock(&FFrameLock);
    FNewest = QVideoFrame();
}

void TSystemCapture::onFrame(const QVideoFrame& frame) {
    QMutexLocker lock(&FFrameLock);
    FNewest = frame;
    // Three frames before the event loop runs give one FrameReady, and TakeFrame then gets the
    // third.
    if (FAnnounced)
        return;
    FAnnounced = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                QMutexLocker l(&FFrameLock);
                // Cleared before the signal, so a frame that arrives while FrameReady is being
                // handled is announced again.
                FAnnounced = false;
            }
            // Stop may have run while this call was queued.
            if (FCamera)
                emit FrameReady();
        },
        Qt::QueuedConnection);
}

bool TSystemCapture::TakeFrame(QImage& frame) {
    QVideoFrame f;
    {
        QMutexLocker lock(&FFrameLock);
        f = FNewest;
        FNewest = QVideoFrame();
    }
    // Decoding happens outside the lock, so it does not hold up onFrame.
    if (!f.isValid())
        return false;
    QImage picture = f.toImage();
    if (picture.isNull())
        return false;
    frame = picture.convertToFormat(QImage::Format_RGB888);
    return true;
}

} // namespace qor
