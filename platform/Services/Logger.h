#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace LogFlag {
constexpr int Error = 1;
constexpr int Warning = 2;
constexpr int Info = 4;
constexpr int Verbose = 8;
constexpr int Event = 16;
} // namespace LogFlag

// The log level of one class, registered by class name so the log screens can list and set it.
// Define one per class in its source file, named after the file so that sources compiled together
// never clash: `static LogLevel s_webcamElementLog{"WebcamElement"};`. Every
// LogLevel of one name shares the value of the registered level of that name, so a class's own
// object and the registry entry (`named`, `find`, `all`) always agree, whichever was made first.
class LogLevel final {
    Q_DISABLE_COPY_MOVE(LogLevel)

public:
    // `initial` applies only when the name is not registered yet.
    explicit LogLevel(const char *className, int initial = LogFlag::Event);
    ~LogLevel();

    // The registered level of that name, created with `initial` on first use; lives until exit.
    static LogLevel &named(const QString &className, int initial = LogFlag::Event);

    const QString &className() const { return m_className; }
    int value() const;
    void set(int level);
    bool passes(int flag) const { return (value() & flag) != 0; }

    // The registered levels, one per name, sorted by name.
    static QList<LogLevel *> all();
    static LogLevel *find(const QString &className);

private:
    struct RegisteredTag {};
    LogLevel(const QString &className, int initial, RegisteredTag);

    QString m_className;
    std::atomic<int> m_value;
    LogLevel *m_registered = this; // holds the value shared by every LogLevel of this name
};

struct LogMessage {
    int flag = LogFlag::Info;
    QString message; // already redacted
    QString file;
    QString function;
    int line = 0;
    qint64 threadId = 0;
    qint64 timestampMs = 0; // ms since 1970, UTC
};

// Turns a message into one line without its line end (console and remote viewer formats).
using LogFormatter = std::function<QString(const LogMessage &)>;

// A place log lines go to (file, console, remote viewer). Sinks format lines themselves and must
// be thread-safe; a message logged from inside a sink is dropped.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogMessage &message) = 0;
    virtual void flush() {}
};

// Back end of the program's logging: errors are written before log() returns, every other flag is
// handed to a writer thread. Messages are redacted before any sink sees them.
class Logger final {
    Q_DISABLE_COPY_MOVE(Logger)

public:
    static Logger &shared();

    void addSink(std::shared_ptr<LogSink> sink);
    void removeSink(const std::shared_ptr<LogSink> &sink);
    void removeAllSinks();

    void log(int flag, const QString &message, const char *file, int line, const char *function);
    // Waits until every queued message reached the sinks.
    void flush();

    // Removes secrets from a line: the user info of addresses, the values of their queries and every
    // occurrence of a registered secret (which may also stand in a path).
    static QString redact(const QString &message);
    // Values that must never reach a log line wherever they stand; texts shorter than 4 characters
    // are ignored, they would blank ordinary words.
    static void registerSecret(const QString &secret);
    static void clearRegisteredSecrets();

private:
    Logger();
    ~Logger();
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

#define DDLOG_AT(levelObject, flag, message)                                                                 \
    do {                                                                                                     \
        if ((levelObject).passes(flag))                                                                      \
            Logger::shared().log((flag), (message), __FILE__, __LINE__, __func__);                           \
    } while (false)

#define DDLogError(levelObject, message) DDLOG_AT(levelObject, LogFlag::Error, message)
#define DDLogWarn(levelObject, message) DDLOG_AT(levelObject, LogFlag::Warning, message)
#define DDLogInfo(levelObject, message) DDLOG_AT(levelObject, LogFlag::Info, message)
#define DDLogVerbose(levelObject, message) DDLOG_AT(levelObject, LogFlag::Verbose, message)
#define DDLogEvent(levelObject, message) DDLOG_AT(levelObject, LogFlag::Event, message)
