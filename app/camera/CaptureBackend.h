#pragma once
// A source of camera frames behind the camera view: the system's video inputs, the emulator's camera
// or a test's frames. The camera controller sees only this interface, so everything that looks through
// the camera can run without a device.
//
// Threading: every function is called on the interface thread and every signal is emitted there.
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qor {

// One format a device offers.
struct TCaptureFormat {
    int Width = 0;
    int Height = 0;
    double Fps = 0.0;
    QString Subtype; // pixel format name, e.g. "MJPG", "YUYV", "RGB24"
};

// The index of the format with the most pixels (the first of equals), or -1 for none.
inline int LargestFormat(const QList<TCaptureFormat>& formats) {
    int best = -1;
    for (int i = 0; i < formats.size(); ++i)
        if (best < 0 ||
            qint64(formats[i].Width) * formats[i].Height > qint64(formats[best].Width) * formats[best].Height)
            best = i;
    return best;
}

class TCaptureBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Rescans the devices; the names in the order their indices use.
    virtual QStringList Devices() = 0;
    // The formats of a device (empty for an unknown index).
    virtual QList<TCaptureFormat> Formats(int device) = 0;
    // Starts capture with one format; false when the device or the format does not exist or the device
    // refuses. A running capture is stopped first.
    virtual bool Start(int device, int format) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // Whether frames are to be shown mirrored left-right before the panel's own mirror settings apply
    // (the system capture service's video processor mirrors every frame; the camera view folds that
    // into its own flips so a frame is flipped at most once).
    virtual bool MirrorsFrames() const { return false; }
    // Hands out the newest frame, once, as a 24-bit RGB picture written into `frame` (its buffer is
    // reused when the size matches). False when no new frame is waiting.
    virtual bool TakeFrame(QImage& frame) = 0;

signals:
    // A new frame is waiting for TakeFrame.
    void FrameReady();
    // Devices arrived or left.
    void DevicesChanged();
    // Capture ended without Stop(): the device vanished or failed. The reason is for the log.
    void CaptureLost(const QString& reason);
};

} // namespace qor
