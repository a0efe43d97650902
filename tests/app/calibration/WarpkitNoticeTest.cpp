// The library's notices reach the operator on the GUI thread and block a worker until dismissed.
#include "calibration/WarpkitNotice.h"

#include "warpkit/Warpkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kCreateMatFailed = QStringLiteral("ИСКЛЮЧЕНИЕ: Ошибка в CreateMat");

// Runs the GUI thread's events until the condition holds or five seconds pass.
template <typename F>
bool spinUntil(F condition) {
    // Has to be called on the GUI thread, because processEvents delivers only the calling thread's
    // events.
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Evaluated once more, so a condition met by the last batch of events still counts as success
    // after the time limit.
    return condition();
}

struct Shown {
    QString caption;
    QString text;
    bool onGuiThread = false;
};

TEST(WarpkitNotice, NoticeOnTheGuiThreadIsPresentedDirectly) {
    TWarpkitNotice notice;
    std::vector<Shown> shown;
    notice.SetPresenter([&](const QString& caption, const QString& text) {
        shown.push_back({caption, text, QThread::currentThread() == qApp->thread()});
    });
    // The negative row count makes the call fail. Caller and presenter share a thread here, so the
    // notice is already recorded on return and no events need pumping.
    EXPECT_EQ(CreateMat(-1, 1, 0), nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Debug Message");
    EXPECT_EQ(shown[0].text, kCreateMatFailed);
    EXPECT_TRUE(shown[0].onGuiThread);
}

TEST(WarpkitNotice, WorkerWaitsOnTheGuiThreadUntilTheNoticeIsDismissed) {
    TWarpkitNotice notice;
    std::atomic<bool> workerReturned{false};
    std::vector<Shown> shown;
    // Starts as true so that the final check passes only if the presenter ran and overwrote it.
    bool returnedWhileShown = true;
    notice.SetPresenter([&](const QString& caption, const QString& text) {
        // Keep the "box" open a moment: the worker must still be inside the library call.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Read after the sleep: a worker that had not been blocked would have had 50 ms to set the
        // flag.
        returnedWhileShown = workerReturned.load();
        shown.push_back({caption, text, QThread::currentThread() == qApp->thread()});
    });
    // A non-null marker, never dereferenced, so a null afterwards must have come from CreateMat.
    WarpkitMat* result = reinterpret_cast<WarpkitMat*>(0x1);
    std::thread worker([&] {
        result = CreateMat(-5, 5, 0);
        workerReturned = true;
    });
    // Pump before joining: the worker waits for this thread to present the notice, so joining
    // first would deadlock.
    EXPECT_TRUE(spinUntil([&] { return workerReturned.load(); }));
    worker.join();
    EXPECT_EQ(result, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].onGuiThread);
    EXPECT_EQ(shown[0].text, kCreateMatFailed);
    EXPECT_FALSE(returnedWhileShown);
}

TEST(WarpkitNotice, DefaultPresenterShowsAModalBoxCaptionedDebugMessage) {
    TWarpkitNotice notice;
    QString title, text;
    QTimer closer;
    closer.setInterval(10);
    // CreateMat blocks in the box's own event loop, where this timer keeps firing. Ticks that find
    // no message box do nothing, and the next one tries again 10 ms later.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    closer.start();
    EXPECT_EQ(CreateMat(-1, 1, 0), nullptr); // returns only once the box is closed
    closer.stop();
    EXPECT_EQ(title, "Debug Message");
    EXPECT_EQ(text, kCreateMatFailed);
}

TEST(WarpkitNotice, DestructionRestoresTheLibraryDefault) {
    { TWarpkitNotice notice; }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CreateMat(-1, 1, 0), nullptr);
    // toStdString yields UTF-8, so the Cyrillic text is compared byte for byte, including the
    // newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Debug Message: " + kCreateMatFailed.toStdString() + "\n");
}

} // namespace
