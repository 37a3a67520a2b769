/*
 * Checks when DelayedCall runs the functions handed to it, and when it drops them. Under a fixed
 * Clock, advancing the time runs the calls that have fallen due, within advance itself, so most
 * tests need no waiting. The last test switches to system time, where calls arrive through the
 * event loop instead.
 */
#include <QtTest>

#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

class tst_DelayedCall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from a fixed time, so nothing falls due until the test advances the clock.
    void init() { Clock::setFixedSeconds(1000); }
    void cleanup() { Clock::useSystemTime(); }

    void fixedClockRunsCallsInDueOrderAsTimeAdvances()
    {
        QObject target;
        QStringList ran;
        DelayedCall::perform(&target, 1.0, [&] { ran << "b"; });
        DelayedCall::perform(&target, 0.5, [&] { ran << "a"; });
        DelayedCall::perform(&target, 1.0, [&] { ran << "c"; }); // same time: made later, runs later
        DelayedCall::perform(&target, 0, [&] { ran << "zero"; });
        QVERIFY(ran.isEmpty()); // never inside perform

        Clock::advance(0.4);
        QCOMPARE(ran, QStringList{"zero"});
        Clock::advance(0.1);
        // 0.4 + 0.1 reaches the delay of 0.5 exactly, and a call due at the present moment already
        // runs.
        QCOMPARE(ran, (QStringList{"zero", "a"}));
        QCOMPARE(DelayedCall::pendingCount(&target), 2);
        Clock::advance(10);
        QCOMPARE(ran, (QStringList{"zero", "a", "b", "c"}));
        QCOMPARE(DelayedCall::pendingCount(&target), 0);
    }

    void callsMadeByCallsRunWhenTheyFallDueInTheSameAdvance()
    {
        QObject target;
        int ticks = 0;
        // The lambda refers to itself and to the counter by reference, so both must outlive the
        // pending calls.
        std::function<void()> tick = [&] {
            if (++ticks < 5)
                DelayedCall::perform(&target, 1.0, tick); // a countdown
        };
        DelayedCall::perform(&target, 1.0, tick);
        Clock::advance(3.0);
        // The calls fall due 1, 2 and 3 s after the start. A delay asked for inside a call counts
        // from that call's due time; counted from the end of the advance, the second tick would
        // come at 4 s and ticks would be 1 here.
        QCOMPARE(ticks, 3);
        Clock::advance(100);
        // The fifth tick schedules nothing more, so the long advance ends the chain.
        QCOMPARE(ticks, 5);
    }

    void cancellingByTargetAndByName()
    {
        QObject first, second;
        QStringList ran;
        DelayedCall::perform(&first, 1, [&] { ran << "first-search"; }, "search");
        DelayedCall::perform(&first, 1, [&] { ran << "first-hide"; }, "hide");
        DelayedCall::perform(&second, 1, [&] { ran << "second"; });

        // With a name, the cancel takes the target's calls of that name; without one, further
        // down, it takes whatever the target still has. Calls of other targets stay.
        DelayedCall::cancelPreviousPerformRequests(&first, "search");
        QCOMPARE(DelayedCall::pendingCount(&first), 1);
        QCOMPARE(DelayedCall::pendingCount(&first, "hide"), 1);
        DelayedCall::cancelPreviousPerformRequests(&first);
        QCOMPARE(DelayedCall::pendingCount(&first), 0);
        Clock::advance(2);
        QCOMPARE(ran, QStringList{"second"});
    }

    void aDestroyedTargetsCallsNeverRun()
    {
        bool ran = false;
        auto *target = new QObject;
        DelayedCall::perform(target, 1, [&] { ran = true; });
        delete target;
        Clock::advance(2);
        QVERIFY(!ran);
        QCoreApplication::processEvents();
        // Counting without a target covers all targets, so zero shows that the destroyed one left
        // no entry behind.
        QCOMPARE(DelayedCall::pendingCount(), 0);
    }

    void realTimeRunsOnTheEventLoopAndPendingCallsFollowTheClockBack()
    {
        QObject target;
        bool waitedForFixedClock = false;
        // The clock is not advanced in this test, so this call can run only if the switch to
        // system time picks it up.
        DelayedCall::perform(&target, 0.05, [&] { waitedForFixedClock = true; });
        Clock::useSystemTime(); // the call made under the fixed clock now runs on a real timer
        bool realCall = false;
        DelayedCall::perform(&target, 0, [&] { realCall = true; });
        QVERIFY(!realCall);
        QTRY_VERIFY_WITH_TIMEOUT(realCall, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(waitedForFixedClock, kTimeout);
    }
};

QTEST_GUILESS_MAIN(tst_DelayedCall)
#include "tst_DelayedCall.moc"
