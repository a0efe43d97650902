// The two marker-set readers on arbitrary bytes: the AIX calibration file (FUZZ_AIX) and the full
// marker file. Any input either loads or raises the readers' own error; the loaded set's conversions
// must stay defined (no overflow, no division trap).
#include "calibration/MarkerTypes.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    qor::TMarkerSet m;
    m.Initialize();
#ifdef FUZZ_AIX
    if (!m.LoadFromIniFileAIX(path))
        return 0;
#else
    if (!m.LoadFromIniFile(path))
        return 0;
#endif
    m.IsTransformed = true;
    volatile int64_t sink = 0;
    for (int32_t p : {0, 1, -1, 1000000, INT32_MAX, INT32_MIN}) {
        sink =
            sink + m.GetLazerX(p) + m.GetLazerY(p) + m.GetBitmapX(p) + m.GetBitmapY(p) + m.GetImageWidth(p);
    }
    qor::TAix aix;
    m.MarkerToAix(aix);
    (void)m.IsValidForTransform();
    (void)m.GetTransformReport();
    return 0;
}
