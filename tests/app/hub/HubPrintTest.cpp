// The page "4. Печать" of the main window, started as `QOR --emulator`: a print runs from the button to
// its success message with progress, speed and a time estimate, the film equals the print image, Stop
// and unplugging end it with their messages, the steps cannot be changed while it runs, and print
// profiles added on the page survive closing and restarting the program.
#include "BoardPicture.h"
#include "FilmCheck.h"
#include "HubRig.h"
#include "calibration/TCalibrationController.h"
#include "link/TMachineLink.h"
#include "print/TPrintController.h"
#include "qor_protocol.h"
#include "ui/LayeredImageView.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

using namespace qor;
using namespace hubtest;

namespace {

std::pair<int64_t, int64_t> Carriage(qoremu::VirtualController& vc) {
    std::pair<int64_t, int64_t> p;
    vc.withModel([&](qoremu::ControllerModel& m) { p = {m.x().position, m.y().position}; });
    return p;
}

class HubPrint : public ::testing::Test {
protected:
    void SetUp() override {
        form = StartMainWindow();
        ASSERT_NE(form->EmulatorDevice(), nullptr);
        ASSERT_TRUE(WaitFor([this] { return form->ControllerOnline; }, 30000))
            << "the emulator did not arrive";
    }
    void TearDown() override {
        if (form)
            CloseMainWindow(form);
    }
    qoremu::VirtualController& Emulator() { return form->EmulatorDevice()->Controller(); }
    void ClearFilm() {
        Emulator().withModel([](qoremu::ControllerModel& m) { m.film().clear(); });
    }

    THome home;
    TOperator op;
    std::unique_ptr<TForm1> form;
};

struct TPrintCase {
    const char* Name;
    QImage Image;
    double Scale;
};

} // namespace

TEST_F(HubPrint, PrintButtonRunsToSuccessAndTheFilmEqualsThePrintImage) {
    const TPrintCase cases[] = {
        {"X1", qortest::RandomPicture(500, 300, 7), 1},
        {"X2", qortest::RandomPicture(64, 40, 8), 2},
        {"D2", qortest::RandomPicture(60, 30, 9), 0.5},
        {"D3", qortest::RandomPicture(40, 24, 10), 1.0 / 3},
    };
    auto* print = Control<QPushButton>(*form, "ButtonPrintSart");
    auto* progress = Control<QProgressBar>(*form, "ProgressBarPrintProgress");
    auto* panel3 = Control<QLabel>(*form, "SSPanel3");
    auto* elapsed = Control<QLabel>(*form, "spSkinLabel36");
    auto* timeLeft = Control<QLabel>(*form, "spSkinLabel75");
    for (const TPrintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearFilm();
        // The carriage stands somewhere; the print must bring it back there.
        form->CalibrationController()->GoTo(70, 35);
        ASSERT_TRUE(
            WaitFor([&] { return Carriage(Emulator()) == std::make_pair<int64_t, int64_t>(70, 35); }, 10000));
        ASSERT_TRUE(WaitFor([&] { return form->CalibrationController()->CameraPosition() == QPoint(70, 35); },
                            10000));
        PlacePrintImage(*form, c.Image, c.Scale, QString::fromLatin1(c.Name));
        ShowPrintPage(*form, "TSPrint");
        print->click();
        ASSERT_TRUE(form->IsPrinting);

        // While it runs: the steps stay where they are; progress, speed and the estimate are shown.
        const int printTab = form->PrintTabs()->currentIndex();
        form->PrintTabs()->setCurrentIndex(0);
        EXPECT_EQ(form->PrintTabs()->currentIndex(), printTab);
        const int mainTab = form->MainTabs()->currentIndex();
        form->MainTabs()->setCurrentIndex(1);
        EXPECT_EQ(form->MainTabs()->currentIndex(), mainTab);
        int maxProgress = 0;
        QStringList speeds, estimates;
        QString streamingSpeed; // the average last shown while the data streamed
        ASSERT_TRUE(WaitFor(
            [&] {
                maxProgress = std::max(maxProgress, progress->value());
                if (!speeds.contains(panel3->text()))
                    speeds << panel3->text();
                if (form->PrintController()->Session().State() == TPrintSession::psStreaming)
                    streamingSpeed = panel3->text();
                if (!estimates.contains(timeLeft->text()))
                    estimates << timeLeft->text();
                return !form->IsPrinting;
            },
            300000));
        const QString text = CloseMessageWindow(*form);
        EXPECT_TRUE(text.startsWith(LangText(QStringLiteral("Print_completed_successfully"))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(LangText(QStringLiteral("Carriage_returned_to_home_position"))));
        // The bar and the time left keep the outcome.
        EXPECT_EQ(progress->value(), progress->maximum());
        EXPECT_EQ(timeLeft->text(), QStringLiteral("00:00:00"));
        EXPECT_FALSE(form->Form3()->isVisible());
        EXPECT_TRUE(print->isEnabled());
        EXPECT_EQ(elapsed->text(), form->PrintController()->Session().LastElapsed());
        if (c.Scale == 1) { // long enough for several progress ticks
            EXPECT_GT(maxProgress, 0);
            EXPECT_TRUE(estimates.contains(LangText(QStringLiteral("Calculation__"))))
                << estimates.join('|').toStdString();
            const QString speedFormat = LangText(QStringLiteral("AvgSpeed_f_mm_s"));
            EXPECT_TRUE(std::any_of(speeds.begin(), speeds.end(), [&](const QString& s) {
                return s.startsWith(speedFormat.section(QLatin1Char('%'), 0, 0)) &&
                       s != QString::asprintf(speedFormat.toUtf8().constData(), 0.0);
            })) << speeds.join('|').toStdString();
            // The average shown while the data streams is the carriage's speed, at the resolution of a
            // fresh start (283 steps per 10 mm). (Afterwards the return move feeds it too.)
            double carriage = 0;
            Emulator().withModel(
                [&](qoremu::ControllerModel& m) { carriage = m.print().carriageStepsPerSecond() / 28.3; });
            const double shown = streamingSpeed.mid(speedFormat.indexOf(QLatin1Char('%')))
                                     .section(QLatin1Char(' '), 0, 0)
                                     .toDouble();
            EXPECT_NEAR(shown, carriage, carriage * 0.05) << streamingSpeed.toStdString();
            EXPECT_NEAR(carriage, 1000, 10);
        }
        qortest::ExpectFilmEqualsImage(Emulator(), c.Image, form->MarkerSet);
        // Laser off, carriage back where it stood, the machine usable again.
        ASSERT_TRUE(
            WaitFor([&] { return Carriage(Emulator()) == std::make_pair<int64_t, int64_t>(70, 35); }, 10000));
        Emulator().withModel([](qoremu::ControllerModel& m) { EXPECT_EQ(m.laserPower(), 0); });
        EXPECT_TRUE(Control<QWidget>(*form, "ButtonGeneratePrintImage")->isEnabled());
        form->PrintTabs()->setCurrentIndex(0);
        EXPECT_EQ(form->PrintTabs()->currentIndex(), 0);
    }
}

TEST_F(HubPrint, StopAndUnplugEndThePrintWithTheirMessages) {
    const QImage big = qortest::RandomPicture(1500, 1200, 11);
    auto* progress = Control<QProgressBar>(*form, "ProgressBarPrintProgress");
    auto startAndRunAWhile = [&] {
        PlacePrintImage(*form, big, 1, QStringLiteral("X1"));
        ShowPrintPage(*form, "TSPrint");
        Control<QPushButton>(*form, "ButtonPrintSart")->click();
        ASSERT_TRUE(form->IsPrinting);
        ASSERT_TRUE(WaitFor([&] { return progress->value() >= 20; }, 60000));
    };

    // Stop: the message says so at once, the controller ends the print as canceled. A second start
    // meanwhile holds nothing: "Печать" is off, and reached anyway it leaves only a notice.
    startAndRunAWhile();
    EXPECT_FALSE(Control<QPushButton>(*form, "ButtonPrintSart")->isEnabled());
    form->PrintController()->ButtonPrintSartClick();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->Form3()->isVisible());
    EXPECT_TRUE(Control<QPushButton>(*form, "ButtonPrintStop")->isEnabled());
    Press(Control<QPushButton>(*form, "ButtonPrintStop"));
    EXPECT_TRUE(form->Form3()->Text().contains(LangText(QStringLiteral("Sending_stop_print_command"))));
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 60000));
    QString text = CloseMessageWindow(*form);
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Print_canceled_by_user")))) << text.toStdString();
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Carriage_returned_to_home_position"))));
    EXPECT_TRUE(form->ControllerOnline);

    // Unplugged in the middle: no crash, the print ends with its message, no carriage return.
    startAndRunAWhile();
    Emulator().unplug();
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 30000));
    text = CloseMessageWindow(*form);
    EXPECT_TRUE(text.startsWith(LangText(QStringLiteral("Print_interrupted_USB_disconnected"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Cannot_return_carriage_device_disconnected"))));
    EXPECT_FALSE(text.contains(LangText(QStringLiteral("Carriage_returned_to_home_position"))));
    EXPECT_FALSE(form->ControllerOnline);

    // Plugged in again: on line.
    Emulator().plug();
    ASSERT_TRUE(WaitFor([&] { return form->ControllerOnline; }, 30000));

    // Going off line in the middle: the link still exists, so the laser is switched off.
    startAndRunAWhile();
    {
        // The laser is on (a second client of the device switches it on, as a laser test would).
        auto handle = Emulator().open();
        ASSERT_NE(handle, nullptr);
        uint8_t laser[64] = {}; // byte 0: the report-ID slot
        laser[QOR_REPORT_CODE_OFFSET] = QOR_CODE_LASER_SET;
        qor_put_i16(laser, QOR_LASER_POWER, 40);
        ASSERT_GT(handle->write(laser, sizeof laser), 0);
        ASSERT_TRUE(WaitFor(
            [&] {
                int16_t power = 0;
                Emulator().withModel([&](qoremu::ControllerModel& m) { power = m.laserPower(); });
                return power == 40;
            },
            10000));
    }
    form->MK_OFFline();
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 30000));
    text = CloseMessageWindow(*form);
    EXPECT_TRUE(text.startsWith(LangText(QStringLiteral("General_print_error")))) << text.toStdString();
    EXPECT_FALSE(form->ControllerOnline);
    ASSERT_TRUE(WaitFor(
        [&] {
            int16_t power = -1;
            Emulator().withModel([&](qoremu::ControllerModel& m) { power = m.laserPower(); });
            return power == 0;
        },
        10000));
}

TEST_F(HubPrint, ProfilesAddedOnThePageSurviveARestart) {
    ShowPrintPage(*form, "TSPrint");
    auto* list = Control<QComboBox>(*form, "CmbProfileListPrint");
    op.Names = {QStringLiteral("Resist A"), QStringLiteral("a=b"), QStringLiteral("resist a")};
    Press(Control<QPushButton>(*form, "BtnAddProfilePrint"));
    ASSERT_EQ(list->count(), 1);
    Control<QSlider>(*form, "TrackBarPrintLaserPower")->setValue(77);
    Control<QSlider>(*form, "TrackBarPrintSpeed")->setValue(450);
    // Names the settings file cannot carry, and duplicates, are refused with a message.
    Press(Control<QPushButton>(*form, "BtnAddProfilePrint"));
    Press(Control<QPushButton>(*form, "BtnAddProfilePrint"));
    EXPECT_EQ(list->count(), 1);
    ASSERT_EQ(op.Messages.size(), 2);
    EXPECT_TRUE(op.Messages[0].startsWith(LangText(QStringLiteral("Invalid_profile_name"))));
    EXPECT_EQ(op.Messages[1], LangText(QStringLiteral("Profile_already_exists")));
    op.Names = {QStringLiteral("Film")};
    Press(Control<QPushButton>(*form, "BtnAddProfilePrint"));
    Control<QSlider>(*form, "TrackBarPrintLaserPower")->setValue(20);
    list->setCurrentIndex(0); // back to "Resist A"
    CloseMainWindow(form);

    form = StartMainWindow();
    list = Control<QComboBox>(*form, "CmbProfileListPrint");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Resist A"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("Film"));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(Control<QSlider>(*form, "TrackBarPrintLaserPower")->value(), 77);
    EXPECT_EQ(Control<QSlider>(*form, "TrackBarPrintSpeed")->value(), 450);
    EXPECT_EQ(Control<QLabel>(*form, "LabelPrintLaserPower")->text(), QStringLiteral("77 %"));
    list->setCurrentIndex(1);
    EXPECT_EQ(Control<QSlider>(*form, "TrackBarPrintLaserPower")->value(), 20);
    EXPECT_EQ(Control<QSlider>(*form, "TrackBarPrintSpeed")->value(), 450);
}

// A print and a link change each reach every page that follows them, and each page switches only its
// own controls: the camera's video switch, the link's motion controls, the generation, "Печать"; the
// tracker boxes and the update check follow the link alone.
TEST_F(HubPrint, PrintAndLinkChangesReachEveryPageThatFollowsThem) {
    struct TFollower {
        const char* Name;
        bool HeldByPrint; // not usable while a print runs
        bool NeedsLink;   // usable only while the controller is on line
    };
    const TFollower followers[] = {
        {"CBVideoStartStop", true, false},
        {"ButtonMuveUP", true, true},
        {"ButtonMuveRIGHT", true, true},
        {"ButtonResetXY", true, true},
        {"ButtonGotoXY0", true, true},
        {"SPCoordinates", true, true},
        {"SPAxesControl", true, true},
        {"SPLaserControl", true, true},
        {"ButtonGeneratePrintImage", true, false},
        {"ButtonPrintSart", true, false},
        {"CheckBoxStartTrack", false, true},
        {"CheckBoxStartTrack2", false, true},
        {"ButtonCheckUdate", false, true},
    };
    auto expectFollowers = [&](bool online, bool printing) {
        for (const TFollower& f : followers) {
            const bool usable = !(printing && f.HeldByPrint) && (online || !f.NeedsLink);
            EXPECT_EQ(Control<QWidget>(*form, f.Name)->isEnabledTo(form.get()), usable) << f.Name;
        }
    };
    PlacePrintImage(*form, qortest::RandomPicture(1500, 1200, 12), 1, QStringLiteral("X1"));
    {
        SCOPED_TRACE("on line");
        expectFollowers(true, false);
    }
    ShowPrintPage(*form, "TSPrint");
    Control<QPushButton>(*form, "ButtonPrintSart")->click();
    ASSERT_TRUE(form->IsPrinting);
    {
        SCOPED_TRACE("printing");
        expectFollowers(true, true);
        EXPECT_FALSE(form->Link()->PollCycleRunning());
    }
    Press(Control<QPushButton>(*form, "ButtonPrintStop"));
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 60000));
    CloseMessageWindow(*form);
    {
        SCOPED_TRACE("after the print");
        expectFollowers(true, false);
        EXPECT_TRUE(form->Link()->PollCycleRunning());
    }
    Emulator().unplug();
    ASSERT_TRUE(WaitFor([&] { return !form->ControllerOnline; }, 30000));
    {
        SCOPED_TRACE("unplugged");
        expectFollowers(false, false);
    }
    Emulator().plug();
    ASSERT_TRUE(WaitFor([&] { return form->ControllerOnline; }, 30000));
    {
        SCOPED_TRACE("plugged in again");
        expectFollowers(true, false);
    }
}
