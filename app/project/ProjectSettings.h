#pragma once
// The "settings.ini" member of a project: the image settings of the editing page and the calibration
// file, then the page the project was saved on.
#include <QByteArray>
#include <QString>

namespace qor {

class TIniFile;

struct TImageSettings {
    int NoiseReductionKS = 0;
    int DilateKSX = 0;
    int DilateKSY = 0;
    int Interpol = 3; // item index of the interpolation choice
    QString StatusPanelAIXPath;
    QString AIXFullPath;
    bool AIXFileModified = false;

    bool operator==(const TImageSettings&) const = default;
};

struct TProjectSettings {
    TImageSettings Image;
    int ActiveView = 0;

    bool operator==(const TProjectSettings&) const = default;
};

void SaveImageSettings(TIniFile& ini, const TImageSettings& s);
// Missing keys take their defaults; a damaged number takes the default too, as the profile routines do.
TImageSettings RestoreImageSettings(const TIniFile& ini);

// The whole member: the seven "Settings" keys in their order, then "ProjectParams"/"ActiveView".
QByteArray SerializeProjectSettings(const TProjectSettings& s);
TProjectSettings ParseProjectSettings(const QByteArray& text);

} // namespace qor
