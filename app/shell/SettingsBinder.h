#pragma once
// Binds "Form1.<control>.<property>" keys of the main settings to the controls of a window by object
// name: loading sets the control (a slider or spin box clamps into its range and signals only when
// its value changes, so change handlers run as they would when the operator moves it), saving
// takes the control's value. Keys without a control keep the record's value.
#include "shell/MainSettings.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace qor {

class TSettingsBinder {
public:
    explicit TSettingsBinder(QWidget* root) : FRoot(root) {}

    // Gives the record's value to the key's control, then takes back what the control holds
    // (a clamped slider value). Returns false when the key names no control of the window.
    bool Apply(TMainSettings& s, const TSettingKey& key) const;
    // Copies the values of every bound control into the record.
    void Collect(TMainSettings& s) const;

    // The control a key names, or null ("Form1.TBarJampX.Value" names "TBarJampX").
    QWidget* ControlOf(const TSettingKey& key) const;

private:
    QWidget* find(const QString& name) const;

    QWidget* FRoot;
    // Controls by name, made on first use: one walk of the window instead of one per key. Names that
    // occur twice, and names not seen then (controls made since), are looked up in the window.
    mutable bool FIndexed = false;
    mutable QHash<QString, QPointer<QWidget>> FByName;
    mutable QSet<QString> FRepeated;
};

} // namespace qor
