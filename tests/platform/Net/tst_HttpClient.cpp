#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QSignalSpy>
#include <QScopeGuard>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QThread>

#include "Net/HttpClient.h"
#include "Net/HttpTransfer.h"
#include "Services/NetworkIndicator.h"
#include "Net/LoopbackHttpServer.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

// The slow upload's: it lasts about 5 s on an idle machine (Qt takes each piece of an upload
// from the waiting thread, which sleeps between its checks) and four times that in the sanitizer
// build beside a full load.
constexpr int kSlowUploadTimeout = 120000;

} // namespace

using Route = LoopbackHttpServer::Route;
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)
Q_DECLARE_METATYPE(HttpError)
Q_DECLARE_METATYPE(HttpLimit)
Q_DECLARE_METATYPE(HttpHeaderList)

class tst_HttpClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void answersStatusHeadersAndBody_data();
    void answersStatusHeadersAndBody();
    void routesByExactQueryFirst();
    void timesOutOnlyWhenNothingArrives_data();
    void timesOutOnlyWhenNothingArrives();
    void refusesUnsupportedSchemesWithoutTraffic_data();
    void refusesUnsupportedSchemesWithoutTraffic();
    void answersChallengeWithCredentials_data();
    void answersChallengeWithCredentials();
    void answersChallengeOnlyOnce();
    void keepsCredentialsFromAnotherOrigin();
    void buildsRequestWithoutUserInfoOrCache();
    void refusesUnsafeHeaders_data();
    void refusesUnsafeHeaders();
    void sendsOnlyAcceptedHeaders();
    void decodesGzipBody();
    void followsRedirects_data();
    void followsRedirects();
    void aRedirectToAnotherHostRefusedNeverReachesIt();
    void aRedirectNotFollowedIsTheAnswer_data();
    void aRedirectNotFollowedIsTheAnswer();
    void redirectCheck_data();
    void redirectCheck();
    void limitsBodySize_data();
    void limitsBodySize();
    void aCompressedBombEndsAtTheBodyBound_data();
    void aCompressedBombEndsAtTheBodyBound();
    void aSlowCompressedBombEndsOnceItPassesTheBound();
    void stopsAHugeAnswerSoonAfterTheLimit_data();
    void stopsAHugeAnswerSoonAfterTheLimit();
    void cancelDeliversOnceOutsideCancel();
    void contextGoneDropsCallback();
    void getSyncWorksFromWorkerThreads();
    void cancelSyncRequestsEndsThoseUnderWay();
    void networkUseReturnsToZero_data();
    void networkUseReturnsToZero();
    void headAnswersStatusAndHeadersWithoutBody_data();
    void headAnswersStatusAndHeadersWithoutBody();
    void headAnswersChallengeOnce();
    void readsMimeType_data();
    void readsMimeType();
    void reportsProgressBeforeTheAnswer_data();
    void reportsProgressBeforeTheAnswer();
    void countsEachRequestInFlightOnce();
    void postsBodyAndAnswersRedirectsAsThemselves_data();
    void postsBodyAndAnswersRedirectsAsThemselves();
    void slowUploadIsNoSilence();
    void serverRefusesUploadsPastItsBound();

private:
    HttpResponse fetch(const HttpRequest &request, int bound = kTimeout);

    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<HttpClient> m_client;
};

void tst_HttpClient::init()
{
    NetworkIndicator::shared().resetNetworkUse();
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start());
    m_client = std::make_unique<HttpClient>();
}

void tst_HttpClient::cleanup()
{
    m_client.reset();
    m_server.reset();
}

HttpResponse tst_HttpClient::fetch(const HttpRequest &request, int bound)
{
    std::optional<HttpResponse> result;
    m_client->get(request, [&](const HttpResponse &response) { result = response; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, bound)) {
        // Never an answer: a late transfer must not read as a success with an empty body.
        HttpResponse none;
        none.error = HttpError::Cancelled;
        none.errorText = QStringLiteral("no answer in time");
        return none;
    }
    return *result;
}

void tst_HttpClient::answersStatusHeadersAndBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("ok") << 200 << QByteArray("hello");
    QTest::newRow("no content") << 204 << QByteArray();
    QTest::newRow("not found with body") << 404 << QByteArray("missing");
    QTest::newRow("server error") << 500 << QByteArray("broken");
}

void tst_HttpClient::answersStatusHeadersAndBody()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    Route route = Route::text(body, status);
    route.headers.append(qMakePair(QByteArray("X-Camera"), QByteArray("north")));
    m_server->setRoute("/list", route);

    HttpRequest request(m_server->url("/list?page=2&q=a%20b"));
    QVERIFY(request.setHeader("Referer", "http://example.invalid/"));
    const HttpResponse response = fetch(request);

    QCOMPARE(response.error, HttpError::None);
    QVERIFY(response.hasAnswer());
    QCOMPARE(response.statusCode, status);
    QCOMPARE(response.body, body);
    QCOMPARE(response.header("x-camera"), QByteArray("north"));
    QCOMPARE(response.header("X-CAMERA"), QByteArray("north"));
    QCOMPARE(response.headerFields().value("X-Camera").toString(), QString("north"));
    QCOMPARE(m_server->requestCount(), 1);
    const auto seen = m_server->requests().first();
    QCOMPARE(seen.method, QByteArray("GET"));
    QCOMPARE(seen.path, QString("/list"));
    QCOMPARE(seen.query, QString("page=2&q=a%20b"));
    QCOMPARE(seen.header("Referer"), QByteArray("http://example.invalid/"));
}

void tst_HttpClient::routesByExactQueryFirst()
{
    m_server->setRoute("/list", Route::text("any page"));
    m_server->setRoute("/list", "page=3", Route::text("page three"));

    QCOMPARE(fetch(HttpRequest(m_server->url("/list?page=3"))).body, QByteArray("page three"));
    QCOMPARE(fetch(HttpRequest(m_server->url("/list?page=30"))).body, QByteArray("any page"));
    QCOMPARE(fetch(HttpRequest(m_server->url("/list"))).body, QByteArray("any page"));
    const HttpResponse missing = fetch(HttpRequest(m_server->url("/other?page=3")));
    QCOMPARE(missing.statusCode, 404);
    QCOMPARE(m_server->requestCount("/list"), 3);
    QCOMPARE(m_server->maxConcurrentRequests(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
}

void tst_HttpClient::timesOutOnlyWhenNothingArrives_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<HttpError>("error");
    QTest::addColumn<HttpLimit>("limit");

    Route silent = Route::text("late");
    silent.delayMs = 3000;
    QTest::newRow("silent server") << silent << 0 << HttpError::Timeout << HttpLimit::Silence;

    // 24 pauses of 100 ms take well over the 1 s limit in all, but each stays under it, with room
    // for a busy machine's stalls.
    Route dripping = Route::text(QByteArray(25, 'd'));
    dripping.dripChunkSize = 1;
    dripping.dripIntervalMs = 100;
    QTest::newRow("dripping server") << dripping << 0 << HttpError::None << HttpLimit::None;
    // A whole answer has its own bound beside the silence: 40 pauses of 100 ms pass 2 s.
    Route longDrip = Route::text(QByteArray(41, 'd'));
    longDrip.dripChunkSize = 1;
    longDrip.dripIntervalMs = 100;
    QTest::newRow("dripping past the deadline") << longDrip << 2000 << HttpError::Timeout << HttpLimit::Deadline;
}

void tst_HttpClient::timesOutOnlyWhenNothingArrives()
{
    QFETCH(Route, route);
    QFETCH(int, deadlineMs);
    QFETCH(HttpError, error);
    QFETCH(HttpLimit, limit);
    m_server->setRoute("/slow", route);

    HttpRequest request(m_server->url("/slow"));
    request.timeoutMs = 1000;
    request.deadlineMs = deadlineMs;
    const HttpResponse response = fetch(request);

    QCOMPARE(response.error, error);
    QCOMPARE(response.limit, limit);
    if (error == HttpError::None) {
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, route.body);
    } else {
        QVERIFY(response.body.isEmpty());
        QVERIFY(!response.errorText.isEmpty());
    }
}

void tst_HttpClient::refusesUnsupportedSchemesWithoutTraffic_data()
{
    QTest::addColumn<QString>("address");

    QTest::newRow("ftp") << "ftp://127.0.0.1:%1/cam.jpg";
    QTest::newRow("begins with http") << "httpx://127.0.0.1:%1/cam.jpg";
    QTest::newRow("begins with https") << "httpsx://127.0.0.1:%1/cam.jpg";
    QTest::newRow("file") << "file:///etc/hostname";
    QTest::newRow("data") << "data:text/plain,hello";
    QTest::newRow("relative") << "/cam.jpg";
    QTest::newRow("empty") << "";
}

void tst_HttpClient::refusesUnsupportedSchemesWithoutTraffic()
{
    QFETCH(QString, address);
    const QUrl url(address.contains("%1") ? address.arg(m_server->port()) : address);
    QVERIFY(!HttpClient::hasSupportedScheme(url));

    std::optional<HttpResponse> result;
    const HttpClient::Handle handle = m_client->get(HttpRequest(url), [&](const HttpResponse &r) { result = r; });
    QVERIFY(!handle.isRunning());
    QVERIFY2(!result, "the refusal must come later, not inside get()");
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kTimeout);
    QCOMPARE(result->error, HttpError::UnsupportedScheme);
    QCOMPARE(result->statusCode, 0);

    QCOMPARE(HttpClient::getSync(HttpRequest(url)).error, HttpError::UnsupportedScheme);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_HttpClient::answersChallengeWithCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("inAddress");

    QTest::newRow("plain") << "viewer" << "secret" << false;
    QTest::newRow("at sign") << "viewer" << "p@ss" << false;
    QTest::newRow("slash") << "viewer" << "a/b/c" << false;
    QTest::newRow("colon") << "viewer" << "x:y" << false;
    QTest::newRow("hash") << "viewer" << "#1" << false;
    QTest::newRow("all of them") << "a@b.example" << "@/:#?%20" << false;
    QTest::newRow("non-ascii") << "zoë" << "çé€" << false;
    QTest::newRow("written in the address") << "viewer" << "p@ss/#:" << true;
}

void tst_HttpClient::answersChallengeWithCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, inAddress);
    Route route = Route::text("image");
    route.authUser = user;
    route.authPassword = password;
    m_server->setRoute("/cams/one.jpg", route);

    HttpRequest request(m_server->url("/cams/one.jpg?size=1"));
    if (inAddress) {
        request.url.setUserName(user);
        request.url.setPassword(password);
    } else {
        request.user = user;
        request.password = password;
    }
    const HttpResponse response = fetch(request);

    QCOMPARE(response.error, HttpError::None);
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body, QByteArray("image"));
    QVERIFY(response.url.userInfo().isEmpty());
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2); // the challenge, then the answer to it
    for (const auto &seen : requests) {
        QCOMPARE(seen.target, QByteArray("/cams/one.jpg?size=1"));
        QCOMPARE(seen.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(m_server->port()));
    }
    QVERIFY(requests.first().header("Authorization").isEmpty());
    QCOMPARE(requests.last().header("Authorization"),
             "Basic " + (user + ':' + password).toUtf8().toBase64());
}

void tst_HttpClient::answersChallengeOnlyOnce()
{
    Route route = Route::text("image");
    route.authUser = "viewer";
    route.authPassword = "right";
    m_server->setRoute("/cam.jpg", route);

    HttpRequest request(m_server->url("/cam.jpg"));
    request.user = "viewer";
    request.password = "wrong";
    const HttpResponse rejected = fetch(request);
    QCOMPARE(rejected.error, HttpError::None);
    QCOMPARE(rejected.statusCode, 401);
    QCOMPARE(m_server->requestCount(), 2);

    // A request without credentials never borrows those of an earlier one.
    request.password = "right";
    QCOMPARE(fetch(request).statusCode, 200);
    m_server->clearRecords();
    const HttpResponse anonymous = fetch(HttpRequest(m_server->url("/cam.jpg")));
    QCOMPARE(anonymous.statusCode, 401);
    for (const auto &seen : m_server->requests())
        QVERIFY(seen.header("Authorization").isEmpty());
}

void tst_HttpClient::keepsCredentialsFromAnotherOrigin()
{
    LoopbackHttpServer other;
    QVERIFY(other.start());
    Route guarded = Route::text("other");
    guarded.authUser = "viewer";
    guarded.authPassword = "secret";
    other.setRoute("/cam.jpg", guarded);
    m_server->setRoute("/cam.jpg", Route::redirect(other.url("/cam.jpg").toEncoded()));

    HttpRequest request(m_server->url("/cam.jpg"));
    request.user = "viewer";
    request.password = "secret";
    const HttpResponse response = fetch(request);

    QCOMPARE(response.statusCode, 401);
    QCOMPARE(response.url.port(), int(other.port()));
    QVERIFY(other.requestCount() >= 1);
    for (const auto &seen : other.requests())
        QVERIFY(seen.header("Authorization").isEmpty());
}

void tst_HttpClient::buildsRequestWithoutUserInfoOrCache()
{
    HttpRequest request(QUrl("https://cam.example.invalid:8443/live/image.jpg?t=1#top"));
    request.user = "viewer";
    request.password = "p@ss:/#";
    const QNetworkRequest built = request.networkRequest();

    QCOMPARE(built.url().scheme(), QString("https"));
    QCOMPARE(built.url(), QUrl("https://cam.example.invalid:8443/live/image.jpg?t=1#top"));
    QVERIFY(built.url().userInfo().isEmpty());
    QVERIFY(!built.url().toEncoded().contains("p%40ss"));
    QCOMPARE(built.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
    QCOMPARE(built.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool(), false);
    QVERIFY(built.rawHeader("Authorization").isEmpty());
    QVERIFY(built.rawHeader("Accept-Encoding").isEmpty());

    HttpRequest inAddress(QUrl("https://viewer:p%40ss@cam.example.invalid/image.jpg"));
    QCOMPARE(inAddress.credentialUser(), QString("viewer"));
    QCOMPARE(inAddress.credentialPassword(), QString("p@ss"));
    QCOMPARE(inAddress.networkRequest().url(), QUrl("https://cam.example.invalid/image.jpg"));
}

void tst_HttpClient::refusesUnsafeHeaders_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("CRLF in value") << QByteArray("Referer") << QByteArray("http://a/\r\nX-Injected: 1");
    QTest::newRow("LF in value") << QByteArray("Referer") << QByteArray("a\nX-Injected: 1");
    QTest::newRow("CR in value") << QByteArray("Referer") << QByteArray("a\rb");
    QTest::newRow("NUL in value") << QByteArray("Referer") << QByteArray("a\0b", 3);
    QTest::newRow("DEL in value") << QByteArray("Referer") << QByteArray("a\x7f");
    QTest::newRow("CRLF in name") << QByteArray("X-A\r\nX-Injected") << QByteArray("1");
    QTest::newRow("space in name") << QByteArray("X Injected") << QByteArray("1");
    QTest::newRow("colon in name") << QByteArray("X-Injected:") << QByteArray("1");
    QTest::newRow("empty name") << QByteArray() << QByteArray("1");
    QTest::newRow("Accept-Encoding") << QByteArray("accept-encoding") << QByteArray("gzip");
}

void tst_HttpClient::refusesUnsafeHeaders()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    HttpRequest request(m_server->url("/"));
    QVERIFY(!request.setHeader(name, value));
    QVERIFY(request.headers().isEmpty());
}

void tst_HttpClient::sendsOnlyAcceptedHeaders()
{
    m_server->setRoute("/", Route::text("ok"));
    HttpRequest request(m_server->url("/"));
    QVERIFY(request.setHeader("User-Agent", "Mozilla/5.0 (test; tab\tinside)"));
    QVERIFY(request.setHeader("referer", "http://first.invalid/"));
    QVERIFY(request.setHeader("Referer", "http://second.invalid/"));
    QVERIFY(!request.setHeader("Referer", "http://x/\r\nX-Injected: 1"));
    QCOMPARE(request.headers().size(), 2);

    QCOMPARE(fetch(request).statusCode, 200);
    const auto seen = m_server->requests().first();
    QCOMPARE(seen.header("User-Agent"), QByteArray("Mozilla/5.0 (test; tab\tinside)"));
    QCOMPARE(seen.header("Referer"), QByteArray("http://second.invalid/"));
    QVERIFY(seen.header("X-Injected").isEmpty());
    QVERIFY(seen.header("Accept-Encoding").contains("gzip"));
}

void tst_HttpClient::decodesGzipBody()
{
    QByteArray body;
    for (int i = 0; i < 5000; ++i)
        body += "webcam " + QByteArray::number(i % 97) + '\n';
    Route route = Route::text(body);
    route.gzip = true;
    m_server->setRoute("/list.json", route);
    QVERIFY(LoopbackHttpServer::gzipEncode(body).size() < body.size() / 4);

    const HttpResponse response = fetch(HttpRequest(m_server->url("/list.json")));
    QCOMPARE(response.error, HttpError::None);
    QCOMPARE(response.body.size(), body.size());
    QCOMPARE(response.body, body);

    const HttpResponse sync = HttpClient::getSync(HttpRequest(m_server->url("/list.json")));
    QCOMPARE(sync.body, body);
}

void tst_HttpClient::redirectCheck_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("followed");
    QTest::newRow("http to http") << "http://a.test/x" << "http://b.test/y" << true;
    QTest::newRow("http to https") << "http://a.test/x" << "https://a.test/x" << true;
    QTest::newRow("https to https") << "https://a.test/x" << "https://b.test/y" << true;
    QTest::newRow("https to http") << "https://a.test/x" << "http://a.test/x" << false;
    QTest::newRow("https to http in capitals") << "https://a.test/x" << "HTTP://a.test/x" << false;
    QTest::newRow("to a scheme beginning with http") << "http://a.test/x" << "httpx://a.test/x" << false;
    QTest::newRow("to ftp") << "http://a.test/x" << "ftp://a.test/x" << false;
    QTest::newRow("to no host") << "http://a.test/x" << "http:///x" << false;
}

// Qt's own policy also keeps https from falling to http; the check must hold without it.
void tst_HttpClient::redirectCheck()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, followed);
    QCOMPARE(HttpTransfer::isSupportedRedirect(QUrl(from), QUrl(to)), followed);
}

void tst_HttpClient::followsRedirects_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<HttpError>("error");
    QTest::addColumn<QString>("finalPath");

    QTest::newRow("relative") << QByteArray("/new?x=1") << HttpError::None << "/new";
    QTest::newRow("absolute") << QByteArray("http://127.0.0.1:%1/new") << HttpError::None << "/new";
    QTest::newRow("chain") << QByteArray("/middle") << HttpError::None << "/new";
    QTest::newRow("loop") << QByteArray("/old") << HttpError::Network << "";
    QTest::newRow("to ftp") << QByteArray("ftp://127.0.0.1:%1/new") << HttpError::Network << "";
    QTest::newRow("to file") << QByteArray("file:///etc/hostname") << HttpError::Network << "";
}

void tst_HttpClient::followsRedirects()
{
    QFETCH(QByteArray, location);
    QFETCH(HttpError, error);
    QFETCH(QString, finalPath);
    location.replace("%1", QByteArray::number(m_server->port()));
    m_server->setRoute("/old", Route::redirect(location));
    m_server->setRoute("/middle", Route::redirect("/new", 301));
    m_server->setRoute("/new", Route::text("moved here"));

    const HttpResponse response = fetch(HttpRequest(m_server->url("/old")));

    QCOMPARE(response.error, error);
    if (error == HttpError::None) {
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, QByteArray("moved here"));
        QCOMPARE(response.url.path(), finalPath);
        QCOMPARE(m_server->requestCount("/new"), 1);
    } else {
        QVERIFY(response.body.isEmpty());
        QCOMPARE(m_server->requestCount("/new"), 0);
    }
}

void tst_HttpClient::aRedirectToAnotherHostRefusedNeverReachesIt()
{
    // On its own thread, it would take a request sent while this one waits.
    LoopbackHttpServer other;
    other.setRoute("/movie", Route::text("elsewhere"));
    other.setRoute("/probe", Route::text("probe"));
    QVERIFY(other.start(LoopbackHttpServer::Mode::OwnThread));
    m_server->setRoute("/old", Route::redirect(other.url("/movie").toEncoded()));
    m_server->setRoute("/here", Route::redirect("/new"));
    m_server->setRoute("/new", Route::text("moved here"));

    for (int attempt = 0; attempt < 10; ++attempt) {
        HttpRequest request(m_server->url("/old"));
        request.followsRedirectsToOtherHosts = false;
        const HttpResponse refused = fetch(request);
        QCOMPARE(refused.error, HttpError::Network);
        QVERIFY2(refused.errorText.contains("another host"), qPrintable(refused.errorText));
        QVERIFY(refused.body.isEmpty());
    }
    HttpRequest sameHost(m_server->url("/here"));
    sameHost.followsRedirectsToOtherHosts = false;
    const HttpResponse followed = fetch(sameHost);
    QCOMPARE(followed.statusCode, 200);
    QCOMPARE(followed.body, QByteArray("moved here"));
    // A request already on its way would have arrived before this one.
    QCOMPARE(fetch(HttpRequest(other.url("/probe"))).body, QByteArray("probe"));
    QCOMPARE(other.requestCount("/movie"), 0);
}

void tst_HttpClient::aRedirectNotFollowedIsTheAnswer_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<int>("status");
    QTest::newRow("302") << false << 302;
    QTest::newRow("301 on a worker's request") << true << 301;
}

void tst_HttpClient::aRedirectNotFollowedIsTheAnswer()
{
    QFETCH(bool, sync);
    QFETCH(int, status);
    m_server->setRoute("/old", Route::redirect("/new", status));
    m_server->setRoute("/new", Route::text("moved here"));
    HttpRequest request(m_server->url("/old"));
    request.followsRedirects = false;

    const HttpResponse response = sync ? HttpClient::getSync(request) : fetch(request);

    QCOMPARE(response.error, HttpError::None);
    QCOMPARE(response.statusCode, status);
    QCOMPARE(response.header("Location"), QByteArray("/new"));
    QCOMPARE(response.url.path(), QStringLiteral("/old"));
    QCOMPARE(m_server->requestCount("/old"), 1);
    QCOMPARE(m_server->requestCount("/new"), 0);
}

void tst_HttpClient::limitsBodySize_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<int>("dripChunk");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<HttpError>("error");

    const QByteArray thousand(1000, 'x');
    QTest::newRow("at the limit") << thousand << false << 0 << qint64(1000) << HttpError::None;
    QTest::newRow("one over") << thousand << false << 0 << qint64(999) << HttpError::TooLarge;
    QTest::newRow("dripped over") << thousand << false << 100 << qint64(500) << HttpError::TooLarge;
    QTest::newRow("small when compressed") << QByteArray(100000, 'a') << true << 0 << qint64(1000)
                                           << HttpError::TooLarge;
    QTest::newRow("no limit") << QByteArray(100000, 'a') << true << 0 << qint64(0) << HttpError::None;
}

void tst_HttpClient::limitsBodySize()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, gzip);
    QFETCH(int, dripChunk);
    QFETCH(qint64, maximum);
    QFETCH(HttpError, error);
    Route route = Route::text(body);
    route.gzip = gzip;
    route.dripChunkSize = dripChunk;
    route.dripIntervalMs = 20;
    m_server->setRoute("/big", route);

    HttpRequest request(m_server->url("/big"));
    request.maxBodySize = maximum;
    const HttpResponse response = fetch(request);

    QCOMPARE(response.error, error);
    QCOMPARE(response.limit, error == HttpError::None ? HttpLimit::None : HttpLimit::Size);
    QCOMPARE(response.body, error == HttpError::None ? body : QByteArray());
}

void tst_HttpClient::aCompressedBombEndsAtTheBodyBound_data()
{
    QTest::addColumn<qint64>("maximum");
    // Below and above the size from which Qt would judge the ratio itself.
    QTest::newRow("1 MB bound") << qint64(1024 * 1024);
    QTest::newRow("32 MB bound") << qint64(32 * 1024 * 1024);
}

// Zeros shrink a thousandfold (64 MiB to 64 KiB): the decoded bytes, not those on the wire, meet the bound, at once
// and without a word from Qt, and the answer says it was the size.
void tst_HttpClient::aCompressedBombEndsAtTheBodyBound()
{
    QFETCH(qint64, maximum);
    Route route = Route::text(QByteArray(64 * 1024 * 1024, '\0'));
    route.gzip = true;
    m_server->setRoute("/bomb", route);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    HttpRequest request(m_server->url("/bomb"));
    request.maxBodySize = maximum;
    request.timeoutMs = 60000;
    request.deadlineMs = 120000;
    const HttpResponse response = fetch(request, 120000);

    QCOMPARE(response.error, HttpError::TooLarge);
    QCOMPARE(response.limit, HttpLimit::Size);
    QVERIFY2(response.errorText.contains(QString::number(maximum)), qPrintable(response.errorText));
    QVERIFY(response.body.isEmpty());
}

// The decoded bytes meet the bound as they arrive: a bomb sent slowly (its 64 KiB on the wire take
// a minute) ends once its first few KiB passed the bound, not when its last byte came.
void tst_HttpClient::aSlowCompressedBombEndsOnceItPassesTheBound()
{
    Route route = Route::text(QByteArray(64 * 1024 * 1024, '\0'));
    route.gzip = true;
    route.dripChunkSize = 1024;
    route.dripIntervalMs = 1000;
    m_server->setRoute("/slow-bomb", route);

    HttpRequest request(m_server->url("/slow-bomb"));
    request.maxBodySize = 1024 * 1024;
    request.timeoutMs = 60000;
    request.deadlineMs = 600000;
    const HttpResponse response = fetch(request, 30000);
    QCOMPARE(response.error, HttpError::TooLarge);
    QCOMPARE(response.limit, HttpLimit::Size);
    QVERIFY(response.body.isEmpty());
}

void tst_HttpClient::stopsAHugeAnswerSoonAfterTheLimit_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("blocking");
    QTest::newRow("chunked") << true << false;
    QTest::newRow("until the connection ends") << false << false;
    QTest::newRow("chunked, on a worker thread") << true << true;
}

// A server that hands out a gigabyte as fast as the client takes it: the client must stop reading
// soon after the limit, not hold what Qt read ahead of it. What the server got rid of bounds what the
// client read; the socket buffers of both ends hold some tens of megabytes at most.
void tst_HttpClient::stopsAHugeAnswerSoonAfterTheLimit()
{
    QFETCH(bool, chunked);
    QFETCH(bool, blocking);
    constexpr qint64 kPiece = 64 * 1024;
    constexpr qint64 kAnswer = qint64(1024) * 1024 * 1024;
    constexpr qint64 kLimit = 4 * 1024 * 1024;
    constexpr qint64 kReadBound = kLimit + 64 * 1024 * 1024;

    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    auto handed = std::make_shared<std::atomic<qint64>>(0);
    Route route;
    route.headers = {{"Content-Type", "application/json"}};
    if (chunked)
        route.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    route.pieces = [handed, chunked](qint64 n) -> QByteArray {
        if (n * kPiece >= kAnswer)
            return chunked && n * kPiece == kAnswer ? QByteArray("0\r\n\r\n") : QByteArray();
        handed->fetch_add(kPiece);
        const QByteArray data(kPiece, '7');
        return chunked ? QByteArray::number(kPiece, 16) + "\r\n" + data + "\r\n" : data;
    };
    server.setRoute("/huge", route);

    HttpRequest request(server.url("/huge"));
    request.maxBodySize = kLimit;
    HttpResponse response;
    if (blocking) {
        std::unique_ptr<QThread> worker(QThread::create([&response, request] { response = HttpClient::getSync(request); }));
        worker->start();
        QVERIFY(worker->wait(60000));
    } else {
        response = fetch(request);
    }

    QCOMPARE(response.error, HttpError::TooLarge);
    QVERIFY(response.body.isEmpty());
    QVERIFY2(handed->load() < kReadBound, qPrintable(QStringLiteral("%1 bytes handed out").arg(handed->load())));
}

void tst_HttpClient::cancelDeliversOnceOutsideCancel()
{
    Route slow = Route::text("late");
    slow.delayMs = 5000;
    m_server->setRoute("/slow", slow);

    int calls = 0;
    std::optional<HttpResponse> result;
    HttpClient::Handle handle = m_client->get(HttpRequest(m_server->url("/slow")), [&](const HttpResponse &r) {
        ++calls;
        result = r;
    });
    QVERIFY(handle.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 1, kTimeout);
    handle.cancel();
    QCOMPARE(calls, 0);
    QVERIFY(!handle.isRunning());
    handle.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, kTimeout);
    QCOMPARE(result->error, HttpError::Cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
    // A second callback would have been posted by now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

void tst_HttpClient::contextGoneDropsCallback()
{
    m_server->setRoute("/", Route::text("ok"));
    auto context = std::make_unique<QObject>();
    bool called = false;
    bool refusedCalled = false;
    m_client->get(HttpRequest(m_server->url("/")), [&](const HttpResponse &) { called = true; }, context.get());
    m_client->get(HttpRequest(QUrl("ftp://x/")), [&](const HttpResponse &) { refusedCalled = true; }, context.get());
    context.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(), 1, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->runningCount(), 0, kTimeout);
    // Both callbacks would have been posted by now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!called);
    QVERIFY(!refusedCalled);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_HttpClient::getSyncWorksFromWorkerThreads()
{
    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Route slow = Route::text("done");
    slow.delayMs = 300;
    server.setRoute("/slow", slow);
    Route silent = Route::text("never");
    silent.delayMs = 5000;
    server.setRoute("/silent", silent);

    constexpr int workers = 3;
    std::vector<HttpResponse> answers(workers);
    HttpResponse timedOut;
    QList<QThread *> threads;
    for (int i = 0; i < workers; ++i) {
        threads.append(QThread::create([&answers, &server, i] {
            answers[i] = HttpClient::getSync(HttpRequest(server.url("/slow?worker=" + QString::number(i))));
        }));
    }
    threads.append(QThread::create([&timedOut, &server] {
        HttpRequest request(server.url("/silent"));
        request.timeoutMs = 300;
        timedOut = HttpClient::getSync(request);
    }));
    // The threads write to this function's locals: joined however a check ends.
    const auto joined = qScopeGuard([&threads] {
        for (QThread *thread : std::as_const(threads)) {
            thread->wait();
            delete thread;
        }
    });
    for (QThread *thread : threads)
        thread->start();
    QDeadlineTimer deadline(kTimeout);
    for (QThread *thread : std::as_const(threads))
        QVERIFY(thread->wait(deadline));

    for (const HttpResponse &answer : answers) {
        QCOMPARE(answer.error, HttpError::None);
        QCOMPARE(answer.body, QByteArray("done"));
    }
    QCOMPARE(timedOut.error, HttpError::Timeout);
    QCOMPARE(server.requestCount("/slow"), workers);
    QVERIFY(server.maxConcurrentRequests() >= 2);
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
}

// The program's end cancels the requests its workers wait in; a later one runs as usual.
void tst_HttpClient::cancelSyncRequestsEndsThoseUnderWay()
{
    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Route silent = Route::text("late");
    silent.delayMs = 600000;
    server.setRoute("/silent", silent);
    server.setRoute("/quick", Route::text("done"));

    HttpResponse cancelled;
    std::unique_ptr<QThread> worker(QThread::create([&cancelled, &server] {
        HttpRequest request(server.url("/silent"));
        request.timeoutMs = 60000; // bounds the wait should the cancel not come through
        cancelled = HttpClient::getSync(request);
    }));
    worker->start();
    const bool asked = QTest::qWaitFor([&server] { return server.concurrentRequests() == 1; }, 20000);
    HttpClient::cancelSyncRequests();
    worker->wait();
    QVERIFY(asked);
    QCOMPARE(cancelled.error, HttpError::Cancelled);
    QCOMPARE(HttpClient::getSync(HttpRequest(server.url("/quick"))).body, QByteArray("done"));
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, 20000);
}

void tst_HttpClient::networkUseReturnsToZero_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<HttpError>("error");

    auto delayed = [](Route route) {
        route.delayMs = 200;
        return route;
    };
    Route closing;
    closing.closeWithoutAnswer = true;
    Route silent = Route::text("late");
    silent.delayMs = 3000;

    QTest::newRow("success") << delayed(Route::text("ok")) << 10000 << qint64(0) << false << HttpError::None;
    QTest::newRow("404") << delayed(Route::text("no", 404)) << 10000 << qint64(0) << false << HttpError::None;
    QTest::newRow("closed") << delayed(closing) << 10000 << qint64(0) << false << HttpError::Network;
    QTest::newRow("timeout") << silent << 300 << qint64(0) << false << HttpError::Timeout;
    QTest::newRow("too large") << delayed(Route::text("0123456789")) << 10000 << qint64(5) << false
                               << HttpError::TooLarge;
    QTest::newRow("cancel") << silent << 10000 << qint64(0) << true << HttpError::Cancelled;
}

void tst_HttpClient::networkUseReturnsToZero()
{
    QFETCH(Route, route);
    QFETCH(int, timeoutMs);
    QFETCH(qint64, maximum);
    QFETCH(bool, cancel);
    QFETCH(HttpError, error);
    m_server->setRoute("/x", route);
    HttpRequest request(m_server->url("/x"));
    request.timeoutMs = timeoutMs;
    request.maxBodySize = maximum;

    std::optional<HttpResponse> result;
    HttpClient::Handle handle = m_client->get(request, [&](const HttpResponse &r) { result = r; });
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 1, kTimeout);
    if (cancel) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 1, kTimeout);
        handle.cancel();
    }
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kTimeout);
    QCOMPARE(result->error, error);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_HttpClient::headAnswersStatusAndHeadersWithoutBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("sync");

    for (const bool sync : {false, true}) {
        const char *how = sync ? "sync" : "async";
        QTest::addRow("%s ok", how) << 200 << QByteArray("image/jpeg") << sync;
        QTest::addRow("%s method not allowed", how) << 405 << QByteArray("text/html") << sync;
        QTest::addRow("%s not implemented", how) << 501 << QByteArray("text/plain") << sync;
        QTest::addRow("%s missing, labelled as an image", how) << 404 << QByteArray("Image/PNG; q=1") << sync;
    }
}

void tst_HttpClient::headAnswersStatusAndHeadersWithoutBody()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, sync);
    // The body a GET would get is far larger than the request's limit: a HEAD never reads it.
    Route route = Route::text(QByteArray(100000, 'j'), status);
    route.headers = {{"Content-Type", contentType}, {"X-Camera", "north"}};
    m_server->setRoute("/cam.jpg", route);

    HttpRequest request(m_server->url("/cam.jpg?t=1"));
    request.method = HttpMethod::Head;
    request.maxBodySize = 1000;
    request.timeoutMs = 5000;
    QVERIFY(request.setHeader("User-Agent", "Mozilla/5.0 (desktop)"));
    const HttpResponse response = sync ? HttpClient::getSync(request) : fetch(request);

    QCOMPARE(response.error, HttpError::None);
    QCOMPARE(response.statusCode, status);
    QVERIFY(response.body.isEmpty());
    QCOMPARE(response.header("Content-Length"), QByteArray("100000"));
    QCOMPARE(response.header("x-camera"), QByteArray("north"));
    QCOMPARE(response.mimeType(), QString::fromLatin1(contentType.toLower().split(';').first()));
    const auto seen = m_server->requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().method, QByteArray("HEAD"));
    QCOMPARE(seen.first().target, QByteArray("/cam.jpg?t=1"));
    QCOMPARE(seen.first().header("User-Agent"), QByteArray("Mozilla/5.0 (desktop)"));
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
}

void tst_HttpClient::headAnswersChallengeOnce()
{
    Route route = Route::text("image");
    route.headers = {{"Content-Type", "image/jpeg"}};
    route.authUser = "viewer";
    route.authPassword = "p@ss:/";
    m_server->setRoute("/cam.jpg", route);

    HttpRequest request(m_server->url("/cam.jpg"));
    request.method = HttpMethod::Head;
    request.user = "viewer";
    request.password = "p@ss:/";
    const HttpResponse answered = fetch(request);
    QCOMPARE(answered.statusCode, 200);
    QCOMPARE(answered.mimeType(), QString("image/jpeg"));
    QVERIFY(answered.body.isEmpty());

    request.password = "wrong";
    QCOMPARE(HttpClient::getSync(request).statusCode, 401);
    const auto seen = m_server->requests();
    QCOMPARE(seen.size(), 4); // each: the challenge, then one answer to it
    for (const auto &one : seen) {
        QCOMPARE(one.method, QByteArray("HEAD"));
        QCOMPARE(one.target, QByteArray("/cam.jpg"));
    }
    QCOMPARE(seen.at(1).header("Authorization"), "Basic " + QByteArray("viewer:p@ss:/").toBase64());
}

void tst_HttpClient::readsMimeType_data()
{
    QTest::addColumn<HttpHeaderList>("headers");
    QTest::addColumn<QString>("mimeType");

    QTest::newRow("plain") << HttpHeaderList{{"Content-Type", "image/gif"}} << "image/gif";
    QTest::newRow("parameters and case") << HttpHeaderList{{"content-type", " Text/HTML ; charset=UTF-8"}}
                                         << "text/html";
    QTest::newRow("none") << HttpHeaderList{{"Content-Length", "3"}} << "";
}

void tst_HttpClient::readsMimeType()
{
    QFETCH(HttpHeaderList, headers);
    QFETCH(QString, mimeType);
    HttpResponse response;
    response.headers = headers;
    QCOMPARE(response.mimeType(), mimeType);
}

void tst_HttpClient::reportsProgressBeforeTheAnswer_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<qint64>("total");

    Route dripped = Route::text(QByteArray(1000, 'p'));
    dripped.dripChunkSize = 100;
    dripped.dripIntervalMs = 30;
    QTest::newRow("announced length") << dripped << qint64(1000);
    // A multipart answer announces no length of its own. Its parts come far enough apart that a loaded
    // machine still reads them in more than one piece.
    QTest::newRow("no length") << Route::multipart({QByteArray(300, 'a'), QByteArray(300, 'b'), QByteArray(300, 'c')}, 250)
                               << qint64(-1);
}

void tst_HttpClient::reportsProgressBeforeTheAnswer()
{
    QFETCH(Route, route);
    QFETCH(qint64, total);
    m_server->setRoute("/image.jpg", route);

    QList<QPair<qint64, qint64>> steps;
    std::optional<HttpResponse> result;
    bool progressAfterAnswer = false;
    m_client->get(
        HttpRequest(m_server->url("/image.jpg")),
        [&](qint64 received, qint64 announced) {
            progressAfterAnswer = progressAfterAnswer || result.has_value();
            steps.append({received, announced});
        },
        [&](const HttpResponse &response) { result = response; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kTimeout);

    QCOMPARE(result->error, HttpError::None);
    QVERIFY(!progressAfterAnswer);
    QVERIFY2(steps.size() >= 2, "the body came in several pieces");
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps.at(i).second, total);
        if (i > 0)
            QVERIFY(steps.at(i).first >= steps.at(i - 1).first);
    }
    QCOMPARE(steps.last().first, qint64(result->body.size()));
    QVERIFY(steps.first().first < steps.last().first);
}

void tst_HttpClient::countsEachRequestInFlightOnce()
{
    Route slow = Route::text("slow");
    slow.delayMs = 400;
    m_server->setRoute("/slow", slow);
    QSignalSpy visibility(&NetworkIndicator::shared(), &NetworkIndicator::indicatorVisibleChanged);

    int answers = 0;
    HttpRequest head(m_server->url("/slow"));
    head.method = HttpMethod::Head;
    m_client->get(HttpRequest(m_server->url("/slow")), [&](const HttpResponse &) { ++answers; });
    m_client->get(head, [&](const HttpResponse &) { ++answers; });
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 2, kTimeout);
    QCOMPARE(NetworkIndicator::shared().count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 2, kTimeout);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QCOMPARE(visibility.size(), 2); // shown once, hidden once
}

void tst_HttpClient::postsBodyAndAnswersRedirectsAsThemselves_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<Route>("route");

    QTest::newRow("form fields") << QByteArray("type=status&message=a%26b") << QByteArray("application/x-www-form-urlencoded")
                                 << Route::text("{\"id\":\"1\"}");
    QByteArray binary(3000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    QTest::newRow("binary multipart") << binary << QByteArray("multipart/form-data; boundary=xyz") << Route::text("ok");
    QTest::newRow("empty") << QByteArray() << QByteArray("text/plain") << Route::text("", 204);
    QTest::newRow("found") << QByteArray("a=1") << QByteArray("application/x-www-form-urlencoded") << Route::redirect("/new");
    QTest::newRow("see other") << QByteArray("a=1") << QByteArray("application/x-www-form-urlencoded")
                               << Route::redirect("/new", 303);
    QTest::newRow("temporary") << QByteArray("a=1") << QByteArray("application/x-www-form-urlencoded")
                               << Route::redirect("/new", 307);
}

void tst_HttpClient::postsBodyAndAnswersRedirectsAsThemselves()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(Route, route);
    m_server->setRoute("/me/feed", route);
    m_server->setRoute("/new", Route::text("elsewhere"));

    HttpRequest request(m_server->url("/me/feed"));
    request.method = HttpMethod::Post;
    request.body = body;
    request.contentType = contentType;
    QVERIFY(request.setHeader("Authorization", "Bearer t0ken"));
    const HttpResponse response = fetch(request);

    QCOMPARE(response.error, HttpError::None);
    QCOMPARE(response.statusCode, route.status);
    QCOMPARE(response.body, route.status >= 300 && route.status < 400 ? response.body : route.body);
    QCOMPARE(m_server->requestCount("/new"), 0);
    QCOMPARE(m_server->requestCount(), 1);
    const auto seen = m_server->requests().first();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.body, body);
    QCOMPARE(seen.header("Content-Type"), contentType);
    QCOMPARE(seen.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(seen.header("Authorization"), QByteArray("Bearer t0ken"));
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
}

// A peer that takes a large body slowly, in small steps each well inside the inactivity limit,
// and answers once it has it all: the upload as a whole lasts many times that limit.
void tst_HttpClient::slowUploadIsNoSilence()
{
    constexpr qint64 kBodySize = 8 * 1024 * 1024;
    constexpr qint64 kStep = 1024 * 1024;
    // A peer that takes each connection's upload slowly, a step at a time, and answers once it
    // has the whole body. Each connection is read on its own: should Qt send the request again on a
    // new one, that one is an upload of its own, not the rest of the first.
    struct Upload {
        QPointer<QTcpSocket> socket;
        QByteArray head;
        qint64 bodyRead = -1;
    };
    std::vector<Upload> uploads;
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    QElapsedTimer uploading;
    QStringList seen; // what the peer saw, for the message of a failure
    QTimer reader;
    reader.setInterval(10);
    connect(&peer, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = peer.nextPendingConnection()) {
            if (!uploading.isValid())
                uploading.start();
            seen.append(QStringLiteral("connection from port %1 at %2 ms").arg(socket->peerPort()).arg(uploading.elapsed()));
            socket->setReadBufferSize(kStep);
            uploads.push_back({socket, {}, -1});
            reader.start();
        }
    });
    connect(&reader, &QTimer::timeout, this, [&] {
        for (Upload &upload : uploads) {
            if (!upload.socket || upload.bodyRead >= kBodySize)
                continue;
            const QByteArray data = upload.socket->read(kStep);
            if (upload.bodyRead < 0) {
                upload.head += data;
                const qsizetype end = upload.head.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                upload.bodyRead = upload.head.size() - end - 4;
            } else {
                upload.bodyRead += data.size();
            }
            if (upload.bodyRead >= kBodySize) {
                seen.append(QStringLiteral("answered port %1 at %2 ms").arg(upload.socket->peerPort()).arg(uploading.elapsed()));
                upload.socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                upload.socket->disconnectFromHost();
            }
        }
    });

    HttpRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/me/photos").arg(peer.serverPort())));
    request.method = HttpMethod::Post;
    request.body = QByteArray(kBodySize, 'j');
    request.contentType = "image/jpeg";
    // The upload pauses whenever the machine does: a loaded sanitizer run once saw a pause of over
    // 500 ms between two pieces. It still lasts well over twice this limit.
    request.timeoutMs = 1500;
    const HttpResponse response = fetch(request, kSlowUploadTimeout);
    const qint64 lasted = uploading.elapsed();

    const QByteArray story = QStringLiteral("error %1 \"%2\", status %3; %4")
                                 .arg(int(response.error)).arg(response.errorText).arg(response.statusCode)
                                 .arg(seen.join(QStringLiteral("; "))).toUtf8();
    QVERIFY2(response.error == HttpError::None && response.body == "ok", story.constData());
    QVERIFY2(std::all_of(uploads.begin(), uploads.end(), [](const Upload &u) { return u.bodyRead <= kBodySize; }),
             "more than the body arrived on a connection");
    QVERIFY2(lasted > 2 * request.timeoutMs, "the upload outlasted the inactivity limit");
}

void tst_HttpClient::serverRefusesUploadsPastItsBound()
{
    m_server->setRoute("/me/photos", Route::text("kept"));
    m_server->setMaxRequestBytes(256 * 1024);
    HttpRequest request(m_server->url("/me/photos"));
    request.method = HttpMethod::Post;
    request.contentType = "image/jpeg";

    request.body = QByteArray(200 * 1024, 'j');
    const HttpResponse taken = fetch(request);
    QCOMPARE(taken.body, QByteArray("kept"));
    QCOMPARE(m_server->requests().first().body.size(), request.body.size());

    request.body = QByteArray(300 * 1024, 'j');
    const HttpResponse dropped = fetch(request);
    QCOMPARE(dropped.error, HttpError::Network);
    QCOMPARE(m_server->requestCount(), 1);
}

QTEST_GUILESS_MAIN(tst_HttpClient)
#include "tst_HttpClient.moc"
