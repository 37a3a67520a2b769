#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>

namespace {

// The queue whose block the current thread is running, so that a queue knows when it is asked to
// wait for itself.
thread_local const DispatchQueue *t_runningQueue = nullptr;

class RunningMarker final {
    Q_DISABLE_COPY_MOVE(RunningMarker)

public:
    explicit RunningMarker(const DispatchQueue *queue) : m_previous(t_runningQueue) { t_runningQueue = queue; }
    ~RunningMarker() { t_runningQueue = m_previous; }

private:
    const DispatchQueue *m_previous;
};

// Pool threads stay for the life of the queue, so objects created on a queue keep a living thread;
// the pool's destructor still joins them.
std::unique_ptr<QThreadPool> makePool(const QString &label, int width)
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setObjectName(label);
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(qMax(1, width));
    return pool;
}

// Releases the waiter however the submitted work ends: run, or dropped unrun.
class Completion final {
    Q_DISABLE_COPY_MOVE(Completion)

public:
    explicit Completion(QSemaphore *done) : m_done(done) {}
    ~Completion() { m_done->release(); }

private:
    QSemaphore *m_done;
};

} // namespace

void dispatchSyncOnQueue(DispatchQueue &queue, DispatchQueue::Block block)
{
    if (queue.isCurrent())
        block();
    else
        queue.sync(std::move(block));
}

void dispatchAsyncOnQueue(DispatchQueue &queue, DispatchQueue::Block block)
{
    if (queue.isCurrent())
        block();
    else
        queue.async(std::move(block));
}

// MainQueue

MainQueue &MainQueue::shared()
{
    static MainQueue queue;
    return queue;
}

bool MainQueue::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainQueue::async(Block block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("MainQueue: no application, block dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

void MainQueue::sync(Block block)
{
    if (isMainThread()) {
        block();
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("MainQueue: no application, block dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(block), Qt::BlockingQueuedConnection);
}

void runOnMain(DispatchQueue::Block block)
{
    dispatchAsyncOnQueue(MainQueue::shared(), std::move(block));
}

// SerialQueue

SerialQueue::SerialQueue(const QString &label) : m_label(label), m_pool(makePool(label, 1)) {}

SerialQueue::~SerialQueue()
{
    m_pool->waitForDone();
}

bool SerialQueue::isCurrent() const
{
    return t_runningQueue == this;
}

void SerialQueue::async(Block block)
{
    m_pool->start([this, block = std::move(block)] {
        RunningMarker marker(this);
        block();
    });
}

void SerialQueue::sync(Block block)
{
    // Waiting for itself would never end.
    if (isCurrent()) {
        block();
        return;
    }
    QSemaphore done;
    async([&done, block = std::move(block)] {
        Completion completion(&done);
        block();
    });
    done.acquire();
}

void SerialQueue::waitUntilIdle()
{
    if (isCurrent()) {
        qWarning() << "SerialQueue" << m_label << "cannot wait for itself";
        return;
    }
    m_pool->waitForDone();
}

bool SerialQueue::waitUntilIdle(int timeoutMs)
{
    if (isCurrent()) {
        qWarning() << "SerialQueue" << m_label << "cannot wait for itself";
        return false;
    }
    return m_pool->waitForDone(timeoutMs);
}

// OperationQueue

class OperationQueue::Operation final : public QRunnable {
public:
    Operation(OperationQueue *queue, quint64 generation, Block block)
        : m_queue(queue), m_generation(generation), m_block(std::move(block))
    {
    }

    void run() override
    {
        {
            QMutexLocker locker(&m_queue->m_mutex);
            if (m_generation != m_queue->m_generation)
                return; // cancelled before it began
            --m_queue->m_waiting;
            ++m_queue->m_running;
        }
        {
            RunningMarker marker(m_queue);
            m_block();
        }
        QMutexLocker locker(&m_queue->m_mutex);
        --m_queue->m_running;
    }

private:
    OperationQueue *m_queue;
    quint64 m_generation;
    Block m_block;
};

OperationQueue::OperationQueue(const QString &label, int maxConcurrentOperationCount)
    : m_label(label), m_pool(makePool(label, maxConcurrentOperationCount))
{
}

OperationQueue::~OperationQueue()
{
    m_pool->waitForDone();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    m_pool->setMaxThreadCount(qMax(1, count));
}

int OperationQueue::maxConcurrentOperationCount() const
{
    return m_pool->maxThreadCount();
}

int OperationQueue::operationCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_waiting + m_running;
}

bool OperationQueue::isCurrent() const
{
    return t_runningQueue == this;
}

void OperationQueue::async(Block block)
{
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_mutex);
        ++m_waiting;
        generation = m_generation;
    }
    m_pool->start(new Operation(this, generation, std::move(block)));
}

void OperationQueue::sync(Block block)
{
    // A full queue would wait for itself.
    if (isCurrent()) {
        block();
        return;
    }
    QSemaphore done;
    // The completion lives in the captured state, so a cancelled operation releases the waiter when
    // it is dropped.
    auto completion = std::make_shared<Completion>(&done);
    async([completion, block = std::move(block)] { block(); });
    completion.reset();
    done.acquire();
}

void OperationQueue::cancelAllOperations()
{
    {
        QMutexLocker locker(&m_mutex);
        ++m_generation;
        m_waiting = 0;
    }
    // Operations a pool thread already took but did not begin see the new generation and skip.
    m_pool->clear();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    if (isCurrent()) {
        qWarning() << "OperationQueue" << m_label << "cannot wait for itself";
        return;
    }
    m_pool->waitForDone();
}
