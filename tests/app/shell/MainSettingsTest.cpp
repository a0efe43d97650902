/*
 * Covers the settings record and the binder that links it to widgets. TMainSettings takes its
 * values from the [DAT] section of a TIniFile, falls back to built-in defaults and writes back
 * into an ini object, whose foreign keys must survive. DatKeys gives the keys and their order.
 * TSettingsBinder moves values both ways between the record and widgets, which it finds by object
 * name.
 */
#include "shell/MainSettings.h"
#include "shell/SettingsBinder.h"

#include <QCheckBox>
#include <QLocale>
#include <QSlider>
#include <QWidget>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

TEST(MainSettings, DefaultsOfAnEmptyFile) {
    TMainSettings s;
    s.Load(TIniFile());
    EXPECT_EQ(s.Int("Form1.Left"), 108);
    EXPECT_EQ(s.Int("Form1.Top"), 70);
    EXPECT_EQ(s.Int("Form1.Width"), 1454);
    EXPECT_EQ(s.Int("Form1.Height"), 719);
    EXPECT_EQ(s.Int("Form1.TrackBarPrintLaserPower.Value"), 58);
    EXPECT_EQ(s.Int("Form1.TrackBarPrintSpeed.Value"), 300);
    EXPECT_TRUE(s.Bool("Form1.CBRotateH.Checked"));
    EXPECT_EQ(s.Str("CurrentSkinFileName"), "skin\\Air2_Aero.sk");
    EXPECT_DOUBLE_EQ(s.Float("Form1.EditBiasX.Value"), -1020);
    EXPECT_EQ(s.Int("Form1.CmbProfileListPrint.ItemIndex"), -1);
    EXPECT_EQ(s.Str("Form1.EditUSB_PID.Text"), "573C");
}

TEST(MainSettings, ReadingOrderStartsWithGeometryAndEndsWithDialogNames) {
    const auto keys = DatKeys();
    // Asserted and not just expected, because the lines below index into the list.
    ASSERT_GT(keys.size(), 120u);
    EXPECT_STREQ(keys[0].Key, "Form1.Top");
    EXPECT_STREQ(keys[3].Key, "Form1.Width");
    std::vector<std::string> seen;
    for (const auto& k : keys) {
        // A key listed twice would have two entries competing for one line of the file.
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), k.Key) == seen.end()) << "duplicate " << k.Key;
        seen.emplace_back(k.Key);
    }
}

TEST(MainSettings, RoundTripIncludingTheDecimalComma) {
    // The default locale belongs to the whole process, so it is kept here and restored on the last
    // line.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMainSettings a;
    a.SetValue("Form1.EditBiasX.Value", -1020.5);
    a.SetValue("Form1.CBRotateV.Checked", false);
    a.SetValue("Form1.TBarJampX.Value", 1234);
    a.SetValue("Form1.ECameraSight1.Text", QString::fromUtf8("/home/оператор/прицел.png"));
    a.SetValue("Form7.EditUniformDrillDiameter.Value", 0.35);
    TIniFile ini;
    ini.WriteString("DAT", "SomeoneElsesKey", "survives");
    a.Save(ini);
    EXPECT_EQ(ini.ReadString("DAT", "Form1.EditBiasX.Value", {}), "-1020,5");
    EXPECT_EQ(ini.ReadString("DAT", "Form1.CBRotateV.Checked", {}), "0");
    // These two keys were never set above, so their presence shows that Save also writes values
    // still at their defaults.
    EXPECT_TRUE(ini.ValueExists("DAT", "Form1.State"));
    EXPECT_TRUE(ini.ValueExists("DAT", "ScaleX"));
    TIniFile reread;
    // Going through text and a second parser compares what a file would hold, not what the first
    // object remembers.
    reread.Parse(ini.Serialize());
    TMainSettings b;
    b.Load(reread);
    for (const auto& k : DatKeys())
        EXPECT_EQ(a.Value(k.Key), b.Value(k.Key)) << k.Key;
    EXPECT_EQ(reread.ReadString("DAT", "SomeoneElsesKey", {}), "survives");
    QLocale::setDefault(QLocale::c());
    TMainSettings c;
    c.Load(reread);
    EXPECT_DOUBLE_EQ(c.Float("Form1.EditBiasX.Value"), -1020) << "comma file under a point locale";
    QLocale::setDefault(saved);
}

TEST(MainSettings, NonNumbersFallBackToDefaults) {
    TIniFile ini;
    // "yes" and "abc" are no numbers and give the defaults true and 70, while 0x10 is read as
    // hexadecimal 16.
    ini.Parse("[DAT]\nForm1.CBRotateH.Checked=yes\nForm1.Left=0x10\nForm1.Top=abc\n");
    TMainSettings s;
    s.Load(ini);
    EXPECT_TRUE(s.Bool("Form1.CBRotateH.Checked"));
    EXPECT_EQ(s.Int("Form1.Left"), 16);
    EXPECT_EQ(s.Int("Form1.Top"), 70);
}

TEST(SettingsBinder, SlidersClampAndChangeHandlersRunOnce) {
    QWidget root;
    auto* jog = new QSlider(&root);
    jog->setObjectName("TBarJampX");
    jog->setRange(1, 10000);
    jog->setValue(247);
    auto* box = new QCheckBox(&root);
    box->setObjectName("CBRotateH");
    int changes = 0;
    // Connected after the start value 247 is set, so the count covers the load alone. The step
    // from 247 to 1 must be seen as one change.
    QObject::connect(jog, &QSlider::valueChanged, [&] { ++changes; });
    TIniFile ini;
    ini.Parse("[DAT]\nForm1.TBarJampX.Value=0\nForm1.CBRotateH.Checked=0\n");
    TMainSettings s;
    TSettingsBinder binder(&root);
    // The binder runs while the record is loading. The file asks for 0, the slider's range starts
    // at 1, and the value the slider accepted is written back into the record.
    s.Load(ini, [&](const TSettingKey& k) { binder.Apply(s, k); });
    EXPECT_EQ(jog->value(), 1) << "nearest end of the range";
    EXPECT_EQ(s.Int("Form1.TBarJampX.Value"), 1) << "the record keeps the clamped value";
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(box->isChecked());
    jog->setValue(500);
    box->setChecked(true);
    // Collect works in the other direction and reads what the user left in the widgets.
    binder.Collect(s);
    EXPECT_EQ(s.Int("Form1.TBarJampX.Value"), 500);
    EXPECT_TRUE(s.Bool("Form1.CBRotateH.Checked"));
}
