#include <thread>

#include <QtTest>

#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/FreedMemory.h"

class tst_FreedMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::setFixedSeconds(1000); }
    void cleanup()
    {
        Clock::advance(10);
        Clock::useSystemTime();
    }

    // Screens that close together (a stream and its stack, a map and its tiles) hand the memory
    // back once, a moment after the last of them; a later close asks again.
    void closesInOneMomentShareOneReturn_data()
    {
        QTest::addColumn<int>("calls");
        QTest::addColumn<double>("apartSeconds");
        QTest::addColumn<int>("returns");
        QTest::newRow("one") << 1 << 0.0 << 1;
        QTest::newRow("three at once") << 3 << 0.0 << 1;
        QTest::newRow("three within the delay") << 3 << FreedMemory::kDelaySeconds / 4 << 1;
        QTest::newRow("three, each after the last return") << 3 << FreedMemory::kDelaySeconds * 2 << 3;
    }
    void closesInOneMomentShareOneReturn()
    {
        QFETCH(int, calls);
        QFETCH(double, apartSeconds);
        QFETCH(int, returns);
        const int before = FreedMemory::returnedCount();
        for (int i = 0; i < calls; ++i) {
            FreedMemory::returnToSystemSoon();
            // Never inside the call: what goes with the caller is still there.
            if (i == 0)
                QCOMPARE(FreedMemory::returnedCount(), before);
            Clock::advance(apartSeconds);
        }
        Clock::advance(FreedMemory::kDelaySeconds);
        QCOMPARE(FreedMemory::returnedCount() - before, returns);
    }

    // A worker thread's call is left alone: the delayed call belongs to the main thread.
    void aWorkerThreadsCallDoesNothing()
    {
        const int before = FreedMemory::returnedCount();
        std::thread worker([] { FreedMemory::returnToSystemSoon(); });
        worker.join();
        QCOMPARE(DelayedCall::pendingCount(QCoreApplication::instance()), 0);
        Clock::advance(FreedMemory::kDelaySeconds * 2);
        QCOMPARE(FreedMemory::returnedCount(), before);
    }
};

QTEST_GUILESS_MAIN(tst_FreedMemory)
#include "tst_FreedMemory.moc"
