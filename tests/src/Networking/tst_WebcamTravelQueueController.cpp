/*
 * Drives the shared fetch queue against an HTTP fixture server on the loopback interface and
 * checks what it announces. Each test hands addresses to addDownloadOperation, and init has
 * registered two handlers that turn the resulting notices into entries of m_posted, which the test
 * then waits for and compares. The queue, the notification center, the network indicator and the
 * logger are shared by the whole process, so init puts the queue's time limits and the indicator
 * back, and cleanup waits until the queue is idle. The tests run the event loop while waiting; two
 * of them block the main thread on purpose and let the server run in a thread of its own.
 */
#include <memory>

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Services/Logger.h"
#include "Services/NetworkIndicator.h"
#include "support/DirectoryFixtureServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// One notice as the handlers in init recorded it. For a failure, data stays empty, because that
// notice carries nothing but the address.
struct Posted {
    QString name;
    QString url;
    QByteArray data;
};

} // namespace

// Test data columns go through Qt's meta type system, which has to know a type of one's own before
// QTest can store and fetch it.
Q_DECLARE_METATYPE(HttpFailure)

class tst_WebcamTravelQueueController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init and cleanup around each test function, and again around each row of a
    // data-driven one, so each row starts with a new server and an empty m_posted.
    void init();
    void cleanup();

    void refusesEmptyAndInFlightAddresses();
    void acceptsAnAddressAgainOnceAnswered();
    void runsTwoFetchesAtATime();
    void freesASlotOnlyAfterTheAnswerWasHandled();
    void leavesTheLoadingListOnlyWithItsOutcome_data();
    void leavesTheLoadingListOnlyWithItsOutcome();
    void postsByStatusAndBody_data();
    void postsByStatusAndBody();
    void failsAnAnswerPastTheSizeBound();
    void asksForGzipThroughQtAndDecodesIt();
    void timesOutAfterInactivity();
    void drippingAnswersEndAtTheDeadlineAndFreeTheQueue();
    void keepsHowAFetchFailed_data();
    void keepsHowAFetchFailed();
    void countsNetworkUseOnce();
    void logsFailuresWithoutSecrets();

private:
    // Needs the running server, since the base address comes from it.
    QString address(const QString &query) const;
    bool waitForPosts(int count, int timeoutMs = 20000);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
    std::unique_ptr<QObject> m_observer;
    // Notices in order of arrival. Several tests rely on that order when they compare first() and
    // last().
    QList<Posted> m_posted;
};

// The server has to be running before a test asks for an address. The handlers capture this and
// fill m_posted, which is why it is cleared before they are registered.
void tst_WebcamTravelQueueController::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_server = std::make_unique<DirectoryFixtureServer>();
    QVERIFY(m_server->start());
    m_posted.clear();
    m_observer = std::make_unique<QObject>();
    auto &center = NotificationCenter::defaultCenter();
    center.addObserver(m_observer.get(), WebcamTravelQueueController::kWebcamListAvailable,
                       [this](const Notification &notification) {
                           const QVariantMap answer = notification.object.toMap();
                           // The success notice carries a map with url and data, whereas the
                           // failure notice below carries the bare address string. Both are
                           // brought into the same shape here.
                           m_posted.append({notification.name, answer.value(QStringLiteral("url")).toString(),
                                            answer.value(QStringLiteral("data")).toByteArray()});
                       });
    center.addObserver(m_observer.get(), WebcamTravelQueueController::kWebcamListFailed,
                       [this](const Notification &notification) {
                           m_posted.append({notification.name, notification.object.toString(), {}});
                       });
    // The controller outlives the single test, so limits shortened by an earlier test, such as the
    // 300 ms in timesOutAfterInactivity, would otherwise still apply here.
    WebcamTravelQueueController::sharedWebcamTravelQueueController().setTimeoutInterval(
        WebcamTravelQueueController::kDefaultTimeoutMs);
    WebcamTravelQueueController::sharedWebcamTravelQueueController().setDeadlineInterval(
        WebcamTravelQueueController::kDefaultDeadlineMs);
    // The count is process-wide too; countsNetworkUseOnce compares it with exactly 1 and needs it
    // to start from zero.
    NetworkIndicator::shared().resetNetworkUse();
}

void tst_WebcamTravelQueueController::cleanup()
{
    // Nothing may still be on its way into the next test.
    QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(),
                             20000);
    // Turns the event loop a little longer, so that events already queued when the last address
    // left the list are handled while observer and server still exist.
    QTest::qWait(20);
    m_observer.reset();
    m_server.reset();
    m_paths.reset();
}

// The arg() call applies to the literal alone and the query is appended afterwards, so percent
// signs in the query are not taken for place markers. The pattern ends in an ampersand, so a query
// must start with a parameter name.
QString tst_WebcamTravelQueueController::address(const QString &query) const
{
    return m_server->baseURL() + QStringLiteral("/rest?format=json&devid=%1&").arg(DirectoryFixtureServer::kDeveloperID)
           + query;
}

// Runs the event loop until at least count notices are recorded, which is what lets the handlers
// run at all. More may have come in, so a test that needs an exact number compares the size
// itself. Returns false when the time runs out.
bool tst_WebcamTravelQueueController::waitForPosts(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_posted.size() >= count; }, timeoutMs);
}

void tst_WebcamTravelQueueController::refusesEmptyAndInFlightAddresses()
{
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    // Holds the answer back so that the first fetch is still under way when the same address is
    // offered again.
    m_server->setDelayMs(300);
    const QString url = address(QStringLiteral("method=wct.webcams.list_new&per_page=25&page=1"));

    QVERIFY(!queue.addDownloadOperation(QString()));
    QVERIFY(queue.addDownloadOperation(url));
    QVERIFY(!queue.addDownloadOperation(url));
    // The address is listed as soon as addDownloadOperation returns, before the event loop has
    // turned.
    QCOMPARE(queue.currentlyLoading(), QStringList{url});

    QVERIFY(waitForPosts(1));
    // Longer than the 300 ms delay of the server: had the refused address been fetched after all,
    // its answer would arrive in this time and show as a second entry.
    QTest::qWait(400);
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(m_posted.first().name, WebcamTravelQueueController::kWebcamListAvailable);
    QCOMPARE(m_posted.first().url, url);
    QCOMPARE(m_server->requestCount(QStringLiteral("wct.webcams.list_new")), 1);
}

void tst_WebcamTravelQueueController::acceptsAnAddressAgainOnceAnswered()
{
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    const QString url = address(QStringLiteral("method=wct.webcams.list_popular&per_page=25&page=1"));
    // The address is free again by the time its observers hear of it.
    std::optional<bool> acceptedInsideHandler;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, WebcamTravelQueueController::kWebcamListAvailable,
                                                    [&](const Notification &) {
                                                        // Tests whether the optional is still unset, not its
                                                        // value. Only the first notice asks again; without
                                                        // this check each answer would start another fetch,
                                                        // without end.
                                                        if (!acceptedInsideHandler)
                                                            acceptedInsideHandler = queue.addDownloadOperation(url);
                                                    });
    QVERIFY(queue.addDownloadOperation(url));
    // The second notice can come only from the fetch started inside the handler.
    QVERIFY(waitForPosts(2));
    QCOMPARE(acceptedInsideHandler, std::optional<bool>(true));
    QCOMPARE(m_server->requestCount(QStringLiteral("wct.webcams.list_popular")), 2);
}

void tst_WebcamTravelQueueController::runsTwoFetchesAtATime()
{
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    m_server->setDelayMs(250);
    // Each page number makes a different address, so none of the five is refused as already
    // loading.
    for (int page = 1; page <= 5; ++page)
        QVERIFY(queue.addDownloadOperation(address(QStringLiteral("method=wct.webcams.list_new&per_page=5&page=%1").arg(page))));
    QVERIFY(waitForPosts(5));
    // Compared for equality: more would break the limit, and fewer would mean that the fetches ran
    // one after the other. The 250 ms delay makes the first two overlap.
    QCOMPARE(m_server->http().maxConcurrentRequests(), WebcamTravelQueueController::kMaxConcurrentFetches);
    for (const Posted &posted : std::as_const(m_posted))
        QCOMPARE(posted.name, WebcamTravelQueueController::kWebcamListAvailable);
}

// Replaces the server made by init, since one served from the main thread could not take requests
// while the handler sleeps. If a place were freed before the notice was handled, the third request
// would reach the server during the 300 ms sleep and the first handler would count 3 instead of at
// most 2.
void tst_WebcamTravelQueueController::freesASlotOnlyAfterTheAnswerWasHandled()
{
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    // Served from a thread of its own: it counts what arrives while the main thread is in the handler.
    m_server = std::make_unique<DirectoryFixtureServer>();
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    m_server->setDelayMs(100);
    // Declared before the observer, so that it is destroyed after it; the handler holds a
    // reference to this list.
    QList<int> requestsSeenByHandler;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, WebcamTravelQueueController::kWebcamListAvailable,
                                                    [&](const Notification &) {
                                                        // A slow observer: the third fetch must wait for it,
                                                        // however soon the others arrived.
                                                        QThread::msleep(300);
                                                        requestsSeenByHandler.append(m_server->http().requestCount());
                                                    });
    for (int page = 1; page <= 3; ++page)
        QVERIFY(queue.addDownloadOperation(address(QStringLiteral("method=wct.webcams.list_recent&per_page=5&page=%1").arg(page))));
    QVERIFY(waitForPosts(3));
    // Looks at the first call only. By the later calls the first place has been given back and the
    // third request may rightly have arrived.
    QVERIFY2(requestsSeenByHandler.first() <= WebcamTravelQueueController::kMaxConcurrentFetches,
             qPrintable(QString::number(requestsSeenByHandler.first())));
}

void tst_WebcamTravelQueueController::leavesTheLoadingListOnlyWithItsOutcome_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("answered") << 200;
    QTest::newRow("failed") << 500;
}

// Checks that an address does not disappear from the loading list before its notice has been
// posted. Whoever waits for the list to empty could otherwise go on without the outcome. Both the
// answered and the failed way are run.
void tst_WebcamTravelQueueController::leavesTheLoadingListOnlyWithItsOutcome()
{
    QFETCH(int, status);
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    // Served from a thread of its own: the fetch ends while the main thread does not turn its loop.
    DirectoryFixtureServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    const QString path = QStringLiteral("/outcome-%1").arg(status);
    server.http().setRoute(path, LoopbackHttpServer::Route::text(QByteArray("{\"status\":\"ok\"}"), status));
    const QString url = server.baseURL() + path + QStringLiteral("?method=x");
    QVERIFY(queue.addDownloadOperation(url));

    // The main thread looks at the list between two turns of its loop, as a wait on the list does,
    // while the fetch ends on its worker: once the address has gone, its outcome must have been
    // announced.
    QDeadlineTimer asked(20000);
    // Sleeps instead of using qWait, because qWait would turn the event loop and deliver the
    // outcome. The loop ends once the server has received the request.
    while (server.http().requestCount(path) == 0 && !asked.hasExpired())
        QThread::msleep(1);
    QDeadlineTimer grace(500);
    // Gives the fetch up to 500 ms to end while the main loop stands still. A list that empties in
    // this time ends the wait early and is judged below.
    while (!queue.currentlyLoading().isEmpty() && !grace.hasExpired())
        QThread::msleep(1);
    // Either state is allowed, but list and notices must agree: an empty list needs the one notice
    // already recorded, and a listed address must not have been announced yet.
    if (queue.currentlyLoading().isEmpty())
        QCOMPARE(m_posted.size(), 1);
    else
        QVERIFY(m_posted.isEmpty());

    // From here the main loop turns again. The size is compared directly after the list is seen
    // empty, with no further wait, so a notice that came later than the removal would fail the
    // test.
    QVERIFY(QTest::qWaitFor([&] { return queue.currentlyLoading().isEmpty(); }, 20000));
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(m_posted.first().url, url);
    QCOMPARE(m_posted.first().name, status == 200 ? WebcamTravelQueueController::kWebcamListAvailable
                                                   : WebcamTravelQueueController::kWebcamListFailed);
}

// The columns empty and closed shape the route, and available is the expected outcome. The rows
// with 399 and 400 mark the border between an answer and a failure. The last two rows use status
// 200, so that the missing body or the missing answer alone can be what makes them fail.
void tst_WebcamTravelQueueController::postsByStatusAndBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("available");

    QTest::newRow("200 with a body") << 200 << false << false << true;
    QTest::newRow("399 with a body") << 399 << false << false << true;
    QTest::newRow("400") << 400 << false << false << false;
    QTest::newRow("500") << 500 << false << false << false;
    QTest::newRow("200 with an empty body") << 200 << true << false << false;
    QTest::newRow("connection closed without an answer") << 200 << false << true << false;
}

void tst_WebcamTravelQueueController::postsByStatusAndBody()
{
    QFETCH(int, status);
    QFETCH(bool, empty);
    QFETCH(bool, closed);
    QFETCH(bool, available);

    // The row's tag becomes part of the path, with blanks replaced: "399 with a body" gives
    // /status-399-with-a-body. Each row thus has a route and an address of its own.
    const QString path = QStringLiteral("/status-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    LoopbackHttpServer::Route route = LoopbackHttpServer::Route::text(empty ? QByteArray() : QByteArray("{\"status\":\"ok\"}"), status);
    route.closeWithoutAnswer = closed;
    m_server->http().setRoute(path, route);
    const QString url = m_server->baseURL() + path + QStringLiteral("?method=x");

    QVERIFY(WebcamTravelQueueController::sharedWebcamTravelQueueController().addDownloadOperation(url));
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_posted.first().name, available ? WebcamTravelQueueController::kWebcamListAvailable
                                              : WebcamTravelQueueController::kWebcamListFailed);
    QCOMPARE(m_posted.first().url, url);
    // For a failure this compares with the empty data that the handler in init stores.
    QCOMPARE(m_posted.first().data, available ? QByteArray("{\"status\":\"ok\"}") : QByteArray());
}

void tst_WebcamTravelQueueController::failsAnAnswerPastTheSizeBound()
{
    // The padding alone is as long as the bound, and the 22 bytes before it and 2 after it take
    // the body 24 bytes past. It is well-formed JSON with status 200, so that size is what sets it
    // apart from an accepted answer.
    const QByteArray body = "{\"status\":\"ok\",\"pad\":\""
        + QByteArray(WebcamTravelQueueController::kMaxAnswerBytes, ' ') + "\"}";
    m_server->http().setRoute(QStringLiteral("/huge"), LoopbackHttpServer::Route::text(body, 200));
    const QString url = m_server->baseURL() + QStringLiteral("/huge?method=x");
    QVERIFY(WebcamTravelQueueController::sharedWebcamTravelQueueController().addDownloadOperation(url));
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_posted.first().name, WebcamTravelQueueController::kWebcamListFailed);
    QCOMPARE(m_posted.first().url, url);
}

void tst_WebcamTravelQueueController::asksForGzipThroughQtAndDecodesIt()
{
    m_server->setGzipAnswers(true);
    const QString url = address(QStringLiteral("method=wct.webcams.list_new&per_page=3&page=1"));
    QVERIFY(WebcamTravelQueueController::sharedWebcamTravelQueueController().addDownloadOperation(url));
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_posted.first().name, WebcamTravelQueueController::kWebcamListAvailable);
    // The notice holds readable JSON although the server was told to compress, so the data was
    // unpacked before it was posted.
    QVERIFY(m_posted.first().data.startsWith("{\"status\":\"ok\""));
    const auto requests = m_server->http().requests();
    QVERIFY(requests.last().header("Accept-Encoding").contains("gzip"));
}

// The server would answer after 3000 ms, but the test waits no more than 2500 ms. A failure within
// that time must therefore come from the 300 ms limit and not from the server.
void tst_WebcamTravelQueueController::timesOutAfterInactivity()
{
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    // Pins the default that init has just restored, before the test shortens it.
    QCOMPARE(queue.timeoutInterval(), 10000);
    queue.setTimeoutInterval(300);
    m_server->setDelayMs(3000);
    const QString url = address(QStringLiteral("method=wct.webcams.list_new&per_page=25&page=1"));
    QVERIFY(queue.addDownloadOperation(url));
    QVERIFY(waitForPosts(1, 2500));
    QCOMPARE(m_posted.first().name, WebcamTravelQueueController::kWebcamListFailed);
    QCOMPARE(m_posted.first().url, url);
}

// Two answers that drip a byte at a time, each well within the silence bound, fill both places of
// the queue: each ends at its deadline as no answer, and the list queued behind them still comes.
void tst_WebcamTravelQueueController::drippingAnswersEndAtTheDeadlineAndFreeTheQueue()
{
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    QCOMPARE(queue.deadlineInterval(), 30000);
    // One byte each 200 ms keeps the silence well below 2000 ms, so this limit does not strike and
    // the 1500 ms deadline has to.
    queue.setTimeoutInterval(2000);
    queue.setDeadlineInterval(1500);
    // At this pace 200 bytes take 40 seconds, longer than the 20 seconds waitForPosts allows.
    // Without the deadline the test would run out of time.
    LoopbackHttpServer::Route dripping = LoopbackHttpServer::Route::text(QByteArray(200, ' '));
    dripping.dripChunkSize = 1;
    dripping.dripIntervalMs = 200;
    m_server->http().setRoute(QStringLiteral("/drip1"), dripping);
    m_server->http().setRoute(QStringLiteral("/drip2"), dripping);
    const QString first = m_server->baseURL() + QStringLiteral("/drip1?method=x");
    const QString second = m_server->baseURL() + QStringLiteral("/drip2?method=x");
    const QString queued = address(QStringLiteral("method=wct.webcams.list_new&per_page=5&page=1"));
    QVERIFY(queue.addDownloadOperation(first));
    QVERIFY(queue.addDownloadOperation(second));
    QVERIFY(queue.addDownloadOperation(queued));
    QVERIFY(waitForPosts(3));
    // The list can start only when one of the two dripping fetches has given up its place, and
    // both of those began together, so its notice is expected last.
    QCOMPARE(m_posted.last().name, WebcamTravelQueueController::kWebcamListAvailable);
    QCOMPARE(m_posted.last().url, queued);
    for (const QString &url : {first, second})
        QCOMPARE(queue.lastFailure(url), WebcamTravelQueueController::Failure::NoAnswer);
    QCOMPARE(queue.lastFailure(queued), WebcamTravelQueueController::Failure::None);
}

// Covers the three kinds of failure that lastFailure tells apart. An error status and an empty
// body share BadAnswer, since in both cases the server did answer.
void tst_WebcamTravelQueueController::keepsHowAFetchFailed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<WebcamTravelQueueController::Failure>("failure");
    QTest::newRow("refused connection") << "refused" << WebcamTravelQueueController::Failure::Unreachable;
    QTest::newRow("silence") << "silent" << WebcamTravelQueueController::Failure::NoAnswer;
    QTest::newRow("error status") << "status" << WebcamTravelQueueController::Failure::BadAnswer;
    QTest::newRow("empty body") << "empty" << WebcamTravelQueueController::Failure::BadAnswer;
}

// What the screens tell: a directory that could not be reached, one that did not answer, and one
// whose answer was of no use are three different things, and none of them is an empty list.
void tst_WebcamTravelQueueController::keepsHowAFetchFailed()
{
    QFETCH(QString, kind);
    QFETCH(WebcamTravelQueueController::Failure, failure);
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    queue.setTimeoutInterval(500);
    QString url = m_server->baseURL() + QStringLiteral("/failing?method=x");
    if (kind == QLatin1String("refused")) {
        // Listens on a port chosen by the system and closes it again, which gives an address where
        // nothing accepts connections. The port number has to be read before close, since a closed
        // server reports 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/list?method=x").arg(closed.serverPort());
        closed.close();
    } else {
        // Each kind differs from a good answer in one point: "empty" has no body, "status" has
        // 503, and "silent" keeps body and status but comes after 3000 ms, well past the 500 ms
        // limit set above.
        LoopbackHttpServer::Route route = LoopbackHttpServer::Route::text(
            kind == QLatin1String("empty") ? QByteArray() : QByteArray("{\"status\":\"ok\"}"),
            kind == QLatin1String("status") ? 503 : 200);
        if (kind == QLatin1String("silent"))
            route.delayMs = 3000;
        m_server->http().setRoute(QStringLiteral("/failing"), route);
    }
    QVERIFY(queue.addDownloadOperation(url));
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_posted.first().name, WebcamTravelQueueController::kWebcamListFailed);
    QCOMPARE(queue.lastFailure(url), failure);

    // An answer later forgets the failure.
    if (kind == QLatin1String("status")) {
        // Gives the same address a good answer. The failure is looked up by address, so only a
        // second fetch of this very one can show that it is forgotten.
        m_server->http().setRoute(QStringLiteral("/failing"), LoopbackHttpServer::Route::text("{\"status\":\"ok\"}"));
        QVERIFY(queue.addDownloadOperation(url));
        QVERIFY(waitForPosts(2));
        QCOMPARE(m_posted.last().name, WebcamTravelQueueController::kWebcamListAvailable);
        QCOMPARE(queue.lastFailure(url), WebcamTravelQueueController::Failure::None);
    }
}

void tst_WebcamTravelQueueController::countsNetworkUseOnce()
{
    m_server->setDelayMs(400);
    auto &indicator = NetworkIndicator::shared();
    const QString url = address(QStringLiteral("method=wct.webcams.list_new&per_page=25&page=2"));
    QVERIFY(WebcamTravelQueueController::sharedWebcamTravelQueueController().addDownloadOperation(url));
    // Waits until the request is open at the server, so the count is read during the fetch and not
    // before it. The 400 ms delay leaves room for the short wait that follows, in which a second
    // count would show.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->http().concurrentRequests(), 1, kTimeout);
    QTest::qWait(50);
    QCOMPARE(indicator.count(), 1);
    QVERIFY(waitForPosts(1));
    // Waits for the value, because the count may go down slightly later than the notice is
    // recorded.
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), 0, kTimeout);
}

void tst_WebcamTravelQueueController::logsFailuresWithoutSecrets()
{
    // Shared with the logger, so the sink remains readable here after it has been removed from
    // there.
    auto sink = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(sink);
    LogLevel::named(QStringLiteral("WebcamTravelQueueController")).set(LogFlag::Error);
    m_server->setFailureStatus(503);
    const QString url = address(QStringLiteral("method=wct.webcams.list_new&per_page=25&page=1"));
    QVERIFY(WebcamTravelQueueController::sharedWebcamTravelQueueController().addDownloadOperation(url));
    QVERIFY(waitForPosts(1));
    // Flushes before the sink is read, so that lines still on their way are in it. The sink is
    // taken out before the comparisons, as a failing one returns at once and would leave it in the
    // shared logger.
    Logger::shared().flush();
    Logger::shared().removeSink(sink);

    const QStringList lines = sink->messagesWithFlag(LogFlag::Error);
    // One failed fetch gives one error line, which names the status but must not contain the
    // developer id that is part of the address.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("API ended in error: 503")), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(DirectoryFixtureServer::kDeveloperID));

    const QString redacted = WebcamTravelQueueController::redactedAddress(
        QStringLiteral("http://user:pw@127.0.0.1/rest?method=wct.search.webcams&devid=abc123&query=x"));
    // User and password are gone, and the values of devid and query are replaced by stars. The
    // method stays readable, so a log line still tells which call failed.
    QCOMPARE(redacted, QStringLiteral("http://127.0.0.1/rest?method=wct.search.webcams&devid=***&query=***"));
}

// Supplies a main with a QCoreApplication, whose event loop the waits above need, but without a
// GUI.
QTEST_GUILESS_MAIN(tst_WebcamTravelQueueController)
#include "tst_WebcamTravelQueueController.moc"
