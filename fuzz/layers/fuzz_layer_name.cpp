// Layer names come from project files: parsing any text must not crash, and a name rebuilt from a
// parsed name must parse back to the same record.
#include "layers/LayerNameUtils.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qor::TLayerNameInfo info = qor::ParseLayerName(name);
    const QString rebuilt = qor::BuildLayerName(1, QString(), info);
    if (!rebuilt.isEmpty() && info.TransparencyType != QLatin1Char('X') &&
        info.TransparencyType != QLatin1Char('Y') && info.TransparencyType != QLatin1Char('[') &&
        info.TransparencyType != QLatin1Char('#')) {
        qor::TLayerNameInfo again = qor::ParseLayerName(rebuilt);
        if (!(again == info))
            std::abort();
    }
    qor::BuildLayerName(2, name, info);
    qor::BuildLayerName(3, name, info);
    return 0;
}
