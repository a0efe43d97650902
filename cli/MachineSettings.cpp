/*
 * Works out the X steps per millimetre by loading setting.dat into the main settings and passing
 * two resolution values to TResolution.
 */
#include "MachineSettings.h"

#include "machine/Resolution.h"
#include "shell/IniFile.h"
#include "shell/MainSettings.h"
#include "shell/ProgramDir.h"

namespace qorcli {

double MachineStepsPerMmX() {
    qor::TIniFile ini(qor::SettingsDir() + QStringLiteral("setting.dat"));
    qor::TMainSettings settings;
    if (ini.Load())
        settings.Load(ini);
    qor::TResolution r;
    r.Update({settings.Float(QStringLiteral("Form1.EditDPI_X.Value")),
              settings.Float(QStringLiteral("Form1.EditDPI_MKM_X.Value")), 0, 0, 0});
    // A zero or negative result is replaced by 100.
    return r.X.StepsPerMm > 0 ? r.X.StepsPerMm : 100.0;
}

} // namespace qorcli
