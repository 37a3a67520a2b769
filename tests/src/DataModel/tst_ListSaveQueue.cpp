/*
 * Drives the queue that archives lists and writes them on a worker thread: the order of writes,
 * waiting saves that give way to newer ones, failed writes, callbacks and bounded waits. An
 * archive block held by a semaphore keeps the worker busy while a case queues more saves, and
 * m_started tells the case that the worker has got there. Archive blocks run on the worker and
 * share m_archived under a mutex, while done blocks are expected on the main thread, through the
 * event loop or waitForSaves(). Each archive gives its own name as the file's bytes, so the file
 * tells which save wrote it.
 */
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "DataModel/ListSaveQueue.h"
#include "DataModel/ModelFiles.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// What one done block was told and whether it ran on the fixture's thread, kept in the order in
// which the blocks ran.
struct Ended {
    QString name;
    bool written = false;
    bool onMainThread = false;
};

} // namespace

class tst_ListSaveQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void writesInOrderAndTheLastWaitingSaveWins();
    void aFailedWriteIsReportedAndTheNextGoesOn();
    void theWrittenBlockFindsItsOwnBytesOnDisk();
    void afterSavesWaitsForEverySaveAskedBefore();
    void waitForSavesIsBounded();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // The archive: records on the worker that it ran, optionally held until released.
    ListSaveQueue::Archive archive(const QString &name, QSemaphore *hold = nullptr);
    ListSaveQueue::Done done(const QString &name);
    static QByteArray contents(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    QMutex m_mutex;
    QStringList m_archived; // guarded by m_mutex
    QSemaphore m_started;   // a held archive began
    // Filled by done blocks only. They run on the main thread, as onMainThread confirms, so it
    // needs no lock.
    QList<Ended> m_ended;
};

void tst_ListSaveQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_archived.clear();
    m_ended.clear();
    // Takes up permits that an earlier case left: waitForSavesIsBounded(), for one, holds an
    // archive and never acquires m_started. With a permit left over, the next case would believe
    // its worker had started too soon.
    m_started.acquire(m_started.available());
}

void tst_ListSaveQueue::cleanup()
{
    m_dir.reset();
}

// The block keeps `this` and the bare semaphore pointer, so both must live until the queue has run
// it.
ListSaveQueue::Archive tst_ListSaveQueue::archive(const QString &name, QSemaphore *hold)
{
    return [this, name, hold] {
        // Signals before it waits. The other way round, the test would wait for a start that comes
        // only after the release it has yet to give.
        if (hold)
            m_started.release();
        // Bounded, so a case that fails before its release does not hold the worker for good; the
        // block then warns and goes on.
        if (hold && !hold->tryAcquire(1, kTimeout))
            qWarning("the held archive was never released");
        QMutexLocker locker(&m_mutex);
        m_archived.append(name);
        return name.toUtf8();
    };
}

ListSaveQueue::Done tst_ListSaveQueue::done(const QString &name)
{
    // thread() is the thread the fixture lives on, here the main one, so the comparison tells
    // whether the queue came back to it.
    return [this, name](bool written, const QString &) {
        m_ended.append({name, written, QThread::currentThread() == thread()});
    };
}

QByteArray tst_ListSaveQueue::contents(const QString &path)
{
    return ModelFiles::readFile(path).value_or(QByteArray("(none)"));
}

void tst_ListSaveQueue::writesInOrderAndTheLastWaitingSaveWins()
{
    // Declared before the queue and so destroyed after it, since a held archive on the worker
    // still points to it.
    QSemaphore hold;
    ListSaveQueue queue;
    const QString bookmarks = path(QStringLiteral("bookmarks.plist"));
    const QString collections = path(QStringLiteral("collections.plist"));
    // "a" keeps the worker busy while the others are asked.
    queue.save(bookmarks, archive(QStringLiteral("a"), &hold), std::nullopt, done(QStringLiteral("a")));
    // Without this wait "a" might itself still be waiting when "b" is asked, and give way to it.
    QVERIFY(m_started.tryAcquire(1, kTimeout));
    queue.save(bookmarks, archive(QStringLiteral("b")), std::nullopt, done(QStringLiteral("b")));
    queue.save(bookmarks, archive(QStringLiteral("c")), std::nullopt, done(QStringLiteral("c")));
    queue.save(collections, archive(QStringLiteral("d")), std::nullopt, done(QStringLiteral("d")));
    // Cannot take the place of the waiting "c", because the save of the collections was asked in
    // between and "e" would then pass it. So "c" is still written, and only "f" replaces "e".
    queue.save(bookmarks, archive(QStringLiteral("e")), std::nullopt, done(QStringLiteral("e")));
    queue.save(bookmarks, archive(QStringLiteral("f")), std::nullopt, done(QStringLiteral("f")));
    QVERIFY(queue.isSaving(bookmarks));
    QVERIFY(queue.isSaving(collections));
    // "b" and "e" have given way by now, but their done blocks wait for their turn too.
    QVERIFY(m_ended.isEmpty());
    hold.release();
    QVERIFY(queue.waitForSaves(kTimeout));

    // "b" gave way to "c", and "e" to "f"; nothing passed the collections' save.
    QCOMPARE(m_archived, (QStringList{"a", "c", "d", "f"}));
    QStringList order;
    for (const Ended &ended : std::as_const(m_ended)) {
        order.append(ended.name);
        QVERIFY(ended.written);
        QVERIFY(ended.onMainThread);
    }
    // All six done blocks run, in the order of asking. Those of "b" and "e" report success
    // although their archives never ran, because the newer save was written.
    QCOMPARE(order, (QStringList{"a", "b", "c", "d", "e", "f"}));
    QCOMPARE(contents(bookmarks), QByteArray("f"));
    QCOMPARE(contents(collections), QByteArray("d"));
    QVERIFY(queue.isIdle());
    QVERIFY(!queue.isSaving(bookmarks));
}

void tst_ListSaveQueue::aFailedWriteIsReportedAndTheNextGoesOn()
{
    ListSaveQueue queue;
    // A folder where the file should be cannot be replaced by a file.
    const QString blocked = path(QStringLiteral("blocked.plist"));
    QVERIFY(QDir().mkpath(blocked));
    const QString dated = path(QStringLiteral("dated.plist"));
    // A fixed date long past cannot be mistaken for the time of the write itself.
    const QDateTime may2013(QDate(2013, 5, 1), QTime(12, 0), Qt::UTC);
    QString error;
    queue.save(blocked, archive(QStringLiteral("x")), std::nullopt, [&error](bool written, const QString &text) {
        QVERIFY(!written);
        error = text;
    });
    queue.save(dated, archive(QStringLiteral("y")), may2013, done(QStringLiteral("y")));
    // The done blocks come through the event loop as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_ended.size(), 1, kTimeout);
    // "x" was asked first and its block runs first, so the error is set by the time "y" has been
    // counted.
    QVERIFY(!error.isEmpty());
    QVERIFY(m_ended.first().written);
    QCOMPARE(contents(dated), QByteArray("y"));
    QCOMPARE(ModelFiles::modificationDate(dated), may2013);
    QVERIFY(QFileInfo(blocked).isDir());
}

// The block after a write sees the file as that save left it, before any later save; a save that
// gave way to a newer one, or failed, runs none.
void tst_ListSaveQueue::theWrittenBlockFindsItsOwnBytesOnDisk()
{
    QSemaphore hold;
    ListSaveQueue queue;
    const QString bookmarks = path(QStringLiteral("bookmarks.plist"));
    const QString blocked = path(QStringLiteral("blocked.plist"));
    QVERIFY(QDir().mkpath(blocked));
    QStringList seen; // guarded by m_mutex
    // Makes a block that notes what the file holds at the moment it runs: "c:c" means that the
    // block of save "c" found the bytes of "c".
    const auto written = [&](const QString &name, const QString &file) -> ListSaveQueue::Written {
        return [&, name, file] {
            const QByteArray now = contents(file);
            QMutexLocker locker(&m_mutex);
            seen.append(name + QLatin1Char(':') + QString::fromUtf8(now));
        };
    };
    queue.save(bookmarks, archive(QStringLiteral("a"), &hold), std::nullopt, {}, written(QStringLiteral("a"), bookmarks));
    QVERIFY(m_started.tryAcquire(1, kTimeout));
    queue.save(bookmarks, archive(QStringLiteral("b")), std::nullopt, {}, written(QStringLiteral("b"), bookmarks));
    queue.save(bookmarks, archive(QStringLiteral("c")), std::nullopt, {}, written(QStringLiteral("c"), bookmarks));
    queue.save(blocked, archive(QStringLiteral("x")), std::nullopt, {}, written(QStringLiteral("x"), blocked));
    queue.save(bookmarks, archive(QStringLiteral("d")), std::nullopt, {}, written(QStringLiteral("d"), bookmarks));
    hold.release();
    QVERIFY(queue.waitForSaves(kTimeout));
    QMutexLocker locker(&m_mutex);
    // "b" gave way to "c" and "x" failed on the folder, so neither has an entry. "c" and "d" both
    // have one, since the save of the other file stands between them.
    QCOMPARE(seen, (QStringList{"a:a", "c:c", "d:d"}));
}

void tst_ListSaveQueue::afterSavesWaitsForEverySaveAskedBefore()
{
    ListSaveQueue queue;
    // With nothing to wait for, the block runs inside the call, without the event loop.
    bool ranAtOnce = false;
    queue.afterSaves([&ranAtOnce] { ranAtOnce = true; });
    QVERIFY(ranAtOnce);

    QSemaphore hold;
    const QString file = path(QStringLiteral("a.plist"));
    QByteArray seen;
    queue.save(file, archive(QStringLiteral("first"), &hold), std::nullopt, done(QStringLiteral("first")));
    queue.save(path(QStringLiteral("b.plist")), archive(QStringLiteral("second")), std::nullopt,
               done(QStringLiteral("second")));
    // Records the file together with the number of done blocks so far. "first 2" means that the
    // file was written and both done blocks had run before this one.
    queue.afterSaves([&] { seen = contents(file) + ' ' + QByteArray::number(m_ended.size()); });
    // Gives a block that did not wait the chance to run, so that the empty result below means
    // something.
    QCoreApplication::processEvents();
    QVERIFY(seen.isEmpty());
    hold.release();
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), kTimeout);
    QCOMPARE(seen, QByteArray("first 2"));
}

void tst_ListSaveQueue::waitForSavesIsBounded()
{
    QSemaphore hold;
    ListSaveQueue queue;
    queue.save(path(QStringLiteral("held.plist")), archive(QStringLiteral("held"), &hold), std::nullopt,
               done(QStringLiteral("held")));
    // The worker is held, so the wait gives up and returns false. The save is not dropped: the
    // second wait sees it end, with one done block.
    QVERIFY(!queue.waitForSaves(50));
    QVERIFY(m_ended.isEmpty());
    hold.release();
    QVERIFY(queue.waitForSaves(kTimeout));
    QCOMPARE(m_ended.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ListSaveQueue)
#include "tst_ListSaveQueue.moc"
