// The program events (what each raise tells the followers) and the messaging service over the real
// dialogs (messages held during the start-up come in order from the event loop; questions never wait).
#include "shell/DialogMessenger.h"
#include "shell/Dialogs.h"
#include "shell/ProgramEvents.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace qor;

namespace {
// Every signal of the events as one line each, in order.
struct TEventLog {
    // The handlers capture this, so the log must stay where it is for as long as the events can
    // still be raised. Flags are written as digits: "online 0 1" means off line because of
    // unplugging.
    explicit TEventLog(TProgramEvents& events) {
        QObject::connect(&events, &TProgramEvents::OnlineChanged, [this](bool on, bool unplugged) {
            Lines << QStringLiteral("online %1 %2").arg(on).arg(unplugged);
        });
        QObject::connect(&events, &TProgramEvents::PrintStarted,
                         [this] { Lines << QStringLiteral("started"); });
        QObject::connect(&events, &TProgramEvents::PrintEnded,
                         [this](int status) { Lines << QStringLiteral("ended %1").arg(status); });
        QObject::connect(&events, &TProgramEvents::DrawingModeChanged,
                         [this](bool on) { Lines << QStringLiteral("drawing %1").arg(on); });
    }
    QStringList Lines;
};
} // namespace

// Repeating a state that already holds is silent, with one exception: going off line is passed on
// each time while a print runs. A second RaisePrintEnded is dropped together with its status, so
// ending with 1 and then 2 logs only "ended 1".
TEST(ProgramEvents, EachRaiseTellsTheFollowersOnceAndStatesAreSetFirst) {
    const struct {
        const char* Name;
        std::function<void(TProgramEvents&)> Raise;
        QStringList Expected;
    } cases[] = {
        {"on line twice",
         [](TProgramEvents& e) { e.RaiseOnline(true), e.RaiseOnline(true); },
         {"online 1 0"}},
        {"off line while off line", [](TProgramEvents& e) { e.RaiseOnline(false, true); }, {}},
        {"unplugged",
         [](TProgramEvents& e) { e.RaiseOnline(true), e.RaiseOnline(false, true); },
         {"online 1 0", "online 0 1"}},
        {"a print ends once",
         [](TProgramEvents& e) {
             e.RaisePrintStarted(), e.RaisePrintStarted(), e.RaisePrintEnded(1), e.RaisePrintEnded(2);
         },
         {"started", "ended 1"}},
        // The print must hear every going off line; the first one ends it.
        {"off line again during a print",
         [](TProgramEvents& e) { e.RaisePrintStarted(), e.RaiseOnline(false), e.RaiseOnline(false); },
         {"started", "online 0 0", "online 0 0"}},
        {"drawing",
         [](TProgramEvents& e) { e.RaiseDrawing(true), e.RaiseDrawing(true), e.RaiseDrawing(false); },
         {"drawing 1", "drawing 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // New events for each case, because the raises depend on the state left by earlier ones,
        // such as a print still running.
        TProgramEvents events;
        TEventLog log(events);
        c.Raise(events);
        EXPECT_EQ(log.Lines, c.Expected);
    }
    // A follower asks the states in its handler and finds them already set.
    TProgramEvents events;
    bool printingWhenStarted = false, onlineWhenOnline = false;
    // The handler runs inside the raise, so it reads the state at the moment of the signal; a
    // state set only after the signal would leave the flag false.
    QObject::connect(&events, &TProgramEvents::PrintStarted,
                     [&] { printingWhenStarted = events.Printing(); });
    QObject::connect(&events, &TProgramEvents::OnlineChanged,
                     [&](bool) { onlineWhenOnline = events.Online(); });
    events.RaisePrintStarted();
    events.RaiseOnline(true);
    EXPECT_TRUE(printingWhenStarted);
    EXPECT_TRUE(onlineWhenOnline);
}

TEST(DialogMessenger, HeldMessagesComeInOrderFromTheEventLoopAndQuestionsAreAskedAtOnce) {
    QWidget main;
    auto* form3 = new TForm3(&main);
    auto* form4 = new TForm4(&main);
    TDialogMessenger messenger(form3, form4, nullptr);
    QStringList shown;
    // Plays the user. A question blocks ShowMessage until it is answered, so the timer must
    // already be running by then: it fires while the dialog is open, notes the text and clicks OK.
    // Without it the call would not return.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer also ticks while no dialog is open; without this check it would log and click
        // on a hidden form.
        if (!form4->isVisible())
            return;
        shown << form4->findChild<QLabel*>(QStringLiteral("LabelMessage"))->text();
        form4->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    });
    answer.start();

    // While held, a plain message returns false at once and shows nothing. The second argument
    // marks a question, which is shown ahead of the two waiting messages and returns true after
    // the OK click.
    messenger.Hold();
    EXPECT_FALSE(messenger.ShowMessage(QStringLiteral("first")));
    EXPECT_FALSE(messenger.ShowMessage(QStringLiteral("second")));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(messenger.ShowMessage(QStringLiteral("question?"), true)); // cannot wait
    EXPECT_EQ(shown, QStringList({QStringLiteral("question?")}));
    messenger.Release();
    EXPECT_EQ(shown.size(), 1) << "shown from the event loop, not inside Release";
    // Runs the event loop so that the held messages can appear; 200 ms leaves ample time for two
    // dialogs answered by a 5 ms timer.
    QTest::qWait(200);
    EXPECT_EQ(shown,
              QStringList({QStringLiteral("question?"), QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(messenger.ShowMessage(QStringLiteral("later"))); // at once from now on
    EXPECT_EQ(shown.last(), QStringLiteral("later"));

    // The message window through the service.
    messenger.OpenMessageWindow();
    EXPECT_TRUE(messenger.MessageWindowShown());
    // The service hands out form3 only while the window is shown; after the close below it returns
    // null, so callers must check.
    EXPECT_EQ(messenger.MessageWindow(), form3);
    messenger.PrintLine(QStringLiteral("a line"));
    EXPECT_TRUE(form3->Text().contains(QStringLiteral("a line")));
    // Has to come before the click, since click() does nothing on a disabled button.
    messenger.CloseEnabled(true);
    form3->findChild<QPushButton*>(QStringLiteral("ButtonClose"))->click();
    EXPECT_FALSE(messenger.MessageWindowShown());
    EXPECT_EQ(messenger.MessageWindow(), nullptr);
}
