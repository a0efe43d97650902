/*
 * Saves data through QSaveFile, so the target is replaced only by a successful commit and
 * otherwise keeps its old content.
 */
#include "ui/AtomicSave.h"

bool OpenAtomic(QSaveFile& file) {
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool SaveFileWhole(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!OpenAtomic(file))
        return fail();
    // One write may take only part of the data, so the rest is offered again; empty data skips the
    // loop and commits an empty file.
    for (qsizetype done = 0; done < data.size();) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return fail();
        done += qsizetype(n);
    }
    if (!file.commit())
        return fail();
    return true;
}
