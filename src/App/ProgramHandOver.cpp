#include "App/ProgramHandOver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "App/DataFolderLock.h"

namespace {

constexpr qsizetype kHeaderSize = 5;
constexpr int kBacklog = 64;
// Connections taken from the queue in one turn of the event loop; the rest in the next.
constexpr int kAcceptsPerTurn = 64;
constexpr int kAcceptRetryMs = 200;
constexpr qint64 kReadChunk = 64 * 1024;
// Between a second start's tries.
constexpr qint64 kResendPauseMs = 100;
constexpr char kYes = 'Y';
constexpr char kNo = 'N';
// A socket's address holds a path of at most this many bytes.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// The user's own folder directly under /tmp, for a socket whose runtime folder lies too deep.
QString shortPrivateFolder()
{
    return ProgramHandOver::privateFolder("/tmp/dederu-" + QByteArray::number(uint(::geteuid())));
}

bool isPending(int listener)
{
    pollfd entry{listener, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

} // namespace

ProgramHandOver::ProgramHandOver(const QString &root, QObject *parent) : QObject(parent), m_path(socketPathFor(root)) {}

ProgramHandOver::~ProgramHandOver()
{
    // Its sockets go first, without telling this object, which is going.
    for (QLocalSocket *socket : findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly)) {
        socket->disconnect(this);
        delete socket;
    }
    closeListener();
}

QString ProgramHandOver::socketPathFor(const QString &root)
{
    QString path = DataFolderLock::lockFilePathFor(root);
    path.chop(int(qstrlen(".lock")));
    path += QStringLiteral(".socket");
    if (QFile::encodeName(path).size() <= kMaxSocketPath)
        return path;
    const QString folder = shortPrivateFolder();
    return folder.isEmpty() ? path : QDir(folder).filePath(QFileInfo(path).fileName());
}

QString ProgramHandOver::privateFolder(const QByteArray &path)
{
    ::mkdir(path.constData(), 0700);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(path);
}

qint64 ProgramHandOver::limitFor(char kind)
{
    switch (kind) {
    case char(Kind::Raise): return 0;
    case char(Kind::Link): return kLinkLimit;
    case char(Kind::File): return kFileLimit;
    default: return -1;
    }
}

bool ProgramHandOver::listen(Handler handler)
{
    m_handler = std::move(handler);
    const QByteArray path = QFile::encodeName(m_path);
    if (path.size() > kMaxSocketPath) {
        m_error = QStringLiteral("%1: the path is too long for a socket").arg(m_path);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Only the lock's holder comes here: a socket present is one a program that died left.
    ::unlink(path.constData());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        m_error = qt_error_string(errno);
        ::close(listener);
        return false;
    }
    // Its folder is the owner's alone already; the socket is too.
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, kBacklog) != 0) {
        m_error = qt_error_string(errno);
        ::close(listener);
        ::unlink(path.constData());
        return false;
    }
    m_listener = listener;
    m_notifier = new QSocketNotifier(qintptr(listener), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProgramHandOver::acceptPending);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kAcceptRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] { m_notifier->setEnabled(true); });
    return true;
}

void ProgramHandOver::closeListener()
{
    if (m_listener < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    ::unlink(QFile::encodeName(m_path).constData());
}

void ProgramHandOver::acceptPending()
{
    for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
        if (turn > 0 && !isPending(m_listener))
            return;
        if (m_connections.size() >= kMaxConnections) {
            QLocalSocket *silent = silentConnection();
            if (!silent) {
                // Waits in the queue until a connection ends.
                m_notifier->setEnabled(false);
                return;
            }
            drop(silent);
        }
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // No descriptor or memory left: the socket stays, and is asked again shortly.
            m_notifier->setEnabled(false);
            m_retry->start();
            return;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        // What has not been read waits in the sender's socket, not in this program.
        socket->setReadBufferSize(kReadChunk);
        Connection connection;
        connection.order = ++m_accepted;
        m_connections.insert(socket, connection);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            release(socket);
            socket->deleteLater();
        });
        // A peer that sends too little is not waited for without end.
        QTimer::singleShot(m_connectionTimeoutMs, socket, [this, socket] { drop(socket); });
        // What a real start sent is mostly there already: read now, before newer connections may
        // take its place.
        const QPointer<QLocalSocket> accepted(socket);
        socket->waitForReadyRead(0);
        if (accepted && m_connections.contains(socket) && socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

QLocalSocket *ProgramHandOver::silentConnection() const
{
    // A real start sends its whole message at once: one that sent nothing, or only its header, makes
    // way for a newer one. Its sender, if real, tries again.
    for (const bool headerWhole : {false, true}) {
        QLocalSocket *oldest = nullptr;
        quint64 order = 0;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            const bool candidate = headerWhole ? it->length > 0 && it->bytes.size() == kHeaderSize : it->length < 0;
            if (candidate && (!oldest || it->order < order)) {
                oldest = it.key();
                order = it->order;
            }
        }
        if (oldest)
            return oldest;
    }
    return nullptr;
}

void ProgramHandOver::release(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    if (found->granted)
        m_heldBytes -= found->length;
    m_connections.erase(found);
    if (m_notifier && !m_retry->isActive())
        m_notifier->setEnabled(true);
}

void ProgramHandOver::drop(QLocalSocket *socket)
{
    const auto found = m_connections.constFind(socket);
    const bool heldBytes = found != m_connections.cend() && found->granted;
    release(socket);
    socket->abort();
    socket->deleteLater();
    if (heldBytes)
        resumeWaiting();
}

void ProgramHandOver::resumeWaiting()
{
    QList<std::pair<quint64, QLocalSocket *>> waiting;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->length >= 0 && !it->granted)
            waiting.append({it->order, it.key()});
    }
    std::sort(waiting.begin(), waiting.end());
    for (const auto &[order, socket] : waiting) {
        if (m_connections.contains(socket))
            readFrom(socket);
    }
}

void ProgramHandOver::readFrom(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    Connection &connection = *found;
    if (connection.length < 0) {
        connection.bytes.append(socket->read(kHeaderSize - connection.bytes.size()));
        if (connection.bytes.size() < kHeaderSize)
            return;
        const qint64 limit = limitFor(connection.bytes.at(0));
        const qint64 length = qFromBigEndian<quint32>(connection.bytes.constData() + 1);
        // An unknown kind, or a length beyond its kind's limit: dropped.
        if (limit < 0 || length > limit) {
            drop(socket);
            return;
        }
        connection.length = length;
        // A header and then nothing keeps its place no longer than a message takes.
        if (length > 0) {
            QTimer::singleShot(m_messageTimeMs, socket, [this, socket] {
                const auto waiting = m_connections.constFind(socket);
                if (waiting != m_connections.cend() && !waiting->granted && socket->bytesAvailable() == 0)
                    drop(socket);
            });
        }
    }
    if (!connection.granted) {
        // Its bytes get room once they begin to come, not for a header alone: headers announcing
        // large files that never come would otherwise keep every smaller message waiting behind
        // them, each costing its full size in memory, until the holder dropped them one by one.
        if (connection.length > 0 && socket->bytesAvailable() == 0)
            return;
        // Read on once the messages before it gave their bytes back.
        if (m_heldBytes + connection.length > kHeldBytesLimit)
            return;
        connection.granted = true;
        m_heldBytes += connection.length;
        connection.bytes.reserve(kHeaderSize + connection.length);
        QTimer::singleShot(m_messageTimeMs + int(connection.length / kMessageBytesPerMs), socket, [this, socket] {
            if (m_connections.contains(socket))
                drop(socket);
        });
    }
    connection.bytes.append(socket->read(kHeaderSize + connection.length - connection.bytes.size()));
    if (connection.bytes.size() < kHeaderSize + connection.length)
        return;
    // Bytes beyond the message: dropped.
    if (socket->bytesAvailable() > 0) {
        drop(socket);
        return;
    }
    QByteArray message = std::move(connection.bytes);
    release(socket);
    const Kind kind = Kind(message.at(0));
    message.remove(0, kHeaderSize);
    const QPointer<QLocalSocket> answered(socket);
    const bool answer = m_handler && m_handler(kind, message);
    message.clear();
    if (answered) {
        socket->write(QByteArray(1, answer ? kYes : kNo));
        socket->flush();
        socket->disconnectFromServer();
    }
    resumeWaiting();
}

std::optional<bool> ProgramHandOver::send(const QString &root, Kind kind, const QByteArray &payload, int timeoutMs)
{
    if (payload.size() > limitFor(char(kind)))
        return std::nullopt;
    const QString path = socketPathFor(root);
    QByteArray message(kHeaderSize, Qt::Uninitialized);
    message[0] = char(kind);
    qToBigEndian<quint32>(quint32(payload.size()), message.data() + 1);
    message.append(payload);
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    // The holder may not listen yet (it takes the lock first and listens once it can answer), or
    // may have dropped this connection for a newer one while others crowd it: a message that was
    // not answered is sent again on a new connection. The holder answers every whole message it
    // read, so none is acted on twice.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(remaining())) {
            socket.write(message);
            while (socket.bytesToWrite() > 0 && !deadline.hasExpired() && socket.waitForBytesWritten(remaining())) {
            }
            while (socket.bytesAvailable() < 1 && !deadline.hasExpired() && socket.waitForReadyRead(remaining())) {
            }
            char answer = kNo;
            if (socket.getChar(&answer))
                return answer == kYes;
        }
        if (!deadline.hasExpired())
            QThread::msleep(std::min<qint64>(kResendPauseMs, deadline.remainingTime()));
    }
    return std::nullopt;
}
