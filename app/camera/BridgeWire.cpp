/*
 * Turns the bridge server's answers into the client's own types and checks frames by their bytes.
 * ParseObject comes first; the list parsers then take the object and walk its array through small
 * helpers that throw std::runtime_error on a wrong shape. The JPEG functions read header bytes
 * without decoding, so a frame can be refused before memory is spent on its picture.
 */
#include "camera/BridgeWire.h"

#include <stdexcept>

namespace qor::bridgewire {

using json = nlohmann::json;

bool PingAnswered(const std::string& body) {
    return body.find("\"status\":\"ok\"") != std::string::npos;
}

bool ParseObject(const std::string& body, json& out) {
    // With exceptions switched off, bad JSON yields a discarded value, which is not an object.
    out = json::parse(body, nullptr, false);
    return out.is_object();
}

QString ValueText(const json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

bool StartConfirmed(const json& answer) {
    const auto it = answer.find("ok");
    if (it == answer.end())
        return false;
    // Going through text accepts true, "TRUE", 1 and "1" alike.
    const QString text = ValueText(*it);
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

namespace {
const json& arrayOf(const json& answer, const char* key, bool& found) {
    static const json empty = json::array();
    const auto it = answer.find(key);
    found = it != answer.end();
    if (!found)
        return empty;
    if (!it->is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not an array");
    return *it;
}

const json& objectAt(const json& element) {
    if (!element.is_object())
        throw std::runtime_error("list element is not an object");
    return element;
}

QString textAt(const json& o, const char* key) {
    const auto it = o.find(key);
    return it == o.end() ? QString() : ValueText(*it);
}

// A JSON number read as an integer; anything else is an error of the answer.
int intAt(const json& o, const char* key) {
    const json& v = o.at(key);
    if (!v.is_number())
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    const double d = v.get<double>();
    // Tested before the cast, since converting a double beyond int's range is undefined. Fractions
    // are cut off: 29.97 gives 29.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    return int(d);
}

double numberAt(const json& o, const char* key) {
    const json& v = o.at(key);
    if (!v.is_number())
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return v.get<double>();
}
} // namespace

bool ParseCameras(const json& answer, TCamInfoArray& out) {
    // When an element throws, the entries read before it stay in out.
    out.clear();
    bool found = false;
    for (const json& e : arrayOf(answer, "cameras", found)) {
        const json& o = objectAt(e);
        out.append(TCamInfo{intAt(o, "index"), textAt(o, "name"), textAt(o, "device")});
    }
    return found;
}

bool ParseResolutions(const json& answer, TResInfoArray& out) {
    out.clear();
    bool found = false;
    for (const json& e : arrayOf(answer, "resolutions", found)) {
        const json& o = objectAt(e);
        out.append(TResInfo{intAt(o, "width"), intAt(o, "height"), numberAt(o, "fps"), textAt(o, "label")});
    }
    return found;
}

bool IsCompleteJpeg(const char* data, size_t size) {
    // Also keeps the index size - 2 below valid.
    if (size < 100)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    return b[0] == 0xFF && b[1] == 0xD8 && b[size - 2] == 0xFF && b[size - 1] == 0xD9;
}

bool JpegSize(const char* data, size_t size, int& width, int& height) {
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 4 <= size) {
        if (b[at] != 0xFF)
            return false;
        const unsigned char marker = b[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field behind them.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // Big-endian, and it counts its own two bytes: 00 10 is 16, so the next marker lies 18
        // bytes after this one. A value under 2 is therefore invalid.
        const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2)
            return false;
        // C4, C8 and CC lie in the range of the frame headers but mark other segments.
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (at + 9 > size || length < 7)
                return false;
            // Height comes before width: 04 38 07 80 reads as 1080 and 1920.
            height = int(b[at + 5]) << 8 | b[at + 6];
            width = int(b[at + 7]) << 8 | b[at + 8];
            return true;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false; // the picture data began before any frame header
        at += 2 + length;
    }
    return false;
}

bool FrameFitsRequest(int frameWidth, int frameHeight, int askedWidth, int askedHeight) {
    if (askedWidth <= 0 || askedHeight <= 0)
        return true;
    // For 640x480 the limit is 1296x976: 1280x960 passes, 1920x1080 does not.
    return frameWidth <= 2 * askedWidth + 16 && frameHeight <= 2 * askedHeight + 16;
}

} // namespace qor::bridgewire
