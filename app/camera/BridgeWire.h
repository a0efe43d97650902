#pragma once
// The answers of the camera bridge server as the client reads them: the ping and start checks, the
// camera and resolution lists, the frame check. No threads, no HTTP: what arrived goes in, what the
// client relies on comes out, and an answer of the wrong shape throws (the caller reports it).
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace qor {

struct TCamInfo {
    int Index = 0; // the bridge's camera number
    QString Name;
    QString Device;
};
using TCamInfoArray = QList<TCamInfo>;

struct TResInfo {
    int Width = 0;
    int Height = 0;
    double FPS = 0.0;
    QString Label_; // shown in the resolution list
};
using TResInfoArray = QList<TResInfo>;

namespace bridgewire {

// "/ping": answered when the body holds the exact text "status":"ok" (no blanks).
bool PingAnswered(const std::string& body);
// A body parsed as JSON; a discarded value (not JSON) or anything but an object gives false.
bool ParseObject(const std::string& body, nlohmann::json& out);
// "/start": the "ok" value reads as the text "true" (any case) or "1".
bool StartConfirmed(const nlohmann::json& answer);
// The text of whatever JSON value is there (strings without their quotes).
QString ValueText(const nlohmann::json& value);
// "/cameras" and "/resolutions": false when the key is missing (nothing to deliver); throws when the
// value is not an array, an element not an object, or a number field not a number.
bool ParseCameras(const nlohmann::json& answer, TCamInfoArray& out);
bool ParseResolutions(const nlohmann::json& answer, TResInfoArray& out);
// "/frame": at least 100 bytes, FF D8 first and FF D9 last.
bool IsCompleteJpeg(const char* data, size_t size);
// The size a JPEG's frame header states, read without decoding; false when there is none.
bool JpegSize(const char* data, size_t size, int& width, int& height);
// Whether a frame of this size may be taken for a request of the asked size: a camera may round the
// size a little, but a frame much larger than asked (over twice each way) is refused before it is
// decoded. An unknown asked size (0) takes any frame.
bool FrameFitsRequest(int frameWidth, int frameHeight, int askedWidth, int askedHeight);

} // namespace bridgewire
} // namespace qor
