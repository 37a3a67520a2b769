#include "App/ProgramHandOver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "App/DataFolderLock.h"

namespace {

constexpr qsizetype kHeaderSize = 5;
constexpr char kYes = 'Y';
constexpr char kNo = 'N';
// A socket's address holds a path of at most this many bytes.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// The user's own folder directly under /tmp, for a socket whose runtime folder lies too deep: made
// open to its owner only, and refused when someone else made it or opened it to others.
QString shortPrivateFolder()
{
    const QByteArray folder = "/tmp/dederu-" + QByteArray::number(uint(::geteuid()));
    ::mkdir(folder.constData(), 0700);
    struct stat status {};
    if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(folder);
}

} // namespace

ProgramHandOver::ProgramHandOver(const QString &root, QObject *parent) : QObject(parent), m_path(socketPathFor(root)) {}

ProgramHandOver::~ProgramHandOver()
{
    if (m_server)
        m_server->close();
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
    // Only the lock's holder comes here: a socket present is one a program that died left.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ProgramHandOver::accept);
    return true;
}

void ProgramHandOver::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // A peer that sends too little is not waited for without end.
        QTimer::singleShot(kTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void ProgramHandOver::readFrom(QLocalSocket *socket)
{
    auto found = m_buffers.find(socket);
    if (found == m_buffers.end())
        return;
    QByteArray &buffer = *found;
    buffer.append(socket->readAll());
    if (buffer.size() < kHeaderSize)
        return;
    const qint64 limit = limitFor(buffer.at(0));
    const qint64 length = qFromBigEndian<quint32>(buffer.constData() + 1);
    // An unknown kind, a length beyond its kind's limit or bytes beyond the message: dropped.
    if (limit < 0 || length > limit || buffer.size() > kHeaderSize + length) {
        m_buffers.erase(found);
        socket->abort();
        return;
    }
    if (buffer.size() < kHeaderSize + length)
        return;
    const Kind kind = Kind(buffer.at(0));
    const QByteArray payload = buffer.mid(kHeaderSize);
    m_buffers.erase(found);
    const bool answer = m_handler && m_handler(kind, payload);
    socket->write(QByteArray(1, answer ? kYes : kNo));
    socket->flush();
    socket->disconnectFromServer();
}

std::optional<bool> ProgramHandOver::send(const QString &root, Kind kind, const QByteArray &payload, int timeoutMs)
{
    if (payload.size() > limitFor(char(kind)))
        return std::nullopt;
    const QString path = socketPathFor(root);
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The holder may not listen yet: it takes the lock first and listens once it can answer.
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(100);
    }
    QByteArray message(kHeaderSize, Qt::Uninitialized);
    message[0] = char(kind);
    qToBigEndian<quint32>(quint32(payload.size()), message.data() + 1);
    message.append(payload);
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
    }
    char answer = kNo;
    socket.getChar(&answer);
    return answer == kYes;
}
