/*
 * Turns a project's image settings and active page into INI text and back. Serialize and Parse
 * each work on a TIniFile of their own and hand the image part to SaveImageSettings and
 * RestoreImageSettings, which a caller with another INI file can use directly. Both directions
 * share the section names below, and the key names must stay the same on both sides.
 */
#include "project/ProjectSettings.h"

#include "shell/IniFile.h"

namespace qor {

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kParams = QStringLiteral("ProjectParams");
} // namespace

void SaveImageSettings(TIniFile& ini, const TImageSettings& s) {
    ini.WriteInteger(kSettings, QStringLiteral("NoiseReductionKS"), s.NoiseReductionKS);
    ini.WriteInteger(kSettings, QStringLiteral("DilateKSX"), s.DilateKSX);
    ini.WriteInteger(kSettings, QStringLiteral("DilateKSY"), s.DilateKSY);
    ini.WriteInteger(kSettings, QStringLiteral("Interpol"), s.Interpol);
    ini.WriteString(kSettings, QStringLiteral("StatusPanelAIXPath"), s.StatusPanelAIXPath);
    ini.WriteString(kSettings, QStringLiteral("AIXFullPath"), s.AIXFullPath);
    ini.WriteBool(kSettings, QStringLiteral("AIXFileModified"), s.AIXFileModified);
}

// The defaults repeat the member initializers of TImageSettings, so an empty file gives the same
// result as a fresh struct. A file holding only DilateKSX=5 gives 5 there, Interpol 3, zero for
// the other numbers, empty paths and false.
TImageSettings RestoreImageSettings(const TIniFile& ini) {
    TImageSettings s;
    s.NoiseReductionKS = ini.ReadInteger(kSettings, QStringLiteral("NoiseReductionKS"), 0);
    s.DilateKSX = ini.ReadInteger(kSettings, QStringLiteral("DilateKSX"), 0);
    s.DilateKSY = ini.ReadInteger(kSettings, QStringLiteral("DilateKSY"), 0);
    s.Interpol = ini.ReadInteger(kSettings, QStringLiteral("Interpol"), 3);
    s.StatusPanelAIXPath = ini.ReadString(kSettings, QStringLiteral("StatusPanelAIXPath"), QString());
    s.AIXFullPath = ini.ReadString(kSettings, QStringLiteral("AIXFullPath"), QString());
    s.AIXFileModified = ini.ReadBool(kSettings, QStringLiteral("AIXFileModified"), false);
    return s;
}

QByteArray SerializeProjectSettings(const TProjectSettings& s) {
    TIniFile ini;
    SaveImageSettings(ini, s.Image);
    ini.WriteInteger(kParams, QStringLiteral("ActiveView"), s.ActiveView);
    return ini.Serialize();
}

TProjectSettings ParseProjectSettings(const QByteArray& text) {
    TIniFile ini;
    ini.Parse(text);
    TProjectSettings s;
    s.Image = RestoreImageSettings(ini);
    s.ActiveView = ini.ReadInteger(kParams, QStringLiteral("ActiveView"), 0);
    return s;
}

} // namespace qor
