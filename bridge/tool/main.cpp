// qor-camera-bridge: the camera bridge server for this computer's cameras (V4L2 through Qt
// Multimedia), for QOR's "Подключение через Python Bridge".
#include "QtCameraSource.h"
#include "bridge/BridgeServer.h"
#include "qor_version.h"

#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Set by the signal handler and polled by the timer in main. Qt calls are not allowed inside a
// signal handler, so the handler does nothing but store this flag.
std::atomic<bool> gQuit{false};

void onSignal(int) {
    gQuit = true;
}

const char* kUsage =
    "Usage: qor-camera-bridge [OPTIONS]\n"
    "Serves this computer's cameras to QOR over HTTP: camera and resolution lists, start and stop,\n"
    "and the newest frame as a JPEG image at the size asked for.\n"
    "\n"
    "Options:\n"
    "  --port N      port to listen on (default 7788)\n"
    "  --bind ADDR   address to listen on (default 127.0.0.1)\n"
    "  --quality N   JPEG quality 1..100 (default 85)\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Requests: /ping /cameras /resolutions?cam=N /start?cam=N&width=W&height=H&fps=F /stop /status\n"
    "/master?action=hello|goodbye /frame\n";

// Returns the exit status 2 for main to return, both for a bad option and for a failed Listen.
int fail(const std::string& message) {
    std::fprintf(stderr, "qor-camera-bridge: %s\n(try --help)\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qorbridge::TBridgeServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches none of the value branches and ends
        // in the unknown option error.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::puts("qor-camera-bridge " QOR_VERSION_STRING);
            return 0;
        } else if (a == "--port" && hasValue) {
            // The increment takes the value out of the loop, so it is not read again as an option.
            if (!qorbridge::ParseIntParam(argv[++i], 1, 65535, options.Port))
                return fail("--port needs a number from 1 to 65535");
        } else if (a == "--bind" && hasValue) {
            options.Bind = argv[++i];
        } else if (a == "--quality" && hasValue) {
            if (!qorbridge::ParseIntParam(argv[++i], 1, 100, options.JpegQuality))
                return fail("--quality needs a number from 1 to 100");
        } else {
            return fail("unknown option " + a);
        }
    }
    // No window is shown: without a display the capture runs on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the environment variable
    // above has to be set first.
    QGuiApplication app(argc, argv);
    // Created on the main thread, which makes this the thread that its camera calls are sent to.
    // Declared before the server, it is also destroyed after it, so the server's reference stays
    // valid.
    qorbridge::TQtCameraSource source;
    qorbridge::TBridgeServer server(source, options);
    std::string error;
    // Listening comes before the handlers and the background run, so a failure can return at once
    // with nothing to shut down.
    if (!server.Listen(error))
        return fail(error);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    server.RunInBackground();
    std::fprintf(stderr, "qor-camera-bridge: serving on %s:%d\n", options.Bind.c_str(), server.Port());
    QTimer quitCheck;
    QObject::connect(&quitCheck, &QTimer::timeout, &app, [] {
        if (gQuit)
            QCoreApplication::quit();
    });
    // A signal is noticed at the next tick, about 100 ms later at most while the event loop is
    // free.
    quitCheck.start(100);
    app.exec();
    // Request threads may be waiting for this thread (camera calls): keep serving it while they end.
    std::atomic<bool> stopped{false};
    // Stop runs on a thread of its own because calling it here would keep this thread from
    // executing the camera calls that request threads have posted to it.
    std::thread stopper([&] {
        server.Stop();
        stopped = true;
    });
    while (!stopped) {
        // The event loop has already ended, so posted camera calls run only through this call.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns as soon as nothing is pending; the short sleep keeps the loop from
        // taking a whole processor core.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A std::thread that is still joinable when destroyed terminates the program.
    stopper.join();
    return 0;
}
