#pragma once
// Elapsed-time text and the time-left estimate of the print progress tick: rows per second sampled
// every tick into a ring of 50, blended with the overall rate since the start.
#include <QString>
#include <array>
#include <cstdint>

namespace qor {

// "%.2d:%.2d:%.2d" with the hours counted on beyond 24; `prefix` goes in front.
QString FormatDuration(int64_t seconds, const QString& prefix = {});

class TPrintEstimate {
public:
    void Clear();
    // One tick: nowMs on the session clock, elapsedMs since the print started, rows done, rows in all.
    // Returns the time-left text ("Calculation…" while too little is known, "--:--:--" without a rate).
    QString Tick(int64_t nowMs, int64_t elapsedMs, int position, int maximum);

private:
    std::array<double, 50> FSamples{};
    int FIndex = 0;
    int FLastRows = 0;
    int64_t FLastMs = 0;
    bool FHasLast = false;
};

} // namespace qor
