/*
 * Checks the three kinds of queue: the main thread's, a serial one and an operation queue of
 * bounded width. Blocks record the thread, order or concurrency they ran with, and the test reads
 * that after a sync, an idle wait or a polled condition. Semaphores hold operations in place where
 * a test needs a known number running. Tests of the main queue depend on the main event loop
 * turning, so a worker thread is waited for while events are processed.
 */
#include <atomic>

#include <QtTest>

#include "Foundation/DispatchQueue.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

// Keeps the highest number of blocks seen running at once.
struct ConcurrencyProbe {
    std::atomic<int> current{0};
    std::atomic<int> highest{0};

    // A failed exchange reloads seen with the present highest, so the loop ends once this thread
    // has stored its number or another has stored one at least as high. With now 3 and seen 2, a
    // rival's 4 makes seen 4 and nothing is written.
    void enter()
    {
        const int now = ++current;
        int seen = highest.load();
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --current; }
};

// Runs the function on a fresh thread and waits for it, keeping the main event loop turning so that
// work queued to the main thread can run meanwhile.
void runOnWorkerThread(std::function<void()> function)
{
    // Declared before the guard, so the guard joins the thread before this pointer deletes it.
    std::unique_ptr<QThread> thread(QThread::create(std::move(function)));
    thread->start();
    // Joined however the check ends, the event loop turning for what the thread waits on.
    const auto joined = qScopeGuard([&thread] {
        // A plain wait would deadlock with a worker that sits in a sync to the main queue, since
        // its block needs this thread's event loop.
        while (!thread->wait(10))
            QCoreApplication::processEvents();
    });
    // On a timeout this returns from the helper alone; the guard still joins, so the caller's
    // captured variables are no longer used by the thread.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), kTimeout);
}

} // namespace

class tst_DispatchQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainQueueAsyncRunsLaterOnTheMainThread()
    {
        QThread *ranOn = nullptr;
        bool ran = false;
        MainQueue::shared().async([&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
        QVERIFY(!ran); // queued even when posted on the main thread
        QTRY_VERIFY_WITH_TIMEOUT(ran, kTimeout);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());

        std::atomic<QThread *> fromWorkerRanOn{nullptr};
        runOnWorkerThread([&] {
            // A failed check here leaves the lambda, not the test; the block below is then never
            // posted and the comparison after it times out.
            QVERIFY(!MainQueue::isMainThread());
            QVERIFY(!MainQueue::shared().isCurrent());
            MainQueue::shared().async([&] { fromWorkerRanOn = QThread::currentThread(); });
        });
        // The worker has ended by now, but the block it posted may still be waiting in the event
        // loop.
        QTRY_COMPARE_WITH_TIMEOUT(fromWorkerRanOn.load(), QCoreApplication::instance()->thread(), kTimeout);
    }

    void mainQueueSyncWaitsForTheBlock()
    {
        // In place on the main thread.
        bool ran = false;
        MainQueue::shared().sync([&] { ran = true; });
        QVERIFY(ran);

        std::atomic<QThread *> ranOn{nullptr};
        std::atomic<bool> seenAfterSync{false};
        runOnWorkerThread([&] {
            MainQueue::shared().sync([&] { ranOn = QThread::currentThread(); });
            seenAfterSync = ranOn.load() != nullptr;
        });
        // No polling is needed: the worker cannot finish before its sync has run the block.
        QCOMPARE(ranOn.load(), QCoreApplication::instance()->thread());
        QVERIFY(seenAfterSync);
    }

    void runOnMainRunsInPlaceOnlyOnTheMainThread()
    {
        bool ran = false;
        runOnMain([&] { ran = true; });
        QVERIFY(ran);

        std::atomic<QThread *> ranOn{nullptr};
        runOnWorkerThread([&] { runOnMain([&] { ranOn = QThread::currentThread(); }); });
        QTRY_COMPARE_WITH_TIMEOUT(ranOn.load(), QCoreApplication::instance()->thread(), kTimeout);
    }

    void serialQueueRunsInOrderOneAtATime()
    {
        SerialQueue queue(QStringLiteral("serial"));
        // The list and the set have no lock. They rely on the queue running one block at a time,
        // and on the sync below finishing before this thread reads them.
        QList<int> order;
        QSet<QThread *> threads;
        ConcurrencyProbe probe;
        constexpr int count = 300;
        for (int i = 0; i < count; ++i) {
            queue.async([&, i] {
                probe.enter();
                order.append(i);
                threads.insert(QThread::currentThread());
                probe.leave();
            });
        }
        int fromSync = -1;
        queue.sync([&] { fromSync = order.size(); });
        QCOMPARE(fromSync, count); // sync waits behind what was queued before it
        queue.waitUntilIdle();

        QList<int> expected(count);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
        QCOMPARE(probe.highest.load(), 1);
        // One thread serves all 300 blocks, not merely one at a time on changing threads.
        QCOMPARE(threads.size(), 1);
        QVERIFY(!threads.contains(QCoreApplication::instance()->thread()));
    }

    void submissionToOwnQueueRunsInPlace()
    {
        SerialQueue queue(QStringLiteral("own"));
        SerialQueue other(QStringLiteral("other"));
        QVERIFY(!queue.isCurrent());
        QStringList steps;
        bool currentInside = false;
        bool otherCurrentInside = true;
        // Inside a block of its own queue, waiting for that queue would never end, as the block
        // holds its turn. Submissions to it therefore run in place, the async one included: it
        // lands before "after", where a queued one would come last.
        queue.async([&] {
            currentInside = queue.isCurrent();
            otherCurrentInside = other.isCurrent();
            dispatchSyncOnQueue(queue, [&] { steps << QStringLiteral("sync"); });
            dispatchAsyncOnQueue(queue, [&] { steps << QStringLiteral("async"); });
            queue.sync([&] { steps << QStringLiteral("direct sync"); });
            steps << QStringLiteral("after");
            // This is a different queue, so the block goes over to it and the caller waits, which
            // still puts "other" at the end.
            dispatchSyncOnQueue(other, [&] { steps << QStringLiteral("other"); });
        });
        queue.waitUntilIdle();
        QVERIFY(currentInside);
        QVERIFY(!otherCurrentInside);
        QCOMPARE(steps, (QStringList{"sync", "async", "direct sync", "after", "other"}));
        QVERIFY(!queue.isCurrent());

        OperationQueue operations(QStringLiteral("operations"), 1);
        bool nestedRan = false;
        // With a width of 1, a queued nested block would wait for the slot its own caller
        // occupies.
        operations.addOperation([&] { dispatchSyncOnQueue(operations, [&] { nestedRan = true; }); });
        operations.waitUntilAllOperationsAreFinished();
        QVERIFY(nestedRan);
    }

    void serialQueueFinishesItsWorkBeforeItGoes()
    {
        std::atomic<int> ran{0};
        {
            // The counter lives outside this scope because the queue's destructor runs what is
            // still queued, and those blocks write to it.
            SerialQueue queue(QStringLiteral("short-lived"));
            for (int i = 0; i < 50; ++i)
                queue.async([&ran] { ++ran; });
        }
        QCOMPARE(ran.load(), 50);
    }

    void operationQueueRespectsItsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
        QTest::newRow("eight") << 8;
    }

    void operationQueueRespectsItsWidth()
    {
        QFETCH(int, width);
        OperationQueue queue(QStringLiteral("wide"), width);
        QCOMPARE(queue.maxConcurrentOperationCount(), width);
        ConcurrencyProbe probe;
        QSemaphore gate;
        std::atomic<int> finished{0};
        constexpr int count = 20;
        for (int i = 0; i < count; ++i) {
            queue.addOperation([&] {
                probe.enter();
                // The gate starts without permits, so an operation that gets in keeps its slot
                // until the release.
                gate.acquire();
                probe.leave();
                ++finished;
            });
        }
        // The queue fills up to its width and no further while the gate is shut.
        QTRY_COMPARE_WITH_TIMEOUT(probe.current.load(), width, kTimeout);
        // The count covers running and waiting operations: with a width of 3, 3 run and 17 wait.
        QCOMPARE(queue.operationCount(), count);
        gate.release(count);
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(finished.load(), count);
        // Equality proves both sides: the width was reached, and it was not passed even while the
        // released operations made room for others.
        QCOMPARE(probe.highest.load(), width);
        QCOMPARE(queue.operationCount(), 0);
    }

    void cancelDropsWaitingOperations()
    {
        OperationQueue queue(QStringLiteral("cancel"), 1);
        QSemaphore gate;
        std::atomic<bool> firstStarted{false};
        std::atomic<int> ran{0};
        // This operation takes the single slot and holds it, which keeps the five below waiting.
        queue.addOperation([&] {
            firstStarted = true;
            gate.acquire();
            ++ran;
        });
        for (int i = 0; i < 5; ++i)
            queue.addOperation([&] { ++ran; });
        // Without this wait the first operation might not have started, and the cancel would drop
        // it as well.
        QTRY_VERIFY_WITH_TIMEOUT(firstStarted.load(), kTimeout);
        QCOMPARE(queue.operationCount(), 6);

        // A caller waiting in sync on an operation that gets cancelled must come back.
        std::atomic<bool> syncBlockRan{false};
        // The sync comes from another thread because it blocks until its operation has run or been
        // cancelled, and this thread has to do the cancelling.
        std::unique_ptr<QThread> waiter(QThread::create([&] { queue.sync([&] { syncBlockRan = true; }); }));
        waiter->start();
        // Joined however a check ends; the gate opens so that the queue can let it go.
        const auto joined = qScopeGuard([&] {
            queue.cancelAllOperations();
            gate.release();
            waiter->wait();
        });
        // One running, five waiting and the waiter's sync make 7; reaching that number shows the
        // sync is queued before the cancel.
        QTRY_COMPARE_WITH_TIMEOUT(queue.operationCount(), 7, kTimeout);

        queue.cancelAllOperations();
        QCOMPARE(queue.operationCount(), 1); // the running one finishes
        gate.release();
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(waiter->wait(kTimeout));
        QCOMPARE(ran.load(), 1);
        // The cancelled sync returned to its caller without running its block.
        QVERIFY(!syncBlockRan);
        QCOMPARE(queue.operationCount(), 0);

        // The queue goes on working after a cancel.
        queue.addOperation([&] { ++ran; });
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(ran.load(), 2);
    }

    void operationQueueSyncReturnsAfterTheBlock()
    {
        OperationQueue queue(QStringLiteral("sync"), 2);
        QThread *ranOn = nullptr;
        bool currentInside = false;
        // Plain variables suffice, as sync returns after the block has written them.
        queue.sync([&] {
            ranOn = QThread::currentThread();
            currentInside = queue.isCurrent();
        });
        QVERIFY(ranOn);
        // Called from outside, sync hands the block to a worker and does not run it on the calling
        // thread.
        QVERIFY(ranOn != QThread::currentThread());
        QVERIFY(currentInside);
        QVERIFY(!queue.isCurrent());
    }

    void widthCanChange()
    {
        OperationQueue queue(QStringLiteral("resized"), 1);
        queue.setMaxConcurrentOperationCount(4);
        QCOMPARE(queue.maxConcurrentOperationCount(), 4);
        queue.setMaxConcurrentOperationCount(0);
        // A width of 0 is raised to 1, since with no slot nothing queued could ever run.
        QCOMPARE(queue.maxConcurrentOperationCount(), 1);

        queue.setMaxConcurrentOperationCount(2);
        ConcurrencyProbe probe;
        QSemaphore gate;
        for (int i = 0; i < 6; ++i) {
            queue.addOperation([&] {
                probe.enter();
                gate.acquire();
                probe.leave();
            });
        }
        // The new width applies to operations added after it: two enter and the other four wait at
        // the queue, not at the gate.
        QTRY_COMPARE_WITH_TIMEOUT(probe.current.load(), 2, kTimeout);
        gate.release(6);
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(probe.highest.load(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_DispatchQueue)
#include "tst_DispatchQueue.moc"
