/*
 * Exercises the one shared Reachability object by forcing statuses and by starting its notifier.
 * Each test changes that same instance, so cleanup() has to put it back before the next one runs.
 * Statuses are compared as plain numbers: 0 is not reachable, 1 is mobile, 2 is WiFi.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "Net/Reachability.h"

class tst_Reachability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void reachableWithoutBackend();
    void forcedStatusWinsAndSignalsChangesOnly();
    void notifierReportsAValidStatus();
};

// Runs after a failed test too, so a status left forced by an early return cannot reach the next
// test.
void tst_Reachability::cleanup()
{
    Reachability::shared().stopNotifier();
    Reachability::shared().setForcedStatus(std::nullopt);
}

void tst_Reachability::reachableWithoutBackend()
{
    Reachability &reachability = Reachability::shared();
    reachability.stopNotifier();
    // With nothing forced and no notifier running, WiFi is the fallback answer.
    QCOMPARE(reachability.currentReachabilityStatus(), int(Reachability::ReachableViaWiFi));
    QVERIFY(reachability.isReachable());
}

void tst_Reachability::forcedStatusWinsAndSignalsChangesOnly()
{
    Reachability &reachability = Reachability::shared();
    QSignalSpy spy(&reachability, &Reachability::reachabilityChanged);
    QThread *signalThread = nullptr;
    QObject context;
    connect(&reachability, &Reachability::reachabilityChanged, &context,
            [&signalThread] { signalThread = QThread::currentThread(); });

    reachability.setForcedStatus(Reachability::NotReachable);
    QCOMPARE(reachability.currentReachabilityStatus(), 0);
    QVERIFY(!reachability.isReachable());
    reachability.setForcedStatus(Reachability::NotReachable);
    reachability.setForcedStatus(Reachability::ReachableViaMobile);
    QCOMPARE(reachability.currentReachabilityStatus(), 1);
    QVERIFY(reachability.isReachable());
    reachability.setForcedStatus(std::nullopt);
    QCOMPARE(reachability.currentReachabilityStatus(), int(Reachability::ReachableViaWiFi));

    // Four calls give three signals: 0, nothing for the repeated 0, then 1, then 2 when lifting
    // the force brings the fallback back.
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    QCOMPARE(spy.at(1).at(0).toInt(), 1);
    QCOMPARE(spy.at(2).at(0).toInt(), 2);
    // No event loop turns in this test, so a queued delivery would have left signalThread null.
    QCOMPARE(signalThread, QThread::currentThread());
}

void tst_Reachability::notifierReportsAValidStatus()
{
    Reachability &reachability = Reachability::shared();
    const bool started = reachability.startNotifier();
    const int status = reachability.currentReachabilityStatus();
    QVERIFY(status >= 0 && status <= 2);
    if (!started)
        QCOMPARE(status, int(Reachability::ReachableViaWiFi));

    // A forced status hides whatever the back end reports.
    reachability.setForcedStatus(Reachability::NotReachable);
    QCOMPARE(reachability.currentReachabilityStatus(), 0);
}

QTEST_GUILESS_MAIN(tst_Reachability)
#include "tst_Reachability.moc"
