#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Services/Logger.h"

// Writes each message whose flag it is asked to show as one line, in the formatter's format, to
// stderr (or another stream). Shows every flag until told otherwise.
class ConsoleLogSink final : public LogSink {
    Q_DISABLE_COPY_MOVE(ConsoleLogSink)

public:
    explicit ConsoleLogSink(LogFormatter formatter, std::FILE *stream = stderr);

    void write(const LogMessage &message) override;
    void flush() override;

    // LogFlag bits.
    void setShownFlags(int flags) { m_shownFlags = flags; }
    int shownFlags() const { return m_shownFlags; }

private:
    LogFormatter m_formatter;
    std::FILE *m_stream;
    std::mutex m_mutex;
    std::atomic<int> m_shownFlags = ~0;
};
