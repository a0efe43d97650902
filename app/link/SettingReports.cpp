/*
 * Fills the SET_X, SET_Y and SET_PARAM records from the inputs it is given; sending them is left
 * to the caller. Each builder edits an existing record in place, so fields it does not write keep
 * their values. The axis builders apply the jog rules first and then the settings. TPrevKeys and
 * TSetXMemory carry key and tracker states from one build to the next, so the same objects must be
 * passed each time.
 */
#include "link/SettingReports.h"

#include "link/SpeedRules.h"

namespace qor {

// Page and mode numbers differ: pages 0, 1 and 2 give modes 2, 1 and 3. The values are assigned by
// position, so they depend on the field order of TXMotorModeParams. An unknown page leaves the
// defaults.
TXMotorModeParams GetMotorXParams(const TXModeInputs& m) {
    TXMotorModeParams p;
    switch (m.ActivePage) {
    case 0:
        p = {2, m.DualEncInv, m.DualEnaHigh, false, m.DualPWMInv};
        break;
    case 1:
        p = {1, m.SingleEncInv, m.SingleEnaHigh, m.SingleDirFall, m.SinglePWMInv};
        break;
    case 2:
        p = {3, false, m.StepperEnaHigh, m.StepperDirFall, m.StepperStepRev};
        break;
    default:
        break;
    }
    return p;
}

void BuildSET_X(TReportRecord& r, const TXAxisInputs& in, const TKeyStateTable& keys, TPrevKeys& prev,
                TSetXMemory& memory) {
    uint8_t* d = r.data();
    // The stored mode chooses which speed and track fields are written; the polarity, enable and
    // mode bytes further down follow the active page instead.
    const bool stepper = in.StoredXMode == XModeStepper;
    // Runs before the parking step below, which may overwrite the target, so a tracker stop takes
    // precedence over a key press in the same build.
    ApplyJogX(r, keys, prev, in.JogStep);
    d[QOR_SETX_TRACKER] = in.TrackerOn ? 1 : 0;
    if (stepper) {
        // The track is widened by the acceleration distance at both ends: AccelX 200 with a track
        // of 5000 gives -200 to 5200.
        qor_put_i32(d, QOR_SETX_TRACK_START, -in.AccelX);
        qor_put_i32(d, QOR_SETX_TRACK_END, in.AccelX + in.TrackXStepper);
        qor_put_i16(d, QOR_SETX_ACCEL, static_cast<int16_t>(in.AccelX));
        qor_put_i16(
            d, QOR_SETX_MIN_PERIOD,
            static_cast<int16_t>(LogSliderValue(in.PowerMinX.Min, in.PowerMinX.Max, in.PowerMinX.Position)));
    } else {
        // The same widening as for the stepper, with IdentX as the margin.
        qor_put_i32(d, QOR_SETX_TRACK_START, -in.IdentX);
        qor_put_i32(d, QOR_SETX_TRACK_END, in.IdentX + in.TrackX);
        qor_put_u16(d, QOR_SETX_SPEED,
                    static_cast<uint16_t>(SpeedValue(in.SetSpeedTR.Min, in.SetSpeedTR.Max,
                                                     in.SetSpeedTR.Position, in.StepsPerMmX, false)));
        qor_put_i16(d, QOR_SETX_DRIVE_POWER, static_cast<int16_t>(in.MaxPowerTR * 5));
        d[QOR_SETX_KP] = static_cast<uint8_t>(in.SetKP);
        d[QOR_SETX_KI] = static_cast<uint8_t>(in.SetKI);
    }
    d[QOR_SETX_KP_POS] = static_cast<uint8_t>(in.SetKP_POS);
    // Must follow the branch above: with the tracker off, these values replace the tracking speed
    // and drive power just written. Power is sent as five times the setting, so 40 becomes 200.
    if (!in.TrackerOn) {
        qor_put_i16(d, QOR_SETX_DRIVE_POWER, static_cast<int16_t>(in.MaxPowerST * 5));
        d[QOR_SETX_POWER_STEP] = static_cast<uint8_t>(in.StepPowST);
        qor_put_u16(d, QOR_SETX_SPEED,
                    static_cast<uint16_t>(SpeedValue(in.SetSpeedST.Min, in.SetSpeedST.Max,
                                                     in.SetSpeedST.Position, in.StepsPerMmX, stepper)));
    }
    // Tracker parking: remember where X stood when the tracker started, go back there when it stops.
    if (in.TrackerOn && !memory.PrevTracker)
        memory.Parked = qor_get_i32(d, QOR_SETX_POSITION);
    else if (!in.TrackerOn && memory.PrevTracker)
        qor_put_i32(d, QOR_SETX_TARGET, memory.Parked);
    // Updated after both comparisons, so each start and each stop of the tracker acts in one build
    // only.
    memory.PrevTracker = in.TrackerOn;
    d[QOR_SETX_DRIVER] = in.DriverX ? 1 : 0;
    const TXMotorModeParams m = GetMotorXParams(in.Modes);
    const bool stepperLevel = in.Modes.StepperEnaHigh;
    // The byte is a pin level, not an on/off flag: with StepperEnaHigh false, 0 enables and 1
    // disables. The stepper and bridge conditions exclude each other, so at most one driver gets
    // its enabling level, and with DriverX off neither does.
    d[QOR_SETX_STEPPER_ENABLE] = (m.ModeID == XModeStepper && in.DriverX) ? stepperLevel : !stepperLevel;
    // Page 0 uses the dual setting and any other page the single one, which on the stepper page
    // supplies the level that keeps the bridge off.
    const bool bridgeLevel = in.Modes.ActivePage == 0 ? in.Modes.DualEnaHigh : in.Modes.SingleEnaHigh;
    d[QOR_SETX_BRIDGE_ENABLE] = (m.ModeID != XModeStepper && in.DriverX) ? bridgeLevel : !bridgeLevel;
    d[QOR_SETX_ENC_POLARITY] = m.EncPolarity;
    d[QOR_SETX_PWM_POLARITY] = m.PWMStepPolarity;
    d[QOR_SETX_DIR_POLARITY] = m.DirPolarity;
    d[QOR_SETX_MODE] = static_cast<uint8_t>(m.ModeID);
    d[QOR_SETX_ALWAYS_ONE] = 1;
    // Written on every build, because a record that no report has filled yet is all zero, its code
    // byte included.
    d[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_X;
}

void BuildSET_Y(TReportRecord& r, const TYAxisInputs& in, const TKeyStateTable& keys, TPrevKeys& prev) {
    uint8_t* d = r.data();
    ApplyJogY(r, keys, prev, in.JogStep);
    d[QOR_SETY_DIR_RISE] = in.DirRise;
    d[QOR_SETY_STEP_FWD] = in.StepFwd;
    qor_put_i16(
        d, QOR_SETY_MAX_PERIOD,
        static_cast<int16_t>(LogSliderValue(in.PowerMaxY.Min, in.PowerMaxY.Max, in.PowerMaxY.Position)));
    qor_put_i16(
        d, QOR_SETY_MIN_PERIOD,
        static_cast<int16_t>(LogSliderValue(in.PowerMinY.Min, in.PowerMinY.Max, in.PowerMinY.Position)));
    qor_put_i16(d, QOR_SETY_ACCEL, static_cast<int16_t>(in.AccelY));
    // With EnaHigh false the driver is on at 0 and off at 1.
    d[QOR_SETY_ENABLE] = in.DriverY ? in.EnaHigh : !in.EnaHigh;
    d[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_Y;
}

int32_t LaserFrequencyOf(int item) {
    // An index outside the table, such as -1 for no selection, gives the first frequency.
    return item >= 0 && item < static_cast<int>(LaserFrequencies.size()) ? LaserFrequencies[size_t(item)]
                                                                         : LaserFrequencies[0];
}

void BuildSET_PARAM(TReportRecord& r, const TParamInputs& in) {
    uint8_t* d = r.data();
    d[QOR_PARAM_LED_INVERT] = in.LedInvert;
    d[QOR_PARAM_LED_PHASE] = in.BlinkPhase;
    qor_put_i32(d, QOR_PARAM_LASER_FREQUENCY, LaserFrequencyOf(in.FrequencyItem));
    // A light that is switched off is sent as 0, whatever its brightness setting.
    qor_put_i16(d, QOR_PARAM_LIGHT1, static_cast<int16_t>(in.Light1On ? in.Light1 : 0));
    qor_put_i16(d, QOR_PARAM_LIGHT2, static_cast<int16_t>(in.Light2On ? in.Light2 : 0));
    d[QOR_PARAM_PIN_INDEX] = static_cast<uint8_t>(in.PinIndex);
    // The loop goes by the entry's own length, so the entry must fit between QOR_PARAM_PIN_ENTRY
    // and the end of the record.
    for (size_t i = 0; i < in.PinEntry.size(); ++i)
        d[QOR_PARAM_PIN_ENTRY + i] = in.PinEntry[i];
    d[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_PARAM;
}

} // namespace qor
