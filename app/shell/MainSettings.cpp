/*
 * Keeps a fixed table of setting keys, each with a type and a default written as text, and a hash
 * of current values under the table's spelling of each key. The constructor fills the hash with
 * defaults, Load replaces them from an INI object in table order, and Save writes them out through
 * the call matching each type. Value and SetValue go through Find, so callers may use other letter
 * case. A new setting of an existing type takes one table row, since the loops and lookups all run
 * over that table.
 */
#include "shell/MainSettings.h"

#include <array>

namespace qor {

namespace {
using T = TSettingType;

// The TCP client and server address octets default to one private address.
constexpr std::array kKeys = {
    TSettingKey{"Form1.Top", T::stInteger, "70"},
    TSettingKey{"Form1.Left", T::stInteger, "108"},
    TSettingKey{"Form1.Height", T::stInteger, "719"},
    TSettingKey{"Form1.Width", T::stInteger, "1454"},
    TSettingKey{"Form1.ECameraSight1.Text", T::stString, ""},
    TSettingKey{"Form1.CBRotateH.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.CBRotateV.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.CBoxEnableLight1.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.CBoxEnableLight2.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.ComboBoxLang.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.ComboBoxBackColor.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.CBShowSight.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.CBShowExposure.Checked", T::stBoolean, "0"},
    TSettingKey{"ExposureColor", T::stInteger, "2029977855"}, // 0x78FF00FF: translucent magenta
    TSettingKey{"LiveTracking", T::stBoolean, "1"},
    TSettingKey{"Form1.cbSnapToCenterCalibration.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.SpinAutoBindThreshold.Value", T::stInteger, "25"}, // micrometres
    TSettingKey{"Form1.chkCVUseNeural.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.Panel1.Width", T::stInteger, "623"},
    TSettingKey{"Form1.Panel9.Height", T::stInteger, "417"},
    TSettingKey{"Form1.TBarLight1.Value", T::stInteger, "100"},
    TSettingKey{"Form1.TBarLight2.Value", T::stInteger, "28"},
    TSettingKey{"Form1.TBarMaxStepY.Value", T::stInteger, "1469"},
    TSettingKey{"Form1.TBarMaxStepX.Value", T::stInteger, "689"},
    TSettingKey{"Form1.TBarJampX.Value", T::stInteger, "247"},
    TSettingKey{"Form1.TBarJampY.Value", T::stInteger, "47"},
    TSettingKey{"Form1.EditStepDivKey1.Value", T::stInteger, "1"},
    TSettingKey{"Form1.EditStepDivKey2.Value", T::stInteger, "5"},
    TSettingKey{"Form1.EditStepDivKey3.Value", T::stInteger, "10"},
    TSettingKey{"Form1.EditStepDivKey4.Value", T::stInteger, "20"},
    TSettingKey{"Form1.EditStepDivKey5.Value", T::stInteger, "50"},
    TSettingKey{"Form1.EditStepDivKey6.Value", T::stInteger, "100"},
    TSettingKey{"Form1.EditStepDivKey7.Value", T::stInteger, "200"},
    TSettingKey{"Form1.EditStepDivKey8.Value", T::stInteger, "500"},
    TSettingKey{"Form1.EditStepDivKey9.Value", T::stInteger, "1000"},
    TSettingKey{"Form1.EditStepDivKey0.Value", T::stInteger, "2000"},
    TSettingKey{"Form1.TrackBarLazerPower.Value", T::stInteger, "9"},
    TSettingKey{"Form1.CBoxFlash.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.TrackBarPrintLaserPower.Value", T::stInteger, "58"},
    TSettingKey{"Form1.CBoxLazerLightFreq.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.EditDLazerMKM.Value", T::stFloat, "10"},
    TSettingKey{"Form1.EditDPI_X.Value", T::stFloat, "283"},
    TSettingKey{"Form1.EditDPI_MKM_X.Value", T::stFloat, "10000"},
    TSettingKey{"Form1.EditDPI_Y.Value", T::stFloat, "0"},
    TSettingKey{"Form1.EditDPI_MKM_Y.Value", T::stFloat, "0"},
    TSettingKey{"Form1.EditBiasX.Value", T::stFloat, "-1020"},
    TSettingKey{"Form1.EditBiasY.Value", T::stFloat, "-1857"},
    TSettingKey{"Form1.EGerberDPI.Text", T::stString, "2400"},
    TSettingKey{"Form1.TrackBarKoefKY.Value", T::stInteger, "21"},
    TSettingKey{"Form1.CheckBoxDriverX.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.CheckBoxDriverY.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.TrackBarMaxPowerST.Value", T::stInteger, "1000"},
    TSettingKey{"Form1.TrackBarMaxPowerTR.Value", T::stInteger, "1000"},
    TSettingKey{"Form1.TrackBarStepPowST.Value", T::stInteger, "14"},
    TSettingKey{"Form1.TrackBarSetSpeedST.Value", T::stInteger, "30"},
    TSettingKey{"Form1.TrackBarSetSpeedTR.Value", T::stInteger, "618"},
    TSettingKey{"Form1.TrackBarSetKP.Value", T::stInteger, "14"},
    TSettingKey{"Form1.TrackBarSetKI.Value", T::stInteger, "56"},
    TSettingKey{"Form1.TrackBarSetKP_POS.Value", T::stInteger, "50"},
    TSettingKey{"Form1.TrackBarPrintSpeed.Value", T::stInteger, "300"},
    TSettingKey{"Form1.TrackBarIdentX.Value", T::stInteger, "315"},
    TSettingKey{"Form1.TrackBarTrackX.Value", T::stInteger, "788"},
    TSettingKey{"Form1.TrackBarTrackX_Stepper.Value", T::stInteger, "6525"},
    TSettingKey{"Form1.TrackBarPowerMaxY.Value", T::stInteger, "2479"},
    TSettingKey{"Form1.TrackBarPowerMinY.Value", T::stInteger, "3719"},
    TSettingKey{"Form1.TrackBarAccelY.Value", T::stInteger, "230"},
    TSettingKey{"Form1.TrackBarPowerMaxX.Value", T::stInteger, "2706"},
    TSettingKey{"Form1.TrackBarPowerMinX.Value", T::stInteger, "3905"},
    TSettingKey{"Form1.TrackBarAccelX.Value", T::stInteger, "237"},
    TSettingKey{"Form1.TrackBarKoefKX.Value", T::stInteger, "8"},
    TSettingKey{"CurrentSkinFileName", T::stString, "skin\\Air2_Aero.sk"},
    TSettingKey{"Form1.EditUSB_VID.Text", T::stString, "0462"},
    TSettingKey{"Form1.EditUSB_PID.Text", T::stString, "573C"},
    TSettingKey{"Form1.EditClientIP1.Value", T::stInteger, "192"},
    TSettingKey{"Form1.EditClientIP2.Value", T::stInteger, "168"},
    TSettingKey{"Form1.EditClientIP3.Value", T::stInteger, "1"},
    TSettingKey{"Form1.EditClientIP4.Value", T::stInteger, "100"},
    TSettingKey{"Form1.EditClientPort.Value", T::stInteger, "5000"},
    TSettingKey{"Form1.EditServerIP1.Value", T::stInteger, "192"},
    TSettingKey{"Form1.EditServerIP2.Value", T::stInteger, "168"},
    TSettingKey{"Form1.EditServerIP3.Value", T::stInteger, "1"},
    TSettingKey{"Form1.EditServerIP4.Value", T::stInteger, "100"},
    TSettingKey{"Form1.EditServerPort.Value", T::stInteger, "5000"},
    TSettingKey{"Form1.CBoxComPort.Text", T::stString, "COM3"},
    TSettingKey{"Form1.EditComBaudRate.Value", T::stInteger, "115200"},
    TSettingKey{"Form1.PageControlProtocols.TabIndex", T::stInteger, "0"},
    // "Показать страницу «Транспорт»" on the page "Общие": the transport page stays hidden until asked for.
    TSettingKey{"Form1.CBShowTransport.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.CBCamRotate.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.TBXModeDualMaxPower.Value", T::stInteger, "1000"},
    TSettingKey{"Form1.TBXModeSingleMaxPower.Value", T::stInteger, "1000"},
    TSettingKey{"Form1.RBYModeStepperStepFwd.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBYModeStepperStepRev.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBYModeStepperDirRise.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBYModeStepperDirFall.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBYModeStepperEnaHigh.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBYModeStepperEnaLow.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeDualEnaHigh.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeDualEnaLow.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeDualPWMNorm.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeDualPWMInv.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeDualEncNorm.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeDualEncInv.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeSingleEnaHigh.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeSingleEnaLow.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeSinglePWMNorm.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeSinglePWMInv.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeSingleEncNorm.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeSingleEncInv.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeSingleDirRise.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeSingleDirFall.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeStepperEnaHigh.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeStepperEnaLow.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeStepperDirRise.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeStepperDirFall.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.RBXModeStepperStepFwd.Checked", T::stBoolean, "1"},
    TSettingKey{"Form1.RBXModeStepperStepRev.Checked", T::stBoolean, "0"},
    TSettingKey{"Form1.PageControlModesX.TabIndex", T::stInteger, "0"},
    TSettingKey{"Form1.CBoxProfilePin.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.tbCamSensBlur.Value", T::stInteger, "3"},
    TSettingKey{"Form1.tbCamSensThreshold.Value", T::stInteger, "15"},
    TSettingKey{"Form1.tbCamSensMinR.Value", T::stInteger, "35"},
    TSettingKey{"Form1.tbCamSensMaxR.Value", T::stInteger, "164"},
    TSettingKey{"Form1.CoBCamera.ItemIndex", T::stInteger, "0"},
    TSettingKey{"Form1.CoBCameraResolution.ItemIndex", T::stInteger, "4"},
    TSettingKey{"Form1.CBUsePythonBridge.Checked", T::stBoolean, "1"},
    // The dataset server: no address is built in; empty means pack only.
    TSettingKey{"Form1.EditDSUploadURL.Text", T::stString, ""},
    TSettingKey{"Form1.EditDSManualURL.Text", T::stString, ""},
    TSettingKey{"Form1.OpenDialog1.FileName", T::stString, ""},
    TSettingKey{"Form1.OpenDialogCameraSight.FileName", T::stString, ""},
    TSettingKey{"Form1.SaveDialog1.FileName", T::stString, ""},
    // Keys of the same section owned by the print profiles and the Excellon options window.
    TSettingKey{"Form1.CmbProfileListPrint.ItemIndex", T::stInteger, "-1"},
    TSettingKey{"Form7.CBInvertPolarity.Checked", T::stBoolean, "0"},
    TSettingKey{"Form7.CBUniformDrills.Checked", T::stBoolean, "0"},
    TSettingKey{"Form7.EditBorder.Value", T::stInteger, "0"},
    TSettingKey{"Form7.EditUniformDrillDiameter.Value", T::stFloat, "0.5"},
};
} // namespace

// The span views the static table without copying it, so it stays valid for the life of the
// program. Its order is also the order in which Load runs the callback, so moving a row moves its
// side effects relative to those of other keys.
std::span<const TSettingKey> DatKeys() {
    return kKeys;
}

// Scans the table from the top, ignoring case, and returns the first match: "form1.top" finds the
// row "Form1.Top". The loop takes rows by reference, so the pointer refers to the static table and
// must not be deleted. An unknown name gives nullptr, which callers have to check.
const TSettingKey* TMainSettings::Find(const QString& key) {
    for (const auto& k : kKeys)
        if (key.compare(QLatin1String(k.Key), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

QVariant TMainSettings::DefaultOf(const TSettingKey& k) {
    // Each byte becomes one Latin-1 character, so defaults should stay ASCII: Cyrillic text stored
    // as UTF-8 would come out garbled.
    const QString d = QString::fromLatin1(k.Default);
    switch (k.Type) {
    case TSettingType::stInteger:
        // The text must fit a signed 32-bit int. The largest default here, 2029977855, is under
        // the limit of 2147483647; a value above it would come out as 0.
        return d.toInt();
    case TSettingType::stBoolean:
        // Only numbers count: "1" gives true and "0" false, while a row written as "true" would
        // parse as 0 and become false.
        return d.toInt() != 0;
    case TSettingType::stFloat:
        return d.toDouble();
    case TSettingType::stString:
        // Text needs no conversion and leaves the switch for the return below. With no default
        // label, a compiler can warn when a new type is not handled here.
        break;
    }
    return d;
}

TMainSettings::TMainSettings() {
    LoadDefaults();
}

// Leaves one entry per table key and discards whatever SetValue or Load had stored. State, ScaleX
// and ScaleY are plain fields outside the hash and keep their values.
void TMainSettings::LoadDefaults() {
    FValues.clear();
    for (const auto& k : kKeys)
        FValues.insert(QString::fromLatin1(k.Key), DefaultOf(k));
}

void TMainSettings::Load(const TIniFile& ini, const std::function<void(const TSettingKey&)>& AfterKey) {
    const QString sec = QString::fromLatin1(Section);
    for (const auto& k : kKeys) {
        const QString key = QString::fromLatin1(k.Key);
        const QVariant def = DefaultOf(k);
        QVariant v;
        // The row's type picks both the reader and the form in which the default is passed. An
        // entry that SetValue had stored with another type is replaced by what the reader returns.
        switch (k.Type) {
        case TSettingType::stInteger:
            v = ini.ReadInteger(sec, key, def.toInt());
            break;
        case TSettingType::stBoolean:
            v = ini.ReadBool(sec, key, def.toBool());
            break;
        case TSettingType::stFloat:
            v = ini.ReadFloat(sec, key, def.toDouble());
            break;
        case TSettingType::stString:
            v = ini.ReadString(sec, key, def.toString());
            break;
        }
        FValues.insert(key, v);
        // The value is stored first, so the callback can already read this key and the earlier
        // ones through Value. Later keys still hold what they had before the load, and anything
        // the callback sets for them is overwritten when the loop gets there; a value it sets for
        // an earlier key stays. The test is needed because calling an empty std::function throws.
        if (AfterKey)
            AfterKey(k);
    }
}

// Calls only the Write methods of ini. UpdateFile, which the profile file code calls after its own
// writes, is left to the caller.
void TMainSettings::Save(TIniFile& ini) const {
    const QString sec = QString::fromLatin1(Section);
    ini.WriteInteger(sec, QStringLiteral("Form1.State"), State);
    for (const auto& k : kKeys) {
        const QString key = QString::fromLatin1(k.Key);
        // The stored variant may differ in type from its row, since SetValue takes any. The
        // conversions below settle what is written: the string "85" set for "Form1.Top" goes out
        // as the integer 85, and "abc" as 0. The default stands in for a key absent from the hash.
        const QVariant v = FValues.value(key, DefaultOf(k));
        switch (k.Type) {
        case TSettingType::stInteger:
            ini.WriteInteger(sec, key, v.toInt());
            break;
        case TSettingType::stBoolean:
            ini.WriteBool(sec, key, v.toBool());
            break;
        case TSettingType::stFloat:
            ini.WriteFloat(sec, key, v.toDouble());
            break;
        case TSettingType::stString:
            ini.WriteString(sec, key, v.toString());
            break;
        }
    }
    // No table row exists for these two or for "Form1.State", so the loop above cannot cover them,
    // and Value("ScaleX") gives an invalid variant even after a save.
    ini.WriteFloat(sec, QStringLiteral("ScaleX"), ScaleX);
    ini.WriteFloat(sec, QStringLiteral("ScaleY"), ScaleY);
}

// The hash is case-sensitive, so the lookup uses the table's spelling rather than the caller's:
// Value("form1.top") looks up "Form1.Top" and gives 70 after LoadDefaults.
QVariant TMainSettings::Value(const QString& key) const {
    if (const TSettingKey* k = Find(key))
        return FValues.value(QString::fromLatin1(k->Key), DefaultOf(*k));
    // Int, Bool, Float and Str turn this invalid variant into 0, false, 0.0 and an empty string,
    // so a misspelt key looks just like a real zero.
    return {};
}

// An unknown key is ignored without notice. The value is stored as given, with no check against
// the row's type or a range; conversion waits until Save or a typed getter such as Int reads it.
void TMainSettings::SetValue(const QString& key, const QVariant& value) {
    if (const TSettingKey* k = Find(key))
        FValues.insert(QString::fromLatin1(k->Key), value);
}

} // namespace qor
