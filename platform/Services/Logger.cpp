/*
 * Turns log calls into redacted messages and passes them to the sinks. log() redacts on the
 * calling thread, then the Worker either writes the message at once, for errors, or queues it for
 * its writer thread. Both ways drain the same queue under one write mutex, which keeps the order.
 * Separately, a registry keeps one shared level per class name, which the logging macros ask
 * before they call log(). A thread-local flag marks threads that are inside a sink, so that
 * logging from there is dropped.
 */
#include "Logger.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include "Foundation/UrlUserInfo.h"

namespace {

constexpr std::chrono::milliseconds kFlushInterval{1000};

// Entries are added but not removed, so pointers handed out by all() and find() stay valid. The
// map's order gives all() its sorting by name.
struct LevelRegistry {
    QMutex mutex;
    std::map<QString, LogLevel *> levels;
};

// Never destroyed, so class-wide LogLevels may be made and read during static initialisation and
// destruction in any order.
LevelRegistry &levelRegistry() {
    static auto *registry = new LevelRegistry;
    return *registry;
}

// Set while a sink writes: a sink that logs would otherwise wait for itself.
thread_local bool t_writingToSinks = false;

} // namespace

LogLevel::LogLevel(const char *className, int initial)
    : m_className(QString::fromUtf8(className)), m_value(initial) {
    // From here on value() and set() go to the registered level; this object's own m_value is no
    // longer read.
    m_registered = &named(m_className, initial);
}

// Makes the registry's own entry, with m_registered left at this. Calling named() here would lock
// the registry mutex a second time and deadlock.
LogLevel::LogLevel(const QString &className, int initial, RegisteredTag)
    : m_className(className), m_value(initial) {}

LogLevel::~LogLevel() = default;

LogLevel &LogLevel::named(const QString &className, int initial) {
    LevelRegistry &registry = levelRegistry();
    QMutexLocker locker(&registry.mutex);
    // A new name gets a null pointer in the map, filled through this reference while the lock is
    // still held.
    LogLevel *&level = registry.levels[className];
    if (!level)
        level = new LogLevel(className, initial, RegisteredTag{});
    return *level;
}

int LogLevel::value() const {
    // Relaxed order is enough: the level is a lone number that publishes no other data.
    return m_registered->m_value.load(std::memory_order_relaxed);
}

void LogLevel::set(int level) {
    m_registered->m_value.store(level, std::memory_order_relaxed);
}

QList<LogLevel *> LogLevel::all() {
    LevelRegistry &registry = levelRegistry();
    QMutexLocker locker(&registry.mutex);
    QList<LogLevel *> levels;
    levels.reserve(static_cast<qsizetype>(registry.levels.size()));
    for (const auto &entry : registry.levels)
        levels.append(entry.second);
    return levels;
}

LogLevel *LogLevel::find(const QString &className) {
    LevelRegistry &registry = levelRegistry();
    QMutexLocker locker(&registry.mutex);
    const auto it = registry.levels.find(className);
    return it == registry.levels.end() ? nullptr : it->second;
}

// Errors are written by the logging thread itself, after everything queued before them; all other
// messages go through one writer thread in the order they were logged. m_writeMutex is held for every
// write to the sinks and taken before m_queueMutex.
class Logger::Worker final {
public:
    Worker() : m_thread([this] { run(); }) {}

    // run() returns only when stopping and out of messages, so whatever is still queued reaches
    // the sinks before join() returns.
    ~Worker() {
        {
            std::lock_guard lock(m_queueMutex);
            m_stopping = true;
        }
        m_queueChanged.notify_all();
        m_thread.join();
    }

    void addSink(std::shared_ptr<LogSink> sink) {
        std::lock_guard lock(m_sinksMutex);
        m_sinks.push_back(std::move(sink));
    }

    void removeSink(const std::shared_ptr<LogSink> &sink) {
        std::lock_guard lock(m_sinksMutex);
        std::erase(m_sinks, sink);
    }

    void removeAllSinks() {
        std::lock_guard lock(m_sinksMutex);
        m_sinks.clear();
    }

    void enqueue(LogMessage message) {
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back(std::move(message));
        }
        m_queueChanged.notify_one();
    }

    void writeNow(const LogMessage &message) {
        // Held over both steps, so no other thread can write between the queued messages and this
        // one.
        std::lock_guard lock(m_writeMutex);
        writeQueued();
        writeToSinks(std::deque<LogMessage>{message});
    }

    void flush() {
        std::lock_guard lock(m_writeMutex);
        writeQueued();
        {
            std::lock_guard queueLock(m_queueMutex);
            m_unflushed = false;
        }
        const auto sinks = currentSinks();
        const ScopedSinkWrite guard;
        for (const auto &sink : sinks)
            sink->flush();
    }

private:
    // Ends by setting false, not the former value, so these guards must not be nested: flush()
    // makes its own only after writeQueued() has released the inner one.
    struct ScopedSinkWrite {
        ScopedSinkWrite() { t_writingToSinks = true; }
        ~ScopedSinkWrite() { t_writingToSinks = false; }
    };

    // Lines reach the sinks' buffers at once and their files within kFlushInterval, so a program
    // that is killed loses at most that much.
    void run() {
        for (;;) {
            bool flushDue = false;
            {
                std::unique_lock lock(m_queueMutex);
                const auto ready = [this] { return m_stopping || !m_queue.empty(); };
                // The deadline counts from the first unflushed line, not from the latest wake-up:
                // with a line written at 0 ms and another at 400 ms, the flush is still due at
                // 1000 ms.
                if (m_unflushed)
                    m_queueChanged.wait_until(lock, m_unflushedSince + kFlushInterval, ready);
                else
                    m_queueChanged.wait(lock, ready);
                if (m_stopping && m_queue.empty())
                    return;
                // Also checked when a message caused the wake-up, or steady logging could keep the
                // flush from happening. Nothing is skipped then, as flush() writes the queue
                // first.
                flushDue = m_unflushed && std::chrono::steady_clock::now() >= m_unflushedSince + kFlushInterval;
            }
            if (flushDue) {
                flush();
            } else {
                // m_queueMutex was released at the end of the block above; taking m_writeMutex
                // while holding it would reverse the lock order and could deadlock with
                // writeNow().
                std::lock_guard lock(m_writeMutex);
                writeQueued();
            }
        }
    }

    // Caller holds m_writeMutex.
    void writeQueued() {
        std::deque<LogMessage> batch;
        {
            std::lock_guard lock(m_queueMutex);
            // Takes the whole queue in one swap, so logging threads are not held up while the
            // sinks write.
            batch.swap(m_queue);
        }
        if (!batch.empty())
            writeToSinks(batch);
    }

    void writeToSinks(const std::deque<LogMessage> &messages) {
        {
            std::lock_guard lock(m_queueMutex);
            // Only the first write after a flush starts the clock; restarting it for each batch
            // would keep pushing the flush back.
            if (!m_unflushed)
                m_unflushedSince = std::chrono::steady_clock::now();
            m_unflushed = true;
        }
        const auto sinks = currentSinks();
        const ScopedSinkWrite guard;
        for (const LogMessage &message : messages) {
            for (const auto &sink : sinks) {
                try {
                    sink->write(message);
                } catch (...) {
                    // A failing sink must not take the others or the caller down.
                }
            }
        }
    }

    // Returns a copy, so m_sinksMutex is not held while sinks work and adding or removing one need
    // not wait. A sink removed meanwhile stays alive and may still get the rest of the batch.
    std::vector<std::shared_ptr<LogSink>> currentSinks() {
        std::lock_guard lock(m_sinksMutex);
        return m_sinks;
    }

    std::mutex m_sinksMutex;
    std::vector<std::shared_ptr<LogSink>> m_sinks;
    std::mutex m_writeMutex;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<LogMessage> m_queue;
    bool m_stopping = false;
    bool m_unflushed = false; // these two guarded by m_queueMutex
    std::chrono::steady_clock::time_point m_unflushedSince;
    std::thread m_thread; // last: starts once everything above exists
};

Logger::Logger() : m_worker(std::make_unique<Worker>()) {}

Logger::~Logger() = default;

Logger &Logger::shared() {
    static Logger logger;
    return logger;
}

void Logger::addSink(std::shared_ptr<LogSink> sink) {
    // A null sink is turned away here because the Worker calls through its pointers unchecked.
    if (sink)
        m_worker->addSink(std::move(sink));
}

void Logger::removeSink(const std::shared_ptr<LogSink> &sink) {
    m_worker->removeSink(sink);
}

void Logger::removeAllSinks() {
    m_worker->removeAllSinks();
}

void Logger::log(int flag, const QString &message, const char *file, int line, const char *function) {
    // An error logged by a sink would lock m_writeMutex again on the same thread, and other
    // messages could feed the queue endlessly.
    if (t_writingToSinks)
        return;
    LogMessage entry;
    entry.flag = flag;
    // Redacted before queueing, so a secret registered later does not change messages already
    // waiting.
    entry.message = redact(message);
    entry.file = file ? QFileInfo(QString::fromUtf8(file)).fileName() : QString();
    entry.function = function ? QString::fromUtf8(function) : QString();
    entry.line = line;
    entry.threadId = static_cast<qint64>(::gettid());
    entry.timestampMs = QDateTime::currentMSecsSinceEpoch();
    if (flag & LogFlag::Error)
        m_worker->writeNow(entry);
    else
        m_worker->enqueue(std::move(entry));
}

void Logger::flush() {
    // Inside a sink this thread already holds m_writeMutex, which the Worker's flush() would lock
    // again.
    if (!t_writingToSinks)
        m_worker->flush();
}

namespace {

// Characters that end an address inside a longer text.
constexpr char kAddressEnd[] = R"(\s"'<>)";

// Masks from the first equals sign on and keeps the names: "id=7&flag&token=a=b" becomes
// "id=***&flag&token=***". Pairs without a value stay as they are.
QString redactParameters(const QString &parameters) {
    QStringList pairs = parameters.split(QLatin1Char('&'));
    for (QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals >= 0 && equals + 1 < pair.size())
            pair = pair.left(equals + 1) + QStringLiteral("***");
    }
    return pairs.join(QLatin1Char('&'));
}

// Copies the text between matches unchanged and masks the values in each query or fragment:
// "/p?a=1&b done" becomes "/p?a=***&b done". `copied` is the end of the last part handled.
QString redactQueryValues(const QString &text) {
    thread_local const QRegularExpression query(
        QStringLiteral("[?#]([^%1]*=[^%1]*)").arg(QLatin1String(kAddressEnd)));
    QString result;
    qsizetype copied = 0;
    auto matches = query.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copied, match.capturedStart(1) - copied);
        result += redactParameters(match.captured(1));
        copied = match.capturedEnd(1);
    }
    // A match holds at least a mark and an equals sign and so ends past 0; zero therefore means
    // that nothing matched.
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace

namespace {

struct RegisteredSecrets {
    std::mutex mutex;
    QStringList values;
};

RegisteredSecrets &registeredSecrets()
{
    static auto *secrets = new RegisteredSecrets; // used by the writer thread up to exit
    return *secrets;
}

} // namespace

void Logger::registerSecret(const QString &secret)
{
    if (secret.size() < 4)
        return;
    RegisteredSecrets &secrets = registeredSecrets();
    std::lock_guard lock(secrets.mutex);
    if (!secrets.values.contains(secret))
        secrets.values.append(secret);
}

void Logger::clearRegisteredSecrets()
{
    RegisteredSecrets &secrets = registeredSecrets();
    std::lock_guard lock(secrets.mutex);
    secrets.values.clear();
}

QString Logger::redact(const QString &message) {
    QString redacted = redactQueryValues(UrlUserInfo::redactedLink(message));
    RegisteredSecrets &secrets = registeredSecrets();
    std::lock_guard lock(secrets.mutex);
    for (const QString &secret : std::as_const(secrets.values))
        redacted.replace(secret, QStringLiteral("***"));
    return redacted;
}
