/*
 * Checks GeoServiceRequest from building an address to reading the answer, with a loopback HTTP
 * server standing in for the service. init points the service settings at that server, so an
 * address built by GeoServiceRequest leads to a route the test has set. Tests that load something
 * wait in sendAndWait, which runs the event loop until the callback delivers an Outcome: an
 * answer, a failure or neither. Preferred language, deadline, argument values and network count
 * are shared by the whole process, so a change to one of them has to be undone.
 */
#include <memory>

#include <QTest>

#include "DataModel/Configuration.h"
#include "Foundation/UserDefaults.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/GeoServiceRequest.h"
#include "Services/NetworkIndicator.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

using Route = LoopbackHttpServer::Route;

class tst_GeoServiceRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // A slot with a _data twin runs once for each row the twin adds, with init and cleanup around
    // each row, so no row sees the routes or counts of another.
    void buildsTheAddress_data();
    void buildsTheAddress();
    void positionPartsOnlyOfAPositionOnEarth_data();
    void positionPartsOnlyOfAPositionOnEarth();
    void preferredLanguageOfTheLocale_data();
    void preferredLanguageOfTheLocale();
    void readsTheAnswer_data();
    void readsTheAnswer();
    void anAnswerPastItsBoundFails();
    void aRedirectEndsTheLoad();
    void silenceEndsInATimeOut();
    void aDrippingAnswerEndsAtTheDeadline();
    void aNewRequestCancelsTheRunningOne();

private:
    GeoServiceRequest::Outcome sendAndWait(GeoServiceRequest &request, const QUrl &address);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

void tst_GeoServiceRequest::init()
{
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(Configuration::setup());
    NetworkIndicator::shared().resetNetworkUse();
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start());
    // Set once the server is listening. The base ends in a slash and the method name follows it:
    // /geo/ and timezoneJSON give /geo/timezoneJSON, the path the tests set routes for.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kGeoServiceBaseURL, m_server->url(QStringLiteral("/geo/")).toString()},
         {Configuration::kGeoServiceAccount, QStringLiteral("dederu")},
         {Configuration::kGeoServiceToken, QStringLiteral("t0k")}});
}

void tst_GeoServiceRequest::cleanup()
{
    m_server.reset();
    UserDefaults::standardUserDefaults().setArgumentValues({});
    m_paths.reset();
}

// Turns the callback into a return value. The wait keeps processing events while it polls result,
// which lets the network code run in this thread. If nothing arrives within kTimeout, the failure
// is recorded and a default Outcome returned, so the caller still goes on to its own checks.
GeoServiceRequest::Outcome tst_GeoServiceRequest::sendAndWait(GeoServiceRequest &request, const QUrl &address)
{
    std::optional<GeoServiceRequest::Outcome> result;
    request.send(address, [&result](const GeoServiceRequest::Outcome &outcome) { result = outcome; });
    // The macro leaves with a bare return when it fails, which would not compile in a function
    // returning an Outcome; the lambda gives it a void function to leave.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kTimeout); }();
    return result.value_or(GeoServiceRequest::Outcome{});
}

// The expected texts fix the order of the keys: position, extra keys, language, token, account.
// Plain literals suit the QString columns because Qt Test turns them into QString.
void tst_GeoServiceRequest::buildsTheAddress_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("articles");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    const QString base = QStringLiteral("https://geo.example.net/");
    QTest::newRow("weather") << "findNearByWeatherJSON" << "47.37 8.54" << "de-CH" << false << "t0k"
                             << base + "findNearByWeatherJSON?lat=47.37&lng=8.54&lang=de-CH&token=t0k&username=dederu";
    QTest::newRow("time") << "timezoneJSON" << "-33.86 151.2" << "en" << false << "t0k"
                          << base + "timezoneJSON?lat=-33.86&lng=151.2&lang=en&token=t0k&username=dederu";
    QTest::newRow("articles") << "findNearbyWikipediaJSON" << "60.39 5.32" << "en-GB" << true << "t0k"
                              << base + "findNearbyWikipediaJSON?lat=60.39&lng=5.32&radius=50&maxRows=25&lang=en-GB"
                                        "&token=t0k&username=dederu";
    // A second blank makes the position unreadable; lat and lng are then empty, but both keys stay
    // in the address.
    QTest::newRow("two blanks") << "timezoneJSON" << "47.37  8.54" << "en" << false << "t0k"
                                << base + "timezoneJSON?lat=&lng=&lang=en&token=t0k&username=dederu";
    QTest::newRow("one part") << "timezoneJSON" << "47.37" << "en" << false << "t0k"
                              << base + "timezoneJSON?lat=&lng=&lang=en&token=t0k&username=dederu";
    // The single blank gives two parts, but 1&username=x is no number, so both values end up empty
    // and no second username key enters the query.
    QTest::newRow("keys smuggled into the position") << "findNearByWeatherJSON" << "1&username=x 2" << "en" << false
                                                     << "t0k"
                                                     << base + "findNearByWeatherJSON?lat=&lng=&lang=en&token=t0k&username=dederu";
    // The token's own delimiters have to be escaped, & as %26 and = as %3D, so that a&b=c stays
    // one value.
    QTest::newRow("a token with an ampersand") << "timezoneJSON" << "47.37 8.54" << "en" << false << "a&b=c"
                                               << base + "timezoneJSON?lat=47.37&lng=8.54&lang=en&token=a%26b%3Dc"
                                                         "&username=dederu";
    // The sign is kept, but many servers read a bare + in a query as a blank, so it has to go out
    // as %2B.
    QTest::newRow("a sign that is no blank") << "timezoneJSON" << "+47.37 8.54" << "en" << false << "t0k"
                                             << base + "timezoneJSON?lat=%2B47.37&lng=8.54&lang=en&token=t0k&username=dederu";
}

void tst_GeoServiceRequest::buildsTheAddress()
{
    QFETCH(QString, method);
    QFETCH(QString, position);
    QFETCH(QString, language);
    QFETCH(bool, articles);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    // Replaces the loopback base from init by a fixed host that the expected texts can name.
    // Nothing is sent here, so the host need not exist.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kGeoServiceBaseURL, QStringLiteral("https://geo.example.net/")},
         {Configuration::kGeoServiceAccount, QStringLiteral("dederu")},
         {Configuration::kGeoServiceToken, token}});
    const auto [latitude, longitude] = GeoServiceRequest::positionParts(position);
    QList<QPair<QString, QString>> extra;
    if (articles)
        extra = {{QStringLiteral("radius"), QStringLiteral("50")}, {QStringLiteral("maxRows"), QStringLiteral("25")}};

    const QUrl address = GeoServiceRequest::address(method, latitude, longitude, language, extra);

    QCOMPARE(address.toString(QUrl::FullyEncoded), expected);
}

// Latitude comes first and may not pass 90 degrees, so 91 8 is refused although both parts are
// numbers, and the good 8 is dropped with the bad 91. 47.37,8.54 has no blank and so no second
// part.
void tst_GeoServiceRequest::positionPartsOnlyOfAPositionOnEarth_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");

    QTest::newRow("a position") << "47.37 8.54" << "47.37" << "8.54";
    QTest::newRow("negative") << "-45.03 168.66" << "-45.03" << "168.66";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("off the earth") << "91 8" << "" << "";
    QTest::newRow("words") << "north east" << "" << "";
    QTest::newRow("comma") << "47.37,8.54" << "" << "";
}

void tst_GeoServiceRequest::positionPartsOnlyOfAPositionOnEarth()
{
    QFETCH(QString, position);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    const auto parts = GeoServiceRequest::positionParts(position);
    QCOMPARE(parts.first, latitude);
    QCOMPARE(parts.second, longitude);
    // QCOMPARE takes a null QString as equal to an empty one, so only this check shows that a
    // refused position gives empty strings that are not null.
    QVERIFY(!parts.first.isNull());
}

// The first entry decides: de followed by en-US gives de, not the more detailed second entry. C
// names no language and falls back to en, as an empty list does.
void tst_GeoServiceRequest::preferredLanguageOfTheLocale_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("language");

    QTest::newRow("Swiss German") << QStringList{QStringLiteral("de-CH"), QStringLiteral("de")} << "de-CH";
    QTest::newRow("British English") << QStringList{QStringLiteral("en-GB"), QStringLiteral("en")} << "en-GB";
    QTest::newRow("a language without region") << QStringList{QStringLiteral("de"), QStringLiteral("en-US")} << "de";
    QTest::newRow("C") << QStringList{QStringLiteral("C")} << "en";
    QTest::newRow("none") << QStringList() << "en";
}

void tst_GeoServiceRequest::preferredLanguageOfTheLocale()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, language);
    QCOMPARE(GeoServiceRequest::preferredLanguage(uiLanguages), language);
    GeoServiceRequest::overridePreferredLanguage(QStringLiteral("fr"));
    QCOMPARE(GeoServiceRequest::preferredLanguage(), QStringLiteral("fr"));
    // An empty value lifts the override. What comes back then depends on the machine's locale, so
    // only its presence can be checked.
    GeoServiceRequest::overridePreferredLanguage({});
    QVERIFY(!GeoServiceRequest::preferredLanguage().isEmpty());
}

// The body counts before the status: a JSON object sent with 500 is still an answer. An empty body
// or empty object with 200 is neither answer nor failure, while an empty body with 503 is a
// failure. Bodies are wrapped in QByteArray because a plain literal would become a QString and not
// match the column's type.
void tst_GeoServiceRequest::readsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("answered");
    // An answer that is no answer of the service fails, so that the screens offer to try again.
    QTest::addColumn<bool>("failed");

    QTest::newRow("an object") << QByteArray(R"({"status":{"message":"no data","value":15}})") << 200 << true << false;
    QTest::newRow("an object with an error status") << QByteArray(R"({"geonames":[]})") << 500 << true << false;
    QTest::newRow("empty") << QByteArray() << 200 << false << false;
    QTest::newRow("empty object") << QByteArray("{}") << 200 << false << false;
    QTest::newRow("an array") << QByteArray("[1]") << 200 << false << true;
    QTest::newRow("no JSON") << QByteArray("<html>") << 200 << false << true;
    QTest::newRow("no UTF-8") << QByteArray("{\"title\":\"\xff\xfe\"}") << 200 << false << true;
    QTest::newRow("an error page") << QByteArray("<html><body>Service Unavailable</body></html>") << 503 << false
                                   << true;
    QTest::newRow("an error status without a body") << QByteArray() << 503 << false << true;
}

void tst_GeoServiceRequest::readsTheAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, answered);
    QFETCH(bool, failed);
    Route route = Route::text(body, status);
    route.headers = {{"Content-Type", failed ? "text/html" : "application/json"}};
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"), route);
    GeoServiceRequest request;

    const auto outcome = sendAndWait(request, GeoServiceRequest::address(GeoServiceRequest::kTimeMethod,
                                                                         QStringLiteral("1"), QStringLiteral("2"),
                                                                         QStringLiteral("en")));

    QCOMPARE(outcome.failed, failed);
    QCOMPARE(outcome.answer.has_value(), answered);
    if (failed)
        QCOMPARE(outcome.errorText, QStringLiteral("The service's answer could not be read (HTTP %1).").arg(status));
    // A load has to give back its count however it ended, or the indicator would stay on.
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

// A readable answer one byte past the bound is not read: a server could otherwise fill the memory.
void tst_GeoServiceRequest::anAnswerPastItsBoundFails()
{
    QByteArray body = R"({"time":"2013-05-06 17:45","pad":")";
    // The opening text has 34 bytes; kMaxAnswerBytes - 35 fillers and two closing characters bring
    // the body to kMaxAnswerBytes + 1. It stays a complete JSON object, so that size is the only
    // reason to refuse it.
    body += QByteArray(GeoServiceRequest::kMaxAnswerBytes - body.size() - 1, 'x') + "\"}";
    QCOMPARE(body.size(), GeoServiceRequest::kMaxAnswerBytes + 1);
    Route route = Route::text(body);
    route.headers = {{"Content-Type", "application/json"}};
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"), route);
    GeoServiceRequest request;

    const auto outcome = sendAndWait(request, GeoServiceRequest::address(GeoServiceRequest::kTimeMethod,
                                                                         QStringLiteral("1"), QStringLiteral("2"),
                                                                         QStringLiteral("en")));

    QVERIFY(outcome.failed);
    QVERIFY(!outcome.answer);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_GeoServiceRequest::aRedirectEndsTheLoad()
{
    // The target holds a readable answer, so following the redirect would show both as an answer
    // and as a request to /elsewhere.
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"), Route::redirect("/elsewhere"));
    m_server->setRoute(QStringLiteral("/elsewhere"), Route::text(R"({"time":"2013-05-06 17:45"})"));
    GeoServiceRequest request;

    const auto outcome = sendAndWait(request, m_server->url(QStringLiteral("/geo/timezoneJSON?lat=1&lng=2")));

    QVERIFY(!outcome.failed);
    QVERIFY(!outcome.answer);
    QCOMPARE(m_server->requestCount(QStringLiteral("/elsewhere")), 0);
}

// A byte at a time, each well within the silence bound: the whole answer's deadline ends it.
void tst_GeoServiceRequest::aDrippingAnswerEndsAtTheDeadline()
{
    // 27 bytes of JSON and 200 blanks make 227 bytes; at one byte every 200 ms that takes about 45
    // seconds, longer than even kTimeout. Blanks after the object are legal JSON, so only time
    // speaks against this answer.
    Route dripping = Route::text(QByteArray(R"({"time":"2013-05-06 17:45"})").append(QByteArray(200, ' ')));
    dripping.dripChunkSize = 1;
    dripping.dripIntervalMs = 200;
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"), dripping);
    GeoServiceRequest::setDeadlineMs(1500);
    // The deadline is static and would carry over into the next test. The guard restores it even
    // when a failed check leaves the function early.
    const auto restore = qScopeGuard([] { GeoServiceRequest::setDeadlineMs(GeoServiceRequest::kDeadlineMs); });
    GeoServiceRequest request;

    const auto outcome = sendAndWait(request, m_server->url(QStringLiteral("/geo/timezoneJSON")));

    QVERIFY(outcome.failed);
    QCOMPARE(outcome.errorText, QStringLiteral("The request timed out."));
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_GeoServiceRequest::silenceEndsInATimeOut()
{
    Route slow = Route::text(R"({"time":"2013-05-06 17:45"})");
    // Three seconds longer than the request bears silence. kTimeout has to stay above kTimeoutMs,
    // or sendAndWait would give up before the request does.
    slow.delayMs = GeoServiceRequest::kTimeoutMs + 3000;
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"), slow);
    GeoServiceRequest request;

    const auto outcome = sendAndWait(request, m_server->url(QStringLiteral("/geo/timezoneJSON")));

    QVERIFY(outcome.failed);
    QCOMPARE(outcome.errorText, QStringLiteral("The request timed out."));
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/timezoneJSON")), 1);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_GeoServiceRequest::aNewRequestCancelsTheRunningOne()
{
    Route slow = Route::text(R"({"time":"first"})");
    slow.delayMs = 2000;
    m_server->setRoute(QStringLiteral("/geo/first"), slow);
    m_server->setRoute(QStringLiteral("/geo/second"), Route::text(R"({"time":"second"})"));
    GeoServiceRequest request;
    int firstCalls = 0;
    // Counts calls instead of keeping the outcome, as a cancelled request must not report at all,
    // not even a failure.
    request.send(m_server->url(QStringLiteral("/geo/first")), [&](const GeoServiceRequest::Outcome &) { ++firstCalls; });
    QVERIFY(request.isRunning());

    const auto outcome = sendAndWait(request, m_server->url(QStringLiteral("/geo/second")));

    QCOMPARE(outcome.answer.value_or(QJsonObject()).value(QLatin1String("time")).toString(), QStringLiteral("second"));
    QCOMPARE(firstCalls, 0);
    // Two loads were started and one was cancelled; had that one kept its count, this would be 1.
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

QTEST_GUILESS_MAIN(tst_GeoServiceRequest)
#include "tst_GeoServiceRequest.moc"
