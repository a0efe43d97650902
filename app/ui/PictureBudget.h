#pragma once
// The bytes of pictures one load may still take, shared by every member and layer of a file and by
// the threads that read members at the same time. A picture is charged before memory is taken for
// it, so a file that declares more pictures than the machine can hold is refused at the first picture
// that does not fit, and never takes more than the budget in all.
#include <QtGlobal>
#include <atomic>

class TPictureBudget {
public:
    explicit TPictureBudget(qint64 bytes) : FLeft(bytes) {}
    // Takes BYTES from the budget; false (and nothing taken) when they do not fit.
    bool Take(qint64 bytes) {
        qint64 left = FLeft.load();
        do {
            if (bytes > left)
                return false;
        } while (!FLeft.compare_exchange_weak(left, left - bytes));
        return true;
    }
    qint64 Left() const { return FLeft.load(); }

private:
    std::atomic<qint64> FLeft;
};
