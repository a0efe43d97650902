#pragma once
// Helpers shared by the benchmarks that drive the emulated controller directly: reports written to its
// device handle (a go-to with both go flags) and the percentile of a set of timings.
#include "emulator/VirtualController.h"
#include "qor_protocol.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

inline double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

inline void SendReport(qoremu::DeviceHandle& h, uint8_t code,
                       const std::function<void(qoremu::Report&)>& fill) {
    qoremu::Report r{};
    r[QOR_REPORT_CODE_OFFSET] = code;
    fill(r);
    h.write(r.data(), r.size());
}

// SET_X and SET_Y with their targets and go flags, as "На позицию" sends them.
inline void GoToReports(qoremu::DeviceHandle& h, int32_t x, int32_t y) {
    SendReport(h, QOR_CODE_SET_X, [x](qoremu::Report& r) {
        r[QOR_SETX_ALWAYS_ONE] = 1;
        qor_put_i32(r.data(), QOR_SETX_TARGET, x);
        r[QOR_SETX_GO] = 1;
    });
    SendReport(h, QOR_CODE_SET_Y, [y](qoremu::Report& r) {
        qor_put_i32(r.data(), QOR_SETY_TARGET, y);
        r[QOR_SETY_GO] = 1;
    });
}

} // namespace bench
