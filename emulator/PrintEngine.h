#pragma once
// The controller's side of a print: it acknowledges PRINT_CTRL, asks for data with PRINT_DATA
// requests while its 30-piece data buffer and 10-entry row-position queue have room, exposes the bit
// stream row by row in serpentine order onto the virtual film and ends the print with a status.
#include "emulator/Report.h"
#include "emulator/VirtualFilm.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace qoremu {

class PrintEngine {
public:
    struct Fault {
        int status = 0;        // 4 or 5: end with this status; 0: none
        int32_t afterRows = 0; // once this many rows are done
    };

    PrintEngine(ReportSink sink, VirtualFilm& film) : FSink(std::move(sink)), FFilm(film) {}

    bool active() const { return FActive; }
    int32_t rowsDone() const { return FRow; }
    int bufferLevel() const { return int(FPieces.size()); }
    int rowQueueLevel() const { return int(FRowQueue.size()); }
    int lastStatus() const { return FLastStatus; }

    // Exposure rate: 0 = the carriage runs at the speed value the host sends (a real machine); above
    // 0 = that many bits every millisecond whatever the host asks (fast or paced test machines).
    void setBitsPerMs(int bits) { FBitsPerMs = std::max(0, bits); }
    // The X drive is a stepper (mode 3 of SET_X): the speed value is then a step half-period in
    // microseconds; otherwise it is steps per microsecond in units of 1/65535.
    void setStepperX(bool stepper) { FStepperX = stepper; }
    // The carriage's true speed while printing, in steps per second (0 before a print starts).
    double carriageStepsPerSecond() const;
    void setFault(Fault f) { FFault = f; }
    // Whether the laser's PWM output reaches a pin (the pin table); without it no bit is exposed.
    void setLaserWired(bool wired) { FLaserWired = wired; }
    // Rows after which the controller is unplugged (negative: never); polled by the model.
    void setUnplugAfterRows(int32_t rows) { FUnplugAfterRows = rows; }
    bool unplugDue() const { return FActive && FUnplugAfterRows >= 0 && FRow >= FUnplugAfterRows; }

    void onPrintCtrl(const Report& r);
    void onPrintData(const Report& r);
    void tick();  // one millisecond of exposure
    void abort(); // power lost: no report

private:
    void finish(uint8_t status);
    void maybeRequest();
    bool takeBit(bool& bit);
    int bitBudget(); // bits the carriage passes in this millisecond
    uint16_t periodSample() const;

    ReportSink FSink;
    VirtualFilm& FFilm;
    Fault FFault;
    int32_t FUnplugAfterRows = -1;
    int FBitsPerMs = 0;
    bool FStepperX = false;
    bool FLaserWired = true;
    uint16_t FSpeedValue = 0; // the host's last speed value
    int64_t FBitCredit = 0;   // remainder of the fractional bits per millisecond

    bool FActive = false;
    int FLastStatus = -1;
    Report FCtrl{};
    Report FData{};
    int64_t FBitsPerRow = 0;
    int32_t FHeight = 0;
    int32_t FScale = 1;
    int64_t FStartX = 0;
    int16_t FPower = 0;

    std::deque<std::array<uint8_t, 44>> FPieces;
    int FBitPos = 0; // next bit of the front piece
    std::deque<int32_t> FRowQueue;
    bool FDataEnded = false;
    bool FAwaiting = false;    // a request (or the acknowledge) waits for its answer
    bool FRequestHold = false; // the outstanding request asked not to advance

    int32_t FRowsReceived = 0; // row positions taken into the queue
    bool FHoldFruitless = false;
    int FStallMs = 0;
    static constexpr int kRowStallMs = 5000;

    int32_t FRow = 0; // rows done
    bool FRowActive = false;
    int32_t FRowY = 0;
    int64_t FBitInRow = 0;
};

} // namespace qoremu
