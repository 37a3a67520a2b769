#pragma once

#include <QList>
#include <QMutex>

#include "Services/Logger.h"

// Keeps every message it is given, so that a test can look for the lines logged at one level.
class RecordingLogSink final : public LogSink {
public:
    void write(const LogMessage &message) override;
    QList<LogMessage> messages() const;
    // The texts of the messages logged with that flag.
    QStringList messagesWithFlag(int flag) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<LogMessage> m_messages;
};
