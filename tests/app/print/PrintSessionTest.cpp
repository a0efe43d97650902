// The print session against scripted controller reports: the start request's bytes, every field of
// the data answers, the row queue, stop, restart, refusals, and the speed and time rules.
#include "print/PrintSession.h"
#include "BoundMarkers.h"
#include "qor_protocol.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"

#include <QImage>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace qor;

namespace {
struct Scripted {
    std::vector<TReportRecord> out;
    QStringList lines;
    QStringList notices; // non-blocking notices
    bool online = true;
    bool writable = true;                      // false: writes fail as to a vanished device
    bool holdPauses = false;                   // true: pauses wait for runPauses()
    std::vector<std::function<void()>> paused; // steps waiting for their pause
    std::map<uint8_t, TReportRecord> records;  // the link's records
    int64_t now = 0;
    int ended = -1;
    TPrintSession session;
    Scripted() : session(host(), events()) {
        TLangDictionary::Instance().LoadFromFile(":/sysdata.bin");
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    }
    ~Scripted() { TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian); }
    TPrintSession::THost host() {
        TPrintSession::THost h;
        h.Write = [this](const uint8_t* r) {
            TReportRecord rec;
            std::copy(r, r + 64, rec.begin());
            out.push_back(rec);
            return writable;
        };
        h.Delay = [this](int, std::function<void()> step) {
            if (holdPauses)
                paused.push_back(std::move(step));
            else
                step();
        };
        h.Record = [this](uint8_t code) -> TReportRecord& { return records[code]; };
        h.IsOnline = [this] { return online; };
        h.NowMs = [this] { return now; };
        h.Position = [] { return std::pair<int32_t, int32_t>{700, -40}; };
        return h;
    }
    TPrintSession::TEvents events() {
        TPrintSession::TEvents e;
        e.ShowWindow = [this] { lines.clear(); };
        e.Line = [this](const TError& l) { lines << ErrorText(l); };
        e.Notice = [this](const TError& n) { notices << ErrorText(n); };
        e.Ended = [this](int s) { ended = s; };
        return e;
    }
    // Lets every pause of the end steps run out.
    void runPauses() {
        while (!paused.empty()) {
            auto step = std::move(paused.front());
            paused.erase(paused.begin());
            step();
        }
    }
    void ctrl(uint8_t status) {
        TReportRecord r{};
        r[1] = QOR_CODE_PRINT_CTRL;
        r[QOR_PCTRL_STATUS] = status;
        session.OnReport(r.data());
    }
    // A data request; returns true when it was answered.
    bool request(uint8_t hold, int8_t freeRows, int32_t progress = 0, uint16_t period = 50, int32_t y = -5) {
        TReportRecord r{};
        r[1] = QOR_CODE_PRINT_DATA;
        r[QOR_PDATA_HOLD] = hold;
        r[QOR_PDATA_BUFFER_LEVEL] = 7;
        qor_put_i32(r.data(), QOR_PDATA_PROGRESS, progress);
        qor_put_i32(r.data(), QOR_PDATA_ROW_Y, y);
        qor_put_u16(r.data(), QOR_PDATA_SPEED_SAMPLE, period);
        r[QOR_PDATA_QUEUE_FREE] = uint8_t(freeRows);
        for (int i = 0; i < 44; ++i)
            r[size_t(QOR_PDATA_PIECE + i)] = uint8_t(0xA0 + i);
        const size_t before = out.size();
        session.OnReport(r.data());
        return out.size() > before;
    }
    const TReportRecord& last() const { return out.back(); }
};

QImage column(int h) { // 1 x h, black and white alternating from the top
    QImage img(1, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        img.scanLine(y)[0] = y % 2 ? 255 : 0;
    return img;
}

TMarkerSet markers() {
    TMarkerSet m;
    m.Initialize();
    qortest::BindMarkers(m);
    m.IsTransformed = true;
    m.ScaleImage = 0.5;
    m.Results.shiftX = -10;
    m.Results.scaleYtoXRatio = 1;
    m.LaserOffset = {3, 4};
    return m;
}

TPrintStartParams params() {
    TPrintStartParams p;
    p.LaserPower = 58;
    p.SpeedValue = 556;
    p.RunUp = 315;
    p.MaxPowerTR = 1000;
    p.KP = 14;
    p.KI = 56;
    p.StepsPerMmX = 100;
    return p;
}
} // namespace

TEST(PrintSession, StartRequestBytes) {
    Scripted s;
    const QImage img = column(8);
    ASSERT_EQ(s.session.Start(img, markers(), params()), TPrintSession::srStarted);
    ASSERT_EQ(s.out.size(), 1u);
    const TReportRecord& r = s.out[0];
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], QOR_CODE_PRINT_CTRL);
    EXPECT_EQ(qor_get_i16(r.data(), 6), 58);
    EXPECT_EQ(qor_get_i32(r.data(), 8), 7);   // GetLazerX(0) = round(0 / 0.5 + 10) - 3
    EXPECT_EQ(qor_get_i32(r.data(), 12), -4); // GetLazerY(0)
    EXPECT_EQ(qor_get_i32(r.data(), 16), 2);  // width 1 at 0.5 = 2 steps
    EXPECT_EQ(qor_get_i32(r.data(), 20), 315);
    EXPECT_EQ(r[24], 0);
    EXPECT_EQ(r[25], 1); // scale below 1
    EXPECT_EQ(qor_get_i32(r.data(), 28), 8);
    EXPECT_EQ(qor_get_i16(r.data(), 32), 5000);
    EXPECT_EQ(qor_get_i16(r.data(), 34), 556);
    EXPECT_EQ(r[36], 14);
    EXPECT_EQ(r[37], 56);
    // Row table: GetLazerY of every row, rows counted from the bottom.
    EXPECT_EQ(s.session.RowTable(), (std::vector<int32_t>{-4, -2, 0, 2, 4, 6, 8, 10}));

    // Refusals send nothing.
    EXPECT_EQ(s.session.Start(img, markers(), params()), TPrintSession::srAlreadyPrinting);
    // Only a notice: no message window, which would hold the main window and its "Stop".
    EXPECT_EQ(s.notices, (QStringList{LangText("Print_process_already_running") + " " +
                                      LangText("Wait_for_current_print_or_stop")}));
    EXPECT_TRUE(s.lines.isEmpty());
    EXPECT_TRUE(s.session.IsPrinting());
    Scripted off;
    off.online = false;
    EXPECT_EQ(off.session.Start(img, markers(), params()), TPrintSession::srOffline);
    EXPECT_TRUE(off.out.empty());
    EXPECT_FALSE(off.session.IsPrinting());
}

// A marker set that cannot place the rows is refused before anything reaches the controller: the
// print would expose the job somewhere else, or every row onto one line of film.
TEST(PrintSession, MarkersThatCannotPlaceThePrintAreRefused) {
    const QImage img = column(8);
    struct Case {
        const char* name;
        std::function<void(TMarkerSet&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"reset", [](TMarkerSet& m) { m.Reset(); }, "Print_markers_unbound"},
        {"one unbound", [](TMarkerSet& m) { m.RB.Enabled = false; }, "Print_markers_unbound"},
        {"collinear",
         [](TMarkerSet& m) {
             m.LT.Cam = {2000, 0};
         },
         "Print_markers_collinear"},
        {"no transform", [](TMarkerSet& m) { m.IsTransformed = false; }, "Print_no_transform"},
        {"zero scale", [](TMarkerSet& m) { m.ScaleImage = 0; }, "Print_zero_scale"},
        {"NaN scale", [](TMarkerSet& m) { m.ScaleImage = std::nan(""); }, "Print_zero_scale"},
        {"zero ratio", [](TMarkerSet& m) { m.Results.scaleYtoXRatio = 0; }, "Print_zero_scale"},
        {"one row", [](TMarkerSet& m) { m.Results.scaleYtoXRatio = 1e-9; }, "Print_rows_on_one_line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        TMarkerSet m = markers();
        c.spoil(m);
        EXPECT_EQ(s.session.Start(img, m, params()), TPrintSession::srCannotPlace);
        EXPECT_TRUE(s.out.empty()); // nothing sent
        EXPECT_FALSE(s.session.IsPrinting());
        EXPECT_EQ(s.lines, (QStringList{LangText("Print_cannot_place"), LangText(c.reason)}));
    }
}

TEST(PrintSession, DataAnswersPiecesRowsAndFlags) {
    Scripted s;
    const QImage img = column(8); // 8 pixels x 2 bits at scale 0.5 = 2 bytes, one piece
    s.session.Start(img, markers(), params());
    s.ctrl(0); // accepted: the first piece and row go out at once
    ASSERT_EQ(s.out.size(), 2u);
    TReportRecord a = s.last();
    EXPECT_EQ(a[1], QOR_CODE_PRINT_DATA);
    EXPECT_EQ(a[2], 0);
    // Bottom pixel first (white), then black...: bits 00 11 00 11 | 00 11 00 11 = 0xCC 0xCC.
    EXPECT_EQ(a[20], 0xCC);
    EXPECT_EQ(a[21], 0xCC);
    for (int i = 22; i < 64; ++i)
        EXPECT_EQ(a[size_t(i)], 0) << i;
    EXPECT_EQ(qor_get_i32(a.data(), 8), -4);
    EXPECT_EQ(a[16], 1);
    EXPECT_EQ(qor_get_u16(a.data(), 12), 556);
    EXPECT_EQ(qor_get_i16(a.data(), 14), 58);

    // Next request: the encoder has run out: end-of-data flag 1, next row position.
    ASSERT_TRUE(s.request(0, 5, 1));
    a = s.last();
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(qor_get_i32(a.data(), 8), -2);
    EXPECT_EQ(a[16], 1);
    EXPECT_EQ(s.session.Progress(), 1);

    // A request that does not advance keeps its own bytes 20..63 and the flag.
    ASSERT_TRUE(s.request(1, 5));
    a = s.last();
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a[20], 0xA0);
    EXPECT_EQ(a[63], 0xA0 + 43);
    EXPECT_EQ(qor_get_i32(a.data(), 8), 0);

    // Row queue full: the last position again, not advancing.
    ASSERT_TRUE(s.request(1, 0));
    EXPECT_EQ(qor_get_i32(s.last().data(), 8), 0);
    EXPECT_EQ(s.last()[16], 0);
    ASSERT_TRUE(s.request(1, 3));
    EXPECT_EQ(qor_get_i32(s.last().data(), 8), 2);
    EXPECT_EQ(s.last()[16], 1);

    // After all eight rows: byte 16 = 0 and byte 8 keeps the request's value.
    for (int i = 0; i < 4; ++i)
        s.request(1, 3);
    ASSERT_TRUE(s.request(1, 3, 0, 50, 12345));
    EXPECT_EQ(s.last()[16], 0);
    EXPECT_EQ(qor_get_i32(s.last().data(), 8), 12345);

    // The sliders move during the print: the next answer carries the new values.
    s.session.SetLaserPower(20);
    s.session.SetSpeedValue(1000);
    ASSERT_TRUE(s.request(1, 3));
    EXPECT_EQ(qor_get_i16(s.last().data(), 14), 20);
    EXPECT_EQ(qor_get_u16(s.last().data(), 12), 1000);
}

TEST(PrintSession, RestartStopAndEnd) {
    Scripted s;
    QImage img(16, 30, QImage::Format_Grayscale8);
    img.fill(0); // all black: 480 bits = 60 bytes, two pieces
    TMarkerSet m = markers();
    m.ScaleImage = 1;
    s.session.Start(img, m, params());
    s.ctrl(0);
    const TReportRecord first = s.last();
    EXPECT_EQ(first[20], 0xFF);
    ASSERT_TRUE(s.request(0, 5, 3));
    EXPECT_EQ(s.last()[2], 0);
    EXPECT_EQ(s.last()[20 + 15], 0xFF);
    EXPECT_EQ(s.last()[20 + 16], 0x00); // 60 - 44 = 16 bytes in the second piece
    // A status-0 report in the middle restarts from the first piece and row.
    s.ctrl(0);
    const TReportRecord again = s.last();
    EXPECT_EQ(again[2], first[2]);
    EXPECT_EQ(qor_get_i32(again.data(), 8), qor_get_i32(first.data(), 8));
    EXPECT_EQ(again[16], 1);
    EXPECT_TRUE(std::equal(again.begin() + 20, again.end(), first.begin() + 20));

    // Stop: the request goes out, later data requests get no answer.
    ASSERT_TRUE(s.session.Stop());
    EXPECT_EQ(s.last()[1], QOR_CODE_PRINT_CTRL);
    EXPECT_EQ(s.last()[24], 3);
    EXPECT_EQ(s.lines, QStringList{LangText("Sending_stop_print_command")});
    EXPECT_FALSE(s.request(0, 5));
    EXPECT_FALSE(s.request(1, 5));

    s.now = 25 * 3600 * 1000 + 61000; // 25 h 1 min 1 s
    s.online = false;
    s.ctrl(3);
    EXPECT_EQ(s.ended, 3);
    EXPECT_FALSE(s.session.IsPrinting());
    EXPECT_EQ(s.lines, (QStringList{"Print canceled by user", "Total print time: 25:01:01",
                                    LangText("Cannot_return_carriage_device_disconnected"), "-----"}));
    EXPECT_EQ(s.last()[1], QOR_CODE_LASER_SET);
    EXPECT_EQ(qor_get_i16(s.last().data(), QOR_LASER_POWER), 0);
    // Reports outside a print change nothing.
    const size_t n = s.out.size();
    s.ctrl(1);
    EXPECT_FALSE(s.request(0, 5));
    EXPECT_EQ(s.out.size(), n);
    EXPECT_EQ(s.ended, 3);

    struct Msg {
        int status;
        const char* text;
    } msgs[] = {{1, "Print completed successfully!"},
                {2, "General print error"},
                {3, "Print canceled by user"},
                {4, "Y axis positioning error"},
                {5, "X axis positioning error"},
                {8, "Print interrupted: USB device disconnected"},
                {6, "Unknown error: 6"}};
    for (const auto& mm : msgs)
        EXPECT_EQ(ErrorText(TPrintSession::StatusMessage(mm.status)), QString::fromUtf8(mm.text));
}

// Unplugging ends the print before the link has gone off line: the carriage is not sent home.
TEST(PrintSession, UnpluggedControllerIsNotSentHome) {
    Scripted s;
    QImage img(16, 30, QImage::Format_Grayscale8);
    img.fill(0);
    s.session.Start(img, markers(), params());
    s.ctrl(0);
    const size_t before = s.out.size();
    s.session.End(QOR_PRINT_USB_DISCONNECTED); // the link still says on line
    EXPECT_EQ(s.ended, QOR_PRINT_USB_DISCONNECTED);
    ASSERT_EQ(s.out.size(), before + 1); // the laser-off attempt only
    EXPECT_EQ(s.last()[1], QOR_CODE_LASER_SET);
    EXPECT_TRUE(s.lines.contains(LangText("Cannot_return_carriage_device_disconnected")));
    EXPECT_FALSE(s.lines.contains(LangText("Carriage_returned_to_home_position")));
}

// The end steps pause before the carriage goes home; whether the controller is still there is asked
// after the pause, and a command that cannot be written is not reported as done. The commands are
// written into the link's own records.
TEST(PrintSession, CarriageGoesHomeOnlyWhileTheControllerIsThere) {
    struct Case {
        const char* title;
        bool onlineAfterPause;
        bool writable;
        bool returned;
    } cases[] = {
        {"still there", true, true, true},
        {"went off line during the pause", false, true, false},
        {"writes fail", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Scripted s;
        QImage img(16, 30, QImage::Format_Grayscale8);
        img.fill(0);
        s.holdPauses = true;
        s.records[QOR_CODE_LASER_SET][QOR_REPORT_CODE_OFFSET] = QOR_CODE_LASER_SET;
        qor_put_i16(s.records[QOR_CODE_LASER_SET].data(), QOR_LASER_POWER, 40); // a laser test left on
        s.session.Start(img, markers(), params());
        s.ctrl(0);
        s.ctrl(1);
        EXPECT_EQ(qor_get_i16(s.records[QOR_CODE_LASER_SET].data(), QOR_LASER_POWER), 0);
        EXPECT_EQ(s.ended, -1); // the pause runs
        s.online = c.onlineAfterPause;
        s.writable = c.writable;
        s.runPauses();
        EXPECT_EQ(s.ended, 1);
        EXPECT_EQ(s.lines.contains(LangText("Carriage_returned_to_home_position")), c.returned);
        EXPECT_EQ(s.lines.contains(LangText("Cannot_return_carriage_device_disconnected")), !c.returned);
        size_t setY = 0;
        for (const TReportRecord& r : s.out)
            setY += r[1] == QOR_CODE_SET_Y;
        EXPECT_EQ(setY, c.returned ? 1u : 0u);
        if (c.returned) {
            EXPECT_EQ(qor_get_i32(s.records[QOR_CODE_SET_X].data(), QOR_SETX_TARGET), 700);
            EXPECT_EQ(s.records[QOR_CODE_SET_X][QOR_SETX_GO], 1);
            EXPECT_EQ(qor_get_i32(s.records[QOR_CODE_SET_Y].data(), QOR_SETY_TARGET), -40);
        }
    }
}

// The progress tick still runs during the end's pauses; the elapsed time stays the one reported.
TEST(PrintSession, ElapsedTimeStaysAsReportedWhileTheEndPauses) {
    Scripted s;
    QImage img(16, 30, QImage::Format_Grayscale8);
    img.fill(0);
    s.holdPauses = true;
    s.session.Start(img, markers(), params());
    s.ctrl(0);
    s.now = 61000;
    s.ctrl(1);
    EXPECT_TRUE(s.lines.contains("Total print time: 00:01:01"));
    s.now = 63500;
    EXPECT_EQ(s.session.Tick().Elapsed, QStringLiteral("00:01:01"));
    s.runPauses();
    EXPECT_EQ(s.session.LastElapsed(), QStringLiteral("00:01:01"));
}

TEST(PrintSession, TinyImageSaysEndOfDataAtOnce) {
    // Four bits never make a byte: the first answer carries the end-of-data flag and no stale bytes.
    Scripted s;
    QImage img(2, 2, QImage::Format_Grayscale8);
    img.fill(0);
    TMarkerSet m = markers();
    m.ScaleImage = 1;
    s.session.Start(img, m, params());
    s.ctrl(0);
    EXPECT_EQ(s.last()[2], 1);
    for (int i = 20; i < 64; ++i)
        EXPECT_EQ(s.last()[size_t(i)], 0);
}

TEST(PrintSession, ProgressTickAndEstimate) {
    Scripted s;
    QImage img(8, 1000, QImage::Format_Grayscale8);
    img.fill(255);
    TMarkerSet m = markers();
    m.ScaleImage = 1;
    s.session.Start(img, m, params());
    s.ctrl(0);
    // 1000 rows at 20 rows a second.
    QString left;
    for (int tick = 1; tick <= 150; ++tick) {
        s.now = tick * 100;
        s.request(1, 4, tick * 2, 50);
        const TPrintInfo info = s.session.Tick();
        EXPECT_EQ(info.Progress, tick * 2);
        EXPECT_EQ(info.ProgressMax, 1000);
        EXPECT_EQ(info.FifoBuffer, 7);
        EXPECT_EQ(info.FifoPosY, 6);
        if (tick < 30) {
            EXPECT_EQ(info.TimeLeft, LangText("Calculation__")) << tick;
        }
        if (tick == 50) {
            EXPECT_EQ(info.TimeLeft, QString::fromUtf8("≈00:00:45"))
                << info.TimeLeft.toStdString(); // 900 rows
        }
        if (tick == 150) {
            EXPECT_EQ(info.TimeLeft, QStringLiteral("~00:00:35"));
            EXPECT_EQ(info.Elapsed, QStringLiteral("00:00:15"));
        }
    }
    // Period 50 us at 100 steps/mm = 200 mm/s.
    EXPECT_EQ(s.session.Tick().AvgSpeed, QStringLiteral("Avg X: 200 mm/s"));
}

TEST(PrintRules, DurationAndEstimate) {
    EXPECT_EQ(FormatDuration(25 * 3600), QStringLiteral("25:00:00"));
    EXPECT_EQ(FormatDuration(3599, "~"), QStringLiteral("~00:59:59"));
    EXPECT_EQ(FormatDuration(-5), QStringLiteral("00:00:00"));

    TPrintEstimate e;
    TLangDictionary::Instance().LoadFromFile(":/sysdata.bin");
    // No progress at all: after 10 s and many ticks there is still no rate.
    QString t;
    for (int i = 1; i <= 120; ++i)
        t = e.Tick(i * 100, i * 100, 0, 100);
    EXPECT_EQ(t, LangText("Calculation__"));
}

// A dictionary in the working folder whose translations do not fit the values: the session's texts
// come out as the built-in ones instead of reaching the formatter.
TEST(PrintSession, BadTranslationsGiveTheBuiltInTexts) {
    Scripted s; // English
    ASSERT_TRUE(TLangDictionary::Instance().LoadFromData(
        "[Strings]\nTForm1.Unknown_error_d=@Unknown error: %s@\nTForm1.Total_print_time_s=@Total: %d %d@\n"
        "TForm1.AvgSpeed_f_mm_s=@Avg X: %n@\nTForm1.Print_completed_successfully=@Done@\n"));
    EXPECT_EQ(ErrorText(TPrintSession::StatusMessage(6)), QStringLiteral("Unknown error: 6"));
    EXPECT_EQ(TPrintSession::StatusMessage(6), TError(QStringLiteral("Unknown_error_d"), {6}));
    QImage img(8, 10, QImage::Format_Grayscale8);
    img.fill(0);
    ASSERT_EQ(s.session.Start(img, markers(), params()), TPrintSession::srStarted);
    s.ctrl(0);
    EXPECT_EQ(s.session.Tick().AvgSpeed.left(7), QStringLiteral("Avg X: "));
    s.now = 61000;
    s.ctrl(1);
    EXPECT_EQ(s.lines.value(0), QStringLiteral("Done"));
    EXPECT_EQ(s.lines.value(1), QStringLiteral("Total print time: 00:01:01"));
    TLangDictionary::Instance().LoadFromFile(":/sysdata.bin");
}
