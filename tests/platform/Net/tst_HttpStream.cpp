/*
 * Exercises HTTP streaming over loopback connections: bytes handed over while the answer still
 * runs, the inactivity limit, back-pressure, redirects, cancelling and deletion. A test typically
 * sets a route on its own server, opens a stream through the client and watches the stream's
 * signals, often through a Reader that gathers head, bytes and end. The waiting macros run the
 * event loop that delivers those signals. Expected bytes come from rebuilding the server's
 * multipart body locally. The network-use count is shared by the whole process, so it has to be
 * back at zero between tests.
 */
#include <optional>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "Net/HttpClient.h"
#include "Net/HttpStream.h"
#include "Net/MultipartReader.h"
#include "Services/NetworkIndicator.h"
#include "Net/LoopbackHttpServer.h"

using Route = LoopbackHttpServer::Route;
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)
Q_DECLARE_METATYPE(HttpError)

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 30000;

// A frame shaped like a JPEG image: start marker, numbered filler, end marker.
QByteArray frame(int number, int size = 400)
{
    // Two marker bytes, 8 digits, filler and two marker bytes: the default size of 400 leaves 400
    // - 10 - 2 = 388 bytes of filler. A size below 12 gets no filler and still yields 12 bytes.
    QByteArray bytes("\xff\xd8", 2);
    bytes += QByteArray::number(number).rightJustified(8, '0');
    // The letter repeats after 26 frames: frames 1 and 27 both use 'b', and only the digits tell
    // them apart.
    bytes += QByteArray(size - bytes.size() - 2, char('a' + number % 26));
    bytes += QByteArray("\xff\xd9", 2);
    return bytes;
}

QList<QByteArray> frames(int count, int size = 400)
{
    QList<QByteArray> list;
    for (int i = 0; i < count; ++i)
        list.append(frame(i, size));
    return list;
}

// The body the loopback server sends for these parts, closing boundary included.
QByteArray multipartBody(const QList<QByteArray> &parts, bool closed)
{
    const QByteArray boundary = "--" + Route::kBoundary.toByteArray();
    QByteArray body;
    // Header order and line ends must match the server's output byte for byte, since tests compare
    // whole bodies. Content-Length counts the part alone, not the line end after it.
    for (const QByteArray &part : parts)
        body += boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(part.size())
            + "\r\n\r\n" + part + "\r\n";
    if (closed)
        body += boundary + "--\r\n";
    return body;
}

// Collects what a stream delivers, reading everything as it arrives unless told to hold back.
struct Reader {
    // The connections end with the stream, but the lambdas point at this very Reader, so a copy
    // would receive nothing, and no signal may arrive once it is gone. cleanup() deletes the
    // streams' owner before it runs the event loop again.
    explicit Reader(HttpStream *stream, bool consuming = true) : stream(stream), consuming(consuming)
    {
        QObject::connect(stream, &HttpStream::responseReceived, stream, [this](const HttpResponse &response) {
            heads.append(response);
            headBeforeBytes = headBeforeBytes && data.isEmpty() && readyReads == 0;
        });
        // Inside the lambda the plain names mean the constructor's parameters, which are not
        // captured. Going through this-> reaches the members, so a later change of consuming takes
        // effect.
        QObject::connect(stream, &HttpStream::readyRead, stream, [this] {
            ++readyReads;
            if (this->consuming)
                data += this->stream->read();
        });
        // The end and the last bytes are stored in one call, so a test that waits for end finds
        // data complete, even with consuming off.
        QObject::connect(stream, &HttpStream::finished, stream, [this](const HttpResponse &response) {
            end = response;
            data += this->stream->read(); // what was left unread
        });
    }

    HttpStream *stream;
    bool consuming;
    QList<HttpResponse> heads;
    QByteArray data;
    int readyReads = 0;
    bool headBeforeBytes = true;
    std::optional<HttpResponse> end;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row too, so a row gets a fresh server and can
// compare requestCount() exactly.
class tst_HttpStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void deliversChunksAsTheyArrive();
    void outlivesAnyTotalTimeout();
    void timesOutWhenTheStreamFallsSilent();
    void boundsBytesWaitingForAReader();
    void splitsAMotionJpegStreamIntoFrames();
    void answersHead_data();
    void answersHead();
    void refusesUnsupportedAddressesLater();
    void cancelAndDeleteEndNetworkUse_data();
    void cancelAndDeleteEndNetworkUse();
    void deletedFromItsOwnSignals_data();
    void deletedFromItsOwnSignals();

private:
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<QObject> m_owner;
};

void tst_HttpStream::init()
{
    NetworkIndicator::shared().resetNetworkUse();
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start());
    m_client = std::make_unique<HttpClient>();
    m_owner = std::make_unique<QObject>();
}

void tst_HttpStream::cleanup()
{
    // Streams go first with their owner, while the client and the server they use still exist. The
    // members' declaration order gives the same sequence on destruction.
    m_owner.reset();
    m_client.reset();
    m_server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
}

void tst_HttpStream::deliversChunksAsTheyArrive()
{
    // Endless: nothing would ever arrive if the client waited for the end.
    m_server->setRoute("/live", Route::multipart(frames(3), 40, 0));
    HttpStream *stream = m_client->stream(HttpRequest(m_server->url("/live")), m_owner.get());
    QCOMPARE(stream->parent(), m_owner.get());
    // Connected only after stream() has returned, so the test relies on no signal being emitted
    // inside that call.
    Reader reader(stream);

    const QByteArray firstThree = multipartBody(frames(3), false);
    QTRY_VERIFY_WITH_TIMEOUT(reader.data.size() >= firstThree.size(), kTimeout);
    // A busy machine may hand several frames over at once: what counts is that they come while the
    // stream goes on.
    QVERIFY(reader.data.startsWith(firstThree));
    QVERIFY(!stream->isFinished());
    QCOMPARE(NetworkIndicator::shared().count(), 1);
    QCOMPARE(reader.heads.size(), 1);
    QVERIFY(reader.headBeforeBytes);
    QCOMPARE(reader.heads.first().statusCode, 200);
    QCOMPARE(reader.heads.first().mimeType(), QString("multipart/x-mixed-replace"));
    QVERIFY(reader.heads.first().header("Content-Type").contains("boundary=loopbackframe"));

    stream->cancel();
    QVERIFY2(!reader.end, "finished() comes later, never inside cancel()");
    QVERIFY(stream->isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(reader.end.has_value(), kTimeout);
    QCOMPARE(reader.end->error, HttpError::Cancelled);
    // A plain comparison, not a wait: the network use must already be given back when finished()
    // is delivered. The server notices the closed connection in its own time, so its count is
    // waited for.
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
}

void tst_HttpStream::outlivesAnyTotalTimeout()
{
    // About 2 s in all, twice the inactivity limit, never silent for more than a twentieth of it
    // (the margin keeps a loaded machine's stalls from passing for silence).
    const QList<QByteArray> parts = frames(40, 2000);
    m_server->setRoute("/live", Route::multipart(parts, 50));
    HttpRequest request(m_server->url("/live"));
    request.timeoutMs = 1000;
    // A single part of 2000 bytes already exceeds this, so a stream that honoured the cap could
    // not deliver the 40 parts.
    request.maxBodySize = 1000; // whole-body downloads only
    Reader reader(m_client->stream(request, m_owner.get()));

    QTRY_VERIFY_WITH_TIMEOUT(reader.end.has_value(), kTimeout);
    QCOMPARE(reader.end->error, HttpError::None);
    QCOMPARE(reader.end->statusCode, 200);
    QVERIFY(reader.end->body.isEmpty());
    QCOMPARE(reader.data, multipartBody(parts, true));
    QCOMPARE(reader.heads.size(), 1);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_HttpStream::timesOutWhenTheStreamFallsSilent()
{
    Route route = Route::multipart(frames(2), 20);
    // After the second part the server sends neither a closing boundary nor an end, which leaves
    // the inactivity limit to end the stream.
    route.holdOpen = true;
    m_server->setRoute("/live", route);
    HttpRequest request(m_server->url("/live"));
    request.timeoutMs = 400;
    Reader reader(m_client->stream(request, m_owner.get()));

    QTRY_VERIFY_WITH_TIMEOUT(reader.end.has_value(), kTimeout);
    QCOMPARE(reader.end->error, HttpError::Timeout);
    QCOMPARE(reader.data, multipartBody(frames(2), false));
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
}

void tst_HttpStream::boundsBytesWaitingForAReader()
{
    constexpr qint64 limit = 256 * 1024;
    // One round is 8 x 64 KiB = 512 KiB of frames, twice the limit, so the client has to stop
    // within the first round.
    const QList<QByteArray> parts = frames(8, 64 * 1024);
    m_server->setRoute("/live", Route::multipart(parts, 0, 0));
    HttpRequest request(m_server->url("/live"));
    // Long enough that the flow resuming after the read is not taken for silence on a busy machine.
    request.timeoutMs = 1000;
    HttpStream *stream = m_client->stream(request, m_owner.get(), limit);
    QCOMPARE(stream->bufferLimit(), limit);
    Reader reader(stream, false);

    qint64 most = 0;
    QTRY_VERIFY_WITH_TIMEOUT(stream->bytesAvailable() > 0, kTimeout);
    // The client stops taking bytes near its limit and the server is held back in turn, once the
    // kernel's socket buffers are full (how soon, and at how many bytes exactly, depends on the
    // machine's load and Qt's read sizes): an unbounded reader would keep the endless stream
    // flowing for ever. Held for longer than the inactivity limit meanwhile: the reader's pause is
    // not the network's silence. Each look spans longer than that limit and is judged once.
    int sentWhileFull = -1;
    bool held = false;
    QDeadlineTimer deadline(kTimeout);
    // A pass notes the parts sent and the bytes waiting, runs the event loop for 1500 ms and
    // compares. Early passes may still see buffers filling; one in which neither number moved
    // proves the hold.
    while (!held && !deadline.hasExpired() && !reader.end) {
        const int before = m_server->partsSent();
        const qint64 bytesBefore = stream->bytesAvailable();
        // This wait is meant to run out: true would mean the stream ended. As 1500 ms exceeds the
        // 1000 ms inactivity limit, a pause mistaken for silence would show up here. The polled
        // condition also samples the highest fill.
        QVERIFY(!QTest::qWaitFor([&] {
            most = std::max(most, stream->bytesAvailable());
            return reader.end.has_value();
        }, 1500));
        sentWhileFull = m_server->partsSent();
        held = sentWhileFull == before && stream->bytesAvailable() == bytesBefore;
    }
    QVERIFY2(held, qPrintable(QStringLiteral("%1 parts sent, %2 bytes waiting")
                                  .arg(sentWhileFull).arg(stream->bytesAvailable())));
    // The fill may pass the limit by 64 KiB, so up to 256 + 64 = 320 KiB is accepted.
    QVERIFY2(most <= limit + 64 * 1024, qPrintable(QString::number(most)));
    QVERIFY(!reader.end);
    QVERIFY(reader.data.isEmpty());

    // Once read, the stream goes on where it stood, every byte in order.
    reader.consuming = true;
    // Taking the waiting bytes lets the flow resume; what follows comes through readyRead, now
    // that the Reader consumes.
    reader.data = stream->read();
    QTRY_VERIFY_WITH_TIMEOUT(m_server->partsSent() >= sentWhileFull + 16, kTimeout);
    QTRY_VERIFY2_WITH_TIMEOUT(reader.data.size() >= multipartBody(parts, false).size() * 2,
                              qPrintable(reader.end ? reader.end->errorText : QStringLiteral("still open")), kTimeout);
    // The client stopped near 256 KiB, inside the first round, so a byte lost or repeated at the
    // pause would break this comparison over two rounds.
    QVERIFY(reader.data.startsWith(multipartBody(parts, false) + multipartBody(parts, false)));
    QVERIFY(!reader.end);
    stream->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(reader.end.has_value(), kTimeout);
    QCOMPARE(reader.end->error, HttpError::Cancelled);
}

void tst_HttpStream::splitsAMotionJpegStreamIntoFrames()
{
    QList<QByteArray> jpegs;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(colour);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPEG"));
        jpegs.append(buffer.data());
    }
    Route route = Route::multipart(jpegs, 30, 2);
    // Without Content-Length the parser has to recognise a frame's end by the boundary that
    // follows.
    route.partLengths = false;
    m_server->setRoute("/live", route);

    HttpStream *stream = m_client->stream(HttpRequest(m_server->url("/live")), m_owner.get());
    // Empty until the head supplies the boundary. The readyRead handler uses it unchecked and so
    // relies on the head coming before the bytes.
    std::optional<MultipartReader> reader;
    QList<QByteArray> frames;
    std::optional<HttpResponse> end;
    connect(stream, &HttpStream::responseReceived, this, [&](const HttpResponse &head) {
        reader.emplace(MultipartReader::boundaryOf(head.header("Content-Type")));
    });
    connect(stream, &HttpStream::readyRead, this, [&] {
        for (const auto &event : reader->feed(stream->read())) {
            // PartBegan opens a frame, and the other kinds append to the last one, which exists
            // because a part begins before its data.
            if (event.kind == MultipartReader::Event::Kind::PartBegan)
                frames.append(QByteArray());
            else
                frames.last() += event.data;
        }
    });
    connect(stream, &HttpStream::finished, this, [&](const HttpResponse &response) { end = response; });
    QTRY_VERIFY_WITH_TIMEOUT(end.has_value(), kTimeout);

    QCOMPARE(end->error, HttpError::None);
    QVERIFY(reader->isAtEnd());
    QCOMPARE(frames, jpegs + jpegs);
    for (const QByteArray &frame : frames)
        QVERIFY(!QImage::fromData(frame, "JPEG").isNull());
}

void tst_HttpStream::answersHead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // Requests the server must have seen: one for a direct answer, two where a redirect is
    // followed or a challenge is answered by asking again.
    QTest::addColumn<int>("requests");

    QTest::newRow("stream") << "/live" << 200 << 1;
    QTest::newRow("redirected to the stream") << "/old" << 200 << 2;
    QTest::newRow("challenge answered") << "/guarded" << 200 << 2;
    QTest::newRow("missing") << "/missing" << 404 << 1;
}

void tst_HttpStream::answersHead()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, requests);
    const QList<QByteArray> parts = frames(3);
    m_server->setRoute("/live", Route::multipart(parts, 10));
    m_server->setRoute("/old", Route::redirect("/live"));
    Route guarded = Route::multipart(parts, 10);
    guarded.authUser = "viewer";
    guarded.authPassword = "p@ss/#";
    m_server->setRoute("/guarded", guarded);
    m_server->setRoute("/missing", Route::text("no such camera", 404));

    HttpRequest request(m_server->url(path));
    request.user = "viewer";
    request.password = "p@ss/#";
    Reader reader(m_client->stream(request, m_owner.get()));
    QTRY_VERIFY_WITH_TIMEOUT(reader.end.has_value(), kTimeout);

    QCOMPARE(reader.end->error, HttpError::None);
    // A redirect or a challenge must stay out of sight: just the final answer's head is reported.
    QCOMPARE(reader.heads.size(), 1);
    QVERIFY(reader.headBeforeBytes);
    QCOMPARE(reader.heads.first().statusCode, status);
    QCOMPARE(reader.end->statusCode, status);
    // A 404 is not an error of the transfer: its text comes through read() like the bytes of a
    // stream.
    QCOMPARE(reader.data, status == 200 ? multipartBody(parts, true) : QByteArray("no such camera"));
    QCOMPARE(m_server->requestCount(), requests);
    for (const auto &seen : m_server->requests())
        QVERIFY(!seen.target.contains("viewer"));
}

// An unsupported address still yields a stream, finished from the start. Its finished() comes
// later from the event loop, which gives the caller time to connect.
void tst_HttpStream::refusesUnsupportedAddressesLater()
{
    HttpStream *stream = m_client->stream(HttpRequest(QUrl("ftp://127.0.0.1/live")), m_owner.get());
    Reader reader(stream);
    QVERIFY(stream->isFinished());
    QVERIFY(!reader.end);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(reader.end.has_value(), kTimeout);
    QCOMPARE(reader.end->error, HttpError::UnsupportedScheme);
    QVERIFY(reader.heads.isEmpty());
    QCOMPARE(m_server->requestCount(), 0);
}

void tst_HttpStream::cancelAndDeleteEndNetworkUse_data()
{
    QTest::addColumn<int>("how");

    QTest::newRow("stream deleted") << 0;
    QTest::newRow("owner deleted") << 1;
    QTest::newRow("client deleted") << 2;
}

void tst_HttpStream::cancelAndDeleteEndNetworkUse()
{
    QFETCH(int, how);
    m_server->setRoute("/live", Route::multipart(frames(2), 50, 0));
    HttpStream *stream = m_client->stream(HttpRequest(m_server->url("/live")), m_owner.get());
    // Becomes null with the stream, which tells further down whether it outlived the deletion.
    // When the client goes, the stream's parent is still there.
    QPointer<HttpStream> guard(stream);
    int finishedCalls = 0;
    connect(stream, &HttpStream::finished, this, [&] { ++finishedCalls; });
    // Nobody reads here, so unread bytes are waiting at the moment of deletion; a stream that
    // survives must have dropped them.
    QTRY_VERIFY_WITH_TIMEOUT(stream->bytesAvailable() > 0, kTimeout);
    QCOMPARE(NetworkIndicator::shared().count(), 1);

    if (how == 0)
        delete stream;
    else if (how == 1)
        m_owner.reset();
    else
        m_client.reset();
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
    if (guard) {
        QVERIFY(guard->isFinished());
        QCOMPARE(guard->bytesAvailable(), 0);
        QVERIFY(guard->read().isEmpty());
    }
    // A finished() would have been posted by now.
    QCoreApplication::sendPostedEvents();
    // The waits above can return without running the event loop if their condition already holds,
    // so pending events are delivered here before the calls are counted.
    QCoreApplication::processEvents();
    QCOMPARE(finishedCalls, 0);
}

void tst_HttpStream::deletedFromItsOwnSignals_data()
{
    QTest::addColumn<bool>("onHead");

    QTest::newRow("on the head") << true;
    QTest::newRow("on the first bytes") << false;
}

// Deletes the stream inside a slot of its own signal, so the code that emits must not touch the
// stream after the signal returns.
void tst_HttpStream::deletedFromItsOwnSignals()
{
    QFETCH(bool, onHead);
    m_server->setRoute("/live", Route::multipart(frames(2), 50, 0));
    HttpStream *stream = m_client->stream(HttpRequest(m_server->url("/live")), m_owner.get());
    QPointer<HttpStream> guard(stream);
    if (onHead)
        connect(stream, &HttpStream::responseReceived, stream, [stream] { delete stream; });
    else
        connect(stream, &HttpStream::readyRead, stream, [stream] { delete stream; });

    QTRY_VERIFY_WITH_TIMEOUT(!guard, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
    QCOMPARE(m_client->runningCount(), 0);
}

QTEST_GUILESS_MAIN(tst_HttpStream)
#include "tst_HttpStream.moc"
