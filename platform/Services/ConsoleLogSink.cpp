/*
 * Drops messages whose flag is not shown, formats the rest outside the lock and writes each with
 * its line end in one fwrite under the mutex.
 */
#include "ConsoleLogSink.h"

ConsoleLogSink::ConsoleLogSink(LogFormatter formatter, std::FILE *stream)
    : m_formatter(std::move(formatter)), m_stream(stream) {}

void ConsoleLogSink::write(const LogMessage &message) {
    if ((message.flag & m_shownFlags) == 0)
        return;
    const QByteArray line = (m_formatter ? m_formatter(message) : message.message).toUtf8() + '\n';
    std::lock_guard lock(m_mutex);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_stream);
}

void ConsoleLogSink::flush() {
    std::lock_guard lock(m_mutex);
    std::fflush(m_stream);
}
