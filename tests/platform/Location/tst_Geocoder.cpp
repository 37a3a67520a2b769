#include <optional>

#include <QLocale>
#include <QTest>
#include <QUrlQuery>

#include "Location/Geocoder.h"
#include "Net/LoopbackHttpServer.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

struct Outcome {
    QList<Placemark> placemarks;
    std::optional<LocationError> error;
};

// Starts a reverse geocoding and keeps its one answer.
struct Asked {
    QList<Outcome> outcomes;
    Geocoder::Completion completion()
    {
        return [this](const QList<Placemark> &placemarks, const std::optional<LocationError> &error) {
            outcomes.append({placemarks, error});
        };
    }
};

LoopbackHttpServer::Route json(const QByteArray &body)
{
    LoopbackHttpServer::Route route;
    route.body = body;
    route.headers = {{"Content-Type", "application/json"}};
    return route;
}

} // namespace

class tst_Geocoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void baseAddresses_data();
    void baseAddresses();
    void theRequestGoesBelowTheBase();
    void answersAreRead_data();
    void answersAreRead();
    void oneRequestAtATime();
    void failuresAreErrors_data();
    void failuresAreErrors();
    void aCancelledRequestEndsCancelled();
};

void tst_Geocoder::baseAddresses_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("usable");

    QTest::newRow("https host") << "https://places.example.net" << true;
    QTest::newRow("http with port and path") << "http://127.0.0.1:8080/nominatim/" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no scheme") << "places.example.net" << false;
    QTest::newRow("a file") << "file:///tmp/places" << false;
    QTest::newRow("another scheme") << "ftp://places.example.net" << false;
    QTest::newRow("a login") << "https://user:secret@places.example.net" << false;
    QTest::newRow("a query") << "https://places.example.net/?key=1" << false;
    QTest::newRow("a fragment") << "https://places.example.net/#x" << false;
}

void tst_Geocoder::baseAddresses()
{
    QFETCH(QString, base);
    QFETCH(bool, usable);
    const QUrl url(base, QUrl::StrictMode);
    QCOMPARE(Geocoder::isUsableBaseURL(url), usable);
    QCOMPARE(Geocoder::reverseAddress(url, 1, 2).isValid(), usable);

    if (usable)
        return;
    // An unusable base fails later, without a request.
    Geocoder geocoder(url);
    Asked asked;
    geocoder.reverseGeocodeLocation(47.5, 8.25, asked.completion());
    QVERIFY(!geocoder.isGeocoding());
    QVERIFY(asked.outcomes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(asked.outcomes.size(), 1, kTimeout);
    QVERIFY(asked.outcomes.first().error);
    QCOMPARE(asked.outcomes.first().error->code, int(LocationError::GeocodeNetwork));
}

void tst_Geocoder::theRequestGoesBelowTheBase()
{
    // Decimal commas of the person's locale never reach the address.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    LoopbackHttpServer server;
    server.setRoute(QStringLiteral("/nominatim/reverse"),
                    json(R"({"lat":"47.5","lon":"8.25","display_name":"Somewhere","address":{"town":"Somewhere","country":"Switzerland","country_code":"ch"}})"));
    QVERIFY(server.start());
    Geocoder geocoder(server.url(QStringLiteral("/nominatim/")));
    geocoder.setLanguage(QStringLiteral("de-CH"));
    Asked asked;
    geocoder.reverseGeocodeLocation(47.5, 8.25, asked.completion());
    QVERIFY(geocoder.isGeocoding());
    QTRY_COMPARE_WITH_TIMEOUT(asked.outcomes.size(), 1, kTimeout);
    QVERIFY(!geocoder.isGeocoding());
    QCOMPARE(server.requestCount(), 1);
    const LoopbackHttpServer::Request request = server.requests().first();
    QCOMPARE(request.path, QStringLiteral("/nominatim/reverse"));
    const QUrlQuery query(request.query);
    QCOMPARE(query.queryItemValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
    QCOMPARE(query.queryItemValue(QStringLiteral("lat")), QStringLiteral("47.500000"));
    QCOMPARE(query.queryItemValue(QStringLiteral("lon")), QStringLiteral("8.250000"));
    QCOMPARE(query.queryItemValue(QStringLiteral("zoom")), QString::number(Geocoder::kZoom));
    QCOMPARE(query.queryItemValue(QStringLiteral("accept-language")), QStringLiteral("de-CH"));
    // The service's usage rules ask for a name.
    QVERIFY(!request.header("User-Agent").isEmpty());
    QVERIFY(!asked.outcomes.first().error);
    QCOMPARE(asked.outcomes.first().placemarks.size(), 1);
    QCOMPARE(asked.outcomes.first().placemarks.first().locality, QStringLiteral("Somewhere"));
}

void tst_Geocoder::answersAreRead_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("error"); // -1 none
    QTest::addColumn<QString>("locality");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("latitude");

    QTest::newRow("a city") << QByteArray(R"({"lat":"47.9959","lon":"7.85222","display_name":"Freiburg im Breisgau, Baden-Wurttemberg, Germany",
        "address":{"city":"Freiburg im Breisgau","state":"Baden-Wurttemberg","country":"Germany","country_code":"de"}})")
                            << -1 << "Freiburg im Breisgau" << "Germany" << "DE" << 47.9959;
    QTest::newRow("a town, a village") << QByteArray(R"({"address":{"village":"Gimmelwald","town":"Interlaken","country":"Switzerland"}})")
                                       << -1 << "Interlaken" << "Switzerland" << "" << 1.0;
    QTest::newRow("a village only") << QByteArray(R"({"address":{"village":"Gimmelwald"}})") << -1 << "Gimmelwald" << ""
                                    << "" << 1.0;
    QTest::newRow("only a country") << QByteArray(R"({"address":{"country":"Iceland","country_code":"is"}})") << -1 << ""
                                    << "Iceland" << "IS" << 1.0;
    QTest::newRow("the sea") << QByteArray(R"({"error":"Unable to geocode"})") << int(LocationError::GeocodeFoundNoResult)
                             << "" << "" << "" << 0.0;
    QTest::newRow("nothing named") << QByteArray(R"({"address":{}})") << int(LocationError::GeocodeFoundNoResult) << ""
                                   << "" << "" << 0.0;
    QTest::newRow("no JSON") << QByteArray("<html>busy</html>") << int(LocationError::GeocodeNetwork) << "" << ""
                             << "" << 0.0;
    QTest::newRow("an array") << QByteArray("[]") << int(LocationError::GeocodeNetwork) << "" << "" << "" << 0.0;
    QTest::newRow("texts of other kinds") << QByteArray(R"({"lat":[1],"address":{"city":7,"town":"Thun","country":{"x":1}}})")
                                          << -1 << "Thun" << "" << "" << 1.0;
}

void tst_Geocoder::answersAreRead()
{
    QFETCH(QByteArray, body);
    QFETCH(int, error);
    QFETCH(QString, locality);
    QFETCH(QString, country);
    QFETCH(QString, code);
    QFETCH(double, latitude);

    LocationError read;
    const QList<Placemark> placemarks = Geocoder::placemarksFromAnswer(body, 1, 2, &read);
    if (error >= 0) {
        QVERIFY(placemarks.isEmpty());
        QCOMPARE(int(read.code), error);
        QCOMPARE(read.domain, LocationError::kDomain);
        return;
    }
    QCOMPARE(placemarks.size(), 1);
    QCOMPARE(placemarks.first().locality, locality);
    QCOMPARE(placemarks.first().country, country);
    QCOMPARE(placemarks.first().ISOcountryCode, code);
    QCOMPARE(placemarks.first().latitude, latitude);
}

void tst_Geocoder::oneRequestAtATime()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route slow = json(R"({"address":{"city":"Bern","country":"Switzerland"}})");
    slow.delayMs = 500;
    server.setRoute(QStringLiteral("/reverse"), slow);
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Geocoder geocoder(server.url(QStringLiteral("/")));
    Asked first, second;
    geocoder.reverseGeocodeLocation(46.95, 7.45, first.completion());
    geocoder.reverseGeocodeLocation(47.5, 8.25, second.completion());
    // The second is refused while the first runs, and the first still gets its answer.
    QTRY_COMPARE_WITH_TIMEOUT(second.outcomes.size(), 1, kTimeout);
    QVERIFY(second.outcomes.first().error);
    QCOMPARE(second.outcomes.first().error->code, int(LocationError::GeocodeCanceled));
    QTRY_COMPARE_WITH_TIMEOUT(first.outcomes.size(), 1, kTimeout);
    QVERIFY(!first.outcomes.first().error);
    QCOMPARE(first.outcomes.first().placemarks.first().locality, QStringLiteral("Bern"));
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.maxConcurrentRequests(), 1);

    // Once it has ended, the next one goes; a completion may start it.
    Asked third;
    geocoder.reverseGeocodeLocation(46.95, 7.45, [&](const QList<Placemark> &placemarks, const std::optional<LocationError> &error) {
        third.outcomes.append({placemarks, error});
        geocoder.reverseGeocodeLocation(46.95, 7.45, third.completion());
    });
    QTRY_COMPARE_WITH_TIMEOUT(third.outcomes.size(), 2, kTimeout);
    QVERIFY(!third.outcomes.at(0).error && !third.outcomes.at(1).error);
    QCOMPARE(server.requestCount(), 3);
}

void tst_Geocoder::failuresAreErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a server error") << "status";
    QTest::newRow("a redirect to another host") << "redirect";
    QTest::newRow("an answer too large") << "large";
    QTest::newRow("no answer") << "closed";
    // One byte a second is never silent for the inactivity bound; the whole answer has its own.
    QTest::newRow("a drip past the deadline") << "drip";
}

void tst_Geocoder::failuresAreErrors()
{
    QFETCH(QString, kind);
    LoopbackHttpServer elsewhere;
    elsewhere.setRoute(QStringLiteral("/reverse"), json(R"({"address":{"city":"Elsewhere"}})"));
    QVERIFY(elsewhere.start(LoopbackHttpServer::Mode::OwnThread));
    LoopbackHttpServer server;
    LoopbackHttpServer::Route route;
    if (kind == QLatin1String("status")) {
        route = LoopbackHttpServer::Route::text("Service unavailable", 503);
    } else if (kind == QLatin1String("redirect")) {
        route = LoopbackHttpServer::Route::redirect(elsewhere.url(QStringLiteral("/reverse?lat=1&lon=2")).toEncoded());
    } else if (kind == QLatin1String("large")) {
        route = json(R"({"address":{"city":")" + QByteArray(Geocoder::kMaxAnswerBytes, 'x') + R"("}})");
    } else if (kind == QLatin1String("drip")) {
        route = json(R"({"address":{"city":")" + QByteArray(200, 'x') + R"("}})");
        route.dripChunkSize = 1;
        route.dripIntervalMs = 1000;
    } else {
        route.closeWithoutAnswer = true;
    }
    server.setRoute(QStringLiteral("/reverse"), route);
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Geocoder geocoder(server.url(QStringLiteral("/")));
    Asked asked;
    geocoder.reverseGeocodeLocation(47.5, 8.25, asked.completion());
    // The deadline passes well within the bound: the drip alone would take more than 200 s.
    QTRY_COMPARE_WITH_TIMEOUT(asked.outcomes.size(), 1, Geocoder::kDeadlineMs + kTimeout);
    QVERIFY(asked.outcomes.first().placemarks.isEmpty());
    QVERIFY(asked.outcomes.first().error);
    QCOMPARE(asked.outcomes.first().error->code, int(LocationError::GeocodeNetwork));
    QVERIFY(!asked.outcomes.first().error->localizedDescription.isEmpty());
    // Requests go to the configured host only.
    QCOMPARE(elsewhere.requestCount(), 0);
}

void tst_Geocoder::aCancelledRequestEndsCancelled()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route slow = json(R"({"address":{"city":"Bern"}})");
    slow.delayMs = 5000;
    server.setRoute(QStringLiteral("/reverse"), slow);
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Asked asked;
    {
        Geocoder geocoder(server.url(QStringLiteral("/")));
        geocoder.reverseGeocodeLocation(46.95, 7.45, asked.completion());
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, kTimeout);
        geocoder.cancelGeocode();
        QTRY_COMPARE_WITH_TIMEOUT(asked.outcomes.size(), 1, kTimeout);
        QCOMPARE(asked.outcomes.first().error->code, int(LocationError::GeocodeCanceled));
        QVERIFY(!geocoder.isGeocoding());
        // A geocoder that goes while asking never answers.
        geocoder.reverseGeocodeLocation(46.95, 7.45, asked.completion());
    }
    QTest::qWait(100);
    QCOMPARE(asked.outcomes.size(), 1);
}

QTEST_GUILESS_MAIN(tst_Geocoder)
#include "tst_Geocoder.moc"
