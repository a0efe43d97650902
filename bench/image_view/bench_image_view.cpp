// Speed of the layered image view's hot paths: painting a 20,000 x 20,000 8-bit picture into a
// 1920 x 1080 frame (fitted and at 100 %), and saving and loading a three-layer file of 100
// megapixels, against zip -6 of the same raw pixels.
#include "ui/LayerRenderer.h"
#include "ui/LayeredImageFile.h"

#include "../common/Artwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, so work done by other threads or child processes counts for as long as the caller
// waits for it.
double Seconds(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Has no warm-up run; the median keeps a slow first pass from shifting the result. Needs at least
// one run, and an odd count gives a true middle.
double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(1000.0 * Seconds(work));
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Camera-like colour picture: smooth shading with sensor noise.
QImage Photo(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    unsigned seed = 7;
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Unsigned overflow wraps by definition, so the fixed seed yields the same picture
            // every time.
            seed = seed * 1664525u + 1013904223u;
            // Takes noise of 0 to 7 from high bits, since the low bits of such a generator repeat
            // after short periods.
            const int noise = int((seed >> 24) & 7);
            row[3 * x] = uchar((x * 255 / w + noise) & 0xFF);
            row[3 * x + 1] = uchar((y * 255 / h + noise) & 0xFF);
            // The shading adds at most 126 here, so with the offset and noise this channel stays
            // between 64 and 197.
            row[3 * x + 2] = uchar(((x + y) * 127 / (w + h) + 64 + noise) & 0xFF);
        }
    }
    return image;
}

// Writes every layer's pixels back to back, each bitmap followed by its alpha if it has one, and
// returns the byte count. This is the input that zip compresses.
qint64 RawPixels(const TLayerStack& stack, const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < stack.Count(); ++i) {
        const TImageLayer& l = stack.Layer(i);
        // Row length without the padding QImage may add to scan lines. A 24-bit row of 3464 pixels
        // gives 10,392 bytes.
        const qsizetype row = qsizetype(l.Bitmap.width()) * l.Bitmap.depth() / 8;
        for (int y = 0; y < l.Bitmap.height(); ++y)
            f.write(reinterpret_cast<const char*>(l.Bitmap.constScanLine(y)), row);
        if (l.HasAlpha())
            for (int y = 0; y < l.Alpha.height(); ++y)
                f.write(reinterpret_cast<const char*>(l.Alpha.constScanLine(y)), l.Alpha.width());
    }
    return f.size();
}

} // namespace

int main() {
    // Declared outside the block because they are printed at the end, while the block's scope
    // releases the huge picture before the file timings start.
    double fit = 0, full = 0;
    {
        TLayerStack stack;
        stack.Layer(0).SetBitmap(bench::Artwork(20000, 20000, 1));
        QImage frame(1920, 1080, QImage::Format_RGB32);
        TViewTransform t;
        t.SetViewport(frame.size());
        t.SetContent(stack.Layer(0).Rect());
        // Fitting depends on both the viewport and the content rectangle, so it follows those two
        // calls.
        t.Fit();
        fit = MedianMs(21, [&] { TLayerRenderer::Render(stack, t, frame); });
        t.SetZoom(1.0);
        // Moves the window well inside the picture, so the frame at 100 % is filled with picture
        // and has no empty border.
        t.SetViewOrigin(QPointF(9000, 9000));
        full = MedianMs(21, [&] { TLayerRenderer::Render(stack, t, frame); });
        t.SetZoom(0.25);
        std::printf("paint_25_ms: %.2f\n", MedianMs(21, [&] { TLayerRenderer::Render(stack, t, frame); }));
        t.SetZoom(4.0);
        std::printf("paint_400_ms: %.2f\n", MedianMs(21, [&] { TLayerRenderer::Render(stack, t, frame); }));
    }

    // Three layers, 100 megapixels: 64 + 24 MP of artwork and a 12 MP colour picture with alpha.
    TLayerStack stack;
    stack.Layer(0).SetBitmap(bench::Artwork(8000, 8000, 2));
    stack.Add(TImageLayer(bench::Artwork(6000, 4000, 3), 500, 700));
    TImageLayer photo(Photo(3464, 3464), 100, 100);
    // The alpha plane has the photo's own dimensions, one value for each pixel.
    photo.Alpha = bench::Artwork(3464, 3464, 4);
    stack.Add(photo);

    QTemporaryDir dir;
    const QString ien = dir.filePath("bench.ien");
    QString error;
    bool ok = true;
    const double save = Seconds([&] { ok = TLayeredImageFile::Save(stack, ien, &error); });
    TLayerStack loaded;
    // A failed save skips the load, and the check below then ends the program before any of these
    // times are printed.
    const double load = Seconds([&] { ok = ok && TLayeredImageFile::Load(ien, loaded, &error); });
    if (!ok) {
        std::fprintf(stderr, "ien failed: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 ienSize = QFileInfo(ien).size();

    const QString raw = dir.filePath("raw.bin");
    const qint64 rawSize = RawPixels(stack, raw);
    const QString zip = dir.filePath("raw.zip");
    // Anything but 0 means there is no usable archive, including when zip is not installed and
    // QProcess cannot start it.
    int zipExit = -1;
    // The time includes starting the process. -j stores the file without its directory path, so it
    // unpacks straight into the output directory.
    const double zipTime = Seconds([&] { zipExit = QProcess::execute("zip", {"-6", "-q", "-j", zip, raw}); });
    const qint64 zipSize = QFileInfo(zip).size();
    const QString unzipDir = dir.filePath("out");
    QDir().mkpath(unzipDir);
    // -o overwrites without asking, so the call cannot stop at a prompt. This runs even after a
    // failed zip, but its time is printed only when zip succeeded.
    const double unzipTime = Seconds([&] { QProcess::execute("unzip", {"-q", "-o", zip, "-d", unzipDir}); });

    // The same file at zlib level 6, for comparison with the default level.
    const QString ien6 = dir.filePath("bench6.ien");
    // The last argument sets the compression level that the first save left at its default. It
    // goes to a separate file, so the size already taken is unaffected.
    const double save6 = Seconds([&] { TLayeredImageFile::Save(stack, ien6, &error, 6); });
    std::printf("ien_level6_save_s: %.3f\nien_level6_size_mb: %.2f\n", save6, QFileInfo(ien6).size() / 1e6);
    std::printf("raw_pixels_mb: %.1f\n", rawSize / 1e6);
    std::printf("ien_size_mb: %.2f\n", ienSize / 1e6);
    if (zipExit == 0) {
        std::printf("zip6_size_mb: %.2f\nzip6_s: %.3f\nunzip_s: %.3f\n", zipSize / 1e6, zipTime, unzipTime);
        // Below 1 means the layered file was faster: a save of 2 s against a zip of 4 s prints
        // 0.50.
        std::printf("ien_save_vs_zip_time: %.2f\nien_load_vs_unzip_time: %.2f\n", save / zipTime,
                    load / unzipTime);
    }
    std::printf("paint_fit_ms: %.2f\n", fit);
    std::printf("paint_100_ms: %.2f\n", full);
    std::printf("ien_save_s: %.3f\n", save);
    std::printf("ien_load_s: %.3f\n", load);
    // Without an archive there is no size to divide by, so 0.000 stands for no comparison, not for
    // a perfect ratio.
    std::printf("ien_size_vs_zip: %.3f\n", zipExit == 0 ? double(ienSize) / double(zipSize) : 0.0);
    return 0;
}
