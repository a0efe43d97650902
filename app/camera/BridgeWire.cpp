#include "camera/BridgeWire.h"

#include <stdexcept>

namespace qor::bridgewire {

using json = nlohmann::json;

bool PingAnswered(const std::string& body) {
    return body.find("\"status\":\"ok\"") != std::string::npos;
}

bool ParseObject(const std::string& body, json& out) {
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
    if (size < 100)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    return b[0] == 0xFF && b[1] == 0xD8 && b[size - 2] == 0xFF && b[size - 1] == 0xD9;
}

} // namespace qor::bridgewire
