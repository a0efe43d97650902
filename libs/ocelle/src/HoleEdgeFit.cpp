#include "HoleEdgeFit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ocelle {

namespace {

constexpr int kRays = 72;
constexpr double kStep = 0.5; // pixels along a ray

// Bilinear sample at a point given with pixel centres at .5; false outside the picture.
bool sample(const cv::Mat& m, double x, double y, double& v) {
    const double u = x - 0.5, w = y - 0.5;
    const int i = int(std::floor(u)), j = int(std::floor(w));
    if (i < 0 || j < 0 || i + 1 >= m.cols || j + 1 >= m.rows)
        return false;
    const double fu = u - i, fw = w - j;
    const float* a = m.ptr<float>(j) + i;
    const float* b = m.ptr<float>(j + 1) + i;
    v = (a[0] * (1 - fu) + a[1] * fu) * (1 - fw) + (b[0] * (1 - fu) + b[1] * fu) * fw;
    return true;
}

struct TCircle {
    double X, Y, R;
};

// Algebraic least-squares circle through the points (Kasa).
bool fitCircle(const std::vector<cv::Point2d>& pts, TCircle& c) {
    if (pts.size() < 8)
        return false;
    double mx = 0, my = 0;
    for (const cv::Point2d& p : pts) {
        mx += p.x;
        my += p.y;
    }
    mx /= double(pts.size());
    my /= double(pts.size());
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    for (const cv::Point2d& p : pts) {
        const double u = p.x - mx, v = p.y - my;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    const double det = suu * svv - suv * suv;
    if (std::abs(det) < 1e-9)
        return false;
    const double bu = 0.5 * (suuu + suvv), bv = 0.5 * (svvv + svuu);
    const double uc = (bu * svv - bv * suv) / det, vc = (bv * suu - bu * suv) / det;
    c = {uc + mx, vc + my, std::sqrt(uc * uc + vc * vc + (suu + svv) / double(pts.size()))};
    return std::isfinite(c.R);
}

// Edge points along rays from (ox, oy) between 0.4 r and 1.6 r (or the frame edge): on each ray the first
// strong rise of brightness from the inside (a rise of at least a fifth of the rays' typical strongest one,
// taken at its peak), so that a bright trace behind a bare hole's substrate does not pull the edge outwards.
// The rise at a sample is the brightness difference across `base` samples each side (the smoothing's
// width), so that a soft edge of little contrast still stands out of the noise.
std::vector<cv::Point2d> edgePoints(const cv::Mat& f, double ox, double oy, double r, size_t base) {
    std::vector<std::vector<double>> rises(kRays);
    std::vector<double> strongest;
    const double t0 = 0.4 * r;
    for (int k = 0; k < kRays; ++k) {
        const double a = 2 * CV_PI * k / kRays, ca = std::cos(a), sa = std::sin(a);
        // Up to the frame edge: a hole cut by it keeps the rays that reach its visible arc.
        std::vector<double> profile;
        double v = 0;
        for (double t = t0; t <= 1.6 * r && sample(f, ox + t * ca, oy + t * sa, v); t += kStep)
            profile.push_back(v);
        if (profile.size() < 4 * base + 1)
            continue;
        std::vector<double>& g = rises[size_t(k)];
        g.assign(profile.size(), 0.0);
        double top = 0;
        for (size_t i = base; i + base < profile.size(); ++i) {
            g[i] = profile[i + base] - profile[i - base];
            top = std::max(top, g[i]);
        }
        strongest.push_back(top);
    }
    std::vector<cv::Point2d> edge;
    if (strongest.size() < size_t(kRays / 4))
        return edge;
    std::nth_element(strongest.begin(), strongest.begin() + long(strongest.size() / 2), strongest.end());
    const double needed = std::max(2.5, strongest[strongest.size() / 2] / 5);
    for (int k = 0; k < kRays; ++k) {
        const std::vector<double>& g = rises[size_t(k)];
        size_t i = base;
        while (i + base < g.size() && g[i] < needed)
            ++i;
        while (i + base + 1 < g.size() && g[i + 1] > g[i])
            ++i;
        if (i + base + 1 >= g.size() || i <= base)
            continue;
        // Parabola through the rises around the peak.
        const double den = g[i - 1] - 2 * g[i] + g[i + 1];
        const double shift = den < 0 ? std::clamp(0.5 * (g[i - 1] - g[i + 1]) / den, -0.5, 0.5) : 0.0;
        const double t = t0 + (double(i) + shift) * kStep;
        const double a = 2 * CV_PI * k / kRays;
        edge.push_back({ox + t * std::cos(a), oy + t * std::sin(a)});
    }
    return edge;
}

// A circle fitted to the edge found around (ox, oy, r), once more without the points far from it.
bool fitEdge(const cv::Mat& f, double ox, double oy, double r, size_t base, TCircle& c) {
    const std::vector<cv::Point2d> edge = edgePoints(f, ox, oy, r, base);
    if (edge.size() < size_t(kRays / 4) || !fitCircle(edge, c))
        return false;
    std::vector<double> residuals;
    for (const cv::Point2d& p : edge)
        residuals.push_back(std::abs(std::hypot(p.x - c.X, p.y - c.Y) - c.R));
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double limit = std::max(1.0, 3 * sorted[sorted.size() / 2]);
    std::vector<cv::Point2d> kept;
    for (size_t i = 0; i < edge.size(); ++i)
        if (residuals[i] <= limit)
            kept.push_back(edge[i]);
    return kept.size() >= size_t(kRays / 4) && fitCircle(kept, c);
}

} // namespace

bool FitHoleEdge(const cv::Mat& grey, double& x, double& y, double& d) {
    const double r = d / 2;
    if (!(r >= 3) || grey.empty())
        return false;
    // Smooth a region around the hole a little against sensor noise.
    const int reach = int(std::ceil(1.8 * r)) + 6;
    const cv::Rect roi =
        cv::Rect(int(x) - reach, int(y) - reach, 2 * reach, 2 * reach) & cv::Rect(0, 0, grey.cols, grey.rows);
    if (roi.width < 8 || roi.height < 8)
        return false;
    cv::Mat f;
    grey(roi).convertTo(f, CV_32F);
    const double sigma = std::clamp(r / 25.0, 1.0, 3.0);
    cv::GaussianBlur(f, f, cv::Size(0, 0), sigma);
    const size_t base = size_t(std::max(2.0, std::round(sigma / kStep)));
    // Twice: the second time from the first fit, whose rays cross the edge square on.
    TCircle c{x - roi.x, y - roi.y, r};
    for (int pass = 0; pass < 2; ++pass) {
        TCircle next;
        if (!fitEdge(f, c.X, c.Y, c.R, base, next))
            return pass > 0 && (x = c.X + roi.x, y = c.Y + roi.y, d = 2 * c.R, true);
        if (std::hypot(next.X - c.X, next.Y - c.Y) > 0.5 * c.R || next.R < 0.6 * c.R || next.R > 1.5 * c.R)
            return pass > 0 && (x = c.X + roi.x, y = c.Y + roi.y, d = 2 * c.R, true);
        c = next;
    }
    x = c.X + roi.x;
    y = c.Y + roi.y;
    d = 2 * c.R;
    return true;
}

} // namespace ocelle
