// Feeds arbitrary bytes to the project readers. The first byte chooses: 0 the whole archive (written
// to a file, as the program reads it), 1 the "settings.ini" member, 2 the BMP member. A refused
// archive must say why; one that loads must save and load again.
#include "project/BmpStream.h"
#include "project/ProjectArchive.h"
#include "shell/ProgramDir.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir& Home() {
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("QOR_HOME", dir.path().toUtf8());
        qor::ResetProgramDir();
        return true;
    }();
    (void)set;
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QString path = Home().filePath(QStringLiteral("in.qor"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
        f.close();
        qor::TProjectData project;
        if (const qor::TResult<void> r = qor::TProjectStorage::Load(path, project); !r) {
            if (r.Error().Code.isEmpty() && r.Error().Args.isEmpty())
                std::abort(); // a refusal always says why
            return 0;
        }
        const QString again = Home().filePath(QStringLiteral("again.qor"));
        qor::TProjectData back;
        if (!qor::TProjectStorage::Save(again, project) || !qor::TProjectStorage::Load(again, back))
            std::abort();
        if (back.Layers.has_value() != project.Layers.has_value() ||
            back.PrintOriginal != project.PrintOriginal)
            std::abort();
        break;
    }
    case 1: {
        // Texts an INI line cannot hold (line breaks, outer blanks) settle after one pass.
        const qor::TProjectSettings s =
            qor::ParseProjectSettings(qor::SerializeProjectSettings(qor::ParseProjectSettings(bytes)));
        if (!(qor::ParseProjectSettings(qor::SerializeProjectSettings(s)) == s))
            std::abort();
        break;
    }
    default: {
        QByteArray copy = bytes;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        QString error;
        const QImage image = qor::ReadBmp(in, &error);
        if (image.isNull() && error.isEmpty())
            std::abort();
        break;
    }
    }
    return 0;
}
