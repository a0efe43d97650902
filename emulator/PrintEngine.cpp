/*
 * Drives one print as a dialogue in which at most one request waits for its answer. A start
 * command resets the state and sends the acknowledge; each awaited answer may add a data piece and
 * a row position, and then the next request goes out. tick() spends a bit budget per millisecond,
 * taking bits from the pieces and placing them on the row at the head of the row queue. Data
 * requests that find no room, or a fruitless row request, resume from tick(). Most endings pass
 * through finish(), which reports a status, while abort() ends silently.
 */
#include "emulator/PrintEngine.h"

#include "qor_protocol.h"

#include <algorithm>
#include <cmath>

namespace qoremu {

namespace {
// Limits on the size of a print: a start command beyond either one is answered with a general
// error.
constexpr int64_t kMaxBitsPerRow = int64_t(1) << 24;
constexpr int32_t kMaxRows = int32_t(1) << 24;
constexpr int kPieceBits = QOR_PDATA_PIECE_SIZE * 8;
} // namespace

void PrintEngine::onPrintCtrl(const Report& r) {
    const uint8_t command = r[QOR_PCTRL_STATUS];
    if (command == QOR_PRINT_STOP) {
        if (FActive) {
            finish(QOR_PRINT_STOP);
        }
        return;
    }
    if (command != QOR_PRINT_START) {
        return; // not a command the controller takes
    }
    // Stored before the checks because finish() builds its report from FCtrl, even for a rejected
    // start.
    FCtrl = r;
    FCtrl[0] = 0;
    const int32_t width = qor_get_i32(r.data(), QOR_PCTRL_WIDTH);
    const int32_t height = qor_get_i32(r.data(), QOR_PCTRL_HEIGHT);
    const int32_t scale = std::max<int32_t>(1, r[QOR_PCTRL_SCALE]);
    // Widened to 64 bits first: a 32-bit width times a scale of up to 255 could overflow int32_t
    // before the limit is checked.
    const int64_t bitsPerRow = int64_t(width) * scale;
    // A start during a running print replaces it without an end report for the old one.
    FActive = false;
    FPieces.clear();
    FRowQueue.clear();
    if (width <= 0 || height <= 0 || height > kMaxRows || bitsPerRow > kMaxBitsPerRow) {
        finish(QOR_PRINT_GENERAL_ERROR); // nothing sensible to print
        return;
    }
    FBitsPerRow = bitsPerRow;
    FHeight = height;
    FScale = scale;
    FStartX = qor_get_i32(r.data(), QOR_PCTRL_START_X);
    FPower = qor_get_i16(r.data(), QOR_PCTRL_POWER);
    FSpeedValue = uint16_t(qor_get_i16(r.data(), QOR_PCTRL_SPEED));
    FBitCredit = 0;
    FData = Report{};
    FBitPos = 0;
    FDataEnded = false;
    FRow = 0;
    FRowActive = false;
    FBitInRow = 0;
    FRowsReceived = 0;
    FStallMs = 0;
    FHoldFruitless = false;
    FActive = true;
    FLastStatus = QOR_PRINT_START;
    // The acknowledge; the host answers it with the first piece and row position.
    FAwaiting = true;
    FRequestHold = false;
    // Sent last, with FAwaiting already set, so that an answer delivered from inside the sink
    // would be accepted.
    FSink(FCtrl);
}

void PrintEngine::onPrintData(const Report& r) {
    if (!FActive || !FAwaiting) {
        return; // an answer nobody asked for
    }
    FAwaiting = false;
    // The whole answer is kept because maybeRequest() uses it as the template of the next request.
    FData = r;
    FData[0] = 0;
    // Only an advancing request, or the acknowledge, takes a piece or the end mark from its
    // answer. The answer to a hold request is read for its row position, power and speed alone.
    if (!FRequestHold) {
        if (r[QOR_PDATA_END_OF_DATA] == 0) {
            if (FPieces.size() < QOR_PRINT_BUFFER_PIECES) {
                std::array<uint8_t, QOR_PDATA_PIECE_SIZE> piece;
                std::copy_n(r.begin() + QOR_PDATA_PIECE, QOR_PDATA_PIECE_SIZE, piece.begin());
                FPieces.push_back(piece);
            }
        } else {
            FDataEnded = true;
        }
    }
    if (r[QOR_PDATA_ROW_VALID] == 1 && FRowQueue.size() < QOR_PRINT_ROW_QUEUE && FRowsReceived < FHeight) {
        FRowQueue.push_back(qor_get_i32(r.data(), QOR_PDATA_ROW_Y));
        ++FRowsReceived;
    } else if (FRequestHold) {
        FHoldFruitless = true; // asked for a row and got none: wait for the next millisecond
    }
    FPower = qor_get_i16(r.data(), QOR_PDATA_POWER);
    FSpeedValue = qor_get_u16(r.data(), QOR_PDATA_SPEED);
    // Asking again at once lets the buffers fill between ticks, as fast as the host answers.
    maybeRequest();
}

void PrintEngine::maybeRequest() {
    if (!FActive || FAwaiting) {
        return;
    }
    bool hold;
    // Data comes first. A hold request goes out only when the piece buffer is full or the data has
    // ended, and row positions are still missing. FHoldFruitless blocks it until the next tick, or
    // a host with no row ready would be asked again without pause.
    if (!FDataEnded && FPieces.size() < QOR_PRINT_BUFFER_PIECES) {
        hold = false;
    } else if (!FHoldFruitless && FRowQueue.size() < QOR_PRINT_ROW_QUEUE && FRowsReceived < FHeight) {
        hold = true;
    } else {
        return;
    }
    // Fields not overwritten below go back to the host as it last sent them.
    Report q = FData;
    q[0] = 0;
    q[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_DATA;
    q[QOR_PDATA_HOLD] = hold ? 1 : 0;
    q[QOR_PDATA_BUFFER_LEVEL] = uint8_t(FPieces.size());
    qor_put_i32(q.data(), QOR_PDATA_PROGRESS, FRow);
    qor_put_u16(q.data(), QOR_PDATA_SPEED_SAMPLE, periodSample());
    q[QOR_PDATA_QUEUE_FREE] = uint8_t(QOR_PRINT_ROW_QUEUE - int(FRowQueue.size()));
    FAwaiting = true;
    FRequestHold = hold;
    FSink(q);
}

double PrintEngine::carriageStepsPerSecond() const {
    if (FBitsPerMs > 0) {
        // Bits become steps by dividing by the scale: 100 bits per millisecond at scale 2 are
        // 50000 steps per second.
        return FBitsPerMs * 1000.0 / FScale;
    }
    const double v = std::max<uint16_t>(1, FSpeedValue);
    return FStepperX ? 1e6 / (2.0 * v) : v * 1e6 / 65535.0;
}

int PrintEngine::bitBudget() {
    if (FBitsPerMs > 0) {
        return FBitsPerMs;
    }
    // A speed value of 0 still creeps along, so a print never hangs on a host that sent none.
    const int64_t v = std::max<uint16_t>(1, FSpeedValue);
    // Stepper: one step every 2 v microseconds. Bridge: v / 65535 steps every microsecond.
    const int64_t divisor = FStepperX ? v : 65535;
    // The remainder carries over, so slow speeds lose no bits. A stepper value of 300 at scale 1
    // adds 500 per tick: 500 / 300 gives 1 bit and leaves 200, then 700 gives 2 and leaves 100,
    // then 600 gives 2, which makes 5 bits in 3 ms.
    FBitCredit += (FStepperX ? 500 : v * 1000) * FScale;
    const int64_t bits = FBitCredit / divisor;
    FBitCredit %= divisor;
    return int(std::min<int64_t>(bits, kMaxBitsPerRow));
}

uint16_t PrintEngine::periodSample() const {
    // The step period the X drive measures, in whole microseconds.
    const double period = 1e6 / carriageStepsPerSecond();
    // The clamp keeps the period within the 16-bit field: a stepper value of 40000 means 80000
    // microseconds and is sent as 65535.
    return uint16_t(std::clamp<long>(std::lround(period), 1, 65535));
}

bool PrintEngine::takeBit(bool& bit) {
    if (FPieces.empty()) {
        return false;
    }
    const auto& piece = FPieces.front();
    // Bits leave each byte lowest first: position 10 is bit 2 of byte 1. The bit is read before
    // pop_front(), which invalidates the reference.
    bit = ((piece[size_t(FBitPos / 8)] >> (FBitPos % 8)) & 1) != 0;
    if (++FBitPos == kPieceBits) {
        FPieces.pop_front();
        FBitPos = 0;
    }
    return true;
}

void PrintEngine::tick() {
    if (!FActive) {
        return;
    }
    FHoldFruitless = false;
    int budget = bitBudget();
    while (budget > 0 && FActive) {
        if (!FRowActive) {
            // Tested before the row queue, so a completed print is not counted as a stall.
            if (FRow >= FHeight) {
                finish(QOR_PRINT_DONE);
                return;
            }
            if (FRowQueue.empty()) {
                // The Y axis has nowhere to go: a controller gives up after a while.
                if (++FStallMs > kRowStallMs) {
                    finish(QOR_PRINT_Y_ERROR);
                    return;
                }
                // Leaving the loop makes the stall count rise once per tick, however much budget
                // is left.
                break;
            }
            FStallMs = 0;
            FRowY = FRowQueue.front();
            FRowQueue.pop_front();
            FRowActive = true;
            FBitInRow = 0;
            // Film columns count bits, not steps, so the start position is multiplied by the scale
            // too.
            const int64_t base = FStartX * FScale;
            FFilm.reserveRow(FRowY, base, base + FBitsPerRow - 1);
        }
        bool bit = false;
        if (!takeBit(bit)) {
            if (FDataEnded) {
                finish(QOR_PRINT_DONE); // the host ran out of data: what arrived is exposed
                return;
            }
            break; // buffer under-run: wait for data
        }
        // Without power or a wired laser the bits are still consumed and the rows still advance;
        // only the exposure is skipped.
        if (bit && FPower > 0 && FLaserWired) {
            // Odd rows run backwards: with 8 bits per row, the first bit of row 1 lands in column
            // 7.
            const int64_t col = (FRow % 2 == 0) ? FBitInRow : FBitsPerRow - 1 - FBitInRow;
            FFilm.expose(FStartX * FScale + col, FRowY);
        }
        --budget;
        if (++FBitInRow == FBitsPerRow) {
            FRowActive = false;
            ++FRow;
            if (FFault.status != 0 && FRow >= FFault.afterRows) {
                const int status = FFault.status;
                // Cleared before use, so the fault ends one print and the next runs normally.
                FFault = Fault{};
                finish(uint8_t(status));
                return;
            }
        }
    }
    // Covers a last row that used up the budget exactly, which ends the loop before its own test
    // for completion.
    if (FActive && FRow >= FHeight) {
        finish(QOR_PRINT_DONE);
        return;
    }
    maybeRequest();
}

void PrintEngine::finish(uint8_t status) {
    FActive = false;
    FAwaiting = false;
    FLastStatus = status;
    FPieces.clear();
    FRowQueue.clear();
    // The end report is the start command echoed with the final status. FRow stays as it is, so
    // rowsDone() still tells how far the print came.
    Report end = FCtrl;
    end[0] = 0;
    end[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_CTRL;
    end[QOR_PCTRL_STATUS] = status;
    FSink(end);
}

void PrintEngine::abort() {
    FActive = false;
    FAwaiting = false;
    FPieces.clear();
    FRowQueue.clear();
}

} // namespace qoremu
