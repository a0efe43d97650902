// The real `QOR --emulator` started as an operator starts it the first time, on a fresh program
// folder and with no camera bridge running (its address a loopback port nobody listens on), then
// closed: its log holds no WARN or ERROR line, on the first start and on the next one, which reads the
// settings the first wrote. The window closes through `--screenshot`, as `scripts/run.sh` uses it.
#include "LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The log's lines whose level (the word after the time) is WARN or ERROR.
QStringList Complaints(const QString& log) {
    QStringList out;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString level = line.section(QLatin1Char(' '), 1, 1);
        if (level == QLatin1String("WARN") || level == QLatin1String("ERROR"))
            out << line;
    }
    return out;
}

TEST(CleanStart, TheEmulatorWithoutABridgeLogsNoWarningOrError) {
    QTemporaryDir home, runtime; // runtime: the single-instance lock of this run alone (mode 0700)
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QOR_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const qortest::ClosedLoopbackPort noBridge;
    env.insert(QStringLiteral("QOR_CAMERA_BRIDGE"), QStringLiteral("127.0.0.1:%1").arg(noBridge.port()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString logFile = QDir(home.path()).filePath(QStringLiteral("log/qor.log"));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        QFile::remove(logFile);
        QProcess qor;
        qor.setProcessEnvironment(env);
        qor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qor.start(QStringLiteral(QOR_PATH), {QStringLiteral("--emulator"), QStringLiteral("--screenshot"),
                                             QDir(home.path()).filePath(QStringLiteral("start.png"))});
        ASSERT_TRUE(qor.waitForStarted(10000)) << qor.errorString().toStdString();
        if (!qor.waitForFinished(120000)) {
            qor.kill();
            qor.waitForFinished(5000);
            FAIL() << "QOR did not close";
        }
        EXPECT_EQ(qor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(qor.exitCode(), 0);
        QFile f(logFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << logFile.toStdString();
        const QString log = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(log.contains(QStringLiteral(" INFO exit"))) << log.toStdString();
        EXPECT_TRUE(Complaints(log).isEmpty()) << Complaints(log).join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
