/*
 * Runs a camera frame through either hole detector, converting it to the layout that one takes:
 * 8-bit grey for the circle search, bottom-up BGR for the neural one. The neural calls go through
 * a function table and do nothing when their entry is null. Only the single-hole searches give
 * rows from the top; NeuralFindAll leaves its records bottom-up, so its callers must flip Y
 * themselves.
 */
#include "camera/HoleSearch.h"

#include "calibration/ImageProcessingModule.h"

#include <stdexcept>
#include <string>

#include "warpkit/Warpkit.h"

namespace qor {

TOcelleApi LinkedOcelle() {
    TOcelleApi api;
    api.InitDeepEngine = &::InitDeepEngine;
    api.DeepSearchHole = &::DeepSearchHole;
    api.DeepSearchAll = &::DeepSearchAll;
    return api;
}

bool HoughFindHole(const QImage& frame, const THoughParams& p, QPoint& hole) {
    if (frame.isNull())
        return false;
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    TMatHandle mat(BitmapToMat(grey, false));
    if (!mat)
        return false;
    int32_t x = 0, y = 0;
    // The hole is written only on success, so the caller's point keeps its value after a failed
    // search.
    if (!SnapToCameraHole(mat.get(), &x, &y, p.BlurKernel, p.Threshold, p.MinRadius, p.MaxRadius))
        return false;
    hole = QPoint(x, y);
    return true;
}

TBottomUpFrame BottomUp(const QImage& frame) {
    TBottomUpFrame f;
    if (!frame.isNull())
        f.Rows = frame.convertToFormat(QImage::Format_BGR888).mirrored(false, true);
    return f;
}

bool NeuralFindHole(const TOcelleApi& api, const QImage& frame, double threshold, TNeuralHit& hit) {
    if (!api.DeepSearchHole || frame.isNull())
        return false;
    const TBottomUpFrame f = BottomUp(frame);
    double x = 0, y = 0, conf = 0;
    if (!api.DeepSearchHole(f.Pixels(), f.Width(), f.Height(), f.Stride(), threshold, &x, &y, &conf))
        return false;
    // In a frame 480 rows high, a bottom-up y of 100 becomes 380.
    hit = {x, f.Height() - y, conf};
    return true;
}

std::vector<THoleDetection> NeuralFindAll(const TOcelleApi& api, const TBottomUpFrame& frame,
                                          double threshold) {
    std::vector<THoleDetection> found(OCELLE_MAX_DETECTIONS);
    int32_t count = 0;
    if (!api.DeepSearchAll || frame.Rows.isNull())
        return {};
    api.DeepSearchAll(frame.Pixels(), frame.Width(), frame.Height(), frame.Stride(), threshold,
                      OCELLE_MAX_DETECTIONS, found.data(), &count);
    // Checked before the resize: a larger count would add blank records that pass for detections,
    // and a negative one would turn into a huge size_t.
    if (count < 0 || count > OCELLE_MAX_DETECTIONS)
        throw std::runtime_error("detector reported " + std::to_string(count) + " holes for room of " +
                                 std::to_string(OCELLE_MAX_DETECTIONS));
    found.resize(size_t(count));
    return found;
}

QString NeuralLoadModel(const TOcelleApi& api, const QString& path) {
    char message[512] = {};
    if (!api.InitDeepEngine)
        return {};
    // The converted path is a temporary that lives only until this call returns.
    api.InitDeepEngine(path.toLocal8Bit().constData(), message, int32_t(sizeof message));
    // Ends the text within the buffer even if the detector filled all 512 bytes.
    message[sizeof message - 1] = '\0';
    return QString::fromLocal8Bit(message);
}

} // namespace qor
