#pragma once
// Timing helpers of the view benchmarks: the milliseconds a piece of work takes, a quantile of such
// times, and a counter of the paint events a widget receives.
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace benchview {

inline double Ms(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Counts the paint events of a widget (install it as the widget's event filter).
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        Paints += e->type() == QEvent::Paint;
        return false;
    }
};

} // namespace benchview
