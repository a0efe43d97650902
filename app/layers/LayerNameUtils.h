#pragma once
// Layer names: every layer attribute that must survive saving (visibility, transparency mode, source
// origin offsets, mirror flags, source path) is carried in the layer's name, e.g. "HWX-120Y35[MX]#C:\a.gbr".
#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>

class TImageLayer;
class TLayerStack;

namespace qor {

struct TLayerNameInfo {
    bool IsVisible = true;
    QChar TransparencyType = QLatin1Char('N'); // 'N' opaque, 'B' black transparent, 'W' white transparent
    bool MirrorX = false;
    bool MirrorY = false;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    QString Name;     // file-name part of FullName
    QString FullName; // source path
    bool operator==(const TLayerNameInfo&) const = default;
};

// File-name part of a path written with "\" or "/" separators.
QString LayerFileNamePart(const QString& path);

TLayerNameInfo ParseLayerName(const QString& name);
// Mode 1: from the record (empty when FullName is empty); 2: the source name with the record's
// visibility; 3: the source name with the record's transparency; other modes: empty.
QString BuildLayerName(int mode, const QString& sourceName, const TLayerNameInfo& info);

void SetLayerVisibility(TImageLayer& layer, bool visible);
// 'B': alpha = grey copy (black transparent); 'W': inverted grey copy; 'N': no alpha.
void SetLayerTransparency(TImageLayer& layer, QChar type);
// Makes the alpha channel of a transparent layer ('B' or 'W' in its name) again from its pixels, after
// they changed; an opaque layer is left as it is.
void RefreshLayerAlpha(TImageLayer& layer);

// ComboBoxLayerAlpha index <-> transparency character.
QChar TransparencyForIndex(int index);
int IndexForTransparency(QChar type);

// The layer list: item i is layer n - 1 - i; the background is never listed. Sets each layer's
// visibility from its name and returns the items with their tick states.
struct TLayerListItem {
    QString Text;
    bool Checked = true;
};
QList<TLayerListItem> RefreshLayerList(TLayerStack& stack);
inline int LayerForListItem(int layerCount, int item) {
    return layerCount - 1 - item;
}

} // namespace qor
