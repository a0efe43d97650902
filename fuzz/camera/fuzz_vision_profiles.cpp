// Feeds arbitrary bytes to the readers of "settings_vision.ini" and "settings_train.ini": the profile
// list with its name rule and both profile bodies. Whatever the file holds, what is read lies in the
// controls' ranges.
#include "camera/VisionRules.h"
#include "shell/IniFile.h"
#include "shell/ProfileList.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qor::TIniFile ini;
    ini.Parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    qor::TProfileList list(qor::TProfileFileLayout::Vision());
    list.Load(ini);
    // The first names are enough to reach every reader; a stored count of thousands only repeats them.
    for (const QString& name : list.Names().mid(0, 16)) {
        qor::IsValidCVProfileName(name);
        const qor::TCVParams p = qor::ReadCVProfile(ini, name);
        if (p.Blur < qor::kBlurRange.Min || p.Blur > qor::kBlurRange.Max || p.MinRadius < 1 ||
            p.MinRadius >= p.MaxRadius || p.MaxRadius > qor::kMaxRadiusRange.Max || p.Threshold < 5 ||
            p.NeuralThreshold < 1 || p.NeuralThreshold > 100 || (p.Method != 0 && p.Method != 1))
            __builtin_trap();
        const qor::TTrainScales s = qor::ReadTrainProfile(ini, name);
        if (!std::isfinite(s.ScaleX) || !std::isfinite(s.ScaleY))
            __builtin_trap();
        qor::ResolveZavAdezuvidPath(p.NeuralPath, QStringLiteral("/nonexistent-program-dir"));
    }
    return 0;
}
