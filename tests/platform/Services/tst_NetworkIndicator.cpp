/*
 * Checks a process-wide count of network uses and the visible flag that follows it: shown while
 * the count is above zero, hidden at zero. The tests share the one object behind
 * NetworkIndicator::shared(), so init() brings it back to zero before each of them. Calls made on
 * the main thread are expected to count at once. Calls from other threads are expected to wait in
 * the main thread's event queue, so the tests that use workers poll while the event loop runs.
 */
#include <thread>
#include <vector>

#include <QSignalSpy>
#include <QTest>

#include "Services/NetworkIndicator.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

class tst_NetworkIndicator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void moreDecreasesThanIncreasesStopAtZero();
    void twoIncreasesOneDecreaseKeepIndicatorShown();
    void resetHidesAndLaterDecreasesStayAtZero();
    void visibilitySignalOnlyOnChange();
    void callFromWorkerReturnsBeforeCountChanges();
    void callsFromManyWorkerThreadsAllCount();
};

void tst_NetworkIndicator::init() {
    NetworkIndicator::shared().resetNetworkUse();
    // Delivers calls still queued by an earlier test's workers, so that one which raises the count
    // fails here and not in the middle of the next test.
    QCoreApplication::processEvents();
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QVERIFY(!NetworkIndicator::shared().isIndicatorVisible());
}

void tst_NetworkIndicator::moreDecreasesThanIncreasesStopAtZero() {
    NetworkIndicator &indicator = NetworkIndicator::shared();
    indicator.increaseNetworkUse();
    indicator.decreaseNetworkUse();
    indicator.decreaseNetworkUse();
    indicator.decreaseNetworkUse();
    QCOMPARE(indicator.count(), 0);
    QVERIFY(!indicator.isIndicatorVisible());

    // Had the two surplus decreases been kept as a debt, the count would stand at -2 and this
    // increase would bring it to -1.
    indicator.increaseNetworkUse();
    QCOMPARE(indicator.count(), 1);
    QVERIFY(indicator.isIndicatorVisible());
}

void tst_NetworkIndicator::twoIncreasesOneDecreaseKeepIndicatorShown() {
    NetworkIndicator &indicator = NetworkIndicator::shared();
    indicator.increaseNetworkUse();
    indicator.increaseNetworkUse();
    indicator.decreaseNetworkUse();
    QCOMPARE(indicator.count(), 1);
    QVERIFY(indicator.isIndicatorVisible());
}

void tst_NetworkIndicator::resetHidesAndLaterDecreasesStayAtZero() {
    NetworkIndicator &indicator = NetworkIndicator::shared();
    for (int i = 0; i < 5; ++i)
        indicator.increaseNetworkUse();
    QCOMPARE(indicator.count(), 5);
    indicator.resetNetworkUse();
    QCOMPARE(indicator.count(), 0);
    QVERIFY(!indicator.isIndicatorVisible());
    // These stand for the late ends of the five uses that the reset has already forgotten.
    for (int i = 0; i < 5; ++i)
        indicator.decreaseNetworkUse();
    QCOMPARE(indicator.count(), 0);
    QVERIFY(!indicator.isIndicatorVisible());
}

void tst_NetworkIndicator::visibilitySignalOnlyOnChange() {
    NetworkIndicator &indicator = NetworkIndicator::shared();
    QSignalSpy spy(&indicator, &NetworkIndicator::indicatorVisibleChanged);
    indicator.increaseNetworkUse();
    indicator.increaseNetworkUse();
    indicator.decreaseNetworkUse();
    indicator.decreaseNetworkUse();
    indicator.decreaseNetworkUse();
    // The count runs 1, 2, 1, 0, 0, so visibility changes only at the first and the fourth call.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

void tst_NetworkIndicator::callFromWorkerReturnsBeforeCountChanges() {
    NetworkIndicator &indicator = NetworkIndicator::shared();
    std::thread worker([&indicator] { indicator.increaseNetworkUse(); });
    // A call that waited for the main thread would hang here, because the main thread is itself
    // waiting in join().
    worker.join();
    // The main thread has not run its queue yet.
    QCOMPARE(indicator.count(), 0);
    QVERIFY(!indicator.isIndicatorVisible());
    // The macro runs the event loop between its looks at the count, which lets the queued increase
    // arrive.
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), 1, kTimeout);
    QVERIFY(indicator.isIndicatorVisible());
}

void tst_NetworkIndicator::callsFromManyWorkerThreadsAllCount() {
    NetworkIndicator &indicator = NetworkIndicator::shared();
    QSignalSpy spy(&indicator, &NetworkIndicator::indicatorVisibleChanged);
    constexpr int kThreads = 8;
    constexpr int kCalls = 250;
    const auto runWorkers = [](auto call) {
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([call] {
                for (int i = 0; i < kCalls; ++i)
                    call();
            });
        // Joining before the return means that every call has been made by then, though not yet
        // counted.
        for (auto &worker : workers)
            worker.join();
    };

    runWorkers([&indicator] { indicator.increaseNetworkUse(); });
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), kThreads * kCalls, kTimeout);
    QVERIFY(indicator.isIndicatorVisible());

    // Twice as many decreases as increases: the count must still stop at 0.
    runWorkers([&indicator] {
        indicator.decreaseNetworkUse();
        indicator.decreaseNetworkUse();
    });
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), 0, kTimeout);
    QVERIFY(!indicator.isIndicatorVisible());
    // The decreases start only after the count was seen at 2000, so the whole run shows the
    // indicator once and hides it once.
    QCOMPARE(spy.size(), 2);
    // Signals came on the main thread, where the count lives.
    QCOMPARE(indicator.thread(), QCoreApplication::instance()->thread());
}

QTEST_GUILESS_MAIN(tst_NetworkIndicator)
#include "tst_NetworkIndicator.moc"
