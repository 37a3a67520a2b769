/*
 * Sends log lines over TCP to a viewer from a thread of its own, so that logging callers never
 * wait for the network. Callers change the shared State under its mutex and post an update; the
 * Connection, living on the sink's thread, reads that state and connects, sends or closes to match
 * it. Lines wait in a bounded buffer while there is no connection. At most one update is queued at
 * a time, and a lost or refused connection is tried again by a timer.
 */
#include "RemoteLogViewerSink.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kRetryIntervalMs = 1000;
// A viewer that stops reading must not make the socket's buffer grow without end.
constexpr qint64 kMaximumUnsentBytes = 1024 * 1024;
} // namespace

// Owns the socket; runs only on the sink's thread.
class RemoteLogViewerSink::Connection final : public QObject {
public:
    explicit Connection(State &state) : m_state(state) {}

    void update() {
        ensureSocket();
        QString host;
        quint16 port = 0;
        {
            std::lock_guard lock(m_state.mutex);
            // Cleared under the same lock that reads the settings: a change made before this point
            // is seen here, and a later one posts a new update. Clearing it after the lock could
            // lose a change.
            m_state.updatePosted = false;
            if (m_state.enabled) {
                host = m_state.host;
                port = m_state.port;
            }
        }
        if (host.isEmpty() || port == 0) {
            m_retry->stop();
            m_socket->abort();
            return;
        }
        if (host != m_host || port != m_port) {
            m_socket->abort();
            m_host = host;
            m_port = port;
        }
        // While the socket is still connecting nothing is done, as the connected signal calls
        // send(). While the retry timer runs nothing is done either, so a burst of log lines does
        // not cause a burst of connection attempts.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            send();
        else if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_retry->isActive())
            m_socket->connectToHost(m_host, m_port);
    }

private:
    // Runs on the first update, so the socket and timer are created on the sink's thread. As
    // children of the Connection they are also deleted there.
    void ensureSocket() {
        if (m_socket)
            return;
        m_socket = new QTcpSocket(this);
        m_socket->setProxy(QNetworkProxy::NoProxy); // only ever the configured viewer
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        m_retry->setInterval(kRetryIntervalMs);
        connect(m_retry, &QTimer::timeout, this, &Connection::update);
        connect(m_socket, &QTcpSocket::connected, this, &Connection::send);
        connect(m_socket, &QTcpSocket::disconnected, this, &Connection::retryLater);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &Connection::retryLater);
    }

    void retryLater() {
        {
            std::lock_guard lock(m_state.mutex);
            ++m_state.failures;
        }
        // One lost connection can bring both an error and a disconnect; the first arms the timer
        // and the second must not restart the wait.
        if (!m_retry->isActive())
            m_retry->start();
    }

    void send() {
        std::deque<QByteArray> lines;
        {
            std::lock_guard lock(m_state.mutex);
            if (!m_state.enabled)
                return;
            // Takes the whole buffer at once, so writers are not held up by the lock during the
            // socket writes.
            lines.swap(m_state.lines);
        }
        for (const QByteArray &line : lines) {
            // Checked before each line, so the limit can be passed by one line. The lines left in
            // this batch are dropped, not put back into the buffer.
            if (m_socket->bytesToWrite() > kMaximumUnsentBytes)
                return;
            m_socket->write(line);
        }
    }

    State &m_state;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_retry = nullptr;
    QString m_host;
    quint16 m_port = 0;
};

RemoteLogViewerSink::RemoteLogViewerSink(LogFormatter formatter, int maximumBufferedLines)
    : m_formatter(std::move(formatter)), m_maximumBufferedLines(qMax(1, maximumBufferedLines)) {}

// Waiting for the thread also waits for the Connection's deletion, which must come before m_state
// goes because the Connection holds a reference to it. Lines still buffered are not sent.
RemoteLogViewerSink::~RemoteLogViewerSink() {
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
}

int RemoteLogViewerSink::connectionFailures() const {
    std::lock_guard lock(m_state.mutex);
    return m_state.failures;
}

bool RemoteLogViewerSink::isConnectionStarted() const {
    std::lock_guard lock(m_state.mutex);
    return m_thread != nullptr;
}

// The thread starts with the first enabling: most runs never turn the viewer on. Called with the
// state's mutex held.
void RemoteLogViewerSink::startConnection() {
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("RemoteLogViewer"));
    m_connection = new Connection(m_state);
    m_connection->moveToThread(m_thread.get());
    // Deleted on its own thread as that thread ends. A deferred delete would need the application
    // object to deliver it, and the program's sink goes at exit, after the application object.
    Connection *connection = m_connection;
    QObject::connect(
        m_thread.get(), &QThread::finished, m_thread.get(), [connection] { delete connection; },
        Qt::DirectConnection);
    m_thread->start();
}

void RemoteLogViewerSink::setEnabled(bool enabled) {
    {
        std::lock_guard lock(m_state.mutex);
        m_state.enabled = enabled;
        if (!enabled)
            m_state.lines.clear();
    }
    postUpdate();
}

bool RemoteLogViewerSink::isEnabled() const {
    std::lock_guard lock(m_state.mutex);
    return m_state.enabled;
}

// A blank host or port 0 means no viewer: the update then closes the socket, while an enabled sink
// goes on buffering.
void RemoteLogViewerSink::setViewer(const QString &host, quint16 port) {
    {
        std::lock_guard lock(m_state.mutex);
        m_state.host = host.trimmed();
        m_state.port = port;
    }
    postUpdate();
}

bool RemoteLogViewerSink::hasViewer() const {
    std::lock_guard lock(m_state.mutex);
    return !m_state.host.isEmpty() && m_state.port != 0;
}

int RemoteLogViewerSink::bufferedLineCount() const {
    std::lock_guard lock(m_state.mutex);
    return static_cast<int>(m_state.lines.size());
}

void RemoteLogViewerSink::write(const LogMessage &message) {
    // Spares a disabled sink the formatting, which runs outside the lock. The check is repeated
    // under the lock below, because a line added after setEnabled(false) emptied the buffer would
    // stay in it.
    if (!isEnabled())
        return;
    QByteArray line = (m_formatter ? m_formatter(message) : message.message).toUtf8() + '\n';
    {
        std::lock_guard lock(m_state.mutex);
        if (!m_state.enabled)
            return;
        m_state.lines.push_back(std::move(line));
        // The oldest lines go first: with a limit of 3, a fourth line pushes out the first.
        while (m_state.lines.size() > static_cast<std::size_t>(m_maximumBufferedLines))
            m_state.lines.pop_front();
    }
    postUpdate();
}

void RemoteLogViewerSink::postUpdate() {
    Connection *connection = nullptr;
    {
        std::lock_guard lock(m_state.mutex);
        // Setting a viewer before the first enabling starts no thread. Once the thread exists,
        // updates go out even when disabled, since that is how the socket gets closed.
        if (!m_thread && !m_state.enabled)
            return;
        if (m_state.updatePosted)
            return;
        m_state.updatePosted = true;
        if (!m_thread)
            startConnection();
        // Usable after the lock is released, because the Connection lives until the destructor
        // ends its thread.
        connection = m_connection;
    }
    QMetaObject::invokeMethod(
        connection, [connection] { connection->update(); }, Qt::QueuedConnection);
}
