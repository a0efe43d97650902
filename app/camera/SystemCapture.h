#pragma once
// The system's video inputs (V4L2 devices through Qt Multimedia): device names, the formats each
// offers, start/stop and the newest frame decoded into 24-bit RGB. Its frames are shown mirrored
// left-right, as the capture service's video processor does (the camera panel's mirror settings
// assume so).
#include "camera/CaptureBackend.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QMutex>
#include <QVideoFrame>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace qor {

class TSystemCapture : public TCaptureBackend {
    Q_OBJECT
public:
    explicit TSystemCapture(QObject* parent = nullptr);
    ~TSystemCapture() override;

    QStringList Devices() override;
    QList<TCaptureFormat> Formats(int device) override;
    bool Start(int device, int format) override;
    void Stop() override;
    bool Running() const override { return FCamera != nullptr; }
    bool MirrorsFrames() const override { return true; }
    bool TakeFrame(QImage& frame) override;

private:
    void onFrame(const QVideoFrame& frame);

    QMediaDevices FDevices;
    QList<QCameraDevice> FInputs;
    std::unique_ptr<QMediaCaptureSession> FSession;
    std::unique_ptr<QVideoSink> FSink;
    std::unique_ptr<QCamera> FCamera;
    QByteArray FCameraId;
    QMutex FFrameLock;
    QVideoFrame FNewest;     // guarded by FFrameLock
    bool FAnnounced = false; // guarded by FFrameLock: a FrameReady is on its way
};

} // namespace qor
