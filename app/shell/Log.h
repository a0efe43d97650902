#pragma once
// The program log: every message shown to the operator and every error, time-stamped, in
// ProgramDir/log/qor.log (rotated to qor.log.1 past a few megabytes), and on standard error with
// --verbose. Safe to call from any thread.
#include <QString>

namespace qor {

enum class TLogLevel { llInfo, llWarning, llError };

class TLog {
public:
    static constexpr qint64 MaxBytes = 4 * 1024 * 1024;

    // Opens (creating folders) the log of the given program folder. When that log cannot be written,
    // the log goes to the system's temporary folder (qor-<user>/log/qor.log) instead, and when no log
    // can be written at all FileName() is empty.
    static void Init(const QString& programDir, bool verbose);
    static void Write(TLogLevel level, const QString& text);
    // The file the log really goes to; empty when none can be written (or before Init).
    static QString FileName();
    // Init found no folder where a log can be written.
    static bool Nowhere();
};

inline void LogInfo(const QString& t) {
    TLog::Write(TLogLevel::llInfo, t);
}
inline void LogWarning(const QString& t) {
    TLog::Write(TLogLevel::llWarning, t);
}
inline void LogError(const QString& t) {
    TLog::Write(TLogLevel::llError, t);
}

} // namespace qor
