// Answers of a camera bridge server as the client reads them: any body as the ping, start, camera
// list and resolution list answers, and as a frame (decoded when it looks like a JPEG); and the
// server's own request parameters.
#include "bridge/BridgeServer.h"
#include "camera/BridgeWire.h"
#include "camera/JpegFrame.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    const std::string body(reinterpret_cast<const char*>(data), size);
    (void)bridgewire::PingAnswered(body);
    if (bridgewire::IsCompleteJpeg(body.data(), body.size())) {
        QImage frame; // decoded as a frame
        (void)DecodeJpegFrame(data, size, frame);
    }
    nlohmann::json obj;
    if (bridgewire::ParseObject(body, obj)) {
        (void)bridgewire::StartConfirmed(obj);
        // A wrong shape throws; the client reports it as a fatal error.
        try {
            TCamInfoArray cams;
            bridgewire::ParseCameras(obj, cams);
        } catch (const std::exception&) {
        }
        try {
            TResInfoArray res;
            bridgewire::ParseResolutions(obj, res);
        } catch (const std::exception&) {
        }
    }
    int w = 0, h = 0;
    if (bridgewire::JpegSize(body.data(), body.size(), w, h))
        (void)bridgewire::FrameFitsRequest(w, h, 640, 480);
    int i = 0;
    double d = 0;
    (void)qorbridge::ParseIntParam(body, -1000000, 1000000, i);
    (void)qorbridge::ParseNumberParam(body, 0, 240, d);
    return 0;
}
