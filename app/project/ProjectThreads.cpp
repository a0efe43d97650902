#include "project/ProjectThreads.h"

namespace qor {

TProjectOperationThread::TProjectOperationThread(const QString& fileName, TProjectData data,
                                                 const QString& successPrefix)
    : FFileName(fileName), FData(std::move(data)), FSuccessMessage(successPrefix + fileName) {}

void TProjectSaveThread::run() {
    QString error;
    if (!TProjectStorage::Save(FFileName, FData, &error, [this](double f) { emit Progress(f); }))
        FErrorMessage = error;
}

void TProjectLoadThread::run() {
    QString error;
    if (!TProjectStorage::Load(FFileName, FData, &error, [this](double f) { emit Progress(f); }))
        FErrorMessage = error;
}

} // namespace qor
