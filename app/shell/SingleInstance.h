#pragma once
// One running copy per user: a lock file with the program's mutex name in the runtime folder.
// The lock is held for the life of the object; a lock left by a crashed copy is taken over.
#include <QLockFile>
#include <QString>
#include <memory>

namespace qor {

class TSingleInstance {
public:
    static constexpr const char* MutexName = "QOR_32cdd4ad743ec98cd6900eaf677a58";

    // dir empty: the user's runtime folder.
    explicit TSingleInstance(const QString& dir = {});
    // True when this process now holds the lock; false when another copy runs.
    bool TryAcquire();
    QString LockPath() const { return FPath; }

private:
    QString FPath;
    std::unique_ptr<QLockFile> FLock;
};

} // namespace qor
