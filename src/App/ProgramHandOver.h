#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// What a second start on a data folder hands to the program that holds its lock, instead of
// running beside it: a link, the bytes of a file it read itself, or only the wish to see the
// window. One message per connection: a kind byte, the length as four bytes (big-endian), the
// bytes; the answer is one byte, yes or no. The socket lies beside the lock in the user's runtime
// folder (or, where that lies too deep for a socket's address, in the user's own folder under
// /tmp), open to its owner only, and carries nothing else.
class ProgramHandOver final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgramHandOver)

public:
    enum class Kind : char { Raise = 'R', Link = 'L', File = 'F' };
    static constexpr qint64 kLinkLimit = 128 * 1024;
    static constexpr qint64 kFileLimit = 16 * 1024 * 1024;
    // A second start waits this long for the holder, which may still be starting.
    static constexpr int kTimeoutMs = 10000;
    using Handler = std::function<bool(Kind kind, const QByteArray &payload)>;

    explicit ProgramHandOver(const QString &root, QObject *parent = nullptr);
    ~ProgramHandOver() override;

    static QString socketPathFor(const QString &root);
    // The largest payload of the kind; -1 for a byte that names no kind.
    static qint64 limitFor(char kind);

    // The lock's holder: removes a socket left by a program that died and serves the hand-over.
    bool listen(Handler handler);
    QString errorString() const { return m_error; }

    // A second start: the holder's answer, or none when no holder took the message in time.
    static std::optional<bool> send(const QString &root, Kind kind, const QByteArray &payload,
                                    int timeoutMs = kTimeoutMs);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_path;
    QString m_error;
    Handler m_handler;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
};
