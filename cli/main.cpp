// qor-cli: the photoplotter job from the command line, over the same UI-free code the pages run.
#include "CliArgs.h"
#include "Commands.h"

#include "qor_version.h"
#include "shell/LangDictionary.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Goes to stdout when asked for and to stderr when no command was given.
const char* kUsage =
    "Usage: qor-cli COMMAND [OPTIONS] ...\n"
    "The photoplotter job without the window.\n"
    "\n"
    "Commands:\n"
    "  render FILE... --dpi N -o CALIB.png          Gerber, Excellon and pictures into one calibration "
    "image\n"
    "  generate CALIB.png --markers F -o PRINT.png  the print image (and PRINT.ini, its marker file)\n"
    "  print PRINT.png [--device DEVICE]            a print session; --film saves the emulator's film\n"
    "  estimate PRINT.png --speed S                 the expected job time\n"
    "  project info|extract|create FILE.qor ...     inspect, take apart or build a project archive\n"
    "\n"
    "  qor-cli COMMAND --help    options of a command\n"
    "  qor-cli --version         the version\n"
    "Exit status: 0 done, 1 failed, 2 bad command line. Messages in English; LANG=ru* gives Russian\n"
    "for the texts the program shares with the window.\n";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Element 0 is the program's own name; without it the command stands first and its options
    // follow.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        // A bare call counts as a bad command line, so it gets status 2, while requested help is a
        // success.
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    // Like the help, this is answered before the dictionary is loaded, so neither depends on that
    // resource.
    if (args.first() == QLatin1String("--version")) {
        std::puts("qor-cli " QOR_VERSION_STRING);
        return 0;
    }
    auto& dict = qor::TLangDictionary::Instance();
    dict.LoadFromFile(QStringLiteral(":/sysdata.bin"));
    const char* lang = std::getenv("LANG");
    // Only the first two characters count: ru and ru_RU.UTF-8 give Russian, while C, de_DE or an
    // unset LANG give English.
    dict.SetActiveLanguage(lang && std::strncmp(lang, "ru", 2) == 0 ? qor::TLangDictionary::LangRussian
                                                                    : qor::TLangDictionary::LangEnglish);
    // Also removes the command from args, so the handler receives nothing but its own options.
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("render"))
            return qorcli::RunRender(args);
        if (command == QLatin1String("generate"))
            return qorcli::RunGenerate(args);
        if (command == QLatin1String("print"))
            return qorcli::RunPrint(args);
        if (command == QLatin1String("estimate"))
            return qorcli::RunEstimate(args);
        if (command == QLatin1String("project"))
            return qorcli::RunProject(args);
        // Thrown inside the try so that an unknown command ends like a handler's own refusal: one
        // line on stderr and the status the error carries.
        throw qorcli::ECliError(QStringLiteral("unknown command \"%1\" (see qor-cli --help)").arg(command),
                                2);
    } catch (const qorcli::ECliError& e) {
        std::fprintf(stderr, "qor-cli %s: %s\n", qUtf8Printable(command), e.what());
        // The status comes from the error itself, so a command can tell a bad command line (2)
        // from a failed job (1).
        return e.Code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor-cli %s: %s\n", qUtf8Printable(command), e.what());
        return 1;
    }
}
