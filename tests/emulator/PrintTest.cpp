// Printing: pacing by the data buffer and the row queue, end statuses, faults, and the film.
#include "HostScript.h"

#include <QImage>
#include <gtest/gtest.h>
#include <random>

using namespace qoremu;
using namespace emutest;

namespace {

// Prints small pictures through a scripted host against an in-process controller and checks what
// lands on the film, how the print ends and how fast it goes. A Picture and one row position per
// picture row go into a PrintHost; after start(), the virtual clock is stepped until the end
// report makes endStatus non-negative. Options go to the controller's constructor, and faults are
// armed before start(), so that they hold from the first row. The model's film and print state are
// read inside withModel.
Picture randomPicture(int w, int h, unsigned seed) {
    Picture p;
    p.width = w;
    p.height = h;
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
        p.px.push_back((rng() & 1) ? 0 : 255);
    }
    return p;
}

// Gives y0 to y0 + n - 1 in rising order: (-20, 200) runs from -20 to 179. With n of zero the list
// is empty.
std::vector<int32_t> consecutiveRows(int32_t y0, int n) {
    std::vector<int32_t> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back(y0 + i);
    }
    return rows;
}

// Runs the virtual clock until the print ends or `limit` ms pass.
void runPrint(Host& host, PrintHost& ph, int limit = 20000) {
    // endStatus is negative while the print runs, so the loop stops within a millisecond of the
    // end report. Running out of time is no failure here: callers must check endStatus themselves.
    for (int ms = 0; ms < limit && ph.endStatus < 0; ++ms) {
        host.run(1);
    }
}

// The image is taken inside the callback so that the caller can compare pixels after withModel has
// returned.
QImage filmOf(VirtualController& vc) {
    QImage img;
    vc.withModel([&](ControllerModel& m) { img = m.film().toImage(); });
    return img;
}

} // namespace

TEST(Print, FilmEqualsTheImageBitForBitAtScaleOne) {
    ControllerOptions o;
    o.printBitsPerMs = 64; // slower than the link, so the buffer fills
    VirtualController vc(o);
    Host host(vc);
    // 64 x 200: 12800 bits, a whole number of bytes, 37 pieces (more than the buffer holds).
    const Picture pic = randomPicture(64, 200, 7);
    PrintHost ph(host, pic, 1, 100, consecutiveRows(-20, pic.height));
    ph.start();
    runPrint(host, ph);
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    // Strict on both sides: of 200 rows, the progress the host holds at the end must lie between 1
    // and 199.
    EXPECT_GT(ph.progress, 0);
    EXPECT_LT(ph.progress, pic.height);
    EXPECT_GE(ph.maxLevel, QOR_PRINT_BUFFER_PIECES - 1); // the buffer filled up
    EXPECT_LE(ph.maxLevel, QOR_PRINT_BUFFER_PIECES);
    EXPECT_GE(ph.minFree, 0);

    const QImage film = filmOf(vc);
    ASSERT_EQ(film.width(), pic.width);
    ASSERT_EQ(film.height(), pic.height);
    int differences = 0;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            // Each mismatch adds 1, so a broken print gives one count out of 12800 pixels and not
            // thousands of messages. Film black is level 0; in the picture, levels up to 128 count
            // as black.
            differences += (film.pixelColor(x, y).red() == 0) != (pic.at(x, y) <= 128);
        }
    }
    EXPECT_EQ(differences, 0);
    vc.withModel([&](ControllerModel& m) {
        // The film also keeps its place on the bed: the X origin given to PrintHost and the first
        // row position.
        EXPECT_EQ(m.film().minX(), 100);
        EXPECT_EQ(m.film().minY(), -20);
    });
}

TEST(Print, PixelRepeatWidensEveryPixelOnTheFilm) {
    VirtualController vc;
    Host host(vc);
    const Picture pic = randomPicture(12, 6, 3); // 12 * 6 * 2 = 144 bits
    PrintHost ph(host, pic, 2, 0, consecutiveRows(0, pic.height));
    ph.start();
    runPrint(host, ph);
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    const QImage film = filmOf(vc);
    // Only the width doubles, 12 to 24. Film columns 0 and 1 both show picture column 0, and
    // columns 22 and 23 show column 11, hence x / 2 below.
    ASSERT_EQ(film.width(), 24);
    ASSERT_EQ(film.height(), 6);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < 24; ++x) {
            EXPECT_EQ(film.pixelColor(x, y).red() == 0, pic.at(x / 2, y) <= 128) << x << "," << y;
        }
    }
}

TEST(Print, BitsThatNeverFormAByteAreNotExposedAndTheEndOfDataEndsThePrint) {
    VirtualController vc;
    Host host(vc);
    Picture pic;
    pic.width = 5;
    pic.height = 3; // 15 bits: one whole byte leaves the encoder
    pic.px.assign(15, 0);
    PrintHost ph(host, pic, 1, 0, consecutiveRows(0, 3));
    ph.start();
    runPrint(host, ph);
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    vc.withModel([&](ControllerModel& m) {
        // All 15 pixels are black, so 8 exposed dots are the one whole byte: five in the first
        // printed row and three in the next.
        EXPECT_EQ(m.film().exposedCount(), 8);
        EXPECT_EQ(m.film().height(), 3); // the zero padding of the piece fills the rows
    });
}

TEST(Print, RowPositionsAreFetchedWithoutDataWhenRowsAreShort) {
    // 8 bits per row: one piece holds 44 rows, but the host hands out one row position per answer.
    ControllerOptions o;
    // At 8 bits a row this is up to two rows per millisecond, so row positions are used up
    // quickly.
    o.printBitsPerMs = 16;
    VirtualController vc(o);
    Host host(vc);
    Picture pic;
    pic.width = 8;
    pic.height = 60;
    for (int i = 0; i < 480; ++i) {
        // Every third pixel is black. A row of 8 is no multiple of 3, so the pattern shifts from
        // row to row and neighbouring rows in the wrong order would show.
        pic.px.push_back((i % 3) ? 255 : 0);
    }
    std::vector<int32_t> rows;
    for (int i = 0; i < 60; ++i) {
        rows.push_back(1000 + 3 * i); // rows 3 steps apart
    }
    PrintHost ph(host, pic, 1, 0, rows);
    ph.start();
    runPrint(host, ph);
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    EXPECT_EQ(ph.next, 60u);
    int holds = 0;
    for (const auto& r : ph.inputs) {
        // The 480 bits are 60 bytes, thus two pieces of at most 44 bytes. Two answers with data
        // cannot bring 60 positions at one each, so the controller must also send requests with
        // the hold flag set.
        holds += r[1] == QOR_CODE_PRINT_DATA && r[QOR_PDATA_HOLD] != 0;
    }
    EXPECT_GT(holds, 0);
    vc.withModel([&](ControllerModel& m) {
        const VirtualFilm& f = m.film();
        EXPECT_EQ(f.minY(), 1000);
        // 60 rows at 3 steps apart span 1000 to 1177, both ends included: 178 lines.
        EXPECT_EQ(f.height(), 3 * 59 + 1);
        for (int i = 0; i < 60; ++i) {
            for (int k = 0; k < 8; ++k) {
                // k counts dots in the direction of travel: even rows run left to right, odd rows
                // back. The first row printed is the bottom one of the picture. For i = 1, k = 0:
                // x = 7 and px = 58 * 8 + 7 = 471, a multiple of 3, so the dot at (7, 1003) is
                // exposed.
                const int x = (i % 2 == 0) ? k : 7 - k;
                const int px = (60 - 1 - i) * 8 + x; // picture row counted from the top
                EXPECT_EQ(f.exposed(x, 1000 + 3 * i), (px % 3) == 0) << i << "," << k;
            }
        }
    });
}

TEST(Print, EndStatusesForStopAndInjectedFaults) {
    struct Case {
        const char* what;
        int faultStatus;
        bool stop;
        int expected;
        // Upper bound for the rows done at the end: 5 where the fault is armed with 5, and the
        // full picture height for the stop request.
        int maxRows;
    };
    const Case cases[] = {
        {"stop request", 0, true, QOR_PRINT_STOP, 40},
        {"Y positioning fault", QOR_PRINT_Y_ERROR, false, QOR_PRINT_Y_ERROR, 5},
        {"X positioning fault", QOR_PRINT_X_ERROR, false, QOR_PRINT_X_ERROR, 5},
    };
    for (const auto& c : cases) {
        ControllerOptions o;
        o.printBitsPerMs = 32;
        VirtualController vc(o);
        Host host(vc);
        const Picture pic = randomPicture(64, 40, 11);
        PrintHost ph(host, pic, 1, 0, consecutiveRows(0, pic.height));
        if (c.faultStatus) {
            vc.withModel([&](ControllerModel& m) { m.setPrintFault({c.faultStatus, 5}); });
        }
        ph.start();
        // 20 ms at 32 bits per ms is at most 640 bits, ten of the 40 rows, so the stop request
        // arrives in the middle of the print.
        host.run(20);
        if (c.stop) {
            ph.stop();
        }
        runPrint(host, ph);
        EXPECT_EQ(ph.endStatus, c.expected) << c.what;
        int32_t rows = 0;
        vc.withModel([&](ControllerModel& m) {
            rows = m.print().rowsDone();
            EXPECT_FALSE(m.print().active());
        });
        EXPECT_LE(rows, c.maxRows) << c.what;
        // The controller answers no more data once the print ended.
        const size_t before = ph.inputs.size();
        host.run(50);
        EXPECT_EQ(ph.inputs.size(), before) << c.what;
    }
}

TEST(Print, NonsenseStartParametersEndThePrintWithAGeneralError) {
    struct Case {
        int32_t width, height;
    };
    // The largest int32 passes a plain check for zero or negative sizes, and its product with 10
    // no longer fits 32 bits, so the size itself must be refused.
    const Case cases[] = {{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {0x7FFFFFFF, 10}, {10, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        VirtualController vc;
        Host host(vc);
        // The start report is written by hand, without PrintHost, because no Picture could have
        // these sizes.
        Report r = record(QOR_CODE_PRINT_CTRL);
        qor_put_i32(r.data(), QOR_PCTRL_WIDTH, c.width);
        qor_put_i32(r.data(), QOR_PCTRL_HEIGHT, c.height);
        r[QOR_PCTRL_SCALE] = 200;
        const auto out = host.exchange(r);
        // Exactly one answer: the end status comes at once, with no request for data before it.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0][QOR_PCTRL_STATUS], QOR_PRINT_GENERAL_ERROR) << c.width << "x" << c.height;
    }
}

TEST(Print, UnplugMidPrintRemovesTheDevice) {
    ControllerOptions o;
    o.printBitsPerMs = 64;
    VirtualController vc(o);
    Host host(vc);
    std::vector<bool> presence;
    vc.addPresenceListener([&](bool arrived) { presence.push_back(arrived); });
    const Picture pic = randomPicture(64, 40, 5);
    PrintHost ph(host, pic, 1, 0, consecutiveRows(0, pic.height));
    vc.withModel([](ControllerModel& m) { m.setUnplugAfterRows(3); });
    ph.start();
    // The end report never comes, so the loop uses its whole limit. The 2560 bits need about 40 ms
    // at this rate, so 500 ms is ample for the unplug at row 3.
    runPrint(host, ph, 500);
    EXPECT_EQ(ph.endStatus, -1); // no end report: the controller is gone
    EXPECT_EQ(presence, (std::vector<bool>{false}));
    EXPECT_FALSE(vc.plugged());
    EXPECT_EQ(host.handle->write(record(QOR_CODE_GET_INFO).data(), 64), -1);
    // Plugged again, the controller has forgotten the print.
    vc.plug();
    // The old handle refuses writes since the unplug, so a new one is opened.
    host.handle = vc.open();
    vc.withModel([](ControllerModel& m) { EXPECT_FALSE(m.print().active()); });
}

TEST(Print, FilmIsSavedAsPngAndReadsBackTheSame) {
    VirtualController vc;
    Host host(vc);
    const Picture pic = randomPicture(16, 9, 2); // 144 bits
    PrintHost ph(host, pic, 1, 0, consecutiveRows(0, pic.height));
    int ended = 0;
    vc.setPrintEndListener([&](int status) { ended = status; });
    ph.start();
    runPrint(host, ph);
    EXPECT_EQ(ended, QOR_PRINT_DONE);
    const std::string path = std::string(QOR_BINARY_DIR) + "/emulator_film_test.png";
    bool saved = false;
    vc.withModel([&](ControllerModel& m) { saved = m.film().savePng(path); });
    ASSERT_TRUE(saved);
    QImage back(QString::fromStdString(path));
    ASSERT_FALSE(back.isNull());
    // QImage equality also compares the pixel format, so the loaded picture is first brought to
    // 8-bit grey.
    EXPECT_EQ(back.convertToFormat(QImage::Format_Grayscale8), filmOf(vc));
    std::remove(path.c_str());
}

// Without a fixed exposure rate the carriage runs at the speed value of the host, read as steps per
// microsecond x 65535 by a bridge drive and as a step half-period in microseconds by a stepper, and its
// data requests report the step period it really runs at.
TEST(Print, CarriageRunsAtTheHostsSpeedAndReportsItsStepPeriod) {
    struct Case {
        const char* name;
        uint8_t xMode;
        uint16_t speed;
        double stepsPerSecond;
        // Microseconds per step, a whole number. Speed 566 gives 566e6 / 65535 = 8637 steps per
        // second, or 115.8, reported as 116. Stepper value 50 is half a period, so 100
        // microseconds and 10000 steps per second.
        uint16_t period;
    } const cases[] = {
        {"bridge, 305 mm/s at 28.3 steps/mm", 2, 566, 566e6 / 65535, 116},
        {"bridge, slow", 1, 100, 100e6 / 65535, 655},
        {"stepper", 3, 50, 10000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualController vc;
        Host host(vc);
        Report x = record(QOR_CODE_SET_X);
        x[QOR_SETX_MODE] = c.xMode;
        ASSERT_TRUE(host.send(x));
        host.run(5);
        // 1000 rows of 50 steps take at least 5 s at the fastest case, so the print outlasts the
        // 3.2 s observed here.
        const Picture pic = randomPicture(50, 1000, 12);
        PrintHost ph(host, pic, 1, 0, consecutiveRows(0, pic.height));
        ph.speed = c.speed;
        ph.start();
        host.run(200); // under way
        int32_t rows0 = 0, rows1 = 0;
        vc.withModel([&](ControllerModel& m) { rows0 = m.print().rowsDone(); });
        host.run(3000);
        vc.withModel([&](ControllerModel& m) {
            rows1 = m.print().rowsDone();
            EXPECT_NEAR(m.print().carriageStepsPerSecond(), c.stepsPerSecond, 1e-6);
        });
        ASSERT_EQ(ph.endStatus, -1) << "the print must still run";
        // Rows finished in 3 s, at 50 steps a row. Only whole rows count: the slow bridge does
        // about 92 in that time, so one row is already about 1 %, within the 3 % allowed.
        const double measured = (rows1 - rows0) * 50.0 / 3.0;
        EXPECT_NEAR(measured, c.stepsPerSecond, c.stepsPerSecond * 0.03);
        ASSERT_FALSE(ph.inputs.empty());
        const Report& last = ph.inputs.back();
        // The step period is read from a data request, so the last report must be one before its
        // bytes are interpreted.
        ASSERT_EQ(last[QOR_REPORT_CODE_OFFSET], QOR_CODE_PRINT_DATA);
        EXPECT_EQ(qor_get_u16(last.data(), QOR_PDATA_SPEED_SAMPLE), c.period);
    }
}
