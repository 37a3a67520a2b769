#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>

#include "Services/Logger.h"

namespace spdlog::sinks {
class sink;
}

// The log file: lines "yyyy/MM/dd HH:mm:ss:SSS  message" in local time, in "<base>.log", at most
// 65,536 bytes. Rolling moves the current file to "<base>.1.log", replacing the older one, so there
// are never more than two files. Thread-safe.
class FileLogSink final : public LogSink {
    Q_DISABLE_COPY_MOVE(FileLogSink)

public:
    static constexpr std::size_t kMaximumFileSize = 65536;

    FileLogSink(const QString &directory, const QString &baseName);
    ~FileLogSink() override;

    // Starts a new file, keeping a non-empty current one as the older file. Called once per launch.
    void rollLogFile();

    void write(const LogMessage &message) override;
    void flush() override;

    QString logsDirectory() const { return m_directory; }
    QString currentLogFilePath() const;
    // Existing log files, newest first.
    QStringList sortedLogFilePaths() const;

    static QString formatLine(const LogMessage &message);

private:
    void openLocked(bool rotate);
    QString olderLogFilePath() const;

    QString m_directory;
    QString m_baseName;
    mutable std::mutex m_mutex;
    std::shared_ptr<spdlog::sinks::sink> m_sink;
};
