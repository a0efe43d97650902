/*
 * Runs one archive save or load on a worker thread. The thread owns its TProjectData, and no lock
 * guards it or the error, so the starter reads both only after the thread has ended. FErrorMessage
 * stays unset on success.
 */
#include "project/ProjectThreads.h"

namespace qor {

TProjectOperationThread::TProjectOperationThread(const QString& fileName, TProjectData data,
                                                 const QString& successPrefix)
    : FFileName(fileName), FData(std::move(data)), FSuccessMessage(successPrefix + fileName) {}

void TProjectSaveThread::run() {
    if (const TResult<void> r =
            TProjectStorage::Save(FFileName, FData, [this](double f) { emit Progress(f); });
        !r)
        FErrorMessage = r.Error();
}

void TProjectLoadThread::run() {
    if (const TResult<void> r =
            TProjectStorage::Load(FFileName, FData, [this](double f) { emit Progress(f); });
        !r)
        FErrorMessage = r.Error();
}

} // namespace qor
