#pragma once
// The system's cameras (V4L2 through Qt Multimedia) as a frame source of the bridge server. The capture
// objects live on the program's main thread; the server's threads reach them through blocking calls
// into that thread, and frames come back through a one-frame mailbox.
#include "bridge/FrameSource.h"

#include <QImage>
#include <QObject>
#include <condition_variable>
#include <mutex>

namespace qor {
class TSystemCapture;
}

namespace qorbridge {

class TQtCameraSource : public QObject, public TFrameSource {
    Q_OBJECT
public:
    explicit TQtCameraSource(QObject* parent = nullptr);
    ~TQtCameraSource() override;

    std::vector<TCameraEntry> Cameras() override;
    std::vector<TResolutionEntry> Resolutions(int camera) override;
    bool Start(int camera, int width, int height, double fps, std::string& error) override;
    void Stop() override;
    bool NextFrame(TRgbFrame& frame, int waitMs) override;
    std::string Describe() const override;

private:
    template <class F>
    auto onMainThread(F f) -> decltype(f());
    void onFrameReady();

    qor::TSystemCapture* FCapture = nullptr; // main thread only
    QImage FTaken;                           // main thread only
    mutable std::mutex FLock;
    std::condition_variable FCv;
    TRgbFrame FNewest; // guarded by FLock
    bool FFresh = false;
    std::string FDescription = "no camera open"; // guarded by FLock
};

} // namespace qorbridge
