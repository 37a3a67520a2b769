#pragma once

#include <cstdio>
#include <mutex>

#include "Services/Logger.h"

// Writes each message as one line, in the formatter's format, to stderr (or another stream).
class ConsoleLogSink final : public LogSink {
    Q_DISABLE_COPY_MOVE(ConsoleLogSink)

public:
    explicit ConsoleLogSink(LogFormatter formatter, std::FILE *stream = stderr);

    void write(const LogMessage &message) override;
    void flush() override;

private:
    LogFormatter m_formatter;
    std::FILE *m_stream;
    std::mutex m_mutex;
};
