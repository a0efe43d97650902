// The log goes where it says: a program folder that cannot hold a log moves it to the temporary
// folder, and FileName() names the file the lines really land in.
#include "shell/Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qor;

namespace {
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(Log, NamesTheFileItReallyWrites) {
    const QString before = TLog::FileName();
    QTemporaryDir home;
    TLog::Init(home.path() + QStringLiteral("/"), false);
    EXPECT_EQ(TLog::FileName(), home.path() + QStringLiteral("/log/qor.log"));
    TLog::Write(TLogLevel::llInfo, QStringLiteral("line in the program folder"));
    EXPECT_TRUE(Contents(TLog::FileName()).contains("line in the program folder"));

    // A folder below a file can never be made, whoever runs the test.
    TLog::Init(QStringLiteral("/dev/null/qor/"), false);
    const QString moved = TLog::FileName();
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_FALSE(moved.startsWith(QStringLiteral("/dev/null")));
    TLog::Write(TLogLevel::llWarning, QStringLiteral("line in the fall-back"));
    EXPECT_TRUE(Contents(moved).contains("line in the fall-back"));

    if (before.endsWith(QStringLiteral("log/qor.log")))
        TLog::Init(before.chopped(int(qstrlen("log/qor.log"))), false);
}
