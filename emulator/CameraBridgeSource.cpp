/*
 * Offers the emulated camera to the bridge as a single device with index 0 and renders a picture
 * each time one is requested. Start stores the wanted size and Stop sets it to zero, which
 * NextFrame takes as having nothing to deliver. The size is shared under a lock.
 */
#include "emulator/CameraBridgeSource.h"

#include <cstring>

namespace qoremu {

std::vector<qorbridge::TCameraEntry> CameraBridgeSource::Cameras() {
    return {{0, "Emulated camera", "qor-emulator"}};
}

std::vector<qorbridge::TResolutionEntry> CameraBridgeSource::Resolutions(int camera) {
    std::vector<qorbridge::TResolutionEntry> out;
    if (camera != 0)
        return out;
    for (const VirtualCameraMode& m : kVirtualCameraModes)
        out.push_back({m.width, m.height, double(kVirtualCameraFps),
                       std::to_string(m.width) + " x " + std::to_string(m.height) + " " +
                           std::to_string(kVirtualCameraFps) + " fps"});
    return out;
}

bool CameraBridgeSource::Start(int camera, int width, int height, double, std::string& error) {
    if (camera != 0) {
        error = "unknown camera";
        return false;
    }
    std::lock_guard<std::mutex> lock(FLock);
    FWidth = width;
    FHeight = height;
    return true;
}

void CameraBridgeSource::Stop() {
    std::lock_guard<std::mutex> lock(FLock);
    FWidth = FHeight = 0;
}

bool CameraBridgeSource::NextFrame(qorbridge::TRgbFrame& frame, int) {
    int w = 0, h = 0;
    {
        // The lock covers only the copying of the size, so Start and Stop need not wait for a
        // rendering; their change shows in the next frame.
        std::lock_guard<std::mutex> lock(FLock);
        w = FWidth;
        h = FHeight;
    }
    if (w < 1 || h < 1)
        return false;
    CameraFrame f = FVc.cameraFrame(w, h, std::move(FRecycled));
    if (f.image.isNull())
        return false;
    const QImage& img = f.image;
    frame.Width = img.width();
    frame.Height = img.height();
    // QImage pads its lines to four bytes and the bridge frame is packed, hence the copy by rows:
    // 642 pixels are 1926 bytes here but 1928 in the image.
    const size_t row = size_t(img.width()) * 3;
    frame.Rgb.resize(row * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(frame.Rgb.data() + row * size_t(y), img.constScanLine(y), row);
    // Handed back to the camera at the next call.
    FRecycled = std::move(f.image);
    return true;
}

std::string CameraBridgeSource::Describe() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FWidth ? "emulated camera at " + std::to_string(FWidth) + " x " + std::to_string(FHeight)
                  : "emulated camera, idle";
}

} // namespace qoremu
