#include "autobind/AutoBindDetector.h"

#include <algorithm>
#include <cmath>

namespace qor {

THoughParams AutoBindHoughParams(const TCVParams& p, double radius) {
    THoughParams h;
    h.BlurKernel = BlurKernel(p.Blur);
    h.Threshold = p.Threshold;
    h.MinRadius = std::max(1, int(std::floor(0.8 * radius)));
    h.MaxRadius = std::max(h.MinRadius + 1, int(std::ceil(1.25 * radius)));
    return h;
}

bool FindAutoBindHole(const TOcelleApi& api, bool neural, const TCVParams& p, const QImage& frame,
                      double radius, QPointF& hole) {
    if (neural) {
        TNeuralHit hit;
        if (!NeuralFindHole(api, frame, p.NeuralThreshold / 100.0, hit))
            return false;
        hole = QPointF(hit.X, hit.Y);
        return true;
    }
    QPoint h;
    if (!HoughFindHole(frame, AutoBindHoughParams(p, radius), h))
        return false;
    hole = QPointF(h);
    return true;
}

} // namespace qor
