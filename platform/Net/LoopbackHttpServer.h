#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;
class QThread;

// An HTTP/1.1 server on 127.0.0.1, reachable from this machine only: the program serves content of
// its own with it, and tests their peers. It answers GET (and any other method; HEAD without the
// body) from routes set by its owner, one request per connection (Connection: close), and records
// what it was asked unless told not to.
// It runs on the thread that starts it, driven by that thread's event loop, or on a thread of its
// own so that a caller may block in a synchronous request. All its calls are thread-safe.
class LoopbackHttpServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoopbackHttpServer)

public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Route {
        int status = 200;
        HeaderList headers;
        QByteArray body;
        int delayMs = 0;          // before the status line goes out
        int answerOnceOpen = 0;   // above 0: after the delay, the answer also waits until this many
                                  // requests are open at once
        int dripChunkSize = 0;    // above 0: the body goes out in chunks of this size ...
        int dripIntervalMs = 0;   // ... with this pause between them
        bool closeWithoutAnswer = false;
        bool gzip = false;        // body sent gzip-encoded with Content-Encoding: gzip
        QString authUser;         // with authUser or authPassword set, a 401 Basic challenge
        QString authPassword;     // answers every request without these credentials
        QString authRealm = QStringLiteral("loopback");
        // With parts: a multipart/x-mixed-replace answer without a length of its own, in place of
        // the body. The parts go out in turn, partIntervalMs apart and only as fast as the client
        // takes them, for partRounds rounds (0: until the client goes); then the closing boundary
        // and the end of the connection, or with holdOpen silence on a connection left open.
        QList<QByteArray> parts;
        QByteArray partType = "image/jpeg";
        bool partLengths = true; // each part announces its Content-Length
        int partIntervalMs = 0;
        int partRounds = 1;
        bool holdOpen = false;
        // With a piece source: a body without a length of its own, made while it goes out. Piece n
        // is asked for once piece n - 1 is written and pieceIntervalMs passed, only as fast as the
        // client takes them; an empty piece ends the answer (with holdOpen: silence on a connection
        // left open). Called on the serving thread; the headers say what the body is.
        std::function<QByteArray(qint64 n)> pieces;
        int pieceIntervalMs = 0;

        static Route text(const QByteArray &body, int status = 200);
        static Route redirect(const QByteArray &location, int status = 302);
        static Route multipart(const QList<QByteArray> &parts, int intervalMs, int rounds = 1);
        // The given body in exactly these pieces, intervalMs apart.
        static Route inPieces(const QList<QByteArray> &pieces, int intervalMs, const HeaderList &headers);
        static constexpr QByteArrayView kBoundary = "loopbackframe";
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as it stood on the request line
        QString path;      // target up to '?', still percent-encoded
        QString query;     // after '?', still percent-encoded
        HeaderList headers;
        QByteArray body;   // as many bytes as Content-Length announced
        quint16 peerPort = 0; // tells the client's connections apart
        int status = 0;       // of the answer, once chosen
        quint64 serial = 0;
        QByteArray header(QByteArrayView name) const; // case-insensitive
    };

    // Answers a request from what it asks; runs on the serving thread, outside the server's lock.
    using Handler = std::function<Route(const Request &)>;

    // A request (head and body) that grows past this is no request of a client of ours: its
    // connection is dropped unanswered. A server that takes uploads sets a larger bound.
    static constexpr qint64 kMaxRequestBytes = 64 * 1024;
    void setMaxRequestBytes(qint64 bytes);
    qint64 maxRequestBytes() const;

    enum class Mode { CallerThread, OwnThread };

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    bool start(Mode mode = Mode::CallerThread, quint16 port = 0);
    void stop();
    bool isListening() const;
    quint16 port() const;
    // http://127.0.0.1:<port> followed by the given path and query.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // A route for the path with any query; the second form for this exact query only, which wins.
    void setRoute(const QString &path, const Route &route);
    void setRoute(const QString &path, const QString &query, const Route &route);
    // Asked for a request that no route answers (instead of the 404 answer).
    void setFallbackHandler(Handler handler);
    void clearRoutes();

    // A server that runs for a whole program run keeps no list of the requests it answered.
    void setKeepsRequests(bool keep);
    QList<Request> requests() const;
    int requestCount() const;
    int requestCount(const QString &path) const;
    // Requests read and not yet fully answered, now and at most so far.
    int concurrentRequests() const;
    int maxConcurrentRequests() const;
    // Parts of multipart answers handed to the sockets so far.
    int partsSent() const;
    void clearRecords();

    static QByteArray gzipEncode(const QByteArray &data);

private:
    struct Connection;

    void createServer(quint16 port);
    void destroyServer();
    void acceptConnections();
    void serve(QTcpSocket *socket);
    void readRequest(QTcpSocket *socket, const std::shared_ptr<Connection> &connection);
    void dropOversizedRequest(QTcpSocket *socket, const std::shared_ptr<Connection> &connection, qint64 maxBytes);
    void answer(QTcpSocket *socket, const std::shared_ptr<Connection> &connection, const Request &request);
    void answerWhenOpen(const QPointer<QTcpSocket> &socket, const std::shared_ptr<Connection> &connection,
                        const Route &route, bool headOnly);
    void sendAnswer(QTcpSocket *socket, const std::shared_ptr<Connection> &connection, const Route &route,
                    bool headOnly);
    void sendParts(QPointer<QTcpSocket> socket, const Route &route, qsizetype next);
    void sendPieces(QPointer<QTcpSocket> socket, const Route &route, qint64 next);
    void drip(QPointer<QTcpSocket> socket, std::shared_ptr<Connection> connection, QByteArray rest,
              const Route &route);
    void endRequest(const std::shared_ptr<Connection> &connection);
    Route routeFor(const Request &request) const;
    static bool isAuthorized(const Route &route, const Request &request);
    static Route challenge(const Route &route);

    mutable QMutex m_mutex;
    QHash<QString, Route> m_routes;      // by path
    // by path + '?' + query
    QHash<QString, Route> m_exactRoutes;
    Handler m_fallbackHandler;
    QList<Request> m_requests;
    quint64 m_nextSerial = 0;
    bool m_keepsRequests = true;
    int m_open = 0;
    int m_maxOpen = 0;
    int m_partsSent = 0;
    quint16 m_port = 0;
    qint64 m_maxRequestBytes = kMaxRequestBytes;

    QThread *m_thread = nullptr;
    QObject *m_anchor = nullptr; // lives on the serving thread and owns the server
    QTcpServer *m_server = nullptr;
};
