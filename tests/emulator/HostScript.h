#pragma once
// Test helpers: a scripted host on one handle of a virtual-clock controller, and a host print
// session that answers the controller the way the program's print session does.
#include "emulator/VirtualController.h"
#include "qor_protocol.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace emutest {

using qoremu::Report;

inline Report record(uint8_t code) {
    Report r{};
    r[QOR_REPORT_CODE_OFFSET] = code;
    return r;
}

// One host on one handle, reading through the handle's queue.
struct Host {
    explicit Host(qoremu::VirtualController& vc) : vc(vc) {
        vc.plug();
        handle = vc.open();
    }
    bool send(const Report& r) { return handle && handle->write(r.data(), r.size()) == int(r.size()); }
    // Advances the clock and returns every input report that arrived.
    std::vector<Report> run(int ms = 1) {
        vc.advance(ms);
        std::vector<Report> out;
        Report r;
        while (handle && handle->read(r.data(), r.size(), 0) > 0) {
            out.push_back(r);
        }
        return out;
    }
    // Sends and returns the answers of the next millisecond.
    std::vector<Report> exchange(const Report& r) {
        send(r);
        return run(1);
    }
    qoremu::VirtualController& vc;
    std::shared_ptr<qoremu::DeviceHandle> handle;
};

// An 8-bit grey picture, row 0 at the top, 0 black and 255 white.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[size_t(y * width + x)]; }
};

// The host's print encoder: serpentine from the bottom row, LSB first, each pixel repeated; only whole
// bytes leave the encoder. Pieces of 44 bytes.
class Encoder {
public:
    Encoder(const Picture& p, int repeat) : FPic(p), FRepeat(repeat) {
        for (int row = 0; row < p.height; ++row) {
            const int y = p.height - 1 - row;
            for (int i = 0; i < p.width; ++i) {
                const int x = (row % 2 == 0) ? i : p.width - 1 - i;
                for (int k = 0; k < repeat; ++k) {
                    FBits.push_back(p.at(x, y) <= 128 ? 1 : 0);
                }
            }
        }
    }
    bool next(uint8_t* piece) {
        std::fill(piece, piece + 44, 0);
        const size_t whole = FBits.size() / 8 * 8;
        if (FPos >= whole) {
            return false;
        }
        for (int i = 0; i < 44 * 8 && FPos < whole; ++i, ++FPos) {
            if (FBits[FPos]) {
                piece[i / 8] |= uint8_t(1u << (i % 8));
            }
        }
        return true;
    }
    void rewind() { FPos = 0; }

private:
    const Picture& FPic;
    int FRepeat;
    std::vector<uint8_t> FBits;
    size_t FPos = 0;
};

// The host side of a print, reduced to the report rules: acknowledge answered with the first piece and
// row, each request answered with the next piece (or end of data) and the next row while the queue
// has room. Sends through `send`; input reports are handed to onInput.
struct PrintHost {
    using Send = std::function<bool(const Report&)>;
    PrintHost(Send send, const Picture& pic, int repeat, int32_t startX, std::vector<int32_t> rows)
        : sendFn(std::move(send)), enc(pic, repeat), rows(std::move(rows)), pic(pic), repeat(repeat),
          startX(startX) {}
    // On a handle of an in-process controller.
    PrintHost(Host& h, const Picture& pic, int repeat, int32_t startX, std::vector<int32_t> rows)
        : PrintHost([&h](const Report& r) { return h.send(r); }, pic, repeat, startX, std::move(rows)) {
        handle = h.handle;
        handle->setInputCallback([this](const uint8_t* d, size_t n) { onInput(d, n); });
    }
    ~PrintHost() {
        if (handle) {
            handle->setInputCallback({});
        }
    }
    PrintHost(const PrintHost&) = delete;
    PrintHost& operator=(const PrintHost&) = delete;
    void start(int16_t power = 50) {
        Report c = record(QOR_CODE_PRINT_CTRL);
        qor_put_i16(c.data(), QOR_PCTRL_POWER, power);
        qor_put_i32(c.data(), QOR_PCTRL_START_X, startX);
        qor_put_i32(c.data(), QOR_PCTRL_START_Y, rows.empty() ? 0 : rows[0]);
        qor_put_i32(c.data(), QOR_PCTRL_WIDTH, pic.width * repeat);
        qor_put_i16(c.data(), QOR_PCTRL_SPEED, int16_t(speed));
        c[QOR_PCTRL_STATUS] = QOR_PRINT_START;
        c[QOR_PCTRL_SCALE] = 1;
        qor_put_i32(c.data(), QOR_PCTRL_HEIGHT, pic.height);
        ctrl = c;
        sendFn(c);
    }
    void stop() {
        ctrl[QOR_PCTRL_STATUS] = QOR_PRINT_STOP;
        ctrl[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_CTRL;
        sendFn(ctrl);
    }
    void prepare() { ready = enc.next(piece); }
    void onInput(const uint8_t* d, size_t n) {
        if (n < 64) {
            return;
        }
        Report r;
        std::copy_n(d, 64, r.begin());
        inputs.push_back(r);
        if (r[1] == QOR_CODE_PRINT_CTRL) {
            ctrl = r;
            if (r[QOR_PCTRL_STATUS] != 0) {
                endStatus = r[QOR_PCTRL_STATUS];
                return;
            }
            enc.rewind();
            ready = false;
            prepare();
            std::copy_n(piece, 44, data.begin() + QOR_PDATA_PIECE);
            ready = false;
            prepare();
            next = 0;
            qor_put_i32(data.data(), QOR_PDATA_ROW_Y, rows[0]);
            data[QOR_PDATA_ROW_VALID] = 1;
            next = 1;
            data[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_DATA;
            qor_put_u16(data.data(), QOR_PDATA_SPEED, speed);
            qor_put_i16(data.data(), QOR_PDATA_POWER, 50);
            sendFn(data);
            return;
        }
        if (r[1] != QOR_CODE_PRINT_DATA) {
            return;
        }
        ++requests;
        maxLevel = std::max<int>(maxLevel, r[QOR_PDATA_BUFFER_LEVEL]);
        minFree = std::min<int>(minFree, int8_t(r[QOR_PDATA_QUEUE_FREE]));
        progress = qor_get_i32(r.data(), QOR_PDATA_PROGRESS);
        data = r;
        if (r[QOR_PDATA_HOLD] == 0) {
            std::copy_n(piece, 44, data.begin() + QOR_PDATA_PIECE);
            sentValid = ready;
            ready = false;
        }
        data[QOR_PDATA_END_OF_DATA] = sentValid ? 0 : 1;
        const int8_t freePlaces = int8_t(r[QOR_PDATA_QUEUE_FREE]);
        if (next < rows.size()) {
            if (freePlaces > 0) {
                qor_put_i32(data.data(), QOR_PDATA_ROW_Y, rows[next++]);
                data[QOR_PDATA_ROW_VALID] = 1;
            } else {
                qor_put_i32(data.data(), QOR_PDATA_ROW_Y, rows[next - 1]);
                data[QOR_PDATA_ROW_VALID] = 0;
            }
        } else {
            data[QOR_PDATA_ROW_VALID] = 0;
        }
        qor_put_i16(data.data(), QOR_PDATA_POWER, 50);
        qor_put_u16(data.data(), QOR_PDATA_SPEED, speed);
        data[QOR_REPORT_CODE_OFFSET] = QOR_CODE_PRINT_DATA;
        if (ctrl[QOR_PCTRL_STATUS] == 0) {
            sendFn(data);
            if (!ready) {
                prepare();
            }
        }
    }

    uint16_t speed = 100; // print speed value sent with the start and every answer
    Send sendFn;
    std::shared_ptr<qoremu::DeviceHandle> handle;
    Encoder enc;
    std::vector<int32_t> rows;
    const Picture& pic;
    int repeat;
    int32_t startX;
    Report ctrl{}, data{};
    uint8_t piece[44] = {};
    bool ready = false, sentValid = false;
    size_t next = 0;
    int endStatus = -1;
    int requests = 0, maxLevel = 0, minFree = 10;
    int32_t progress = 0;
    std::vector<Report> inputs;
};

} // namespace emutest
