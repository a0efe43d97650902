#pragma once
// What the camera bridge server serves: a set of cameras with their resolutions, one of which captures
// at a time, handing out RGB frames. Real cameras (qor-camera-bridge) and the emulator's virtual camera
// (qor-emulator --camera-bridge) implement it, so both share the HTTP side.
//
// Threading: Cameras, Resolutions, Start and Stop are called by the server one at a time (under its
// lock) from its request threads; NextFrame only from the server's capture thread, and never
// concurrently with Start or Stop.
#include <cstdint>
#include <string>
#include <vector>

namespace qorbridge {

struct TCameraEntry {
    int Index = 0;
    std::string Name;
    std::string Device;
};

struct TResolutionEntry {
    int Width = 0;
    int Height = 0;
    double Fps = 0.0;
    std::string Label;
};

// A frame as 24-bit RGB rows, top row first, no padding.
struct TRgbFrame {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
};

class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    // The cameras present now.
    virtual std::vector<TCameraEntry> Cameras() = 0;
    // The resolutions a camera offers; empty for an unknown camera.
    virtual std::vector<TResolutionEntry> Resolutions(int camera) = 0;
    // Opens a camera for frames of about the given size and rate (the server scales what it gets to the
    // asked size). False with a reason when the camera is unknown or refuses.
    virtual bool Start(int camera, int width, int height, double fps, std::string& error) = 0;
    virtual void Stop() = 0;
    // The next frame, waiting up to `waitMs` for it. False when none came in time.
    virtual bool NextFrame(TRgbFrame& frame, int waitMs) = 0;
    // True when NextFrame renders on demand (the server paces it at the asked rate); false when it
    // waits for a device that runs at its own rate.
    virtual bool RendersOnDemand() const { return false; }
    // Shown by /status.
    virtual std::string Describe() const = 0;
};

} // namespace qorbridge
