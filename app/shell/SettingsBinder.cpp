/*
 * Moves values between the settings record and the controls of one window. Both directions resolve
 * a key through ControlOf, which splits it into control and property and asks find for the widget;
 * the widget's class then decides how the value is set or read. The name index is built by the
 * first lookup and kept for the life of the binder.
 */
#include "shell/SettingsBinder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

namespace qor {

namespace {
// "Form1.TBarJampX.Value" -> ("TBarJampX", "Value"); keys of another shape bind to nothing.
bool splitKey(const char* key, QString& control, QString& property) {
    // "Form1.TBarJampX.Value" gives three parts; a key with two or four parts is refused.
    const QStringList parts = QString::fromLatin1(key).split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[0] != QLatin1String("Form1"))
        return false;
    control = parts[1];
    property = parts[2];
    // Keys whose control carries another name.
    if (control == QLatin1String("EditComBaudRate"))
        control = QStringLiteral("EditBaudRate");
    return true;
}
} // namespace

QWidget* TSettingsBinder::ControlOf(const TSettingKey& key) const {
    QString control, property;
    if (!FRoot || !splitKey(key.Key, control, property))
        return nullptr;
    // Null here keeps both Apply and Collect away from these keys, so collecting leaves the
    // geometry in the record as it was.
    if (property == QLatin1String("Top") || property == QLatin1String("Left") ||
        property == QLatin1String("Height") || property == QLatin1String("Width"))
        return nullptr; // geometry is applied by the window itself
    return find(control);
}

QWidget* TSettingsBinder::find(const QString& name) const {
    if (!FIndexed) {
        FIndexed = true;
        for (QWidget* w : FRoot->findChildren<QWidget*>()) {
            const QString n = w->objectName();
            if (n.isEmpty() || FRepeated.contains(n))
                continue;
            // The second widget of a name takes the first one out of the index, and a third is
            // skipped by the test above. No single widget can then stand for the name.
            if (FByName.contains(n)) {
                FByName.remove(n);
                FRepeated.insert(n);
            } else {
                FByName.insert(n, w);
            }
        }
    }
    // An indexed widget is used only while it is alive and still has this name; the QPointer turns
    // null when the widget is destroyed. Otherwise the window is searched afresh.
    if (!FRepeated.contains(name))
        if (const auto it = FByName.constFind(name);
            it != FByName.constEnd() && *it && (*it)->objectName() == name)
            return *it;
    return FRoot->findChild<QWidget*>(name);
}

bool TSettingsBinder::Apply(TMainSettings& s, const TSettingKey& key) const {
    QWidget* w = ControlOf(key);
    if (!w)
        return false;
    const QString name = QString::fromLatin1(key.Key);
    const QVariant v = s.Value(name);
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        slider->setValue(v.toInt());
        // With a range of 0 to 100, a stored 250 puts the slider at 100, and 100 goes back into
        // the record.
        s.SetValue(name, slider->value());
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        spin->setValue(v.toInt());
        s.SetValue(name, spin->value());
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w)) {
        dspin->setValue(v.toDouble());
        s.SetValue(name, dspin->value());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setChecked(v.toBool());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // String keys select by text, other keys by position. With four items, 3 is selected, 4
        // leaves the selection alone and -1 clears it.
        if (key.Type == TSettingType::stString)
            combo->setCurrentText(v.toString());
        else if (v.toInt() < combo->count())
            combo->setCurrentIndex(v.toInt());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(v.toString());
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        // A stored page the window does not have leaves the current tab as it is.
        if (v.toInt() >= 0 && v.toInt() < tabs->count())
            tabs->setCurrentIndex(v.toInt());
    } else {
        // A widget of another class counts as unbound, although its name was found.
        return false;
    }
    return true;
}

// The classes handled here must match those in Apply: one added only there would show its setting
// but never save what the operator changed. Unlike Apply, this also reads back buttons, combo
// boxes, edits and tabs.
void TSettingsBinder::Collect(TMainSettings& s) const {
    for (const auto& key : DatKeys()) {
        QWidget* w = ControlOf(key);
        if (!w)
            continue;
        const QString name = QString::fromLatin1(key.Key);
        if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            s.SetValue(name, slider->value());
        else if (auto* spin = qobject_cast<QSpinBox*>(w))
            s.SetValue(name, spin->value());
        else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w))
            s.SetValue(name, dspin->value());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            s.SetValue(name, button->isChecked());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            s.SetValue(name, key.Type == TSettingType::stString ? QVariant(combo->currentText())
                                                                : QVariant(combo->currentIndex()));
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            s.SetValue(name, edit->text());
        else if (auto* tabs = qobject_cast<QTabWidget*>(w))
            s.SetValue(name, tabs->currentIndex());
    }
}

} // namespace qor
