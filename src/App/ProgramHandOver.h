#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// What a second start on a data folder hands to the program that holds its lock, instead of
// running beside it: a link, the bytes of a file it read itself, or only the wish to see the
// window. One message per connection: a kind byte, the length as four bytes (big-endian), the
// bytes; the answer is one byte, yes or no. The socket lies beside the lock in the user's runtime
// folder (or, where that lies too deep for a socket's address, in the user's own folder under
// /tmp), open to its owner only, and carries nothing else. The holder serves a few connections at
// once and holds a bounded number of bytes, a message's from its first byte on (a header alone
// holds none); one that stays silent or sent only its header makes room for a newer one at once,
// and none outlives the time-out. A second start whose connection was dropped unanswered tries
// again within its time. Its listening socket stays while the program runs: a failed accept (no
// descriptor left) is tried again a moment later.
class ProgramHandOver final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgramHandOver)

public:
    enum class Kind : char { Raise = 'R', Link = 'L', File = 'F' };
    static constexpr qint64 kLinkLimit = 128 * 1024;
    static constexpr qint64 kFileLimit = 16 * 1024 * 1024;
    // A second start waits this long for the holder, which may still be starting; the holder drops
    // a connection that has not been answered by then.
    static constexpr int kTimeoutMs = 10000;
    // Connections served at once; a newer one waits for room or takes the place of one that is
    // silent or waits for room itself.
    static constexpr int kMaxConnections = 16;
    // Once its header is read and its bytes have room, a message comes whole within this, plus a
    // millisecond for each kMessageBytesPerMs of it: a sender has its message at hand, and one that
    // sends a header and then nothing keeps its place no longer.
    static constexpr int kMessageTimeMs = 1000;
    static constexpr qint64 kMessageBytesPerMs = 1024;
    // The message bytes held at once over all connections: two files of the largest size.
    static constexpr qint64 kHeldBytesLimit = 2 * kFileLimit;
    using Handler = std::function<bool(Kind kind, const QByteArray &payload)>;

    explicit ProgramHandOver(const QString &root, QObject *parent = nullptr);
    ~ProgramHandOver() override;

    static QString socketPathFor(const QString &root);
    // The folder at the path (made open to its owner only when missing) when it is a folder of this
    // user's that nobody else may enter; empty otherwise, also when someone else made it or opened it
    // to others. Where the socket lies when the runtime folder is too deep for a socket's address.
    static QString privateFolder(const QByteArray &path);
    // The largest payload of the kind; -1 for a byte that names no kind.
    static qint64 limitFor(char kind);

    // The lock's holder: removes a socket left by a program that died and serves the hand-over.
    bool listen(Handler handler);
    QString errorString() const { return m_error; }
    // Connections open now and message bytes held now, for tests.
    int connectionCount() const { return int(m_connections.size()); }
    qint64 heldBytes() const { return m_heldBytes; }
    // How long a connection is served before it is dropped unanswered (kTimeoutMs); for tests that
    // move more bytes than a slow build moves in that time.
    void setConnectionTimeoutMs(int milliseconds) { m_connectionTimeoutMs = milliseconds; }
    // The same for kMessageTimeMs.
    void setMessageTimeMs(int milliseconds) { m_messageTimeMs = milliseconds; }

    // A second start: the holder's answer, or none when no holder took the message in time.
    static std::optional<bool> send(const QString &root, Kind kind, const QByteArray &payload,
                                    int timeoutMs = kTimeoutMs);

private:
    struct Connection {
        quint64 order = 0;      // of acceptance
        QByteArray bytes;       // the header, then the message so far
        qint64 length = -1;     // the message's length, once the header is read
        bool granted = false;   // its length counts towards the bytes held
    };

    void acceptPending();
    void readFrom(QLocalSocket *socket);
    // Ends a connection without an answer.
    void drop(QLocalSocket *socket);
    // Forgets a connection, giving back its bytes and its place.
    void release(QLocalSocket *socket);
    // The oldest connection that has not sent a whole header, else the oldest that sent its header
    // and nothing more; none when every one is sending its message.
    QLocalSocket *silentConnection() const;
    void resumeWaiting();
    void closeListener();

    QString m_path;
    QString m_error;
    Handler m_handler;
    int m_listener = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    QHash<QLocalSocket *, Connection> m_connections;
    quint64 m_accepted = 0;
    qint64 m_heldBytes = 0;
    int m_connectionTimeoutMs = kTimeoutMs;
    int m_messageTimeMs = kMessageTimeMs;
};
