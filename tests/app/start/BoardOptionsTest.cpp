// The real QOR program refuses a bad emulated board on its command line before any window opens: the
// reason on standard error and exit status 2.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StartOptions, ABadBoardOrPlacementEndsTheStartWithTheReason) {
    QTemporaryDir home, runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QOR_HOME"), home.path());
    // The single-instance lock lives here, so a private folder keeps this run apart from a QOR
    // already running.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString missing = home.filePath(QStringLiteral("missing.png"));
    // Each case pairs a bad command line with a fragment its reason must contain: a placement
    // without the emulator, semicolons for commas, a rotation of 999, a missing picture, and a
    // list of two missing pictures.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--board-placement"), QStringLiteral("800,1500,0")}, "--emulator"},
        {{QStringLiteral("--emulator"), QStringLiteral("--board-placement"), QStringLiteral("800;1500;0")},
         "X,Y,DEG"},
        {{QStringLiteral("--emulator"), QStringLiteral("--board-placement"), QStringLiteral("0,0,999")},
         "rotation"},
        {{QStringLiteral("--emulator"), QStringLiteral("--board"), missing}, "missing.png"},
        {{QStringLiteral("--emulator"), QStringLiteral("--board"), missing + QStringLiteral(",") + missing},
         "missing.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess qor;
        qor.setProcessEnvironment(env);
        qor.start(QStringLiteral(QOR_PATH), c.args);
        // A program that accepted the arguments would open its window and keep running, so it
        // fails here after 60 seconds. Leaving the test then destroys the QProcess, which kills
        // the child.
        ASSERT_TRUE(qor.waitForFinished(60000));
        const QString said = QString::fromUtf8(qor.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is told apart from a
        // refusal first.
        EXPECT_EQ(qor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(qor.exitCode(), 2) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
    }
}
