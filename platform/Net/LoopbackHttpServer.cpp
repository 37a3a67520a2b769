/*
 * Answers HTTP/1.1 requests on the loopback address with scripted routes and records what arrived.
 * Each connection carries one request: its bytes are buffered until head and body are complete,
 * the request is recorded and counted as open, a route is picked, and the answer goes out whole or
 * in timed steps. Waits are timers on the socket, so they end with it and do not hold up other
 * connections. Sockets live under one anchor object, on the caller's thread or a thread of its
 * own, while a mutex guards the routes, limits and counters that callers touch from outside.
 * Routes may be set before or after start().
 */
#include "LoopbackHttpServer.h"

#include <algorithm>

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

constexpr QByteArrayView headerEnd = "\r\n\r\n";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Works bit by bit with the reflected polynomial, the CRC-32 a gzip trailer needs. The all-ones
// start and the final inversion belong to the definition; leaving out either gives a checksum that
// clients reject.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Shifts rather than copying memory, so the order does not depend on the host: 0x01020304 is
// appended as 04 03 02 01.
void appendLittleEndian(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

LoopbackHttpServer::HeaderList parseHeaders(const QList<QByteArray> &lines)
{
    LoopbackHttpServer::HeaderList headers;
    for (const QByteArray &line : lines) {
        // Cuts at the first colon, so "Host: a:80" keeps the value "a:80". A line with no colon
        // (-1) or no name before it (0) is dropped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

} // namespace

// Shared by the socket's handlers and the pending timers, and freed with the last of them. The two
// flags let endRequest() take back exactly what readRequest() counted, once.
struct LoopbackHttpServer::Connection {
    QByteArray buffer;
    bool requestRead = false;
    bool ended = false;
};

// The first of several equal names wins. A missing header gives an empty value, which
// readRequest() turns into a body length of 0.
QByteArray LoopbackHttpServer::Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackHttpServer::Route LoopbackHttpServer::Route::text(const QByteArray &body, int status)
{
    Route route;
    route.status = status;
    route.body = body;
    route.headers = {{"Content-Type", "text/plain"}};
    return route;
}

LoopbackHttpServer::Route LoopbackHttpServer::Route::redirect(const QByteArray &location, int status)
{
    Route route;
    route.status = status;
    route.headers = {{"Location", location}};
    return route;
}

// With rounds at 0 or below, sendParts() repeats the list without end; 3 parts in 2 rounds make 6
// sends.
LoopbackHttpServer::Route LoopbackHttpServer::Route::multipart(const QList<QByteArray> &parts, int intervalMs, int rounds)
{
    Route route;
    route.parts = parts;
    route.partIntervalMs = intervalMs;
    route.partRounds = rounds;
    return route;
}

LoopbackHttpServer::Route LoopbackHttpServer::Route::inPieces(const QList<QByteArray> &pieces, int intervalMs,
                                                             const HeaderList &headers)
{
    Route route;
    route.headers = headers;
    // The list is captured by value because the route outlives this call. An empty result tells
    // sendPieces() that the script is over, so an empty entry in the list ends the answer there
    // too.
    route.pieces = [pieces](qint64 n) { return n < pieces.size() ? pieces.at(n) : QByteArray(); };
    route.pieceIntervalMs = intervalMs;
    return route;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent) {}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

// Replaces a server that is already running; routes and records are kept. In the mode without a
// thread, the caller's event loop must run for requests to be answered.
bool LoopbackHttpServer::start(Mode mode, quint16 port)
{
    stop();
    m_anchor = new QObject;
    if (mode == Mode::OwnThread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
        // Only an object without a parent can change threads, so the anchor is made without one.
        // The server is created afterwards, on the new thread, as the anchor's child.
        m_anchor->moveToThread(m_thread);
        m_thread->start();
        // Blocks until listening has succeeded or failed, as the port read by isListening() below
        // is set inside this call.
        QMetaObject::invokeMethod(m_anchor, [this, port] { createServer(port); }, Qt::BlockingQueuedConnection);
    } else {
        createServer(port);
    }
    return isListening();
}

void LoopbackHttpServer::createServer(quint16 port)
{
    m_server = new QTcpServer(m_anchor);
    connect(m_server, &QTcpServer::newConnection, m_anchor, [this] { acceptConnections(); });
    // Port 0 lets the system pick a free one, hence the real number is read back. On failure
    // m_port stays 0, which is how start() reports it.
    if (m_server->listen(QHostAddress::LocalHost, port)) {
        QMutexLocker locker(&m_mutex);
        m_port = m_server->serverPort();
    }
}

// Must run on the anchor's thread, where the sockets and their timers live.
void LoopbackHttpServer::destroyServer()
{
    delete m_anchor; // the server and its sockets with it
    m_anchor = nullptr;
    m_server = nullptr;
}

// Calling it again does nothing. With an own thread it must not be called from that thread, for
// instance from a handler, because the blocking call would wait for itself.
void LoopbackHttpServer::stop()
{
    if (!m_anchor)
        return;
    if (m_thread) {
        QMetaObject::invokeMethod(m_anchor, [this] { destroyServer(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    } else {
        destroyServer();
    }
    // Locked only now: holding the mutex during the blocking call would deadlock with a request on
    // the server's thread that needs it.
    QMutexLocker locker(&m_mutex);
    m_port = 0;
    m_open = 0;
}

bool LoopbackHttpServer::isListening() const
{
    return port() != 0;
}

quint16 LoopbackHttpServer::port() const
{
    QMutexLocker locker(&m_mutex);
    return m_port;
}

QUrl LoopbackHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void LoopbackHttpServer::setRoute(const QString &path, const Route &route)
{
    QMutexLocker locker(&m_mutex);
    m_routes.insert(path, route);
}

void LoopbackHttpServer::setRoute(const QString &path, const QString &query, const Route &route)
{
    QMutexLocker locker(&m_mutex);
    // The query is compared as plain text, so "a=1&b=2" and "b=2&a=1" are different routes.
    m_exactRoutes.insert(path + QLatin1Char('?') + query, route);
}

void LoopbackHttpServer::setFallbackHandler(Handler handler)
{
    QMutexLocker locker(&m_mutex);
    m_fallbackHandler = std::move(handler);
}

void LoopbackHttpServer::clearRoutes()
{
    QMutexLocker locker(&m_mutex);
    m_routes.clear();
    m_exactRoutes.clear();
    m_fallbackHandler = nullptr;
}

// Turning this off also drops the requests kept so far, so requestCount() falls to 0; the open and
// peak counts go on.
void LoopbackHttpServer::setKeepsRequests(bool keep)
{
    QMutexLocker locker(&m_mutex);
    m_keepsRequests = keep;
    if (!keep)
        m_requests.clear();
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

int LoopbackHttpServer::requestCount() const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<int>(m_requests.size());
}

int LoopbackHttpServer::requestCount(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                          [&](const Request &request) { return request.path == path; }));
}

int LoopbackHttpServer::concurrentRequests() const
{
    QMutexLocker locker(&m_mutex);
    return m_open;
}

int LoopbackHttpServer::maxConcurrentRequests() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxOpen;
}

int LoopbackHttpServer::partsSent() const
{
    QMutexLocker locker(&m_mutex);
    return m_partsSent;
}

void LoopbackHttpServer::clearRecords()
{
    QMutexLocker locker(&m_mutex);
    m_requests.clear();
    // Requests still running count towards the new peak: with 3 open and an old peak of 7, it
    // restarts at 3. Serials are not reset, so a late status cannot land on a newer record.
    m_maxOpen = m_open;
    m_partsSent = 0;
}

QByteArray LoopbackHttpServer::gzipEncode(const QByteArray &data)
{
    // qCompress gives a 4-byte length, a 2-byte zlib header, raw deflate data and a 4-byte Adler-32;
    // gzip wants the same deflate data between its own header and trailer.
    const QByteArray zlib = qCompress(data, 9);
    const QByteArray deflate = zlib.mid(6, zlib.size() - 6 - 4);
    // The length is given explicitly because the header holds zero bytes, at which a plain C
    // string would end.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += deflate;
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, static_cast<quint32>(data.size()));
    return out;
}

void LoopbackHttpServer::setMaxRequestBytes(qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    // Smaller limits are raised to 1024 bytes. The limit covers head and body together.
    m_maxRequestBytes = std::max<qint64>(1024, bytes);
}

qint64 LoopbackHttpServer::maxRequestBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxRequestBytes;
}

void LoopbackHttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        serve(socket);
}

// The socket is a child of the server and goes with it at the latest. The handlers use it as their
// context, so they stop when it is destroyed.
void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    auto connection = std::make_shared<Connection>();
    // Qt would otherwise take in all the peer sends before the request is looked at.
    socket->setReadBufferSize(maxRequestBytes() + 1);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] { readRequest(socket, connection); });
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket, connection] {
        endRequest(connection);
        // Deferred because this runs inside a signal of the same socket.
        socket->deleteLater();
    });
}

// Runs on each arrival and parses the buffer from its start until the request is complete. Until
// then requestRead stays false, so a connection that breaks off early is never counted.
void LoopbackHttpServer::readRequest(QTcpSocket *socket, const std::shared_ptr<Connection> &connection)
{
    if (connection->requestRead) {
        socket->readAll(); // one request per connection: anything after it is thrown away
        return;
    }
    const qint64 maxBytes = maxRequestBytes();
    // Reads at most one byte beyond the limit, enough to tell "full" from "too much": with a limit
    // of 1024 and 1000 bytes buffered, up to 25 more are taken.
    connection->buffer += socket->read(maxBytes + 1 - connection->buffer.size());
    const qsizetype end = connection->buffer.indexOf(headerEnd);
    if (end < 0) {
        dropOversizedRequest(socket, connection, maxBytes);
        return;
    }
    QList<QByteArray> lines = connection->buffer.left(end).split('\n');
    // Splitting at the line feed leaves a carriage return on each line, which trimming removes.
    for (QByteArray &line : lines)
        line = line.trimmed();
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    Request request;
    // value() gives an empty string for a missing word, so a malformed request line does not read
    // past the list.
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.headers = parseHeaders(lines);
    const qint64 bodyLength = std::max<qint64>(0, request.header("Content-Length").toLongLong());
    // Judged by the announced length, before the body is collected: a head ending at 200, 4
    // separator bytes and a body of 900 make 1104, over a limit of 1024.
    if (end + headerEnd.size() + bodyLength > maxBytes) {
        socket->abort();
        return;
    }
    if (connection->buffer.size() < end + headerEnd.size() + bodyLength)
        return;
    // "/a?x=1" gives path "/a" and query "x=1". Without a question mark the query is empty, so an
    // exact route set with an empty query matches as well.
    const qsizetype question = request.target.indexOf('?');
    request.path = QString::fromLatin1(question < 0 ? request.target : request.target.left(question));
    request.query = question < 0 ? QString() : QString::fromLatin1(request.target.mid(question + 1));
    request.body = connection->buffer.mid(end + headerEnd.size(), bodyLength);
    request.peerPort = socket->peerPort();
    connection->buffer.clear();
    connection->requestRead = true;
    {
        QMutexLocker locker(&m_mutex);
        // The serial lets answer() find this record again after other requests were appended or
        // the list was cleared.
        request.serial = ++m_nextSerial;
        if (m_keepsRequests)
            m_requests.append(request);
        m_maxOpen = std::max(m_maxOpen, ++m_open);
    }
    // Called after the lock is released, since answer() and routeFor() take the same non-recursive
    // mutex.
    answer(socket, connection, request);
}

void LoopbackHttpServer::dropOversizedRequest(QTcpSocket *socket, const std::shared_ptr<Connection> &connection,
                                              qint64 maxBytes)
{
    if (connection->buffer.size() <= maxBytes)
        return;
    connection->buffer.clear();
    // Nothing was answered, so nothing is counted as open.
    socket->abort();
}

// Path with query beats path alone, then comes the handler, then a 404. Returns a copy, so
// replacing a route does not change an answer under way.
LoopbackHttpServer::Route LoopbackHttpServer::routeFor(const Request &request) const
{
    QMutexLocker locker(&m_mutex);
    const auto exact = m_exactRoutes.constFind(request.path + QLatin1Char('?') + request.query);
    if (exact != m_exactRoutes.constEnd())
        return *exact;
    const auto byPath = m_routes.constFind(request.path);
    if (byPath != m_routes.constEnd())
        return *byPath;
    if (const Handler handler = m_fallbackHandler) {
        // The handler is copied and runs unlocked on the server's thread, so it may call the
        // server's own methods, such as setRoute(), without deadlock.
        locker.unlock();
        return handler(request);
    }
    return Route::text("Not Found", 404);
}

// A route is open only when user and password are both empty. The header must match exactly,
// including the spelling of "Basic": user "a" with password "b" expects "Basic YTpi".
bool LoopbackHttpServer::isAuthorized(const Route &route, const Request &request)
{
    if (route.authUser.isEmpty() && route.authPassword.isEmpty())
        return true;
    const QByteArray expected = "Basic " + (route.authUser + QLatin1Char(':') + route.authPassword).toUtf8().toBase64();
    return request.header("Authorization") == expected;
}

LoopbackHttpServer::Route LoopbackHttpServer::challenge(const Route &route)
{
    Route answer = Route::text("Authorization required", 401);
    answer.headers.append({"WWW-Authenticate", "Basic realm=\"" + route.authRealm.toUtf8() + "\", charset=\"UTF-8\""});
    return answer;
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const std::shared_ptr<Connection> &connection,
                                const Request &request)
{
    const Route route = routeFor(request);
    // A refused request gets a fresh 401 route without the original's parts, pieces or gzip, but
    // the delay below is still the original route's.
    const Route chosen = isAuthorized(route, request) ? route : challenge(route);
    {
        QMutexLocker locker(&m_mutex);
        // Searches from the newest, where this request usually is. Nothing is found when requests
        // are not kept or were cleared meanwhile.
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
            if (it->serial == request.serial) {
                it->status = chosen.status;
                break;
            }
        }
    }
    QPointer<QTcpSocket> guard(socket);
    const bool headOnly = request.method == "HEAD";
    QTimer::singleShot(std::max(0, route.delayMs), socket, [this, guard, connection, chosen, headOnly] {
        answerWhenOpen(guard, connection, chosen, headOnly);
    });
}

void LoopbackHttpServer::answerWhenOpen(const QPointer<QTcpSocket> &socket, const std::shared_ptr<Connection> &connection,
                                        const Route &route, bool headOnly)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Holds the answer until enough requests are open at once, checking every 10 ms. The count
    // includes this request, so 0 or 1 does not wait and 3 needs two others. A client that leaves
    // ends the polling.
    if (route.answerOnceOpen > concurrentRequests()) {
        QTimer::singleShot(10, socket, [this, socket, connection, route, headOnly] {
            answerWhenOpen(socket, connection, route, headOnly);
        });
        return;
    }
    sendAnswer(socket, connection, route, headOnly);
}

void LoopbackHttpServer::sendAnswer(QTcpSocket *socket, const std::shared_ptr<Connection> &connection,
                                    const Route &route, bool headOnly)
{
    if (route.closeWithoutAnswer) {
        // Ends the request before the socket drops; the disconnected handler calls this again and
        // the ended flag makes that a no-op.
        endRequest(connection);
        socket->abort();
        return;
    }
    const bool multipart = !route.parts.isEmpty();
    const QByteArray body = route.gzip ? gzipEncode(route.body) : route.body;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reasonPhrase(route.status) + "\r\n";
    // Multipart and piecewise answers announce no length, so the closing connection marks their
    // end. Otherwise the length is that of the body as sent, after compression.
    if (multipart)
        head += "Content-Type: multipart/x-mixed-replace;boundary=" + Route::kBoundary.toByteArray() + "\r\n";
    else if (!route.pieces)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n";
    if (route.gzip)
        head += "Content-Encoding: gzip\r\n";
    for (const auto &[name, value] : route.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    // A HEAD answer carries the same headers as the full one, its Content-Length included, but no
    // body.
    if (headOnly) {
        socket->disconnectFromHost();
        return;
    }
    if (multipart) {
        sendParts(socket, route, 0);
        return;
    }
    if (route.pieces) {
        sendPieces(socket, route, 0);
        return;
    }
    if (route.dripChunkSize > 0) {
        drip(socket, connection, body, route);
        return;
    }
    socket->write(body);
    socket->disconnectFromHost(); // after the written data; the request ends on disconnect
}

// Each step owns a copy of what is left: 10 bytes in chunks of 4 go out as 4, 4 and 2, closing
// right after the last. The chunk size must be above 0, which sendAnswer() checks, or the rest
// would never shrink.
void LoopbackHttpServer::drip(QPointer<QTcpSocket> socket, std::shared_ptr<Connection> connection, QByteArray rest,
                              const Route &route)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(rest.left(route.dripChunkSize));
    rest.remove(0, route.dripChunkSize);
    if (rest.isEmpty()) {
        socket->disconnectFromHost(); // after the written data; the request ends on disconnect
        return;
    }
    QTimer::singleShot(std::max(0, route.dripIntervalMs), socket, [this, socket, connection, rest, route] {
        drip(socket, connection, rest, route);
    });
}

void LoopbackHttpServer::sendParts(QPointer<QTcpSocket> socket, const Route &route, qsizetype next)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Held back while the client does not take what was written.
    constexpr qint64 backlog = 256 * 1024;
    // Tries the same part again later without advancing, so a slow client delays parts but loses
    // none, and unsent data stays bounded even on an endless route.
    if (socket->bytesToWrite() > backlog) {
        QTimer::singleShot(5, socket, [this, socket, route, next] { sendParts(socket, route, next); });
        return;
    }
    // -1 never equals next, which makes the route endless. With 3 parts and 2 rounds the total is
    // 6, and next = 4 sends part 4 % 3 = 1. The list must not be empty; sendAnswer() checks that.
    const qsizetype total = route.partRounds > 0 ? route.parts.size() * route.partRounds : -1;
    if (next == total) {
        if (route.holdOpen)
            return; // silent, the connection open
        socket->write("--" + Route::kBoundary.toByteArray() + "--\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray &part = route.parts.at(next % route.parts.size());
    QByteArray out = "--" + Route::kBoundary.toByteArray() + "\r\nContent-Type: " + route.partType + "\r\n";
    if (route.partLengths)
        out += "Content-Length: " + QByteArray::number(part.size()) + "\r\n";
    out += "\r\n" + part + "\r\n";
    socket->write(out);
    {
        QMutexLocker locker(&m_mutex);
        // Counts parts handed to the socket, not those the client has received.
        ++m_partsSent;
    }
    QTimer::singleShot(std::max(0, route.partIntervalMs), socket, [this, socket, route, next] {
        sendParts(socket, route, next + 1);
    });
}

void LoopbackHttpServer::sendPieces(QPointer<QTcpSocket> socket, const Route &route, qint64 next)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    constexpr qint64 backlog = 256 * 1024;
    if (socket->bytesToWrite() > backlog) {
        QTimer::singleShot(5, socket, [this, socket, route, next] { sendPieces(socket, route, next); });
        return;
    }
    // Asked on the server's thread for one index after another, and not while the backlog is full.
    // With holdOpen, an empty piece leaves the connection silent and the request open until it
    // disconnects.
    const QByteArray piece = route.pieces(next);
    if (piece.isEmpty()) {
        if (!route.holdOpen)
            socket->disconnectFromHost();
        return;
    }
    socket->write(piece);
    // Each piece goes out in a segment of its own, so a client sees the cuts the script made.
    socket->flush();
    QTimer::singleShot(std::max(0, route.pieceIntervalMs), socket, [this, socket, route, next] {
        sendPieces(socket, route, next + 1);
    });
}

// May be called repeatedly: it acts only for a request that was fully read and not yet ended, so
// each one lowers the open count once.
void LoopbackHttpServer::endRequest(const std::shared_ptr<Connection> &connection)
{
    if (!connection->requestRead || connection->ended)
        return;
    connection->ended = true;
    QMutexLocker locker(&m_mutex);
    m_open = std::max(0, m_open - 1);
}
