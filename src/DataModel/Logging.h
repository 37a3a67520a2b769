#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

class ConsoleLogSink;
class FileLogSink;
class LogSink;
class PSDDFormatter;
class RemoteLogViewerSink;

// The program's logging set-up: the log file, and outside store builds the console and the remote
// log viewer client; the global level in the user-defaults store; level titles; the log file text.
class Logging final {
    Q_DISABLE_COPY_MOVE(Logging)

public:
    static inline const QString kGlobalLogLevelKey = QStringLiteral("GlobalLogLevel");
    static inline const QString kRemoteLogViewerEnabledKey = QStringLiteral("RemoteLogViewerEnabled");
    static inline const QString kRemoteLogViewerHostKey = QStringLiteral("RemoteLogViewerHost");
    static inline const QString kRemoteLogViewerPortKey = QStringLiteral("RemoteLogViewerPort");

    // The shared instance keeps its files in Paths::cachesDirectory()/Logs.
    static Logging &sharedLogging();
    // Where the program's log files go (the current one is dederu.log).
    static QString logsDirectory();
    static QString logFilePath();
    // Classes with a level of their own; they are registered whether or not the class is linked.
    static QStringList classNamesWithLogLevel();

    static void setupLogging();
    static std::shared_ptr<FileLogSink> fileLogger();
    // All log files, oldest first, cut to their last maxSize characters.
    static QString getLogFilesContentWithMaxSize(int maxSize);
    static QString logLevelTitle(int classLevel);
    static void setLogLevel(int level, const QString &className);
    // The level shared by all classes (event flag included), or -1.
    static int globalLogLevel();
    static void setGlobalLogLevel(int level);
    static bool isBonjourLoggingOn();
    static void setBonjourLogging(bool on);
    // A problem the person must hear of whatever the log level (the settings file, the data folder):
    // one line on stderr and, once logging is set up, one error line in the log file.
    static void reportProblem(const QString &problem);

    // An instance of its own, for tests; its sinks leave the logger when it goes.
    explicit Logging(const QString &logsDirectory);
    ~Logging();

    void setup();
    std::shared_ptr<FileLogSink> file() const { return m_fileLogger; }
    std::shared_ptr<ConsoleLogSink> console() const { return m_console; }
    QString logFilesContent(int maxSize) const;
    bool bonjourOn() const { return m_bonjourOn; }
    void setBonjourOn(bool on);

private:
    void addSink(std::shared_ptr<LogSink> sink);
    void switchRemoteViewer(bool on);
    // Class levels and what the console shows; nothing is stored.
    void applyLevel(int level);

    std::shared_ptr<FileLogSink> m_fileLogger;
    std::shared_ptr<ConsoleLogSink> m_console;
    std::shared_ptr<PSDDFormatter> m_consoleFormatter;
    std::shared_ptr<RemoteLogViewerSink> m_remoteViewer;
    std::vector<std::shared_ptr<LogSink>> m_addedSinks;
    bool m_bonjourOn = false;
    bool m_isSetUp = false;
};
