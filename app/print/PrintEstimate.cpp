/*
 * Formats seconds as clock text and turns print progress into a time-left text. Each tick stores
 * the row rate since the previous tick in a ring, then weighs the ring's mean against the overall
 * rate. Clear has to run before a new job, or the old job's samples and last row count enter its
 * estimate.
 */
#include "print/PrintEstimate.h"

#include "shell/LangDictionary.h"

#include <algorithm>
#include <cmath>

namespace qor {

QString FormatDuration(int64_t seconds, const QString& prefix) {
    if (seconds < 0)
        seconds = 0;
    // Hours do not wrap at a day: 90061 seconds give 25:01:01.
    const int64_t h = seconds / 3600; // days x 24 + hours
    const int m = int((seconds / 60) % 60);
    const int s = int(seconds % 60);
    return prefix + QString::asprintf("%.2lld:%.2d:%.2d", static_cast<long long>(h), m, s);
}

void TPrintEstimate::Clear() {
    FSamples.fill(0);
    FIndex = 0;
    FLastRows = 0;
    FLastMs = 0;
    FHasLast = false;
}

QString TPrintEstimate::Tick(int64_t nowMs, int64_t elapsedMs, int position, int maximum) {
    if (FHasLast) {
        const double dt = double(nowMs - FLastMs) / 1000.0;
        if (dt > 0) {
            const double rate = double(position - FLastRows) / dt;
            // A tick without progress stores nothing, since 0 marks an unused slot in the mean
            // below.
            if (rate > 0) {
                FSamples[size_t(FIndex)] = rate;
                FIndex = (FIndex + 1) % int(FSamples.size());
            }
        }
    }
    FLastRows = position;
    FLastMs = nowMs;
    FHasLast = true;

    const double T = double(elapsedMs) / 1000.0;
    const QString calculating = LangText(QStringLiteral("Calculation__"));
    if (T < 3)
        return calculating;
    int n = 0;
    double S = 0;
    for (double v : FSamples)
        if (v > 0) {
            ++n;
            S += v;
        }
    const double overall = (T > 0 && position > 0) ? position / T : 0;
    if (n <= 10 || S <= 0)
        return calculating;
    const double recent = S / n;
    double r;
    if (T < 10) {
        r = overall;
    } else if (overall > 0 && recent > 0) {
        // Rates more than half apart take the slower: 2 and 5 give 2. Closer ones blend: recent 4,
        // overall 5 give 4.3.
        r = std::fabs(recent - overall) / std::max(recent, overall) > 0.5 ? std::min(recent, overall)
                                                                          : 0.7 * recent + 0.3 * overall;
    } else if (overall > 0) {
        r = overall;
    } else if (recent > 0) {
        r = recent;
    } else {
        r = 0;
    }
    if (r <= 0)
        return QStringLiteral("--:--:--");
    const double remaining = std::max(0, maximum - position) / r;
    // The cap keeps the conversion to int64_t in range when the rate is tiny.
    const int64_t secs = int64_t(std::min(remaining, 1.0e12));
    return FormatDuration(secs, T < 10 ? QString(QChar(0x2248)) : QStringLiteral("~"));
}

} // namespace qor
