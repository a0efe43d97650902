#pragma once
// The three setting reports the poll cycle sends in turn: SET_X, SET_Y and SET_PARAM, built on the
// session records from the values of the axis, light and laser controls. UI-free: the link reads the
// controls into the input records below.
#include "link/MotionRules.h"
#include "link/ReportRecords.h"

#include <array>

namespace qor {

// A slider's range and position (logarithmic and speed values need the range).
struct TSliderValue {
    int Min = 0;
    int Max = 0;
    int Position = 0;
};

struct TXMotorModeParams {
    int32_t ModeID = 0; // 1 single bridge, 2 dual H-bridge, 3 stepper, 0 none
    bool EncPolarity = false;
    bool EnaPolarity = false;
    bool DirPolarity = false;
    bool PWMStepPolarity = false;
};

constexpr int XModeStepper = 3;

// The radio buttons of the X drive mode pages (the checked member of each pair).
struct TXModeInputs {
    int ActivePage = 0; // 0 dual, 1 single, 2 stepper, -1 none
    bool DualEnaHigh = true, DualPWMInv = false, DualEncInv = false;
    bool SingleEnaHigh = true, SingleDirFall = false, SinglePWMInv = false, SingleEncInv = false;
    bool StepperEnaHigh = true, StepperDirFall = false, StepperStepRev = false;
};
TXMotorModeParams GetMotorXParams(const TXModeInputs& m);

struct TXAxisInputs {
    TXModeInputs Modes;
    int StoredXMode = 0; // ModeID as last stored by the X page
    int IdentX = 0, TrackX = 1, TrackXStepper = 1, AccelX = 1;
    TSliderValue PowerMinX{20, 5000, 20};
    int MaxPowerTR = 1000, MaxPowerST = 1000, StepPowST = 2;
    TSliderValue SetSpeedTR{30, 1000, 30}, SetSpeedST{30, 200, 200};
    int SetKP = 1, SetKI = 10, SetKP_POS = 100;
    bool DriverX = false;
    bool TrackerOn = false; // CheckBoxStartTrack
    double StepsPerMmX = 0;
    int JogStep = 1; // X jog step after the divisor
};

// What SET_X remembers between builds: the tracker switch and the parked X position.
struct TSetXMemory {
    bool PrevTracker = false;
    int32_t Parked = 0;
};

void BuildSET_X(TReportRecord& r, const TXAxisInputs& in, const TKeyStateTable& keys, TPrevKeys& prev,
                TSetXMemory& memory);

struct TYAxisInputs {
    bool DirRise = true, StepFwd = false, EnaHigh = true, DriverY = false;
    TSliderValue PowerMaxY{20, 5000, 20}, PowerMinY{20, 5000, 20};
    int AccelY = 1;
    int JogStep = 1;
};
void BuildSET_Y(TReportRecord& r, const TYAxisInputs& in, const TKeyStateTable& keys, TPrevKeys& prev);

// Laser PWM frequencies of the frequency list, by item.
constexpr std::array<int32_t, 8> LaserFrequencies = {119000, 100000, 50000, 20000, 10000, 5000, 2000, 1000};
int32_t LaserFrequencyOf(int item);

struct TParamInputs {
    bool LedInvert = false;
    uint8_t BlinkPhase = 0;
    int FrequencyItem = 0;
    bool Light1On = false, Light2On = false;
    int Light1 = 0, Light2 = 0;
    int PinIndex = 0; // 0..21
    std::array<uint8_t, QOR_PIN_ENTRY_SIZE> PinEntry{};
};
// SET_PARAM is built from zero: the host owns all of its bytes.
void BuildSET_PARAM(TReportRecord& r, const TParamInputs& in);

// The poll cycle's turn: SET_X, SET_Y, SET_PARAM, SET_X, ...
class TPollTurn {
public:
    uint8_t Next() {
        static constexpr uint8_t codes[] = {QOR_CODE_SET_X, QOR_CODE_SET_Y, QOR_CODE_SET_PARAM};
        const uint8_t c = codes[FTurn];
        FTurn = (FTurn + 1) % 3;
        return c;
    }

private:
    int FTurn = 0;
};

} // namespace qor
