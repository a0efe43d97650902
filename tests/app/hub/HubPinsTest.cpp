// The page "Порты" of the main window under the emulator: the profile named after the controller's
// microcontroller is chosen automatically, the controller receives the page's pin table byte for byte,
// and a print with the laser pin disabled leaves the film blank until the pin is assigned.
#include "BoardPicture.h"
#include "HubRig.h"
#include "machine/TPortsPage.h"
#include "print/TPrintController.h"
#include "ui/LayeredImageView.h"

#include <QFile>
#include <QSlider>

using namespace qor;
using namespace hubtest;

namespace {

std::array<std::array<uint8_t, 6>, 22> EmulatorTable(qoremu::VirtualController& vc) {
    std::array<std::array<uint8_t, 6>, 22> t{};
    vc.withModel([&](qoremu::ControllerModel& m) {
        for (int i = 0; i < 22; ++i)
            t[size_t(i)] = m.pin(i);
    });
    return t;
}

std::array<std::array<uint8_t, 6>, 22> PageTable(TPortsPage& page) {
    std::array<std::array<uint8_t, 6>, 22> t{};
    for (int i = 0; i < 22; ++i)
        t[size_t(i)] = page.Profiles().EntryBytes(i);
    return t;
}

int64_t PrintAndCountExposed(TForm1& form, qoremu::VirtualController& vc) {
    vc.withModel([](qoremu::ControllerModel& m) { m.film().clear(); });
    QImage image(64, 8, QImage::Format_Grayscale8);
    image.fill(0); // all black: every bit fires the laser
    PlacePrintImage(form, image, 1, QStringLiteral("X1"));
    ShowPrintPage(form, "TSPrint");
    Control<QAbstractButton>(form, "ButtonPrintSart")->click();
    EXPECT_TRUE(WaitFor([&] { return !form.IsPrinting; }, 120000));
    CloseMessageWindow(form);
    int64_t exposed = 0;
    vc.withModel([&](qoremu::ControllerModel& m) { exposed = m.film().exposedCount(); });
    return exposed;
}

} // namespace

TEST(HubPins, AutoProfileTableReachesTheControllerAndTheLaserPinGatesExposure) {
    THome home;
    TOperator op;
    {
        QFile f(home.Dir.filePath(QStringLiteral("settings_port.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Profiles]\nCount=2\n0=stm32f103c8tx\n1=Other\nCurrentProfile=Other\n"
                "[stm32f103c8tx]\nXStepPort=2\nXStepPin=5\nYStepPort=3\nYStepPin=9\nYStepPull=1\n"
                "XEncAPort=1\nXEncAPin=15\nLed1Port=4\nLed1Pin=2\nLaserPwmPort=0\nLedStatusInvert=1\n"
                "[Other]\nXStepPort=1\n");
    }
    auto form = StartMainWindow();
    ASSERT_NE(form->EmulatorDevice(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return form->ControllerOnline; }, 30000));
    auto* page = form->findChild<TPortsPage*>();
    ASSERT_NE(page, nullptr);
    // The controller reports STM32F103C8Tx: the profile of that name replaces the stored current one.
    ASSERT_TRUE(WaitFor([&] { return page->Profiles().List().CurrentName() == "stm32f103c8tx"; }, 10000));
    EXPECT_EQ(Control<QComboBox>(*form, "CBoxProfilePin")->currentText(), QStringLiteral("stm32f103c8tx"));
    // The light rows follow the loaded profile: light 1 has a pin, light 2 none.
    EXPECT_FALSE(Control<QWidget>(*form, "TBarLight1")->isHidden());
    EXPECT_TRUE(Control<QWidget>(*form, "TBarLight2")->isHidden());
    EXPECT_TRUE(Control<QWidget>(*form, "TBarLight1")->isEnabled());
    qoremu::VirtualController& vc = form->EmulatorDevice()->Controller();
    ASSERT_TRUE(WaitFor([&] { return EmulatorTable(vc) == PageTable(*page); }, 10000));
    EXPECT_EQ(EmulatorTable(vc)[8], (std::array<uint8_t, 6>{2, 9, 1, 0, 1, 1}));
    EXPECT_EQ(EmulatorTable(vc)[14][5], 0); // the laser pin is disabled
    // The profile's inverted status LED reaches the controller before its box on "Порты" exists.
    EXPECT_TRUE(WaitFor(
        [&] {
            uint8_t invert = 0;
            vc.withModel([&](qoremu::ControllerModel& m) { invert = m.ledInvert(); });
            return invert == 1;
        },
        10000));

    EXPECT_EQ(PrintAndCountExposed(*form, vc), 0);

    // Assigning the laser a pin on the page reaches the controller, and the same print exposes.
    form->MainTabs()->setCurrentIndex(1);
    EXPECT_EQ(form->findChild<QComboBox*>("CBoxXStepPort"), nullptr) << "pin rows made before the page shows";
    form->SettingsTabs()->setCurrentWidget(page); // opening the page makes its other pin rows
    EXPECT_EQ(Control<QComboBox>(*form, "CBoxXStepPort")->currentIndex(), 2) << "the chosen profile's";
    EXPECT_EQ(Control<QComboBox>(*form, "CBoxYStepPull")->currentIndex(), 1);
    EXPECT_EQ(Control<QComboBox>(*form, "CBoxLaserPwmPort")->currentIndex(), 0);
    Control<QComboBox>(*form, "CBoxLaserPwmPort")->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return EmulatorTable(vc) == PageTable(*page); }, 10000));
    EXPECT_EQ(EmulatorTable(vc)[14][5], 1);
    EXPECT_EQ(PrintAndCountExposed(*form, vc), 64 * 8);
    CloseMainWindow(form);
}
