/*
 * Stores log messages under a mutex and hands out copies of the list.
 */
#include "RecordingLogSink.h"

#include <QStringList>

void RecordingLogSink::write(const LogMessage &message)
{
    QMutexLocker lock(&m_mutex);
    m_messages.append(message);
}

QList<LogMessage> RecordingLogSink::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QStringList RecordingLogSink::messagesWithFlag(int flag) const
{
    QStringList texts;
    // Loops over a copy without holding the lock: messages() takes it itself, and the mutex is not
    // recursive.
    for (const LogMessage &message : messages()) {
        if (message.flag == flag)
            texts.append(message.message);
    }
    return texts;
}

void RecordingLogSink::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}
