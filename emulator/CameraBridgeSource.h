#pragma once
// The emulator's virtual camera as a frame source of the camera bridge server: one camera, the
// emulated camera's sizes, frames rendered on demand at the size the client asked for from where the
// carriage is now.
#include "bridge/FrameSource.h"
#include "emulator/VirtualController.h"

#include <QImage>
#include <mutex>

namespace qoremu {

class CameraBridgeSource : public qorbridge::TFrameSource {
public:
    explicit CameraBridgeSource(VirtualController& vc) : FVc(vc) {}

    std::vector<qorbridge::TCameraEntry> Cameras() override;
    std::vector<qorbridge::TResolutionEntry> Resolutions(int camera) override;
    bool Start(int camera, int width, int height, double fps, std::string& error) override;
    void Stop() override;
    bool NextFrame(qorbridge::TRgbFrame& frame, int waitMs) override;
    bool RendersOnDemand() const override { return true; }
    std::string Describe() const override;

private:
    VirtualController& FVc;
    mutable std::mutex FLock;
    int FWidth = 0, FHeight = 0; // guarded by FLock
    QImage FRecycled;            // capture thread only
};

} // namespace qoremu
