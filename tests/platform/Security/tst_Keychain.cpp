/*
 * Stores, reads and deletes real items through Keychain's static calls, first from the main thread
 * and then from worker and pool threads. Items are addressed by a service name and an account, and
 * the service names carry an id of this run. initTestCase() has to make the first Keychain call of
 * the process, because it checks which libraries that call loads. The tests share a small set of
 * services and accounts, which cleanup() empties after each test and each data row.
 */
#include <QtTest>

#include "Security/Keychain.h"
#include "support/MappedLibraries.h"

namespace {

// Unique per run, so that items left by an interrupted run never answer for this one.
const QString kRun = QUuid::createUuid().toString(QUuid::WithoutBraces);
const char *const kTrickyAccount = "user@example.org:8080/path#frag";

// Both the tests and cleanup() must build names here, or cleanup() would miss the items. "camera"
// becomes "dederu-test-camera-" followed by the run's id.
QString service(const QString &name)
{
    return QStringLiteral("dederu-test-%1-%2").arg(name, kRun);
}

} // namespace

class tst_Keychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before anything else of the test: the process starts without QtKeychain, which the first
    // call loads with the keychain's module.
    void initTestCase()
    {
        QVERIFY(!MappedLibraries::contains(QStringLiteral("libqt6keychain")));
        QVERIFY(!MappedLibraries::contains(QStringLiteral("lib") + Keychain::kModuleName));
        // This item outlives initTestCase(), since cleanup() runs only after test functions. The
        // first test uses another account of the same service, so it does not meet it.
        QVERIFY(Keychain::storePassword(QStringLiteral("first"), service(QStringLiteral("camera")), QStringLiteral("other")));
        QCOMPARE(Keychain::readPassword(service(QStringLiteral("camera")), QStringLiteral("other")),
                 std::optional<QString>(QStringLiteral("first")));
        QVERIFY(MappedLibraries::contains(QStringLiteral("libqt6keychain")));
        QVERIFY(MappedLibraries::contains(QStringLiteral("lib") + Keychain::kModuleName));
    }

    void cleanup()
    {
        // Tries all 12 pairs of three services and four accounts, though a test fills only a few
        // of them. Results are ignored, as most items do not exist. A test that uses a new service
        // or account name must add it here, or its items stay in the keychain.
        for (const char *name : {"camera", "mail", "threads"}) {
            for (const char *account : {"user@example.org", "other", "worker", kTrickyAccount})
                Keychain::deletePassword(service(name), account);
        }
    }

    void storeUpdateReadDelete()
    {
        const QString camera = service("camera");
        // A missing item reads as nullopt, which keeps it distinct from a stored empty secret.
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), std::nullopt);

        QVERIFY(Keychain::storePassword("first secret", camera, "user@example.org"));
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), QStringLiteral("first secret"));

        // Storing again replaces the item rather than adding a second one.
        QVERIFY(Keychain::storePassword("second secret", camera, "user@example.org"));
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), QStringLiteral("second secret"));

        QVERIFY(Keychain::deletePassword(camera, "user@example.org"));
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), std::nullopt);
        // Deleting what is not there still leaves it gone.
        QVERIFY(Keychain::deletePassword(camera, "user@example.org"));
    }

    // Three items overlap in pairs: two share the account, two share the service. Deleting the one
    // that overlaps with both others must leave those two readable, which fails if either half of
    // the key is ignored.
    void itemsAreKeptApartByServiceAndAccount()
    {
        const QString camera = service("camera");
        const QString mail = service("mail");
        QVERIFY(Keychain::storePassword("camera secret", camera, "user@example.org"));
        QVERIFY(Keychain::storePassword("mail secret", mail, "user@example.org"));
        QVERIFY(Keychain::storePassword("other account", camera, "other"));

        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), QStringLiteral("camera secret"));
        QCOMPARE(Keychain::readPassword(mail, "user@example.org"), QStringLiteral("mail secret"));
        QCOMPARE(Keychain::readPassword(camera, "other"), QStringLiteral("other account"));

        QVERIFY(Keychain::deletePassword(camera, "user@example.org"));
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), std::nullopt);
        QCOMPARE(Keychain::readPassword(mail, "user@example.org"), QStringLiteral("mail secret"));
        QCOMPARE(Keychain::readPassword(camera, "other"), QStringLiteral("other account"));
    }

    void secretsComeBackAsStored_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("account");
        QTest::newRow("unicode") << QStringLiteral("pässwörd ✓ 日本語 🔑") << QStringLiteral("user@example.org");
        // The "%20" would change if the secret were URL-decoded on the way, and the space at the
        // end would be lost to trimming.
        QTest::newRow("url characters") << QStringLiteral("a@b/c:d#e?f=g&h%20 ") << QStringLiteral("other");
        QTest::newRow("long") << QString(4096, QLatin1Char('x')) << QStringLiteral("other");
        QTest::newRow("quotes and newline") << QStringLiteral("\"'\\\n\t;") << QStringLiteral("other");
    }

    void secretsComeBackAsStored()
    {
        QFETCH(QString, secret);
        QFETCH(QString, account);
        QVERIFY(Keychain::storePassword(secret, service("camera"), account));
        QCOMPARE(Keychain::readPassword(service("camera"), account), secret);
    }

    void accountsWithUrlCharactersDoNotCollide()
    {
        const QString camera = service("camera");
        const QString tricky = kTrickyAccount;
        QVERIFY(Keychain::storePassword("tricky", camera, tricky));
        QVERIFY(Keychain::storePassword("plain", camera, "user@example.org"));
        QCOMPARE(Keychain::readPassword(camera, tricky), QStringLiteral("tricky"));
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), QStringLiteral("plain"));
        // Deleting the longer account must not take the plain one with it.
        QVERIFY(Keychain::deletePassword(camera, tricky));
        QCOMPARE(Keychain::readPassword(camera, "user@example.org"), QStringLiteral("plain"));
    }

    void callsFromWorkerThreads()
    {
        const QString threads = service("threads");
        QVERIFY(Keychain::storePassword("from main", threads, "other"));

        std::optional<QString> readOnWorker;
        bool storedOnWorker = false;
        // The lambda writes to locals by reference, and they are read only once the thread has
        // finished.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            readOnWorker = Keychain::readPassword(threads, "other");
            storedOnWorker = Keychain::storePassword("from worker", threads, "worker");
        }));
        worker->start();
        // The worker writes to this function's locals: joined however the check ends.
        const auto joined = qScopeGuard([&worker] {
            // Waits in steps of 10 ms and handles events in between, so a worker call that needs
            // the main thread's event loop can still end. The guard is declared after worker and
            // therefore runs before the QThread is destroyed, which must not happen while it is
            // running.
            while (!worker->wait(10))
                QCoreApplication::processEvents();
        });
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);
        QCOMPARE(readOnWorker, QStringLiteral("from main"));
        QVERIFY(storedOnWorker);
        QCOMPARE(Keychain::readPassword(threads, "worker"), QStringLiteral("from worker"));

        // A pool thread, while the main thread waits without turning its event loop.
        QThreadPool pool;
        std::optional<QString> readOnPool;
        bool deletedOnPool = false;
        pool.start([&] {
            readOnPool = Keychain::readPassword(threads, "worker");
            deletedOnPool = Keychain::deletePassword(threads, "worker");
            Keychain::readPassword(threads, "other");
        });
        // waitForDone() blocks without handling events, so a keychain call that depended on the
        // main event loop would run into the 60 s limit here.
        QVERIFY(pool.waitForDone(60000));
        QCOMPARE(readOnPool, QStringLiteral("from worker"));
        QVERIFY(deletedOnPool);
        QCOMPARE(Keychain::readPassword(threads, "worker"), std::nullopt);
    }

    // Eight tasks on up to four threads overwrite one item while reading another that never
    // changes. An answer handed to the wrong caller would show up as something other than
    // "shared".
    void concurrentCallersEachGetTheirOwnAnswer()
    {
        const QString threads = service("threads");
        QVERIFY(Keychain::storePassword("shared", threads, "other"));
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        // Tasks only count their failures, and the main thread compares the sum once they are
        // done. Several threads may add at once, hence the atomic.
        std::atomic<int> wrong{0};
        for (int i = 0; i < 8; ++i) {
            // i is copied because the loop moves on before a task may get to run.
            pool.start([&, i] {
                const QString mine = QString("worker %1").arg(i);
                if (!Keychain::storePassword(mine, threads, "worker"))
                    ++wrong;
                if (Keychain::readPassword(threads, "other") != QStringLiteral("shared"))
                    ++wrong;
            });
        }
        // The main thread joins in while tasks may still be running.
        QVERIFY(Keychain::readPassword(threads, "other").has_value());
        QVERIFY(pool.waitForDone(120000));
        QCOMPARE(wrong.load(), 0);
        // Which store comes last is open, so only the common start of "worker 0" to "worker 7" can
        // be checked.
        QVERIFY(Keychain::readPassword(threads, "worker")->startsWith("worker "));
    }
};

QTEST_GUILESS_MAIN(tst_Keychain)
#include "tst_Keychain.moc"
