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
#include <algorithm>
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

// User and system processor seconds so far, of this process or of its finished children.
struct TCpu {
    double User = 0, Sys = 0;
};
TCpu Cpu(int who) {
    rusage u{};
    getrusage(who, &u);
    auto sec = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) / 1e6; };
    return {sec(u.ru_utime), sec(u.ru_stime)};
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

struct TTimings {
    double SaveS = 0, LoadS = 0, ZipS = 0, UnzipS = 0;
    bool Tools = false;
};

// One save, load and zip/unzip round of the large job. corrected: the print image differs from its
// original (corrections applied), so both pictures are held; otherwise they are the same picture,
// as right after generating.
bool RunCase(const QString& folder, bool corrected, TTimings& result) {
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/large.qor");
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
        const QImage original = Board(20000, 20000, 5);
        QImage print = original;
        if (corrected) // a little noise, as the corrections leave it: every row differs from the original
            for (int y = 0; y < print.height(); ++y)
                print.scanLine(y)[(y * 7919) % print.width()] ^= 0xFF;
        printing.Layer(0).SetBitmap(print);
        job.Layers = layers;
        job.Calibration = calibration;
        job.Printing = printing;
        job.Markers = TMarkerSet{};
        job.Settings = TProjectSettings{};
        if (corrected)
            job.Settings->Image.NoiseReductionKS = 1;
        job.PrintOriginal = original;
        std::printf("rss_before_save_mb: %.0f\n", PeakRssMb());
        QElapsedTimer t;
        const TCpu before = Cpu(RUSAGE_SELF);
        t.start();
        if (const TResult<void> r = TProjectStorage::Save(path, job); !r) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(r.Error().Describe()));
            return false;
        }
        result.SaveS = double(t.nsecsElapsed()) / 1e9;
        const TCpu after = Cpu(RUSAGE_SELF);
        std::printf("save_cpu_user_s: %.3f\nsave_cpu_sys_s: %.3f\n", after.User - before.User,
                    after.Sys - before.Sys);
        archiveSize = QFileInfo(path).size();
        std::printf("rss_after_save_mb: %.0f\n", PeakRssMb());
    }
    // Loading into a fresh program: the job above is gone.
    {
        TProjectData back;
        QElapsedTimer t;
        const TCpu before = Cpu(RUSAGE_SELF);
        t.start();
        if (const TResult<void> r = TProjectStorage::Load(path, back); !r) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(r.Error().Describe()));
            return false;
        }
        result.LoadS = double(t.nsecsElapsed()) / 1e9;
        // Where the time goes: on virtual machines the first touch of fresh memory (system time) can
        // cost more than the decompression itself (user time).
        const TCpu after = Cpu(RUSAGE_SELF);
        std::printf("load_cpu_user_s: %.3f\nload_cpu_sys_s: %.3f\n", after.User - before.User,
                    after.Sys - before.Sys);
        std::printf("peak_rss_mb: %.0f\n", PeakRssMb());
    }
    std::printf("archive_mb: %.2f\n", double(archiveSize) / 1e6);
    result.Tools = !QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty() &&
                   !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
    if (!result.Tools) {
        std::printf("zip and unzip are not installed (Debian packages zip, unzip): no comparison\n");
        return true;
    }
    // The same member files: unpacked from our archive by unzip, packed again by zip -6.
    const QString members = folder + QStringLiteral("/members");
    QDir().mkpath(members);
    bool ok = false;
    const TCpu start = Cpu(RUSAGE_CHILDREN);
    result.UnzipS =
        Run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), path}, members, &ok);
    const TCpu unzipped = Cpu(RUSAGE_CHILDREN);
    std::printf("unzip_cpu_user_s: %.3f\nunzip_cpu_sys_s: %.3f\n", unzipped.User - start.User,
                unzipped.Sys - start.Sys);
    if (!ok) {
        std::fprintf(stderr, "unzip refused the archive\n");
        return false;
    }
    const QStringList files = QDir(members).entryList(QDir::Files, QDir::NoSort);
    const QString zipped = folder + QStringLiteral("/same.zip");
    result.ZipS =
        Run(QStringLiteral("zip"),
            QStringList{QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"), zipped} + files,
            members, &ok);
    const TCpu both = Cpu(RUSAGE_CHILDREN);
    std::printf("zip6_cpu_user_s: %.3f\nzip6_cpu_sys_s: %.3f\n", both.User - unzipped.User,
                both.Sys - unzipped.Sys);
    std::printf("zip6_s: %.3f\nunzip_s: %.3f\nzip6_mb: %.2f\n", result.ZipS, result.UnzipS,
                double(QFileInfo(zipped).size()) / 1e6);
    std::printf("save_s: %.3f\nload_s: %.3f\n", result.SaveS, result.LoadS);
    std::printf("save_vs_zip: %.2f\nload_vs_unzip: %.2f\n", result.SaveS / result.ZipS,
                result.LoadS / result.UnzipS);
    QDir(folder).removeRecursively();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QOR_HOME", dir.path().toUtf8());
    ResetProgramDir();
    std::printf("pictures_mb: %.0f\n", (400e6 + 400e6 + 100e6 + 64e6) / 1e6);
    TTimings generated, corrected;
    std::printf("-- print image as generated (the same picture as its original)\n");
    if (!RunCase(dir.filePath(QStringLiteral("generated")), false, generated))
        return 1;
    std::printf("-- print image corrected (differs from its original)\n");
    if (!RunCase(dir.filePath(QStringLiteral("corrected")), true, corrected))
        return 1;
    if (generated.Tools && corrected.Tools)
        std::printf("-- worst of both\nsave_vs_zip: %.2f\nload_vs_unzip: %.2f\n",
                    std::max(generated.SaveS / generated.ZipS, corrected.SaveS / corrected.ZipS),
                    std::max(generated.LoadS / generated.UnzipS, corrected.LoadS / corrected.UnzipS));
    return 0;
}
