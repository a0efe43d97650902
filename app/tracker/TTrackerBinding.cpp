#include "tracker/TTrackerBinding.h"

#include "link/SettingReports.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"

#include <algorithm>

namespace qor {

TTrackerBinding::TTrackerBinding() {
    for (auto& b : FBuffers)
        b.resize(1024); // a pass of a usual track fits; longer ones grow the buffers
}

TTrackerBinding::~TTrackerBinding() {
    Stop();
}

void TTrackerBinding::StartTrackClick(bool checked, int storedXMode, double stepsPerMmX) {
    if (checked) {
        if (storedXMode != XModeStepper)
            FMonitor = CreateTheForm(stepsPerMmX);
    } else {
        Stop();
    }
}

void TTrackerBinding::Stop() {
    if (FMonitor)
        FreeTheForm();
    FMonitor = nullptr;
    clearSeries(); // the curves belonged to the monitor just freed
}

void TTrackerBinding::clearSeries() {
    for (auto& s : FSeries)
        s.clear();
}

bool TTrackerBinding::Write(const uint8_t* record) {
    return FMonitor && DLLWriteHID(record) == 1;
}

bool TTrackerBinding::CopySeries() {
    if (!FMonitor) {
        clearSeries(); // nothing is monitored: an empty chart, not an old one
        return false;
    }
    std::array<VigilSeries, 4> s{};
    // A pass longer than the buffers: grow them to what the series hold and copy again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (size_t i = 0; i < 4; ++i)
            s[i] = VigilSeries{FBuffers[i].data(), int32_t(FBuffers[i].size()), 0, 0};
        if (Get(&s[0], &s[1], &s[2], &s[3]) != 1)
            return false;
        bool complete = true;
        for (size_t i = 0; i < 4; ++i)
            if (s[i].Available > s[i].Count) {
                FBuffers[i].resize(size_t(std::min(s[i].Available * 2, VIGIL_MAX_POINTS)));
                complete = false;
            }
        if (complete)
            break;
    }
    for (size_t i = 0; i < 4; ++i)
        FSeries[i].assign(FBuffers[i].begin(), FBuffers[i].begin() + s[i].Count);
    return true;
}

double TTrackerBinding::MaxSpeed() const {
    // Speeds only: the power series are percent, not mm/s.
    double best = 0;
    for (int n : {1, 2})
        for (const VigilPoint& p : Series(n))
            best = std::max(best, p.Y);
    return best;
}

int TTrackerBinding::RateTick(int& fpsCounter) {
    F_FPS = fpsCounter;
    fpsCounter = 0;
    return F_FPS;
}

QString TTrackerBinding::RatesText() const {
    return QStringLiteral("Global FPS: %1, Local FPS: %2").arg(GetFPS() * 2).arg(F_FPS);
}

QString TTrackerBinding::MaxSpeedText(double maxSpeed) {
    return LangFormat(QStringLiteral("MaxSpeed_f_mm_s"), {maxSpeed});
}

QString TTrackerBinding::SpeedTestText(bool running, int fps) {
    if (!running)
        return QStringLiteral("----------");
    return LangFormat(QStringLiteral("Speed_d_FPS"), {fps});
}

} // namespace qor
