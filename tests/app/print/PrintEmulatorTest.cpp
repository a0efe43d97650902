// Whole prints through the controller emulator on its virtual clock: the film must hold the print
// image bit for bit, each row at its machine Y, at every scale; stop, controller faults, going off
// line and unplugging end the print with their messages.
#include "BoardPicture.h"
#include "BoundMarkers.h"
#include "FilmCheck.h"
#include "PrintRig.h"
#include "shell/LangDictionary.h"

#include <QImage>
#include <gtest/gtest.h>
#include <random>

using namespace qor;
using qortest::PrintRig;

namespace {
// Prints pictures on the emulated controller and compares the film, the message lines and the
// reports written with what each way of ending must leave behind. The helpers make a picture from
// text rows, markers with offsets and fixed start parameters. Each case builds its own PrintRig,
// starts the session, and only then runs the rig until the print ends. The dictionary is loaded
// once for the whole process, through a static local, and each test asks for it first because the
// expected messages are Russian.
void loadDictionary() {
    static bool done = [] {
        TLangDictionary::Instance().LoadFromFile(":/sysdata.bin");
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
        return true;
    }();
    (void)done;
}

// The width comes from the first row, so there must be at least one row and all must be equally
// long. '#' becomes 0 and any other character 255: "#.#." gives 0, 255, 0, 255.
QImage fromRows(std::initializer_list<const char*> rows) {
    const int h = int(rows.size()), w = int(std::strlen(*rows.begin()));
    QImage img(w, h, QImage::Format_Grayscale8);
    int y = 0;
    for (const char* r : rows) {
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = r[x] == '#' ? 0 : 255;
        ++y;
    }
    return img;
}

// Markers that place the picture away from the origin; rows get distinct Y positions.
TMarkerSet markersFor(double scale) {
    TMarkerSet m;
    m.Initialize();
    qortest::BindMarkers(m);
    m.IsTransformed = true;
    m.ScaleImage = scale;
    m.Results.shiftX = -100;
    // Follows the scale from 1 upwards and stays at 1.0 below it: 4 gives 4, 0.5 gives 1.0. Rows
    // that shared a Y would lie on top of each other on the film and could not be checked one by
    // one.
    m.Results.scaleYtoXRatio = scale >= 1 ? scale : 1.0;
    m.LaserOffset = {-20, 30};
    return m;
}

TPrintStartParams params() {
    TPrintStartParams p;
    p.LaserPower = 60;
    p.SpeedValue = 556;
    p.RunUp = 315;
    p.MaxPowerTR = 1000;
    p.KP = 14;
    p.KI = 56;
    p.StepsPerMmX = 28.3;
    return p;
}

// Writes the two move reports straight to the device handle, past the session, and then runs the
// rig so that the moves are under way or done before the print starts. The records are zeroed
// first, so the fields not set here go out as 0.
void moveTo(PrintRig& rig, int32_t x, int32_t y) {
    qor::TReportRecord sx{}, sy{};
    sx[1] = QOR_CODE_SET_X;
    qor_put_i32(sx.data(), QOR_SETX_TARGET, x);
    sx[QOR_SETX_GO] = 1;
    sy[1] = QOR_CODE_SET_Y;
    qor_put_i32(sy.data(), QOR_SETY_TARGET, y);
    sy[QOR_SETY_GO] = 1;
    rig.handle->write(sx.data(), 64);
    rig.handle->write(sy.data(), 64);
    rig.run(200);
}

} // namespace

struct FilmCase {
    const char* name;
    QImage image;
    double scale;
};

TEST(PrintEmulator, FilmEqualsImageAtEveryScale) {
    loadDictionary();
    const QImage board = qortest::BoardPicture(240, 160);
    const FilmCase cases[] = {
        {"8x1", fromRows({"#.#.#.#."}), 1},
        {"1x8", fromRows({"#", ".", "#", "#", ".", ".", ".", "#"}), 1},
        {"2x2", fromRows({"#.", ".#"}), 1}, // four bits: nothing leaves the host
        {"2x2 at 1/2", fromRows({"#.", ".#"}), 0.5},
        {"random 500x300", qortest::RandomPicture(500, 300, 1), 1},
        {"random at 2", qortest::RandomPicture(64, 40, 2), 2},
        {"random at 4", qortest::RandomPicture(64, 24, 3), 4},
        {"random at 1/2", qortest::RandomPicture(60, 30, 4), 0.5},
        {"random at 1/3", qortest::RandomPicture(40, 24, 5), 1.0 / 3},
        {"board", board, 1},
        {"board at 2", board, 2},
        {"board at 1/2", board, 0.5},
    };
    for (const FilmCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each picture, because the film check compares the total of exposed points
        // and earlier prints would add to it.
        PrintRig rig;
        // Starts away from zero, so that the targets 50 and 30 checked at the end show a return to
        // the starting place and not to the origin.
        moveTo(rig, 50, 30);
        const TMarkerSet m = markersFor(c.scale);
        ASSERT_EQ(rig.session.Start(c.image, m, params()), TPrintSession::srStarted);
        ASSERT_TRUE(rig.runToEnd(60000));
        EXPECT_EQ(rig.ended, QOR_PRINT_DONE);
        // An assertion that stops the test, since the lines below index into the list.
        ASSERT_GE(rig.lines.size(), 4);
        EXPECT_EQ(rig.lines[0], QString::fromUtf8("Печать успешно завершена!"));
        // The prefix leaves one digit for the seconds, so the time shown must be under ten
        // seconds.
        EXPECT_TRUE(rig.lines[1].startsWith(QString::fromUtf8("Общее время печати: 00:00:0")));
        EXPECT_EQ(rig.lines.back(), QStringLiteral("-----"));
        EXPECT_TRUE(rig.lines.contains(LangText("Carriage_returned_to_home_position")));
        EXPECT_TRUE(rig.closeEnabled);
        qortest::ExpectFilmEqualsImage(rig.vc, c.image, m);
        rig.vc.withModel([](qoremu::ControllerModel& model) {
            EXPECT_EQ(model.laserPower(), 0);
            EXPECT_EQ(model.x().target, 50);
            EXPECT_EQ(model.y().target, 30);
        });
    }
}

TEST(PrintEmulator, StopAndControllerFaultsEndWithTheirMessages) {
    loadDictionary();
    const QImage img = qortest::RandomPicture(200, 120, 9);
    struct Case {
        const char* name;
        int fault; // 0: stop by the operator
        int status;
        const char* message;
    } cases[] = {
        {"stop", 0, QOR_PRINT_STOP, "Печать отменена пользователем"},
        {"Y fault", QOR_PRINT_Y_ERROR, QOR_PRINT_Y_ERROR, "Ошибка позиционирования по оси Y"},
        {"X fault", QOR_PRINT_X_ERROR, QOR_PRINT_X_ERROR, "Ошибка позиционирования по оси X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        // Set before the start, so that the print runs into the fault on its way.
        if (c.fault)
            rig.vc.withModel([&](qoremu::ControllerModel& m) { m.setPrintFault({c.fault, 30}); });
        ASSERT_EQ(rig.session.Start(img, markersFor(1), params()), TPrintSession::srStarted);
        if (!c.fault) {
            // Waits until the print is well under way, at 40 with 120 rows in the picture, so that
            // the stop falls in the middle.
            while (rig.session.Progress() < 40)
                rig.run(1);
            ASSERT_TRUE(rig.session.Stop());
            EXPECT_EQ(rig.lines, QStringList{LangText("Sending_stop_print_command")});
            // Stop only sends the request. The window may not be closed until the print has really
            // ended, which the run below waits for.
            EXPECT_FALSE(rig.closeEnabled);
            const int answers = rig.countWritten(QOR_CODE_PRINT_DATA);
            rig.run(1);
            EXPECT_EQ(rig.countWritten(QOR_CODE_PRINT_DATA), answers); // no answers after a stop
        }
        ASSERT_TRUE(rig.runToEnd(10000));
        EXPECT_EQ(rig.ended, c.status);
        // In the stop case the notice about sending the command stood first until now; the outcome
        // must take its place.
        EXPECT_EQ(rig.lines.value(0), QString::fromUtf8(c.message));
        EXPECT_TRUE(rig.lines.contains(LangText("Carriage_returned_to_home_position")));
        // Exactly one laser report may be written in the whole run, and the power must be 0 after
        // it.
        EXPECT_EQ(rig.countWritten(QOR_CODE_LASER_SET), 1);
        rig.vc.withModel([](qoremu::ControllerModel& m) { EXPECT_EQ(m.laserPower(), 0); });
        // The picture has 120 rows, so a lower value shows that the print broke off before the
        // last one.
        EXPECT_LT(rig.session.Progress(), 120);
    }
}

TEST(PrintEmulator, OfflineAndUnplugMidPrint) {
    loadDictionary();
    const QImage img = qortest::RandomPicture(200, 120, 10);
    {
        SCOPED_TRACE("offline");
        PrintRig rig;
        ASSERT_EQ(rig.session.Start(img, markersFor(1), params()), TPrintSession::srStarted);
        while (rig.session.Progress() < 30)
            rig.run(1);
        rig.online = false; // the main window goes off line, then ends the print
        rig.session.End(QOR_PRINT_GENERAL_ERROR);
        EXPECT_EQ(rig.lines.value(0), QString::fromUtf8("Общая ошибка при выполнении печати"));
        // The link is still there: the laser is switched off at once; after the pause the carriage
        // is not moved, since the controller is off line by then.
        EXPECT_EQ(rig.written.back()[QOR_REPORT_CODE_OFFSET], QOR_CODE_LASER_SET);
        // The end is not complete when End returns: the pause has to pass on the clock before the
        // session stops printing and reports its status.
        rig.run(500);
        EXPECT_FALSE(rig.session.IsPrinting());
        EXPECT_EQ(rig.ended, QOR_PRINT_GENERAL_ERROR);
        EXPECT_TRUE(rig.lines.contains(LangText("Cannot_return_carriage_device_disconnected")));
        rig.vc.withModel([](qoremu::ControllerModel& m) { EXPECT_EQ(m.laserPower(), 0); });
        EXPECT_EQ(rig.countWritten(QOR_CODE_SET_X), 0);
        const size_t before = rig.written.size();
        rig.run(200); // further requests of the controller are not answered
        EXPECT_EQ(rig.written.size(), before);
    }
    {
        SCOPED_TRACE("unplug");
        PrintRig rig;
        // The test makes no call to End here, unlike the off-line case; losing the device after 25
        // of the 120 rows must itself lead to the end.
        rig.vc.withModel([](qoremu::ControllerModel& m) { m.setUnplugAfterRows(25); });
        ASSERT_EQ(rig.session.Start(img, markersFor(1), params()), TPrintSession::srStarted);
        ASSERT_TRUE(rig.runToEnd(5000));
        EXPECT_EQ(rig.ended, QOR_PRINT_USB_DISCONNECTED);
        EXPECT_EQ(rig.lines.value(0), QString::fromUtf8("Печать прервана: USB-устройство отключено"));
        EXPECT_TRUE(rig.lines.contains(LangText("Cannot_return_carriage_device_disconnected")));
        EXPECT_EQ(rig.countWritten(QOR_CODE_SET_X), 0);
        EXPECT_TRUE(rig.closeEnabled);
        // A new print is refused while off line, and nothing is sent.
        const size_t before = rig.written.size();
        EXPECT_EQ(rig.session.Start(img, markersFor(1), params()), TPrintSession::srOffline);
        EXPECT_EQ(rig.written.size(), before);
    }
}
