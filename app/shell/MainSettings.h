#pragma once
// The main window's settings kept in "setting.dat", section "DAT": every key with its type, default
// and reading order, independent of the controls that show them. Pages bind their controls through
// TSettingsBinder; keys whose controls do not exist yet still round-trip through this record.
#include "shell/IniFile.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <span>

namespace qor {

enum class TSettingType { stInteger, stBoolean, stFloat, stString };

struct TSettingKey {
    const char* Key;
    TSettingType Type;
    const char* Default; // as written in the file ("1"/"0" for booleans, "." for floats)
};

// Keys of section "DAT" in reading order.
std::span<const TSettingKey> DatKeys();

class TMainSettings {
public:
    static constexpr const char* Section = "DAT";

    TMainSettings();

    void LoadDefaults();
    // Reads every key in table order; values that are missing or do not parse take the default.
    // AfterKey runs after each key has been read (the hub binds controls and runs side effects there).
    void Load(const TIniFile& ini, const std::function<void(const TSettingKey&)>& AfterKey = {});
    // Writes every key (and the write-only ones) into the INI; other keys of the section survive.
    void Save(TIniFile& ini) const;

    QVariant Value(const QString& key) const;
    int Int(const QString& key) const { return Value(key).toInt(); }
    bool Bool(const QString& key) const { return Value(key).toBool(); }
    double Float(const QString& key) const { return Value(key).toDouble(); }
    QString Str(const QString& key) const { return Value(key).toString(); }
    void SetValue(const QString& key, const QVariant& value);

    // Written at close, never read back.
    int State = 0;
    double ScaleX = 1.0;
    double ScaleY = 1.0;

    static const TSettingKey* Find(const QString& key);
    static QVariant DefaultOf(const TSettingKey& k);

private:
    QHash<QString, QVariant> FValues;
};

} // namespace qor
