#include "autobind/AutoBindDetector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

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
        // Of the holes the detector sees, the one nearest the centre whose size is the artwork's (the
        // circle search's band): on a board of many holes a smaller or larger neighbour is not it.
        const TBottomUpFrame f = BottomUp(frame);
        std::vector<THoleDetection> found;
        try {
            found = NeuralFindAll(api, f, p.NeuralThreshold / 100.0);
        } catch (const std::runtime_error&) {
            return false;
        }
        const THoughParams band = AutoBindHoughParams(p, radius);
        const QPointF centre(frame.width() / 2.0, frame.height() / 2.0);
        double best = -1;
        for (const THoleDetection& d : found) {
            const double r = (d.W + d.H) / 4.0;
            if (r < band.MinRadius || r > band.MaxRadius)
                continue;
            const QPointF at(d.X, f.Height() - d.Y);
            const double dist = std::hypot(at.x() - centre.x(), at.y() - centre.y());
            if (best < 0 || dist < best) {
                best = dist;
                hole = at;
            }
        }
        return best >= 0;
    }
    QPoint h;
    if (!HoughFindHole(frame, AutoBindHoughParams(p, radius), h))
        return false;
    hole = QPointF(h);
    return true;
}

} // namespace qor
