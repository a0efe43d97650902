// Packing and sending the training dataset: 250 frames of 1280 x 720 (JPEG quality 100, camera-like
// content) with their labels packed into archives of 100 frames, against `zip -6` of the same files in
// the same run, then the whole pack-and-send run to an upload server on loopback. Ends with `pack_s`,
// `zip6_s`, `pack_vs_zip` and `upload_mb_per_s`.
#include "dataset/DatasetLabels.h"
#include "dataset/DatasetUpload.h"
#include "dataset/ImageDataSetManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <thread>

using namespace qor;

namespace {

// Each frame is a JPEG and a label file, so 250 frames give 500 files. Cut into slices of 200
// files, that makes three archives, the last with 100 files. The check on Delivered in main holds
// only while this count needs three archives.
constexpr int kFrames = 250;

// A board under the camera: a textured copper field with drilled holes and sensor noise, so that the
// JPEG is as large as a real frame's.
QImage Frame(int seed) {
    // The seed shifts the stripes and the holes and starts the noise, so the same seed gives the
    // same picture. The noise n is 0 to 23 and the largest red is 150 + 23 + 39 = 212, so no
    // channel overflows its byte.
    QImage img(1280, 720, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed + 1));
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb(150 + n + (x + seed) % 40, 110 + n, 60 + n / 2);
        }
    }
    QPainter p(&img);
    p.setBrush(QColor(20, 20, 20));
    for (int i = 0; i < 12; ++i)
        p.drawEllipse(QPointF(80 + i * 100 + seed % 30, 200 + (i % 3) * 150), 30, 30);
    return img;
}

// Only every tenth frame is rendered, as the rest are copies of one base picture, which keeps the
// preparation short.
void MakeFrames(const QString& dir) {
    const QImage base = Frame(0);
    for (int i = 0; i < kFrames; ++i) {
        QImage img = i % 10 == 0 ? Frame(i) : base.copy();
        // Makes the copies differ from each other before encoding. Both the column and the red
        // value stay in range because i ends at 249.
        img.setPixel(i, 0, qRgb(i, 0, 0));
        // The number is hexadecimal, padded to eight digits (249 becomes 000000f9), so sorting by
        // name keeps the frame order.
        const QString name = QStringLiteral("Vexa_20260101_000000_%1").arg(i, 8, 16, QLatin1Char('0'));
        QImageWriter w(QDir(dir).filePath(name + QStringLiteral(".jpg")), "jpg");
        w.setQuality(100);
        w.write(img);
        QFile txt(QDir(dir).filePath(name + QStringLiteral(".txt")));
        txt.open(QIODevice::WriteOnly);
        txt.write(FormatLabels({{640, 360, 30, 0}}, 1280, 720));
    }
}

// Sorting by name puts the .jpg and the .txt of a frame next to each other. A slice with an even
// number of files that starts at an even index therefore never separates a picture from its
// labels.
QStringList Files(const QString& dir) {
    QStringList files;
    for (const QFileInfo& f :
         QDir(dir).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        files << f.filePath();
    return files;
}

double Seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString frames = dir.filePath(QStringLiteral("frames"));
    QDir().mkpath(frames);
    MakeFrames(frames);
    const QStringList files = Files(frames);
    qint64 bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    std::printf("frames: %d\nframes_mb: %.1f\n", kFrames, double(bytes) / 1e6);

    // Packing alone: three archives as the run makes them.
    QElapsedTimer clock;
    clock.start();
    // Parts 0, 1 and 2 start at files 0, 200 and 400, and part 3 would start at 600, past the 500
    // files. mid() returns just the remaining 100 files for the last part.
    for (int part = 0; part * 200 < files.size(); ++part) {
        const QString zip = dir.filePath(QStringLiteral("Vexa_20260101_000000_part%1.zip").arg(part + 1));
        if (!TImageDataSetManager::PackCustomList(files.mid(part * 200, 200), zip)) {
            std::fprintf(stderr, "packing failed\n");
            return 1;
        }
    }
    const double packS = Seconds(clock);
    std::printf("pack_s: %.3f\n", packS);

    double zipS = 0;
    if (!QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) {
        clock.restart();
        for (int part = 0; part * 200 < files.size(); ++part) {
            QProcess p;
            p.setWorkingDirectory(frames);
            // Level 6, no output, and no folder names in the archive. The slices are the same as
            // above, so both sides pack the same files, but this time also includes three process
            // starts.
            QStringList args = {QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"),
                                dir.filePath(QStringLiteral("same%1.zip").arg(part))};
            args += files.mid(part * 200, 200);
            p.start(QStringLiteral("zip"), args);
            // Waits without a time limit. The result is also false when the process could not be
            // started.
            if (!p.waitForFinished(-1) || p.exitCode() != 0) {
                std::fprintf(stderr, "zip failed\n");
                return 1;
            }
        }
        zipS = Seconds(clock);
        // A ratio below 1 means that PackCustomList was faster than zip.
        std::printf("zip6_s: %.3f\npack_vs_zip: %.2f\n", zipS, packS / zipS);
    } else {
        std::printf("zip is not installed (Debian package zip): no comparison\n");
    }

    // The whole run to a loopback server that reads every form and answers "OK:".
    httplib::Server server;
    // Atomic because the server's threads add to it while the main thread waits in the upload run.
    std::atomic<qint64> received{0};
    server.Post("/uploadds.php", [&](const httplib::Request& req, httplib::Response& res) {
        for (const auto& part : req.files) // a form arrives parsed into its parts
            received += qint64(part.second.content.size());
        res.set_content("OK: stored", "text/plain");
    });
    server.set_payload_max_length(size_t(1) << 31);
    // Binding comes before the thread starts, so the port is known for the endpoint below.
    // listen_after_bind then blocks its thread until stop().
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Removes the archives of both timed loops. The listing does not go into subfolders, so the
    // frames stay for the run.
    for (const QFileInfo& f : QDir(dir.path()).entryInfoList({QStringLiteral("*.zip")}, QDir::Files))
        QFile::remove(f.filePath());
    TUploadConfig config;
    config.Folder = frames;
    config.Nick = QStringLiteral("Vexa");
    config.Endpoint = QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(port);
    TUploadCancel cancel;
    TUploadEvents events;
    QElapsedTimer packing;
    double packInRunS = 0;
    // Splits the run at its first send: the clock starts at FramesFound and is read once, as the
    // test for 0 skips later sends.
    events.Line = [&](const TUploadLine& l) {
        if (l.Id == QStringLiteral("FramesFound"))
            packing.start();
        if (l.Id == QStringLiteral("SendingFile") && packInRunS == 0)
            packInRunS = Seconds(packing); // the first send ends the packing
    };
    clock.restart();
    const TUploadResult r = PackAndSend(config, events, cancel);
    const double runS = Seconds(clock);
    // stop() makes listen_after_bind return, so the join can finish. Both come before the result
    // check because destroying a thread that is still joinable would end the program.
    server.stop();
    serving.join();
    if (r.Delivered != 3) {
        std::fprintf(stderr, "upload run delivered %d archives\n", r.Delivered);
        return 1;
    }
    // What is left after packing counts as upload, including the time before FramesFound. A run of
    // 10 s with 4 s of packing gives 6 s.
    const double uploadS = runS - packInRunS;
    std::printf("run_s: %.3f\nuploaded_mb: %.1f\nupload_mb_per_s: %.1f\n", runS, double(received) / 1e6,
                double(received) / 1e6 / uploadS);
    return 0;
}
