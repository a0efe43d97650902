// Feeds arbitrary argument lists (NUL-separated) to qor-cli's option helper with render's option set:
// it must either parse them or refuse them with ECliError, and every typed read must do the same.
#include "CliArgs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList args;
    for (const QByteArray& part : bytes.split('\0'))
        args << QString::fromUtf8(part);
    try {
        const qorcli::TCliArgs a(args, {"-o", "--dpi", "--type", "--transparency"},
                                 {"--verbose", "--mirror-x", "--invert"},
                                 {"--type", "--mirror-x", "--transparency"});
        for (int i = 0; i < a.Operands().size(); ++i)
            (void)a.OperandOptions(i).Values.value(QStringLiteral("--type"));
        (void)a.Value(QStringLiteral("-o"));
        (void)a.Int(QStringLiteral("--dpi"), 2400, 10, 20000);
        (void)a.Number(QStringLiteral("--transparency"), 0, 0, 10);
        (void)a.Required(QStringLiteral("-o"));
    } catch (const qorcli::ECliError&) {
        // a refusal with its line is the answer to a bad command line
    }
    return 0;
}
