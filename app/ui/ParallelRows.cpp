#include "ui/ParallelRows.h"

#include <QThreadPool>

#include <algorithm>
#include <latch>
#include <thread>

namespace qor {

namespace {

// The pool of the row passes: threads kept between calls (camera frames make two passes each, sixty
// times a second), apart from Qt's global pool so that a pass never waits behind other work.
QThreadPool& RowPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool; // lives as long as the program
        p->setMaxThreadCount(int(std::max(1u, std::thread::hardware_concurrency())));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

thread_local bool tInRowPool = false; // a band that starts passes of its own runs them alone

} // namespace

void ForEachRowBand(int rows, qint64 rowBytes, const std::function<void(int first, int end)>& fn) {
    if (rows <= 0)
        return;
    constexpr qint64 kBytesPerThread = 512 << 10; // below this a thread costs more than it saves
    const qint64 total = qint64(rows) * std::max<qint64>(rowBytes, 1);
    const qint64 cores = std::max(1u, std::thread::hardware_concurrency());
    const int bands = tInRowPool ? 1 : int(std::min<qint64>({cores, total / kBytesPerThread + 1, rows}));
    if (bands <= 1) {
        fn(0, rows);
        return;
    }
    auto bandStart = [&](int i) { return int(qint64(rows) * i / bands); };
    std::latch done(bands - 1);
    for (int i = 1; i < bands; ++i) {
        const int first = bandStart(i), end = bandStart(i + 1);
        RowPool().start([&fn, &done, first, end] {
            tInRowPool = true;
            fn(first, end);
            tInRowPool = false;
            done.count_down();
        });
    }
    fn(0, bandStart(1));
    done.wait();
}

} // namespace qor
