/*
 * Plays the controller's side of the report protocol and moves its two axes. Host reports enter
 * through handleReport, which changes the state and sends the answers, while tick carries the
 * motion and the print forward by one millisecond. The two meet in the axis states and in the last
 * SET_X record, which also holds the tracker's range. A restart or an unplug is only noted here,
 * for the owner to collect with takeRestart and takeUnplug; until a pending restart is collected,
 * reports and ticks do nothing. powerOn resets the working state but keeps the flash contents.
 */
#include "emulator/ControllerModel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace qoremu {

namespace {

// Positions are counted in 64 bits but travel in reports as 32-bit values; these limits keep
// continuous motion within what the cast can hold.
constexpr int64_t kPosMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kPosMax = std::numeric_limits<int32_t>::max();
constexpr size_t kMaxTuningValues = 4096;

// Bytes of the SET_X and SET_Y records that the host fills; the rest are the controller's.
constexpr std::array<bool, 64> ownedMask(std::initializer_list<std::pair<int, int>> ranges) {
    std::array<bool, 64> m{};
    for (auto [from, to] : ranges) {
        // Both ends belong to the range: {4, 23} marks 20 bytes.
        for (int i = from; i <= to; ++i) {
            m[size_t(i)] = true;
        }
    }
    return m;
}
constexpr auto kHostOwnedX = ownedMask({{1, 2}, {4, 23}, {34, 48}});
constexpr auto kHostOwnedY = ownedMask({{1, 1}, {8, 8}, {12, 25}, {27, 27}});

// Starts from the previous answer, so the controller's own bytes carry over from one answer to the
// next and cannot be overwritten by what the host sent in their place.
Report merged(const Report& last, const Report& host, const std::array<bool, 64>& owned) {
    Report out = last;
    for (size_t i = 0; i < out.size(); ++i) {
        if (owned[i]) {
            out[i] = host[i];
        }
    }
    out[0] = 0;
    return out;
}

// Pin table entries of the laser and the two illumination outputs.
constexpr int kLaserPwmPin = 14;
constexpr int kLed1Pin = 15;
constexpr int kLed2Pin = 16;

uint16_t periodFor(int stepsPerMs) {
    // Whole microseconds a step: 3 steps per millisecond give 333. Speeds above 1000 would divide
    // to 0, which the clamp raises to 1, and the inner max keeps a zero speed from dividing by
    // zero.
    return uint16_t(std::clamp(1000 / std::max(1, stepsPerMs), 1, 65535));
}

} // namespace

ControllerModel::ControllerModel(ControllerOptions options, ReportSink sink)
    : FOptions(options), FSink(std::move(sink)), FPrint([this](const Report& r) { send(r); }, FFilm) {
    // Has to come before powerOn, which reads the application's identity from the flash to choose
    // the mode.
    FFlash.format(FOptions.model, FOptions.appVersion, FOptions.bootVersion);
    powerOn(FOptions.startInBootLoader);
}

void ControllerModel::powerOn(bool bootLoader) {
    // With a blank application half there is nothing to start, so the boot loader runs even if the
    // application was asked for.
    FMode = (bootLoader || FFlash.appIdentity().blank()) ? QOR_MODE_BOOT_LOADER : QOR_MODE_APPLICATION;
    FRestart = Restart::None;
    FUnplug = false;
    FX = AxisState{};
    FY = AxisState{};
    FTrackerDirection = 1;
    FSetX = FSetY = FAnswerX = FAnswerY = FTrackAnswer = Report{};
    FTuningX.clear();
    FTuningY.clear();
    FLight1 = FLight2 = 0;
    FLedInvert = FLedPhase = 0;
    FParamFrequency = 0;
    // An all-zero table counts as not received, so pinWired reports the outputs as wired until the
    // host sends an entry.
    FPins = {};
    FPrint.setLaserWired(true);
    FLaserPower = 0;
    FLaserFrequency = 0;
    FPrint.abort();
    FPrint.setBitsPerMs(FOptions.printBitsPerMs);
}

ControllerModel::Restart ControllerModel::takeRestart() {
    // Reading the request also clears it, so it is seen once and reports and ticks are handled
    // again.
    return std::exchange(FRestart, Restart::None);
}

bool ControllerModel::takeUnplug() {
    return std::exchange(FUnplug, false);
}

void ControllerModel::handleReport(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 2 || FRestart != Restart::None) {
        return; // too short to carry a code, or the firmware is going down
    }
    Report r{};
    // A short report is filled up with zeros and a long one is cut to the record size, so the
    // handlers can read at fixed offsets.
    std::memcpy(r.data(), data, std::min(length, r.size()));
    const uint8_t code = r[QOR_REPORT_CODE_OFFSET];

    // The boot loader knows only the update dialogue.
    switch (code) {
    case QOR_CODE_GET_INFO:
        onInfo();
        return;
    case QOR_CODE_FLASH_ERASE:
        onErase(r);
        return;
    case QOR_CODE_FLASH_WRITE:
        onWrite(r);
        return;
    case QOR_CODE_ENTER_BOOT:
        // The print stops at once, but the mode stays as it is until powerOn is called.
        FPrint.abort();
        FRestart = Restart::BootLoader;
        return;
    case QOR_CODE_RESTART:
        FPrint.abort();
        FRestart = Restart::Application;
        return;
    default:
        break;
    }
    // In the boot loader all further codes are dropped without an answer.
    if (FMode != QOR_MODE_APPLICATION) {
        return;
    }
    switch (code) {
    case QOR_CODE_LASER_SET:
        onLaser(r);
        break;
    case QOR_CODE_SPEED_TEST:
        r[0] = 0;
        send(r);
        break;
    case QOR_CODE_TRACKER:
        onTracker();
        break;
    case QOR_CODE_USB_TUNING_Y:
        onTuning(r, FTuningY);
        break;
    case QOR_CODE_USB_TUNING_X:
        onTuning(r, FTuningX);
        break;
    case QOR_CODE_PRINT_DATA:
        FPrint.onPrintData(r);
        break;
    case QOR_CODE_PRINT_CTRL:
        FPrint.onPrintCtrl(r);
        break;
    case QOR_CODE_SET_X:
        onSetX(r);
        break;
    case QOR_CODE_SET_Y:
        onSetY(r);
        break;
    case QOR_CODE_SET_PARAM:
        onSetParam(r);
        break;
    default:
        break; // unknown codes are ignored
    }
}

void ControllerModel::onSetX(const Report& r) {
    // Sampled before the new record is stored, so that the check further down can tell whether
    // this record ended the tracking.
    const bool wasTracking = trackerRunning();
    FSetX = r;
    FPrint.setStepperX(r[QOR_SETX_MODE] == 3); // 3: stepper drive
    // Handled before the motion fields: a record with both reset and go first clears the axis and
    // then heads for the target.
    if (r[QOR_SETX_RESET] == 1) {
        FX = AxisState{};
    }
    const int continuous = r[QOR_SETX_CONTINUOUS];
    // Continuous motion wins over a go in the same record. It must be repeated in each SET_X
    // record, since one without it stops the carriage.
    if (continuous == QOR_MOTION_POSITIVE || continuous == QOR_MOTION_NEGATIVE) {
        FX.continuous = continuous;
        FX.moving = false;
    } else if (FX.continuous != 0) {
        FX.continuous = 0; // released: stop where the carriage is
        FX.target = FX.position;
    }
    if (r[QOR_SETX_GO] == 1 && FX.continuous == 0) {
        FX.target = qor_get_i32(r.data(), QOR_SETX_TARGET);
        // A go to the present position starts no motion.
        FX.moving = FX.target != FX.position;
    }
    // Stands after the go step, so a go in the very record that ends the tracking is cancelled as
    // well; the parking command has to follow in a later record.
    if (wasTracking && !trackerRunning()) {
        FX.moving = false; // the tracker stops where it is; the host parks it with a go command
        FX.target = FX.position;
    }
    Report a = merged(FAnswerX, r, kHostOwnedX);
    a[QOR_SETX_GO] = 0; // commands taken
    a[QOR_SETX_RESET] = 0;
    qor_put_i32(a.data(), QOR_SETX_POSITION, int32_t(FX.position));
    const bool moving = FX.busy() || trackerRunning();
    const int speed = trackerRunning() ? FOptions.trackerStepsPerMs : FOptions.xStepsPerMs;
    // periodFor gives at most 1000, so 0xFFFF for a resting axis cannot be confused with a real
    // period.
    qor_put_u16(a.data(), QOR_SETX_SPEED_SAMPLE, moving ? periodFor(speed) : uint16_t(0xFFFF));
    FAnswerX = a;
    send(a);
}

void ControllerModel::onSetY(const Report& r) {
    FSetY = r;
    if (r[QOR_SETY_RESET] == 1) {
        FY = AxisState{};
    }
    const int continuous = r[QOR_SETY_CONTINUOUS];
    if (continuous == QOR_MOTION_POSITIVE || continuous == QOR_MOTION_NEGATIVE) {
        FY.continuous = continuous;
        FY.moving = false;
    } else if (FY.continuous != 0) {
        FY.continuous = 0;
        FY.target = FY.position;
    }
    // As on X, a go is ignored while the record also asks for continuous motion.
    if (r[QOR_SETY_GO] == 1 && FY.continuous == 0) {
        FY.target = qor_get_i32(r.data(), QOR_SETY_TARGET);
        FY.moving = FY.target != FY.position;
    }
    Report a = merged(FAnswerY, r, kHostOwnedY);
    a[QOR_SETY_GO] = 0;
    a[QOR_SETY_RESET] = 0;
    qor_put_i32(a.data(), QOR_SETY_POSITION, int32_t(FY.position));
    // Read after the go step, so the answer to a go already reflects the motion it started.
    a[QOR_SETY_READY] = FY.busy() ? 0 : 1;
    FAnswerY = a;
    send(a);
}

void ControllerModel::onSetParam(const Report& r) {
    FLight1 = qor_get_i16(r.data(), QOR_PARAM_LIGHT1);
    FLight2 = qor_get_i16(r.data(), QOR_PARAM_LIGHT2);
    FLedInvert = r[QOR_PARAM_LED_INVERT];
    FLedPhase = r[QOR_PARAM_LED_PHASE];
    FParamFrequency = qor_get_i32(r.data(), QOR_PARAM_LASER_FREQUENCY);
    // A record carries one pin entry, so the table fills up over several records. An index past
    // the table leaves the pins alone, while the light and frequency values still count.
    const uint8_t index = r[QOR_PARAM_PIN_INDEX];
    if (index < QOR_PIN_COUNT) {
        std::copy_n(r.begin() + QOR_PARAM_PIN_ENTRY, QOR_PIN_ENTRY_SIZE, FPins[index].begin());
        // Asked again after any entry, not just the laser's: the first non-zero entry ends the
        // assumption that everything is wired.
        FPrint.setLaserWired(pinWired(kLaserPwmPin));
    }
}

bool ControllerModel::pinTableReceived() const {
    for (const auto& entry : FPins)
        for (const uint8_t b : entry)
            if (b != 0)
                return true;
    return false;
}

bool ControllerModel::pinWired(int index) const {
    // Once the table has begun to arrive, an entry still at zero fails the test below and counts
    // as not wired.
    if (index < 0 || index >= QOR_PIN_COUNT || !pinTableReceived())
        return true;
    const auto& e = FPins[size_t(index)];
    return e[5] == 1 && e[0] != 255; // used, and a port
}

int16_t ControllerModel::effectiveLight(int index) const {
    // An output that is not wired stays dark whatever value the host has set.
    return pinWired(index == 0 ? kLed1Pin : kLed2Pin) ? light(index) : 0;
}

void ControllerModel::onLaser(const Report& r) {
    FLaserPower = qor_get_i16(r.data(), QOR_LASER_POWER);
    FLaserFrequency = qor_get_i32(r.data(), QOR_LASER_FREQUENCY);
    // The values above are kept even when nothing is exposed.
    if (FLaserPower > 0 && pinWired(kLaserPwmPin)) {
        FFilm.expose(FX.position, FY.position); // the test flash marks the film under the head
    }
}

void ControllerModel::onInfo() {
    Report a{};
    a[QOR_REPORT_CODE_OFFSET] = QOR_CODE_GET_INFO;
    a[QOR_INFO_MODE] = uint8_t(FMode);
    const ImageIdentity app = FFlash.appIdentity();
    const ImageIdentity boot = FFlash.bootIdentity();
    qor_put_u32(a.data(), QOR_INFO_APP_VERSION, app.version);
    qor_put_u32(a.data(), QOR_INFO_BOOT_VERSION, boot.version);
    for (int i = 0; i < 4; ++i) {
        // The identity is four consecutive 32-bit words, so word 2 goes 8 bytes past the start of
        // its field.
        qor_put_u32(a.data(), QOR_INFO_APP_ID + size_t(i) * 4, app.words[i]);
        qor_put_u32(a.data(), QOR_INFO_BOOT_ID + size_t(i) * 4, boot.words[i]);
    }
    send(a);
}

// The running image never rewrites itself: the application writes the boot-loader half, the boot
// loader the application half.
bool ControllerModel::writable(uint32_t address, uint32_t length) const {
    const uint32_t start = FMode == QOR_MODE_APPLICATION ? QOR_BOOT_REGION_START : QOR_APP_REGION_START;
    const uint32_t size = FMode == QOR_MODE_APPLICATION ? QOR_BOOT_REGION_LENGTH : QOR_APP_REGION_LENGTH;
    // Summed in 64 bits: in 32 bits, address 0xFFFFFFF0 with length 0x20 would wrap to 0x10 and
    // pass the end test.
    return length > 0 && address >= start && uint64_t(address) + length <= uint64_t(start) + size;
}

void ControllerModel::onErase(const Report& r) {
    const uint32_t address = qor_get_u32(r.data(), QOR_ERASE_ADDRESS);
    const uint32_t length = qor_get_u32(r.data(), QOR_ERASE_LENGTH);
    if (!writable(address, length)) {
        return; // refused: no answer
    }
    FFlash.erase(address, length);
    Report a = r;
    a[0] = 0;
    send(a);
}

void ControllerModel::onWrite(const Report& r) {
    const uint32_t address = qor_get_u32(r.data(), QOR_WRITE_ADDRESS);
    const uint32_t length = r[QOR_WRITE_LENGTH];
    // Checked first because the length bounds the reads from the data field below.
    if (length == 0 || length > QOR_WRITE_BLOCK_SIZE) {
        return;
    }
    // A block may run past the end of the region only with erased (0xFF) padding.
    for (uint32_t i = 0; i < length; ++i) {
        // The wider type keeps a block near the top of the address space from wrapping round to
        // address 0.
        const uint64_t at = uint64_t(address) + i;
        if (at > 0xFFFFFFFFu || !writable(uint32_t(at), 1)) {
            // The test on i refuses a block whose first byte is already outside, even if it holds
            // nothing but padding.
            if (r[QOR_WRITE_DATA + i] != 0xFF || i == 0) {
                return;
            }
        }
    }
    // A second pass, so a refused block has changed nothing; padding outside the region is
    // skipped.
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t at = uint64_t(address) + i;
        if (at <= 0xFFFFFFFFu && writable(uint32_t(at), 1)) {
            FFlash.write(uint32_t(at), &r[QOR_WRITE_DATA + i], 1);
        }
    }
    Report a = r;
    a[0] = 0;
    send(a);
}

void ControllerModel::onTuning(const Report& r, std::vector<int16_t>& table) {
    const size_t count = qor_get_u16(r.data(), QOR_TUNING_COUNT);
    // The count is the total the table should reach with this report, not the number of values in
    // it: with 20 values held, 25 appends up to 5 more, while 20 or less starts over.
    if (count <= table.size()) {
        table.clear(); // a new upload starts from index 0
    }
    const size_t have = table.size();
    // Either the count was larger than the table or the table has just been cleared, so the
    // unsigned difference cannot wrap.
    const size_t n = std::min<size_t>(count - have, QOR_TUNING_CHUNK_VALUES);
    for (size_t i = 0; i < n && table.size() < kMaxTuningValues; ++i) {
        table.push_back(qor_get_i16(r.data(), QOR_TUNING_VALUES + i * 2));
    }
    Report a = r;
    a[0] = 0;
    send(a);
}

void ControllerModel::onTracker() {
    Report a = FTrackAnswer;
    a[0] = 0;
    a[QOR_REPORT_CODE_OFFSET] = QOR_CODE_TRACKER;
    qor_put_i32(a.data(), QOR_TRACK_POSITION, int32_t(FX.position));
    const bool running = trackerRunning();
    // Here 0 marks an idle tracker, unlike the 0xFFFF in the SET_X answer.
    qor_put_u16(a.data(), QOR_TRACK_PERIOD, running ? periodFor(FOptions.trackerStepsPerMs) : uint16_t(0));
    qor_put_i16(a.data(), QOR_TRACK_POWER,
                running ? qor_get_i16(FSetX.data(), QOR_SETX_DRIVE_POWER) : int16_t(0));
    FTrackAnswer = a;
    send(a);
}

void ControllerModel::stepAxis(AxisState& a, int speed) {
    speed = std::max(1, speed);
    if (a.continuous != 0) {
        a.position = std::clamp<int64_t>(a.position + (a.continuous == 1 ? speed : -speed), kPosMin, kPosMax);
        // The target follows along, so no distance is left to travel once the motion is released.
        a.target = a.position;
    } else if (a.moving) {
        const int64_t d = a.target - a.position;
        // The last step is shortened to land exactly on the target: 10 steps at speed 4 are
        // covered as 4, 4 and 2.
        a.position += std::clamp<int64_t>(d, -speed, speed);
        a.moving = a.position != a.target;
    }
}

void ControllerModel::stepTracker() {
    int64_t lo = qor_get_i32(FSetX.data(), QOR_SETX_TRACK_START);
    int64_t hi = qor_get_i32(FSetX.data(), QOR_SETX_TRACK_END);
    // The host may give the two ends in either order.
    if (lo > hi) {
        std::swap(lo, hi);
    }
    const int speed = std::max(1, FOptions.trackerStepsPerMs);
    // The turn is decided before the step, and the clamp stops the carriage on the end itself:
    // between 0 and 100 at speed 30, going up from 80 leads to 100 and then to 70.
    if (FX.position >= hi) {
        FTrackerDirection = -1;
    } else if (FX.position <= lo) {
        FTrackerDirection = 1;
    }
    FX.position = std::clamp<int64_t>(FX.position + FTrackerDirection * speed, lo, hi);
    // Clearing the ordinary motion as well keeps an earlier command from resuming when the
    // tracking ends.
    FX.target = FX.position;
    FX.moving = false;
    FX.continuous = 0;
}

void ControllerModel::tick() {
    if (FMode != QOR_MODE_APPLICATION || FRestart != Restart::None) {
        return;
    }
    // X follows either the tracker or its own commands within a tick, never both; Y and the print
    // go on in either case.
    if (trackerRunning()) {
        stepTracker();
    } else {
        stepAxis(FX, FOptions.xStepsPerMs);
    }
    stepAxis(FY, FOptions.yStepsPerMs);
    FPrint.tick();
    if (FPrint.unplugDue()) {
        // The trigger is reset before the request is noted, so that one setting leads to one
        // unplug.
        FPrint.setUnplugAfterRows(-1);
        FUnplug = true;
    }
}

} // namespace qoremu
