#pragma once
// Joins the virtual controller to one byte stream (a TCP connection or a pseudo-terminal): frames
// read from the stream go to the controller as output reports, every input report goes back as a
// frame. The device is re-opened after each restart of the controller, so the stream never notices.
#include "emulator/StreamFrame.h"
#include "emulator/VirtualController.h"

#include <memory>
#include <mutex>

namespace qoremu {

class StreamLink {
public:
    explicit StreamLink(VirtualController& controller);
    ~StreamLink();

    // The stream to serve from now on (-1: none). The link does not own the descriptor.
    void setStream(int fd, bool isSocket);
    // Bytes read from the stream.
    void onBytes(const uint8_t* data, size_t length);
    // No byte for a while: a frame in progress is dropped, as the router's reader does.
    void onPause() { FHunter.reset(); }
    // Opens the device again after a restart; call regularly from the serving loop.
    void service();

private:
    void sendFrame(const uint8_t* data, size_t length);

    VirtualController& FController;
    std::shared_ptr<DeviceHandle> FHandle;
    FrameHunter FHunter;
    std::mutex FStreamMutex;
    int FFd = -1;
    bool FSocket = false;
};

} // namespace qoremu
