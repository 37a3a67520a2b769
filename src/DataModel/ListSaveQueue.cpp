/*
 * Writes archives to files one at a time on a worker queue and reports each result on the thread
 * that created the queue. save appends a job, writeNext writes it on the worker, and deliverEnded
 * takes ended jobs from the front and runs their done blocks in the order of saving. The mutex
 * guards the job list and the states; m_delivering is used without it, so waitForSaves belongs on
 * the delivering thread.
 */
#include "ListSaveQueue.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QObject>

#include "Foundation/DispatchQueue.h"

#include "ModelFiles.h"

struct ListSaveQueue::Job {
    // An Ended job stays in the list until deliverEnded takes it, so isSaving and isIdle still
    // count it until then.
    enum State { Waiting, Writing, Ended };

    QString path;
    Archive archive;
    std::optional<QDateTime> date;
    QList<Done> dones;
    Written afterWrite;
    State state = Waiting;
    bool written = false;
    QString error;
};

ListSaveQueue::ListSaveQueue()
    : m_receiver(std::make_unique<QObject>())
    , m_worker(std::make_unique<SerialQueue>(QStringLiteral("ListSaveQueue")))
{
}

ListSaveQueue::~ListSaveQueue()
{
    {
        QMutexLocker locker(&m_mutex);
        for (const std::shared_ptr<Job> &job : std::as_const(m_jobs)) {
            // writeNext finds no waiting job after this, so saves that have not begun are dropped.
            if (job->state == Job::Waiting)
                job->state = Job::Ended;
        }
    }
    // The worker goes first, while the mutex, the list and the receiver it uses still exist.
    m_worker.reset();
}

void ListSaveQueue::save(const QString &path, Archive archive, const std::optional<QDateTime> &date, Done done, Written written)
{
    QMutexLocker locker(&m_mutex);
    // Only the last job may take a newer archive. With A and B waiting, another save of A becomes
    // a third job, so that it is not written ahead of B.
    if (!m_jobs.isEmpty() && m_jobs.last()->state == Job::Waiting && m_jobs.last()->path == path) {
        Job &waiting = *m_jobs.last();
        waiting.archive = std::move(archive);
        waiting.date = date;
        // The newest block replaces the older one, while done blocks add up: one write answers
        // every caller.
        waiting.afterWrite = std::move(written);
        if (done)
            waiting.dones.append(std::move(done));
        return;
    }
    auto job = std::make_shared<Job>();
    job->path = path;
    job->archive = std::move(archive);
    job->date = date;
    job->afterWrite = std::move(written);
    if (done)
        job->dones.append(std::move(done));
    m_jobs.append(job);
    locker.unlock();
    m_worker->async([this] { writeNext(); });
}

void ListSaveQueue::afterSaves(std::function<void()> block)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_jobs.isEmpty()) {
            // Runs whether or not that write succeeds. Jobs are delivered in order, so all earlier
            // ones are finished by then.
            m_jobs.last()->dones.append([block = std::move(block)](bool, const QString &) { block(); });
            return;
        }
    }
    block();
}

bool ListSaveQueue::isSaving(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&path](const auto &job) { return job->path == path; });
}

bool ListSaveQueue::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return m_jobs.isEmpty();
}

bool ListSaveQueue::waitForSaves(int timeoutMs)
{
    // One deadline for all rounds; a further round is needed when a done block saves again.
    const QDeadlineTimer deadline(timeoutMs);
    const auto allEnded = [this] {
        return std::all_of(m_jobs.cbegin(), m_jobs.cend(), [](const auto &job) { return job->state == Job::Ended; });
    };
    for (;;) {
        {
            QMutexLocker locker(&m_mutex);
            while (!allEnded() && m_ended.wait(&m_mutex, deadline)) {
            }
            if (!allEnded())
                return false;
            if (m_jobs.isEmpty())
                return true;
        }
        // Called from a done block: the later blocks follow once it returns.
        if (m_delivering)
            return true;
        // Delivers here instead of waiting for the event loop to run the queued call.
        deliverEnded();
    }
}

void ListSaveQueue::writeNext()
{
    std::shared_ptr<Job> job;
    Archive archive;
    Written afterWrite;
    {
        QMutexLocker locker(&m_mutex);
        for (const std::shared_ptr<Job> &candidate : std::as_const(m_jobs)) {
            if (candidate->state == Job::Waiting) {
                job = candidate;
                break;
            }
        }
        if (!job)
            return;
        job->state = Job::Writing;
        // Taken out so that the archive can be built and written without the lock, while new saves
        // are queued.
        archive = std::move(job->archive);
        job->archive = nullptr;
        afterWrite = std::move(job->afterWrite);
        job->afterWrite = nullptr;
    }
    // The job's path and date change only while it waits.
    QString error;
    const bool written = ModelFiles::writeAtomically(job->path, archive(), &error, job->date);
    // Runs on the worker, only after a successful write and before the job counts as ended.
    if (written && afterWrite)
        afterWrite();
    // The snapshot goes here, not on the main thread.
    archive = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        job->state = Job::Ended;
        job->written = written;
        job->error = written ? QString() : error;
        m_ended.wakeAll();
    }
    QMetaObject::invokeMethod(m_receiver.get(), [this] { deliverEnded(); }, Qt::QueuedConnection);
}

void ListSaveQueue::deliverEnded()
{
    // A done block may lead back here; the outer loop then goes on with the later jobs.
    if (m_delivering)
        return;
    m_delivering = true;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            QMutexLocker locker(&m_mutex);
            // A job not yet ended holds back those behind it; its own writeNext queues the next
            // delivery.
            if (m_jobs.isEmpty() || m_jobs.first()->state != Job::Ended)
                break;
            job = m_jobs.takeFirst();
        }
        // The lock is released and the job is out of the list, so a block may call save or isIdle.
        for (const Done &done : std::as_const(job->dones))
            done(job->written, job->error);
    }
    m_delivering = false;
}
