// qor-cli print: a print session of the print page, against the in-process emulator.
#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "EmulatorPrint.h"
#include "LinkPrint.h"
#include "MachineSettings.h"
#include "MarkerFiles.h"

#include "link/SpeedRules.h"
#include "print/PrintProfiles.h"
#include "print/PrintSession.h"
#include "qor_protocol.h"
#include "shell/ErrorText.h"
#include "shell/IniFile.h"
#include "shell/ProgramDir.h"

#include <cstdio>
#include <unistd.h>

namespace qorcli {

using namespace qor;

namespace {

const char* kHelp =
    "Usage: qor-cli print PRINT.png [--device DEVICE] [OPTIONS]\n"
    "Prints the image as the print page does and ends with the session's status (exit 0 only when\n"
    "the print completed). Progress goes to standard error: a bar on a terminal, lines otherwise.\n"
    "\n"
    "Options:\n"
    "  --device DEVICE        emulator (in-process, default), hid or hid:VID:PID (a real controller),\n"
    "                         tcp:HOST:PORT or pty:PATH (the router's transports, e.g. qor-emulator)\n"
    "  --markers FILE         full marker file of the image (default: PRINT.ini beside it, as generate\n"
    "                         writes it)\n"
    "  --power P              laser power 0..100 (default 58, the page's)\n"
    "  --speed S              print speed 30..1000 mm/s (default 300, the page's)\n"
    "  --profile NAME         power and speed of a saved print profile (setting.dat)\n"
    "  --steps-per-mm K       the machine's X steps per mm (default: the machine settings of QOR,\n"
    "                         setting.dat in the program folder, else 28.3)\n"
    "  --film FILE            the emulator's exposed film as a picture\n"
    "  --verbose, --help\n";

constexpr int kSpeedMin = 30, kSpeedMax = 1000;

// Shows a change of the whole percent and skips repeats, as the callback comes far more often than
// that. The last percent is static and is not reset, so this serves one print per process.
void Progress(int rows, int all) {
    static int lastPercent = -1;
    // Widened first, as rows * 100 would overflow an int above about 21 million rows.
    const int percent = all > 0 ? int(int64_t(rows) * 100 / all) : 0;
    if (percent == lastPercent)
        return;
    // Off a terminal only the first call and each new ten percent give a line: 19 to 20 prints, 21
    // to 22 does not.
    const bool newTenth = lastPercent < 0 || percent / 10 != lastPercent / 10;
    lastPercent = percent;
    if (isatty(STDERR_FILENO)) {
        // The bar is 40 characters wide, so 58 percent fills 23 of them. The carriage return
        // redraws it on the same line until 100 percent ends that line.
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%-40s] %3d%% %d/%d", QByteArray(filled, '#').constData(), percent, rows,
                     all);
        if (percent == 100)
            std::fputc('\n', stderr);
    } else if (newTenth) {
        std::fprintf(stderr, "progress %d%% (%d/%d rows)\n", percent, rows, all);
    }
    std::fflush(stderr);
}

} // namespace

// Checks the options, then reads the settings, picture and markers, and starts the print last, so
// bad input is reported before a device is opened. Returns 0 for a completed print and 1 for any
// other end status.
int RunPrint(const QStringList& argv) {
    // Looked for in the raw arguments before parsing, so help works without a print image.
    if (argv.contains(QStringLiteral("--help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const TCliArgs args(
        argv, {"--device", "--markers", "--power", "--speed", "--profile", "--steps-per-mm", "--film"},
        {"--verbose"});
    SetVerbose(args.Has(QStringLiteral("--verbose")));
    if (args.Operands().size() != 1)
        throw ECliError(QStringLiteral("print takes one print image (see --help)"), 2);
    const QString device = args.Value(QStringLiteral("--device"), QStringLiteral("emulator"));
    if (device != QLatin1String("emulator") && !IsLinkDevice(device))
        throw ECliError(QStringLiteral("device \"%1\" is not there: name emulator, hid, hid:VID:PID, "
                                       "tcp:HOST:PORT or pty:PATH")
                            .arg(device),
                        2);
    // Only PrintOnEmulator gives back a film; PrintOverLink returns nothing but a status.
    if (device != QLatin1String("emulator") && args.Has(QStringLiteral("--film")))
        throw ECliError(QStringLiteral("--film needs --device emulator"), 2);
    // Later sources win: these defaults, then the profile, then --power and --speed. A profile
    // with power 70 and speed 200 together with --speed 400 prints at power 70 and speed 400.
    int power = 58, speed = 300;
    if (args.Has(QStringLiteral("--profile"))) {
        TIniFile ini(SettingsDir() + QStringLiteral("setting.dat"));
        ini.Load();
        TPrintProfileList profiles;
        profiles.Load(ini);
        const int i = profiles.IndexOf(args.Value(QStringLiteral("--profile")));
        if (i < 0)
            throw ECliError(
                QStringLiteral("no print profile named \"%1\"").arg(args.Value(QStringLiteral("--profile"))));
        power = profiles.Items()[size_t(i)].LaserPower;
        speed = profiles.Items()[size_t(i)].PrintSpeed;
    }
    power = args.Int(QStringLiteral("--power"), power, 0, 100);
    speed = args.Int(QStringLiteral("--speed"), speed, kSpeedMin, kSpeedMax);
    // The default is an argument of the call, so the machine settings are read even when
    // --steps-per-mm is given.
    const double k = args.Number(QStringLiteral("--steps-per-mm"), MachineStepsPerMmX(), 0.001, 1e6);
    const QString imagePath = args.Operands().first();
    const QImage image = ReadGreyPicture(imagePath);
    // Without --markers, "board.png" looks for "board.ini" beside it.
    const TMarkerSet markers = LoadMarkers(args.Value(QStringLiteral("--markers"), MarkerFileFor(imagePath)));

    TPrintStartParams params;
    params.LaserPower = power;
    // The same k goes into the speed value and into the parameters. The two must agree, or the
    // speed would be worked out for another resolution than the one the session is given.
    params.SpeedValue = SpeedValue(kSpeedMin, kSpeedMax, speed, k, false);
    params.StepsPerMmX = k;
    const auto log = [](const QString& l) { Log(l); };
    if (device != QLatin1String("emulator")) {
        const int status = PrintOverLink(device, image, markers, params, Progress, log);
        // The last timer tick may have shown fewer rows, so a completed print is brought to 100
        // percent here. If that was already shown, Progress ignores the call.
        if (status == QOR_PRINT_DONE)
            Progress(image.height(), image.height());
        std::fprintf(stderr, "%s\n", qUtf8Printable(ErrorText(TPrintSession::StatusMessage(status))));
        return status == QOR_PRINT_DONE ? 0 : 1;
    }
    const TEmulatorPrintResult r = PrintOnEmulator(image, markers, params, Progress, log);
    if (r.Status == QOR_PRINT_DONE)
        Progress(image.height(), image.height());
    // Written whatever the status is, so a print that stopped early still leaves the film it had
    // exposed. A null film is an error, because the user asked for a file and would get none.
    if (args.Has(QStringLiteral("--film"))) {
        if (r.Film.isNull())
            throw ECliError(QStringLiteral("the film is empty: nothing was exposed"));
        WriteImage(r.Film, args.Value(QStringLiteral("--film")));
    }
    // The status goes to standard error for good and bad ends alike; scripts can go by the exit
    // code.
    std::fprintf(stderr, "%s\n", qUtf8Printable(ErrorText(TPrintSession::StatusMessage(r.Status))));
    Log(QStringLiteral("machine time %1 ms").arg(r.ElapsedMs));
    return r.Status == QOR_PRINT_DONE ? 0 : 1;
}

} // namespace qorcli
