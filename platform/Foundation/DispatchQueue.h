#pragma once

#include <functional>
#include <memory>

#include <QMutex>
#include <QString>
#include <QThreadPool>

// Places where work runs: the main thread, a serial queue (one worker, in order), an operation queue of
// width N. Results are handed back to the main thread with MainQueue.
class DispatchQueue {
public:
    using Block = std::function<void()>;
    virtual ~DispatchQueue() = default;

    // True when the calling thread is currently running work of this queue.
    virtual bool isCurrent() const = 0;
    virtual void async(Block block) = 0;
    // Runs the block on the queue and waits for it. Never call it on the queue itself: use
    // dispatchSyncOnQueue, which runs the block in place then.
    virtual void sync(Block block) = 0;
};

// Runs the block in place when the caller already runs on the queue, else submits it and waits.
void dispatchSyncOnQueue(DispatchQueue &queue, DispatchQueue::Block block);
// Runs the block in place when the caller already runs on the queue, else submits it and returns.
void dispatchAsyncOnQueue(DispatchQueue &queue, DispatchQueue::Block block);

class MainQueue final : public DispatchQueue {
public:
    static MainQueue &shared();
    static bool isMainThread();

    bool isCurrent() const override { return isMainThread(); }
    void async(Block block) override;
    void sync(Block block) override;

private:
    MainQueue() = default;
};

// Hands a block to the main thread: in place when already there, queued otherwise.
void runOnMain(DispatchQueue::Block block);

class SerialQueue final : public DispatchQueue {
    Q_DISABLE_COPY_MOVE(SerialQueue)

public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue() override;

    QString label() const { return m_label; }
    bool isCurrent() const override;
    void async(Block block) override;
    void sync(Block block) override;
    // Blocks until everything submitted so far has run.
    void waitUntilIdle();
    // The same within a time: false when work still runs after it.
    bool waitUntilIdle(int timeoutMs);

private:
    QString m_label;
    std::unique_ptr<QThreadPool> m_pool;
};

// Runs up to maxConcurrentOperationCount blocks at once; waiting blocks can be cancelled.
class OperationQueue final : public DispatchQueue {
    Q_DISABLE_COPY_MOVE(OperationQueue)

public:
    explicit OperationQueue(const QString &label, int maxConcurrentOperationCount = 1);
    ~OperationQueue() override;

    QString label() const { return m_label; }
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    // Waiting and running operations.
    int operationCount() const;

    bool isCurrent() const override;
    void async(Block block) override;
    void addOperation(Block block) { async(std::move(block)); }
    void sync(Block block) override;
    // Drops every operation that has not started; running ones finish.
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

private:
    class Operation;
    QString m_label;
    std::unique_ptr<QThreadPool> m_pool;
    mutable QMutex m_mutex;
    int m_waiting = 0;
    int m_running = 0;
    quint64 m_generation = 0;
};
