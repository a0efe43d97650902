// Save and load of a large project: a 20000 x 20000 print image (also the print original), a layer
// stack of 100 megapixels and its merged calibration picture, against `zip -6` and `unzip` of the same
// member files. Ends with `save_s`, `load_s`, `peak_rss_mb`, `save_vs_zip` and `load_vs_unzip`.
#include "project/ProjectArchive.h"
#include "shell/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace qor;

namespace {

// A board-like picture: white, with horizontal and vertical traces and square pads in black.
QImage Board(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        std::memset(line, 255, size_t(w));
        const int cellY = (y + seed * 37) % 400;
        if (cellY < 24) // a horizontal trace
            for (int x = (seed * 91) % 700; x < w; x += 1300)
                std::memset(line + x, 0, size_t(qMin(900, w - x)));
        for (int x = (seed * 53) % 400; x < w; x += 400) {
            const bool pad = cellY >= 150 && cellY < 230;
            const int width = pad ? 80 : 16; // vertical traces with a pad on each cell
            if (x + width <= w && ((x / 400 + y / 400 + seed) % 3 != 0 || pad))
                std::memset(line + x, 0, size_t(width));
        }
    }
    return image;
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double Run(const QString& program, const QStringList& args, const QString& dir, bool* ok) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    *ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QOR_HOME", dir.path().toUtf8());
    ResetProgramDir();
    const QString path = dir.filePath(QStringLiteral("large.qor"));
    double saveS = 0;
    qint64 archiveSize = 0;
    {
        TProjectData job;
        TLayerStack layers;
        layers.Layer(0).SetBitmap(Board(8000, 8000, 1)); // 64 MP canvas
        layers.Add(TImageLayer(Board(6000, 3000, 2), 500, 700));
        layers.Add(TImageLayer(Board(6000, 3000, 3), 900, 4100)); // 100 MP in all
        TLayerStack calibration;
        calibration.Layer(0).SetBitmap(Board(8000, 8000, 4));
        TLayerStack printing;
        const QImage print = Board(20000, 20000, 5);
        printing.Layer(0).SetBitmap(print);
        job.Layers = layers;
        job.Calibration = calibration;
        job.Printing = printing;
        job.Markers = TMarkerSet{};
        job.Settings = TProjectSettings{};
        job.PrintOriginal = print;
        std::printf("pictures_mb: %.0f\nrss_before_save_mb: %.0f\n", (400e6 + 100e6 + 64e6) / 1e6,
                    PeakRssMb());
        QElapsedTimer t;
        t.start();
        QString error;
        if (!TProjectStorage::Save(path, job, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
        saveS = double(t.nsecsElapsed()) / 1e9;
        archiveSize = QFileInfo(path).size();
        std::printf("rss_after_save_mb: %.0f\n", PeakRssMb());
    }
    // Loading into a fresh program: the job above is gone.
    double loadS = 0;
    {
        TProjectData back;
        QElapsedTimer t;
        t.start();
        QString error;
        if (!TProjectStorage::Load(path, back, &error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            return 1;
        }
        loadS = double(t.nsecsElapsed()) / 1e9;
    }
    const double peak = PeakRssMb();

    std::printf("archive_mb: %.2f\n", double(archiveSize) / 1e6);
    double zipS = 0, unzipS = 0;
    const bool tools = !QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty() &&
                       !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
    if (tools) {
        // The same member files: unpacked from our archive by unzip, packed again by zip -6.
        const QString members = dir.filePath(QStringLiteral("members"));
        QDir().mkpath(members);
        bool ok = false;
        unzipS =
            Run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), path}, members, &ok);
        if (!ok) {
            std::fprintf(stderr, "unzip refused the archive\n");
            return 1;
        }
        const QStringList files = QDir(members).entryList(QDir::Files, QDir::NoSort);
        zipS = Run(QStringLiteral("zip"),
                   QStringList{QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"),
                               dir.filePath(QStringLiteral("same.zip"))} +
                       files,
                   members, &ok);
        std::printf("zip6_s: %.3f\nunzip_s: %.3f\nzip6_mb: %.2f\n", zipS, unzipS,
                    double(QFileInfo(dir.filePath(QStringLiteral("same.zip"))).size()) / 1e6);
    } else {
        std::printf("zip and unzip are not installed (Debian packages zip, unzip): no comparison\n");
    }
    std::printf("save_s: %.3f\nload_s: %.3f\npeak_rss_mb: %.0f\n", saveS, loadS, peak);
    if (tools)
        std::printf("save_vs_zip: %.2f\nload_vs_unzip: %.2f\n", saveS / zipS, loadS / unzipS);
    return 0;
}
