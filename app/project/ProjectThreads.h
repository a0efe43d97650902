#pragma once
// The save and load threads of the page "Проект": the worker only packs and unpacks; the data is
// taken from the views before it starts and applied on the user-interface thread after it ends.
#include "project/ProjectArchive.h"

#include <QThread>
#include <optional>

namespace qor {

class TProjectOperationThread : public QThread {
    Q_OBJECT
public:
    TProjectOperationThread(const QString& fileName, TProjectData data, const QString& successPrefix);
    QString FileName() const { return FFileName; }
    // Why the operation failed; empty when it succeeded.
    const std::optional<TError>& ErrorMessage() const { return FErrorMessage; }
    QString SuccessMessage() const { return FSuccessMessage; }
    TProjectData& Data() { return FData; }

signals:
    void Progress(double fraction); // queued to the user-interface thread

protected:
    QString FFileName;
    TProjectData FData;
    std::optional<TError> FErrorMessage;
    QString FSuccessMessage;
};

class TProjectSaveThread : public TProjectOperationThread {
    Q_OBJECT
public:
    using TProjectOperationThread::TProjectOperationThread;

protected:
    void run() override;
};

class TProjectLoadThread : public TProjectOperationThread {
    Q_OBJECT
public:
    using TProjectOperationThread::TProjectOperationThread;

protected:
    void run() override;
};

} // namespace qor
