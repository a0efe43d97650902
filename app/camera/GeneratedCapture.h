#pragma once
// A capture device whose frames come from a function: the emulator's camera under `QOR --emulator`, and
// the frames of the tests. Frames are asked for at the format's rate; Tick() asks for one at once.
#include "camera/CaptureBackend.h"

#include <QTimer>
#include <functional>

namespace qor {

class TGeneratedCapture : public TCaptureBackend {
    Q_OBJECT
public:
    // Renders one frame of the given size into `frame` (24-bit RGB; reuse its buffer when the size
    // matches). False: no frame this time.
    using TRender = std::function<bool(int width, int height, QImage& frame)>;

    TGeneratedCapture(QString deviceName, QList<TCaptureFormat> formats, TRender render,
                      QObject* parent = nullptr);

    QStringList Devices() override;
    QList<TCaptureFormat> Formats(int device) override;
    bool Start(int device, int format) override;
    void Stop() override;
    bool Running() const override { return FRunning; }
    bool TakeFrame(QImage& frame) override;

    // Plugged in or not; a change is announced, and unplugging a running device ends its capture.
    void SetPresent(bool present);
    bool Present() const { return FPresent; }
    // Frames on the format's rate (default) or only through Tick().
    void SetAutoFrames(bool on);
    // Renders a frame now and announces it when capture runs.
    void Tick();

private:
    void runFrameTimer();

    QString FName;
    QList<TCaptureFormat> FFormats;
    TRender FRender;
    QTimer FTimer;
    bool FPresent = true;
    bool FRunning = false;
    bool FAuto = true;
    bool FPending = false;
    int FFormat = -1;
    QImage FFrame;
};

} // namespace qor
