#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QString>

#include "Services/Logger.h"

class QThread;

// Client of a remote log viewer: sends each line (UTF-8, newline-terminated) over TCP to the one
// viewer the user configured. Off until enabled; with no viewer configured it stays idle. Lines
// wait, up to a bound (oldest dropped first), until the connection stands; a lost connection is
// retried. Thread-safe; the socket lives on a thread of its own, started when the sink is first
// enabled.
class RemoteLogViewerSink final : public LogSink {
    Q_DISABLE_COPY_MOVE(RemoteLogViewerSink)

public:
    static constexpr int kDefaultMaximumBufferedLines = 1000;

    explicit RemoteLogViewerSink(LogFormatter formatter,
                                 int maximumBufferedLines = kDefaultMaximumBufferedLines);
    ~RemoteLogViewerSink() override;

    void setEnabled(bool enabled);
    bool isEnabled() const;
    // An empty host or port 0 means no viewer.
    void setViewer(const QString &host, quint16 port);
    bool hasViewer() const;
    int bufferedLineCount() const;
    // The connection's thread runs (from the first enabling on).
    bool isConnectionStarted() const;
    // Attempts refused and connections lost so far, each followed by a retry.
    int connectionFailures() const;

    void write(const LogMessage &message) override;

    struct State {
        mutable std::mutex mutex;
        bool enabled = false;
        QString host;
        quint16 port = 0;
        std::deque<QByteArray> lines;
        bool updatePosted = false;
        int failures = 0;
    };

private:
    class Connection;
    void postUpdate();
    void startConnection();

    LogFormatter m_formatter;
    const int m_maximumBufferedLines;
    State m_state;
    std::unique_ptr<QThread> m_thread;
    Connection *m_connection = nullptr; // lives on m_thread, deleted when it finishes
};
