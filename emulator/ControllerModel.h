#pragma once
// The virtual controller itself: firmware modes over the emulated flash, the X and Y axes, the
// tracker, the print engine and the stored settings. Single-threaded and deterministic: the device
// layer (VirtualController) feeds it the host's output reports and one tick per millisecond, and
// receives its input reports through the sink.
#include "emulator/EmulatedFlash.h"
#include "emulator/PrintEngine.h"
#include "emulator/Report.h"
#include "emulator/VirtualFilm.h"
#include "qor_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qoremu {

struct ControllerOptions {
    uint32_t model = 0x10300000u; // first identity word (see the identity table)
    uint32_t appVersion = 1;
    uint32_t bootVersion = 1;
    bool startInBootLoader = false;
    int xStepsPerMs = 20;       // jog and go-to speed of X
    int yStepsPerMs = 10;       // jog and go-to speed of Y
    int trackerStepsPerMs = 20; // X speed while the tracker runs
    int printBitsPerMs = 0;     // exposure bits per ms while printing; 0 = the speed the host sends
    int restartDelayMs = 300;   // removal to arrival on a restart
};

struct AxisState {
    int64_t position = 0;
    int64_t target = 0;
    bool moving = false; // towards the target
    int continuous = 0;  // 0 none, 1 positive, 2 negative
    bool busy() const { return moving || continuous != 0; }
};

class ControllerModel {
public:
    enum class Restart { None, Application, BootLoader };

    ControllerModel(ControllerOptions options, ReportSink sink);

    // Power-on: RAM state cleared; runs the boot loader when asked to or when the application image
    // is blank, else the application. Flash and film are kept.
    void powerOn(bool bootLoader);

    // One output report of the host: the record with the report-ID slot first. Any length and content
    // is accepted; what a controller would not take is ignored.
    void handleReport(const uint8_t* data, size_t length);
    void tick(); // one millisecond

    // A restart the firmware asked for (codes 25 and 32); cleared by reading.
    Restart takeRestart();
    // The print's unplug fault has come due; cleared by reading.
    bool takeUnplug();

    // Inspection and fault injection.
    int mode() const { return FMode; }
    const AxisState& x() const { return FX; }
    const AxisState& y() const { return FY; }
    bool trackerRunning() const { return FSetX[QOR_SETX_TRACKER] == 1; }
    EmulatedFlash& flash() { return FFlash; }
    VirtualFilm& film() { return FFilm; }
    PrintEngine& print() { return FPrint; }
    const std::vector<int16_t>& tuningTable(bool xAxis) const { return xAxis ? FTuningX : FTuningY; }
    int16_t light(int index) const { return index == 0 ? FLight1 : FLight2; }
    int32_t paramLaserFrequency() const { return FParamFrequency; }
    uint8_t ledInvert() const { return FLedInvert; }
    int16_t laserPower() const { return FLaserPower; }
    int32_t laserFrequency() const { return FLaserFrequency; }
    const std::array<uint8_t, 6>& pin(int index) const { return FPins[size_t(index)]; }
    // The pin table counts once the host has sent one (any entry not all zero); until then every
    // signal behaves as wired. A signal is wired when its entry is used and names a port.
    bool pinTableReceived() const;
    bool pinWired(int index) const;
    // Light level as the scene sees it: 0 when a pin table says illumination 1 or 2 (entries 15, 16)
    // reaches no pin, else light(index).
    int16_t effectiveLight(int index) const;
    void setPrintFault(PrintEngine::Fault f) { FPrint.setFault(f); }
    void setUnplugAfterRows(int32_t rows) { FPrint.setUnplugAfterRows(rows); }
    const ControllerOptions& options() const { return FOptions; }

private:
    void onSetX(const Report& r);
    void onSetY(const Report& r);
    void onSetParam(const Report& r);
    void onLaser(const Report& r);
    void onInfo();
    void onErase(const Report& r);
    void onWrite(const Report& r);
    void onTuning(const Report& r, std::vector<int16_t>& table);
    void onTracker();
    bool writable(uint32_t address, uint32_t length) const;
    void stepAxis(AxisState& a, int speed);
    void stepTracker();
    void send(const Report& r) { FSink(r); }

    ControllerOptions FOptions;
    ReportSink FSink;
    EmulatedFlash FFlash;
    VirtualFilm FFilm;
    PrintEngine FPrint;

    int FMode = 0;
    Restart FRestart = Restart::None;
    bool FUnplug = false;
    AxisState FX, FY;
    int FTrackerDirection = 1;
    Report FSetX{}, FSetY{};       // the host's last settings
    Report FAnswerX{}, FAnswerY{}; // the controller's last status answers
    Report FTrackAnswer{};
    std::vector<int16_t> FTuningX, FTuningY;
    int16_t FLight1 = 0, FLight2 = 0;
    uint8_t FLedInvert = 0, FLedPhase = 0;
    int32_t FParamFrequency = 0;
    std::array<std::array<uint8_t, 6>, 22> FPins{};
    int16_t FLaserPower = 0;
    int32_t FLaserFrequency = 0;
};

} // namespace qoremu
