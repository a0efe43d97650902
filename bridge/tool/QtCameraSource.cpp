/*
 * Moves camera frames from Qt's capture object to the server's threads. Listing, starting and
 * stopping go through onMainThread, which runs the work in the thread this object belongs to and
 * blocks the caller until it is done. Frames come back the other way: onFrameReady copies the
 * newest into FNewest under FLock, and NextFrame takes it out, so a slow reader skips frames
 * instead of queuing them. The owning thread must keep processing events, or calls from other
 * threads stay blocked.
 */
#include "QtCameraSource.h"

#include "camera/SystemCapture.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstring>

namespace qorbridge {

TQtCameraSource::TQtCameraSource(QObject* parent) : QObject(parent) {
    FCapture = new qor::TSystemCapture(this);
    connect(FCapture, &qor::TCaptureBackend::FrameReady, this, &TQtCameraSource::onFrameReady);
}

TQtCameraSource::~TQtCameraSource() = default;

template <class F>
auto TQtCameraSource::onMainThread(F f) -> decltype(f()) {
    // A blocking queued call made from the object's own thread would wait for itself forever, so
    // there f runs directly.
    if (QThread::currentThread() == thread())
        return f();
    // The result exists before f fills it, so f must return a default-constructible type and not
    // void; Stop returns a dummy 0 for this reason.
    decltype(f()) result{};
    QMetaObject::invokeMethod(
        this, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

std::vector<TCameraEntry> TQtCameraSource::Cameras() {
    return onMainThread([this] {
        std::vector<TCameraEntry> out;
        const QStringList names = FCapture->Devices();
        for (int i = 0; i < names.size(); ++i)
            out.push_back({i, names[i].toStdString(), "video" + std::to_string(i)});
        return out;
    });
}

std::vector<TResolutionEntry> TQtCameraSource::Resolutions(int camera) {
    return onMainThread([this, camera] {
        std::vector<TResolutionEntry> out;
        for (const qor::TCaptureFormat& f : FCapture->Formats(camera)) {
            const QString label =
                QString::asprintf("%d x %d %.1f fps ", f.Width, f.Height, f.Fps) + f.Subtype;
            out.push_back({f.Width, f.Height, f.Fps, label.toStdString()});
        }
        return out;
    });
}

bool TQtCameraSource::Start(int camera, int width, int height, double fps, std::string& error) {
    const int format = onMainThread([&] {
        // The device's own format closest to what was asked (size first, then rate).
        const QList<qor::TCaptureFormat> formats = FCapture->Formats(camera);
        int best = -1;
        double bestScore = 0;
        for (int i = 0; i < formats.size(); ++i) {
            const qor::TCaptureFormat& f = formats[i];
            // The factor 1000 makes one pixel of difference outweigh any rate difference below
            // 1000 fps. Asked for 640 x 480 at 30, a 640 x 480 format at 15 fps scores 15, while
            // 1280 x 720 at 30 scores 614400000. Equal scores keep the earlier format.
            const double score = std::abs(double(f.Width) * f.Height - double(width) * height) * 1000.0 +
                                 std::abs(f.Fps - fps);
            if (best < 0 || score < bestScore) {
                best = i;
                bestScore = score;
            }
        }
        // -2 marks a refused start and -1 an empty format list; the caller words its error from
        // the two.
        if (best >= 0 && !FCapture->Start(camera, best))
            best = -2;
        return best;
    });
    if (format < 0) {
        error = format == -1 ? "camera has no formats" : "camera refused to start";
        return false;
    }
    std::lock_guard<std::mutex> lock(FLock);
    // A frame still unread here is dropped, so NextFrame waits for one that arrives later.
    FFresh = false;
    FDescription = "camera " + std::to_string(camera) + " format " + std::to_string(format);
    return true;
}

void TQtCameraSource::Stop() {
    onMainThread([this] {
        FCapture->Stop();
        return 0;
    });
    std::lock_guard<std::mutex> lock(FLock);
    // Cleared after the capture has stopped; in the other order a frame arriving in between would
    // set it again.
    FFresh = false;
    FDescription = "no camera open";
}

void TQtCameraSource::onFrameReady() {
    if (!FCapture->TakeFrame(FTaken) || FTaken.isNull())
        return;
    const QImage rgb =
        FTaken.format() == QImage::Format_RGB888 ? FTaken : FTaken.convertToFormat(QImage::Format_RGB888);
    std::lock_guard<std::mutex> lock(FLock);
    FNewest.Width = rgb.width();
    FNewest.Height = rgb.height();
    const size_t row = size_t(rgb.width()) * 3;
    FNewest.Rgb.resize(row * rgb.height());
    // QImage pads its rows to four bytes, while FNewest is packed: at width 5 a row holds 15 bytes
    // but takes 16 in the image. Hence the copy row by row.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(FNewest.Rgb.data() + row * y, rgb.constScanLine(y), row);
    FFresh = true;
    FCv.notify_all();
}

bool TQtCameraSource::NextFrame(TRgbFrame& frame, int waitMs) {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FCv.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return FFresh; }))
        return false;
    // The swap avoids copying pixels under the lock and leaves the caller's old buffer for the
    // next frame to reuse. Clearing FFresh makes each frame go out once; on a timeout the caller's
    // frame is left as it was.
    std::swap(frame, FNewest);
    FFresh = false;
    return true;
}

std::string TQtCameraSource::Describe() const {
    std::lock_guard<std::mutex> lock(FLock);
    return "system cameras: " + FDescription;
}

} // namespace qorbridge
