#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

class QObject;
class SerialQueue;

// Writes the model's list files on one worker thread, so that the screen never waits for the
// archive of a long list. The writes run in the order they were asked; a save of a file that still
// waits at the end of the queue takes the newer snapshot and date in its place (the last save
// wins), so nothing is ever written out of order. What follows a write runs back on the main thread
// when that write ended, in the order asked. Made, used and destroyed on the main thread.
class ListSaveQueue final {
    Q_DISABLE_COPY_MOVE(ListSaveQueue)

public:
    // Runs on the worker: the bytes of the file, from a snapshot the function owns.
    using Archive = std::function<QByteArray()>;
    // Main thread; the error text is empty when the file was written.
    using Done = std::function<void(bool written, const QString &error)>;
    // Runs on the worker just after the file took this save's bytes, before any later save is
    // written; not when a newer save took its place before it was written.
    using Written = std::function<void()>;

    ListSaveQueue();
    // Waits for the write under way; what has not started is dropped, and no done block runs.
    ~ListSaveQueue();

    // Queues the atomic write of the file; with a date, the file carries it as its modification date.
    void save(const QString &path, Archive archive, const std::optional<QDateTime> &date, Done done, Written written = {});
    // Runs the block on the main thread once every save asked so far has ended; at once when none is
    // pending.
    void afterSaves(std::function<void()> block);
    // A save of the file is asked and its done blocks have not run yet.
    bool isSaving(const QString &path) const;
    bool isIdle() const;
    // Blocks until every save asked so far has ended and its done blocks ran (those of the save
    // whose done blocks are running now excepted); false when the time ran out first.
    bool waitForSaves(int timeoutMs);

private:
    struct Job;

    void writeNext();
    void deliverEnded();

    // Declared first, so that the worker, which posts to it, is joined before it goes.
    std::unique_ptr<QObject> m_receiver;
    mutable QMutex m_mutex;
    QWaitCondition m_ended;
    // Every save not yet delivered, in order: waiting, being written, or ended.
    QList<std::shared_ptr<Job>> m_jobs;
    bool m_delivering = false;
    std::unique_ptr<SerialQueue> m_worker;
};
