/*
 * Checks how a process-wide notification center delivers posts to handlers registered for a
 * QObject and a name. Posts made on the main thread run their handlers before the post returns,
 * while posts from a worker are queued and run once the main thread processes events. All tests
 * share the one center, so each uses notification names of its own and relies on an observer's
 * destruction to end its registration. The rest covers observers that are removed, destroyed or
 * added while a delivery is pending or under way.
 */
#include <QtTest>

#include "Foundation/NotificationCenter.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

NotificationCenter &center()
{
    return NotificationCenter::defaultCenter();
}

// Waits for the worker to finish, which keeps the by-reference captures valid and the QThread from
// being destroyed while running. The wait runs no event loop on the calling thread, so on return a
// delivery queued to the main thread is still pending.
void postFromWorkerThread(const QString &name, const QVariant &object)
{
    std::unique_ptr<QThread> thread(QThread::create([&] { center().postNotification(name, object); }));
    thread->start();
    thread->wait();
}

} // namespace

class tst_NotificationCenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before the test functions, so the worker's call comes ahead of theirs. A
    // use of the center on the main thread before it would leave the check proving nothing.
    void initTestCase()
    {
        // The first use comes from a worker; the center must still belong to the main thread.
        std::unique_ptr<QThread> thread(QThread::create([] { center(); }));
        thread->start();
        thread->wait();
        QCOMPARE(center().thread(), QCoreApplication::instance()->thread());
    }

    void deliversToObserversOfThatNameInPlace()
    {
        QObject first, second, other;
        QStringList calls;
        QVariant received;
        center().addObserver(&first, "DeliverA", [&](const Notification &n) {
            calls << "first";
            received = n.object;
            // On failure QCOMPARE returns from this lambda only, but the test is still recorded as
            // failed.
            QCOMPARE(n.name, QStringLiteral("DeliverA"));
        });
        center().addObserver(&second, "DeliverA", [&](const Notification &) { calls << "second"; });
        center().addObserver(&other, "DeliverB", [&](const Notification &) { calls << "other"; });
        QCOMPARE(center().observerCount("DeliverA"), 2);

        const QVariantMap object{{"webcam", "north"}, {"count", 3}};
        center().postNotification("DeliverA", object);
        // Posted on the main thread: delivered before postNotification returns, in order.
        QCOMPARE(calls, (QStringList{"first", "second"}));
        QCOMPARE(received, QVariant(object));
    }

    void destroyedObserverIsNeverCalled()
    {
        int calls = 0;
        auto *observer = new QObject;
        center().addObserver(observer, "Destroyed", [&](const Notification &) { ++calls; });
        QCOMPARE(center().observerCount("Destroyed"), 1);
        delete observer;
        QCOMPARE(center().observerCount("Destroyed"), 0);
        center().postNotification("Destroyed");
        QCOMPARE(calls, 0);
    }

    void observerDestroyedBeforeQueuedDeliveryIsSkipped()
    {
        QObject survivor;
        auto *doomed = new QObject;
        int doomedCalls = 0;
        bool survivorCalled = false;
        center().addObserver(doomed, "Queued", [&](const Notification &) { ++doomedCalls; });
        // Registered after the doomed observer: with delivery in order of registration, the doomed
        // one's turn has passed once this flag is set, so its count can be checked at once.
        center().addObserver(&survivor, "Queued", [&](const Notification &) { survivorCalled = true; });

        postFromWorkerThread("Queued", {});
        QVERIFY(!survivorCalled); // waiting in the main thread's queue
        delete doomed;
        // Runs the event loop until the flag is set, which lets the queued delivery through.
        QTRY_VERIFY_WITH_TIMEOUT(survivorCalled, kTimeout);
        QCOMPARE(doomedCalls, 0);
    }

    void postFromWorkerArrivesOnTheMainThread()
    {
        QObject observer;
        QThread *deliveredOn = nullptr;
        QVariant received;
        center().addObserver(&observer, "FromWorker", [&](const Notification &n) {
            // Set on whichever thread runs the handler. A direct call on the worker would also end
            // the wait below, but then fail the thread comparison.
            deliveredOn = QThread::currentThread();
            received = n.object;
        });
        const QVariantMap object{{"title", QStringLiteral("Zürich @ night")}, {"ids", QVariantList{1, 2}}};
        postFromWorkerThread("FromWorker", object);
        QTRY_VERIFY_WITH_TIMEOUT(deliveredOn, kTimeout);
        QCOMPARE(deliveredOn, QCoreApplication::instance()->thread());
        QCOMPARE(received, QVariant(object));
    }

    void removeObserverByNameOrAltogether()
    {
        QObject observer;
        QStringList calls;
        center().addObserver(&observer, "RemoveA", [&](const Notification &) { calls << "A"; });
        center().addObserver(&observer, "RemoveB", [&](const Notification &) { calls << "B"; });
        center().addObserver(&observer, "RemoveC", [&](const Notification &) { calls << "C"; });

        center().removeObserver(&observer, "RemoveA");
        center().postNotification("RemoveA");
        center().postNotification("RemoveB");
        QCOMPARE(calls, QStringList{"B"});

        center().removeObserver(&observer);
        center().postNotification("RemoveB");
        center().postNotification("RemoveC");
        // Still the single "B" from the earlier round: neither later post added an entry.
        QCOMPARE(calls, QStringList{"B"});
        QCOMPARE(center().observerCount("RemoveB"), 0);
        QCOMPARE(center().observerCount("RemoveC"), 0);
    }

    void observerRemovedOrDestroyedDuringDeliveryIsNotCalled_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("removed") << false;
        QTest::newRow("destroyed") << true;
    }

    void observerRemovedOrDestroyedDuringDeliveryIsNotCalled()
    {
        QFETCH(bool, destroy);
        QObject first;
        // On the heap so that the first handler can delete it in the middle of the delivery.
        auto *second = new QObject;
        QStringList calls;
        center().addObserver(&first, "DuringDelivery", [&](const Notification &) {
            calls << "first";
            if (destroy)
                delete second;
            else
                center().removeObserver(second);
        });
        center().addObserver(second, "DuringDelivery", [&](const Notification &) { calls << "second"; });
        center().postNotification("DuringDelivery");
        QCOMPARE(calls, QStringList{"first"});
        // In the "destroyed" row the handler has already deleted it, and a second delete would be
        // undefined behaviour.
        if (!destroy)
            delete second;
    }

    void observerRemovingItselfKeepsItsHandlerAlive()
    {
        QObject observer;
        const QString captured = QStringLiteral("still here");
        QString seenAfterRemoval;
        // The string is captured by copy and so lives inside the handler. Were the handler
        // destroyed on removal, the read after it would touch freed memory.
        center().addObserver(&observer, "SelfRemoval", [&, captured](const Notification &) {
            center().removeObserver(&observer);
            seenAfterRemoval = captured; // the handler's own captures outlive its removal
        });
        center().postNotification("SelfRemoval");
        QCOMPARE(seenAfterRemoval, captured);
        QCOMPARE(center().observerCount("SelfRemoval"), 0);
    }

    // Post 1 logs "outer 1", registers observer 1 and posts 2 from within. That nested post logs
    // "outer 2", registers observer 2, then reaches observer 1, which logs "added 1". Observer 2
    // joined too late for post 2, and both joined too late for post 1, so neither logs again. The
    // outer observer and the two added ones make the final count of 3.
    void handlerMayPostAndAddObservers()
    {
        QObject observer;
        std::vector<std::unique_ptr<QObject>> added;
        QStringList calls;
        center().addObserver(&observer, "Reentrant", [&](const Notification &n) {
            calls << "outer " + n.object.toString();
            // A new observer joins for later posts, not for the one being delivered.
            added.push_back(std::make_unique<QObject>());
            const int index = int(added.size());
            center().addObserver(added.back().get(), "Reentrant",
                                 [&calls, index](const Notification &) { calls << QString("added %1").arg(index); });
            if (n.object.toInt() == 1)
                center().postNotification("Reentrant", 2);
        });
        center().postNotification("Reentrant", 1);
        QCOMPARE(calls, (QStringList{"outer 1", "outer 2", "added 1"}));
        QCOMPARE(center().observerCount("Reentrant"), 3);
    }
};

// Creates a QCoreApplication without a GUI, which supplies the main thread the tests compare
// against and the event processing that queued deliveries need.
QTEST_GUILESS_MAIN(tst_NotificationCenter)
#include "tst_NotificationCenter.moc"
