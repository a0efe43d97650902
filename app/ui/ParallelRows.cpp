#include "ui/ParallelRows.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace qor {

void ForEachRowBand(int rows, qint64 rowBytes, const std::function<void(int first, int end)>& fn) {
    if (rows <= 0)
        return;
    constexpr qint64 kBytesPerThread = 512 << 10; // below this a thread costs more than it saves
    const qint64 total = qint64(rows) * std::max<qint64>(rowBytes, 1);
    const qint64 cores = std::max(1u, std::thread::hardware_concurrency());
    const int bands = int(std::min<qint64>({cores, total / kBytesPerThread + 1, rows}));
    auto bandStart = [&](int i) { return int(qint64(rows) * i / bands); };
    std::vector<std::thread> workers;
    workers.reserve(size_t(bands));
    int done = 1; // bands handed out; a thread that cannot be had leaves its band to this thread
    for (int i = 1; i < bands; ++i, ++done) {
        try {
            workers.emplace_back(fn, bandStart(i), bandStart(i + 1));
        } catch (const std::system_error&) {
            break;
        }
    }
    fn(0, bandStart(1));
    for (int i = done; i < bands; ++i)
        fn(bandStart(i), bandStart(i + 1));
    for (auto& w : workers)
        w.join();
}

} // namespace qor
