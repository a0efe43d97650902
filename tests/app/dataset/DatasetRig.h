#pragma once
// Shared pieces of the dataset tests: a folder of frames with labels, an upload server on loopback that
// records every form it receives, part by part and in order, and a reader of ZIP entry names.
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zip.h>

namespace dstest {

// `count` frames "<prefix>NNN.jpg" (small, each different) with one label line each.
inline QStringList MakeFrames(const QString& folder, int count, const QString& prefix = QStringLiteral("f")) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QImage img(32, 24, QImage::Format_RGB32);
        img.fill(QColor(i % 256, (i * 7) % 256, 40));
        const QString base = QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
        img.save(QDir(folder).filePath(base + QStringLiteral(".jpg")), "JPG", 90);
        QFile txt(QDir(folder).filePath(base + QStringLiteral(".txt")));
        txt.open(QIODevice::WriteOnly);
        txt.write("0 0.500000 0.500000 0.100000 0.100000\r\n");
        names << base;
    }
    return names;
}

inline QStringList ZipEntries(const std::string& bytes) {
    QStringList names;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (z) {
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
            names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
        zip_close(z);
    } else if (src) {
        zip_source_free(src);
    }
    zip_error_fini(&err);
    names.sort();
    return names;
}

struct TPart {
    std::string Name, FileName, ContentType, Content;
};

// Answers every POST to /uploadds.php with `Answer`, keeping the parts of each form.
class TUploadServer {
public:
    std::string Answer = "OK: stored";
    int DelayMs = 0; // before answering

    TUploadServer() {
        FServer.Post("/uploadds.php", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
            std::vector<TPart> parts;
            reader(
                [&](const httplib::MultipartFormData& f) {
                    parts.push_back({f.name, f.filename, f.content_type, {}});
                    return true;
                },
                [&](const char* data, size_t n) {
                    parts.back().Content.append(data, n);
                    return true;
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
            std::lock_guard<std::mutex> lock(FMutex);
            Forms.push_back(parts);
            UserAgents.push_back(req.get_header_value("User-Agent"));
            res.set_content(Answer, "text/plain");
        });
        Port = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running()) // stop() before the loop runs would be lost
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TUploadServer() { Stop(); }
    void Stop() {
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(Port); }
    std::vector<std::vector<TPart>> FormsSeen() {
        std::lock_guard<std::mutex> lock(FMutex);
        return Forms;
    }

    int Port = 0;
    std::vector<std::vector<TPart>> Forms;
    std::vector<std::string> UserAgents;

private:
    httplib::Server FServer;
    std::thread FThread;
    std::mutex FMutex;
};

} // namespace dstest
