// Process entry: single-instance guard, splash, main window and the other windows, message loop.
#include "hub/EmulatorBoardArgs.h"
#include "hub/TForm1.h"
#include "qor_version.h"
#include "shell/ImageLimits.h"
#include "shell/Log.h"
#include "shell/NativeSplash.h"
#include "shell/ProgramDir.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {
// Whether the command line asks only for a text (help or version): that is answered before any window
// system is touched, so it works without a display (package checks, scripts).
bool AsksForText(int argc, char** argv) {
    // The search starts at 1 because argv[0] is the program itself. Arguments are compared whole,
    // without knowing whether one is the value of another option; main lets the parser settle
    // that.
    for (int i = 1; i < argc; ++i)
        for (const char* o : {"--help", "-h", "-?", "--help-all", "--version", "-v"})
            if (std::strcmp(argv[i], o) == 0)
                return true;
    return false;
}
} // namespace

// The exit code is 2 for bad board arguments, 1 when another copy is running, and otherwise what
// the event loop returns. The order matters: arguments are checked first, then the log opens, then
// the instance guard is taken, and the main window is built last.
int main(int argc, char** argv) {
    // Both setters are static and work before an application object exists; the version option
    // prints these values.
    QCoreApplication::setApplicationName(QStringLiteral("QOR"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QOR_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QOR laser photoplotter control"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption emulator(QStringLiteral("emulator"),
                                      QStringLiteral("Connect the emulated controller."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Copy the log to standard error."));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the main window after start-up and quit."), QStringLiteral("file"));
    const QCommandLineOption exitAfterShow(
        QStringLiteral("exit-after-show"),
        QStringLiteral("Print the time the main window appeared and quit."));
    const QCommandLineOption startVideo(
        QStringLiteral("start-video"),
        QStringLiteral("Start video on the camera whose name contains <camera>, at its largest format."),
        QStringLiteral("camera"));
    const QCommandLineOption board(
        QStringLiteral("board"),
        QStringLiteral(
            "With --emulator: the board on the bed that the emulated camera sees, a picture file or "
            "a copper Gerber file and its Excellon drill file (default: the emulator's own board)."),
        QStringLiteral("file|copper,drill"));
    const QCommandLineOption boardPlacement(
        QStringLiteral("board-placement"),
        QStringLiteral(
            "With --emulator: the board's bottom-left corner at bed X, Y (machine steps) and its turn "
            "about it in degrees (positive turns +X towards +Y); default 800,1500,0.6."),
        QStringLiteral("x,y,deg"));
    const QCommandLineOption boardDpi(
        QStringLiteral("board-dpi"),
        QStringLiteral("With --board: the resolution of the board picture, and the one the Gerber and drill "
                       "files are drawn at (default 2540, 10 micrometres a pixel)."),
        QStringLiteral("n"));
    parser.addOptions(
        {emulator, verbose, screenshot, exitAfterShow, startVideo, board, boardPlacement, boardDpi});
    if (AsksForText(argc, argv)) {
        // The block destroys this object before QApplication is made, since only one application
        // object may exist at a time. In "--screenshot -v" the parser takes -v as the file name,
        // so process returns and the normal start follows.
        QCoreApplication text(argc, argv);
        parser.process(text); // prints and quits on help or version; otherwise the option was a value
    }

    QApplication app(argc, argv);
    // An unknown option or a missing value ends the process here with a message.
    parser.process(app);

    // The emulated camera's board: a bad value or an unreadable file ends the start with the reason.
    qor::TEmulatorBoardArgs boardArgs;
    // Fields are set just for options that were given, so an absent one keeps the default of the
    // struct.
    boardArgs.Emulator = parser.isSet(emulator);
    if (parser.isSet(board))
        boardArgs.Board = parser.value(board);
    if (parser.isSet(boardPlacement))
        boardArgs.Placement = parser.value(boardPlacement);
    if (parser.isSet(boardDpi))
        boardArgs.Dpi = parser.value(boardDpi);
    std::shared_ptr<const qoremu::VirtualCameraOptions> emulatorCamera;
    if (QString why; !qor::EmulatorCameraFromArgs(boardArgs, emulatorCamera, why)) {
        // The reason goes straight to standard error because the log is not open yet.
        std::fprintf(stderr, "QOR: %s\n", qPrintable(why));
        return 2;
    }

    // The log opens before the instance guard because a refused second start is logged too.
    qor::TLog::Init(qor::SettingsDir(), parser.isSet(verbose));
    qor::InstallImageAllocationLimit();

    // A local of main, so the guard object lives until the program ends.
    qor::TSingleInstance instance;
    if (!instance.TryAcquire()) {
        qor::LogWarning(QStringLiteral("Программа уже работает!"));
        QMessageBox::warning(nullptr, QStringLiteral("QOR"), QStringLiteral("Программа уже работает!"));
        return 1;
    }

    auto* splash = new qor::TNativeSplash(QDir::currentPath() + QLatin1Char('/'));
    splash->show();
    qor::TNativeSplash::SetStatus(QStringLiteral("Загрузка приложения..."));
    // The event loop does not run yet, so the splash's pending events are handled by hand before
    // the long construction of the main window.
    app.processEvents();
    qor::TNativeSplash::SetStatus(QStringLiteral("Инициализация ядра..."));
    qor::LogInfo(QStringLiteral("start: program folder ") + qor::ProgramDir());

    qor::TStartOptions options;
    options.FileArgs = parser.positionalArguments();
    options.Emulator = parser.isSet(emulator);
    options.EmulatorCamera = emulatorCamera;
    options.StartVideo = parser.value(startVideo);
    // Declared after app and so destroyed before it, as widgets must not outlive the application
    // object.
    qor::TForm1 form(options);

    // Both Shown handlers are connected before show(), or the signal could be missed.
    if (parser.isSet(exitAfterShow))
        QObject::connect(&form, &qor::TForm1::Shown, &app, [&app] {
            // The zero timer moves the work into the event loop: quit() has no effect if it is
            // called before exec() runs.
            QTimer::singleShot(0, &app, [&app] {
                std::printf("shown_epoch_ms: %lld\n",
                            static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                // Piped output is buffered, so it is flushed for a waiting script to get the line.
                std::fflush(stdout);
                app.quit();
            });
        });
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The file name is captured by value because the local ends with this block, long before
        // the timer fires.
        QObject::connect(&form, &qor::TForm1::Shown, &app, [&app, &form, file] {
            QTimer::singleShot(1500, &app, [&app, &form, file] {
                // grab() renders the widget itself, so windows lying over it do not get into the
                // picture.
                form.grab().save(file);
                std::printf("screenshot: %s\n", qPrintable(file));
                std::fflush(stdout);
                form.close();
                app.quit();
            });
        });
    }
    form.show();
    const int rc = app.exec();
    qor::LogInfo(QStringLiteral("exit"));
    return rc;
}
