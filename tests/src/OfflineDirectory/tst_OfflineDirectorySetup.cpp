#include <algorithm>
#include <cmath>
#include <memory>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "DataModel/Configuration.h"
#include "DataModel/PlaceSearch.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Location/Geocoder.h"
#include "Net/HttpClient.h"
#include "Net/HttpStream.h"
#include "Networking/GeoServiceRequest.h"
#include "Networking/ImageDecoder.h"
#include "Networking/MJPEGFrameReader.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryPicture.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "Services/Logger.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

// The program's own directory when no service is configured: what it sets, what it leaves, and what
// it serves.
class tst_OfflineDirectorySetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around every test function and, where there is a _data
    // function, around every row of it. Each row therefore begins with a settings store that has
    // been reset.
    void init();
    void cleanup();

    void servesTheDirectoryWhenNothingIsConfigured();
    void keepsItsAddressAcrossRestarts();
    void leavesWhatThePersonSetAlone_data();
    void leavesWhatThePersonSetAlone();
    void writesNothingToTheSettingsFile();
    void placesStandInOnlyForThePlaceholderPlaceService_data();
    void placesStandInOnlyForThePlaceholderPlaceService();
    void everyTownAndCountryOfTheWebcamsIsAPlace();
    void everyWebcamHasWeatherTimeAndArticles();
    void everyTownIsNamedAtItsPosition();
    void geographicAnswersCheckTheAccountAndThePosition_data();
    void geographicAnswersCheckTheAccountAndThePosition();
    void servesOnlyWellFormedRecords();
    void picturesLookLikeWebcamPictures_data();
    void picturesLookLikeWebcamPictures();
    void streamsRunWithAMovingClock();
    void dropsARequestThatNeverEnds_data();
    void dropsARequestThatNeverEnds();

private:
    // Loads the newest webcams through the fetch queue as a list screen does; the records held.
    int loadNewWebcams(WebcamsTravelDataSource &dataSource);
    static QImage fetchImage(const QString &address);

    // Set in init and dropped in cleanup. The settings file that writesNothingToTheSettingsFile
    // reads lies under its root.
    std::unique_ptr<TestPaths> m_paths;
};

void tst_OfflineDirectorySetup::init()
{
    // The paths are made before the store is touched, and cleanup takes the two down in the
    // opposite order, so the store is reset while its root is still held.
    m_paths = std::make_unique<TestPaths>();
    UserDefaults::standardUserDefaults().reset();
}

void tst_OfflineDirectorySetup::cleanup()
{
    // The queue is shared, so a list still loading would post its notice into the next test.
    // Waiting needs the event loop, which this macro keeps running for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(),
                             20000);
    UserDefaults::standardUserDefaults().reset();
    m_paths.reset();
}

// Returns the number of records the source holds once its own request has been answered, or -1 if
// nothing came within 20 seconds. A failed load also ends the wait, so a failure shows up as a
// wrong count and not as a timeout.
int tst_OfflineDirectorySetup::loadNewWebcams(WebcamsTravelDataSource &dataSource)
{
    int answers = 0;
    // Serves only as the identity under which both observers are registered, so that one call can
    // remove them together.
    QObject observer;
    auto &center = NotificationCenter::defaultCenter();
    center.addObserver(&observer, WebcamTravelQueueController::kWebcamListAvailable, [&](const Notification &notice) {
        const QVariantMap answer = notice.object.toMap();
        const QString url = answer.value(QStringLiteral("url")).toString();
        // The notification centre is shared, so an answer may belong to another request; only the
        // URL this source is waiting for counts. The data is processed before the counter goes up,
        // so the records are in place when the wait ends.
        if (dataSource.compareCurrentURL(url)) {
            dataSource.processResultData(url, answer.value(QStringLiteral("data")).toByteArray());
            ++answers;
        }
    });
    // A failure notice carries the bare URL as its object, whereas an available list carries a map
    // with the URL and the data.
    center.addObserver(&observer, WebcamTravelQueueController::kWebcamListFailed, [&](const Notification &notice) {
        if (dataSource.compareCurrentURL(notice.object.toString()))
            ++answers;
    });
    // Loading starts after both observers are registered, so that no answer can arrive unheard.
    dataSource.loadWebcams(WebcamListRequest::fromDictionary({{QStringLiteral("type"), WebcamListTypeNew}, {QStringLiteral("page"), 1}}));
    const bool answered = QTest::qWaitFor([&] { return answers > 0; }, 20000);
    // The lambdas refer to local variables of this method, so they have to be gone before it
    // returns.
    center.removeObserver(&observer);
    return answered ? dataSource.count() : -1;
}

// Gives a null image both for a status other than 200 and for a body that cannot be decoded, so
// callers need to check only isNull. The request blocks the calling thread until the answer is
// there.
QImage tst_OfflineDirectorySetup::fetchImage(const QString &address)
{
    const HttpResponse response = HttpClient::getSync(HttpRequest(QUrl(address)));
    return response.statusCode == 200 ? QImage::fromData(response.body) : QImage();
}

void tst_OfflineDirectorySetup::servesTheDirectoryWhenNothingIsConfigured()
{
    QVERIFY(Configuration::setup());
    QVERIFY(Configuration::hasPlaceholderDirectory());
    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(server);
    QVERIFY(server->baseURL().startsWith(QLatin1String("http://127.0.0.1:")));
    const QVariantMap configuration = server->configuration();
    // Each key the server offers must now read back from the configuration with the server's own
    // value, so the two cannot drift apart unnoticed when a key is added.
    for (auto it = configuration.cbegin(); it != configuration.cend(); ++it)
        QCOMPARE(Configuration::stringForKey(it.key()), it.value().toString());
    QVERIFY(!Configuration::hasPlaceholderDirectory());

    WebcamsTravelDataSource dataSource;
    QCOMPARE(loadNewWebcams(dataSource), 25);
    const std::shared_ptr<WebcamElement> first = dataSource.getWebcam(0);
    QVERIFY(!first->title().isEmpty());
    // The images of the records come from the same server, their ages from this run's time.
    QVERIFY(!fetchImage(first->getImageURL(0, false)).isNull());
    QVERIFY(!fetchImage(first->getImageURL(1, false)).isNull());
    QVERIFY2(first->currentAge() < 3600, qPrintable(QString::number(first->currentAge())));
}

void tst_OfflineDirectorySetup::keepsItsAddressAcrossRestarts()
{
    // A port free now stands for the program's own (the default may serve another test meanwhile).
    quint16 port = 0;
    {
        // Listening on port 0 lets the system choose a free port. The probe closes at the end of
        // the block, which frees the port for the server started below.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QVERIFY(Configuration::setup());
    std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured(port);
    QVERIFY(server);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QCOMPARE(server->baseURL(), base);
    // An address taken from it, as a camera of one's own keeps it.
    const QString kept = Configuration::stringForKey(Configuration::kDirectoryImageBaseURL)
                         + QStringLiteral("/webcam/1234500000.jpg");
    QVERIFY(!fetchImage(kept).isNull());

    // The next start: the same address, and what was kept answers again.
    server.reset();
    // The old server is gone by now, so its port is free. The configuration is then set up afresh,
    // as at a program start, because the first run filled in the addresses and a server starts
    // only where they are still open.
    UserDefaults::standardUserDefaults().reset();
    QVERIFY(Configuration::setup());
    server = OfflineDirectorySetup::startIfUnconfigured(port);
    QVERIFY(server);
    QCOMPARE(server->baseURL(), base);
    QVERIFY(!fetchImage(kept).isNull());

    // With the port taken by another program: a free one, and a line that says so.
    server.reset();
    UserDefaults::standardUserDefaults().reset();
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, port));
    auto log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(log);
    LogLevel &level = LogLevel::named(QStringLiteral("LocationsAppDelegate"));
    // The flag is added to the level in force, so other flags stay as they were, and the old value
    // is kept to be put back.
    const int before = level.value();
    level.set(before | LogFlag::Warning);
    QVERIFY(Configuration::setup());
    server = OfflineDirectorySetup::startIfUnconfigured(port);
    // Flushing comes before the sink is removed, so that a line still on its way reaches the
    // recorder. Sink and level are restored ahead of the checks because a failing QVERIFY returns
    // at once and would leave both changed for later tests.
    Logger::shared().flush();
    Logger::shared().removeSink(log);
    level.set(before);
    QVERIFY(server);
    QVERIFY(server->baseURL().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(server->baseURL() != base);
    const QStringList warnings = log->messagesWithFlag(LogFlag::Warning);
    // Exactly one warning is allowed, and it must name the port that was asked for, not the one
    // used in its place.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains(QString::number(port)));
}

void tst_OfflineDirectorySetup::leavesWhatThePersonSetAlone_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stored"); // else set for the run
    // Whether the directory service is expected to be the program's own server although the person
    // has set the key.
    QTest::addColumn<bool>("served");

    // The test fetches nothing from this address: the rows that set the directory return early,
    // and the others load just the webcam list, which comes from the server.
    const QString elsewhere = QStringLiteral("http://127.0.0.1:9");
    QTest::newRow("directory in the settings file") << Configuration::kDirectoryServiceBaseURL << elsewhere << true << false;
    QTest::newRow("directory for the run") << Configuration::kDirectoryServiceBaseURL << elsewhere << false << false;
    QTest::newRow("image host in the settings file") << Configuration::kDirectoryImageBaseURL << elsewhere << true << true;
    // The place service address ends in a slash, as it also does when the server fills it in.
    QTest::newRow("place service for the run") << Configuration::kGeoServiceBaseURL << elsewhere + QLatin1Char('/') << false << true;
    QTest::newRow("own developer id") << Configuration::kDirectoryDeveloperID << "00112233445566778899aabbccddeeff" << true << true;
}

void tst_OfflineDirectorySetup::leavesWhatThePersonSetAlone()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, stored);
    QFETCH(bool, served);
    UserDefaults &store = UserDefaults::standardUserDefaults();
    if (stored)
        store.setObject(value, key);
    QVERIFY(Configuration::setup(stored ? QStringList() : QStringList{key + QLatin1Char('=') + value}));

    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    // Holds for every row, whether a server was started or not: what the person set is never
    // replaced.
    QCOMPARE(Configuration::stringForKey(key), value);
    if (!served) {
        // The person's directory stays; at most the recorded places stand in for the place service.
        QVERIFY(!server || Configuration::stringForKey(Configuration::kDirectoryServiceBaseURL) != server->baseURL());
        return;
    }
    QVERIFY(server);
    QCOMPARE(Configuration::stringForKey(Configuration::kDirectoryServiceBaseURL), server->baseURL());
    // The person's developer id is the one the server then asks for.
    WebcamsTravelDataSource dataSource;
    QCOMPARE(loadNewWebcams(dataSource), 25);
}

void tst_OfflineDirectorySetup::writesNothingToTheSettingsFile()
{
    UserDefaults &store = UserDefaults::standardUserDefaults();
    // A setting of the test's own makes sure that there is something to write, so that a file
    // without any addresses means more than a file that was never written.
    store.setObject(QStringLiteral("kept"), QStringLiteral("SomeKeyOfTheProgram"));
    QVERIFY(Configuration::setup());
    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(server);
    // Forces the store out to disk after the server has filled in the configuration; otherwise the
    // file could be read before a wrongly stored address had reached it.
    QVERIFY(store.synchronize());
    QFile settings(m_paths->root() + QStringLiteral("/Preferences/defaults.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY2(text.contains("kept") && !text.contains("127.0.0.1") && !text.contains("Directory"), text);
}

void tst_OfflineDirectorySetup::placesStandInOnlyForThePlaceholderPlaceService_data()
{
    // Settings for the run as key=value texts, handed to Configuration::setup as they are.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("placesServed");

    const QString directory = QStringLiteral("DirectoryServiceBaseURL=http://127.0.0.1:9");
    const QString places = QStringLiteral("GeoServiceBaseURL=http://127.0.0.1:9/");
    // Both rows name a directory, so the place service alone decides whether a server starts.
    QTest::newRow("own directory, placeholder place service") << QStringList{directory} << true;
    QTest::newRow("own directory and place service") << QStringList{directory, places} << false;
}

void tst_OfflineDirectorySetup::placesStandInOnlyForThePlaceholderPlaceService()
{
    QFETCH(QStringList, given);
    QFETCH(bool, placesServed);
    QVERIFY(Configuration::setup(given));

    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    // When both services are the person's own there is nothing left to stand in for, and the
    // result is a null pointer.
    QCOMPARE(bool(server), placesServed);
    QCOMPARE(Configuration::stringForKey(Configuration::kDirectoryServiceBaseURL), QStringLiteral("http://127.0.0.1:9"));
    // Images belong to the directory. Even a server that runs for the places must not take over
    // the image host, or the person's webcams would be paired with its pictures.
    QVERIFY(!Configuration::stringForKey(Configuration::kDirectoryImageBaseURL).startsWith(QLatin1String("http://127.0.0.1")));
    if (!placesServed) {
        QCOMPARE(Configuration::stringForKey(Configuration::kGeoServiceBaseURL), QStringLiteral("http://127.0.0.1:9/"));
        // No reverse geocoder then either, until the person names one.
        QCOMPARE(Configuration::stringForKey(Configuration::kReverseGeocodingBaseURL), QString());
        return;
    }
    QCOMPARE(Configuration::stringForKey(Configuration::kGeoServiceBaseURL), server->baseURL() + QLatin1Char('/'));
    QCOMPARE(Configuration::stringForKey(Configuration::kReverseGeocodingBaseURL), server->baseURL());
    // The forecast pages its weather answers lead to are its own too.
    QCOMPARE(Configuration::stringForKey(Configuration::kWeatherSitePhoneBaseURL), server->baseURL());
    QCOMPARE(Configuration::stringForKey(Configuration::kWeatherSiteTabletBaseURL), server->baseURL());
    // Runs a whole search: the address is built from the configuration, the answer is fetched from
    // the server, and the places are read from it.
    const auto found = PlaceSearch::placesFromAnswer(PlaceSearch::objectWithUrl(PlaceSearch::searchAddress(QStringLiteral("Geneva"))));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->name(), QStringLiteral("Geneva"));
}

// Offline, the reverse geocoder names each town of the webcams, near it, and no place far from them.
void tst_OfflineDirectorySetup::everyTownIsNamedAtItsPosition()
{
    QVERIFY(Configuration::setup());
    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(server);
    QCOMPARE(Configuration::stringForKey(Configuration::kReverseGeocodingBaseURL), server->baseURL());
    Geocoder geocoder(QUrl(Configuration::stringForKey(Configuration::kReverseGeocodingBaseURL)));
    // Turns the geocoder's callback into a plain return value by running the event loop until the
    // callback has been called. On a timeout it makes up an error with code -1, so the caller
    // always gets a result and can tell silence from GeocodeFoundNoResult.
    const auto ask = [&geocoder](double latitude, double longitude) {
        // The outer optional tells "not answered yet" from an answer without placemarks; the inner
        // one is the error, which is unset on success.
        std::optional<std::pair<QList<Placemark>, std::optional<LocationError>>> outcome;
        geocoder.reverseGeocodeLocation(latitude, longitude,
                                        [&outcome](const QList<Placemark> &placemarks, const std::optional<LocationError> &error) {
                                            outcome.emplace(placemarks, error);
                                        });
        if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 20000))
            outcome.emplace(QList<Placemark>(), LocationError{LocationError::kDomain, -1, QStringLiteral("no answer")});
        return *outcome;
    };
    const QList<OfflineDirectory::Place> towns = OfflineDirectory::towns();
    QCOMPARE(towns.size(), 32);
    // Each position is 0.05 degrees north and 0.05 degrees west of the town, and 0.05 degrees of
    // latitude is about 5.6 km. The town must still be the one named, so a neighbouring town in
    // the list must not win.
    for (const OfflineDirectory::Place &town : towns) {
        // A little way out of the centre, as a picked position is.
        const auto [placemarks, error] = ask(town.lat.toDouble() + 0.05, town.lng.toDouble() - 0.05);
        QVERIFY2(!error, qPrintable(town.name));
        QCOMPARE(placemarks.size(), 1);
        QCOMPARE(placemarks.first().locality, town.name);
        QCOMPARE(placemarks.first().country, town.countryName);
        QCOMPARE(placemarks.first().ISOcountryCode, town.countryCode);
    }
    // The open sea, and the countryside 60 km from the nearest town.
    for (const auto &[latitude, longitude] : {std::pair{10.0, -30.0}, std::pair{47.38, 8.54 + 0.8}}) {
        // At latitude 47.38 a degree of longitude is about 75 km, so the 0.8 degrees added to the
        // second position come to about 60 km.
        const auto [placemarks, error] = ask(latitude, longitude);
        QVERIFY(placemarks.isEmpty());
        QVERIFY(error);
        // The exact code matters, since a timeout in ask also gives an error and an empty list.
        QCOMPARE(error->code, int(LocationError::GeocodeFoundNoResult));
    }
}

namespace {

// Asks one method of the place service about a position written as "latitude longitude". The HTTP
// status is not looked at, so the body of a refusal comes back like any other answer, which the
// account test relies on. A body that is not an object becomes an empty one, whose values all read
// as missing.
QJsonObject geoAnswer(const QString &method, const QString &position, const QList<QPair<QString, QString>> &extra = {})
{
    const auto [latitude, longitude] = GeoServiceRequest::positionParts(position);
    const HttpResponse response =
        HttpClient::getSync(HttpRequest(GeoServiceRequest::address(method, latitude, longitude, QStringLiteral("en"), extra)));
    return GeoServiceRequest::answerObject(response.body).value_or(QJsonObject());
}

// Minutes since midnight from a clock that starts with HH:mm: "14:05" gives 14 * 60 + 5 = 845. The
// parts are taken by position, so hours need two digits. Text that is not a number counts as 0.
int minutesOf(const QString &clock)
{
    return clock.left(2).toInt() * 60 + clock.mid(3, 2).toInt();
}

} // namespace

// Offline, every webcam has a station with its weather, the local time its pictures show, and
// articles around it, some with pictures.
void tst_OfflineDirectorySetup::everyWebcamHasWeatherTimeAndArticles()
{
    QVERIFY(Configuration::setup());
    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(server);
    QSet<QString> codes;
    int thumbnails = 0;
    for (const OfflineDirectory::Camera &camera : OfflineDirectory::cameras()) {
        // Takes the cameras whose index is a multiple of 7, since each one costs three requests or
        // more.
        if (camera.index % 7 != 0)
            continue;
        // Four decimals in fixed notation, with a space between: the form that
        // GeoServiceRequest::positionParts splits.
        const QString position = QStringLiteral("%1 %2").arg(camera.latitude, 0, 'f', 4).arg(camera.longitude, 0, 'f', 4);
        const QJsonObject weather =
            geoAnswer(GeoServiceRequest::kWeatherMethod, position).value(QLatin1String("weatherObservation")).toObject();
        QVERIFY2(weather.value(QLatin1String("stationName")).toString().contains(camera.city), qPrintable(camera.title));
        const QString icao = weather.value(QLatin1String("ICAO")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{4}$")).match(icao).hasMatch(), qPrintable(icao));
        codes.insert(icao);
        // These values arrive as text and not as JSON numbers, so the check is that the text reads
        // as a number.
        for (const char *key : {"temperature", "dewPoint", "windSpeed"})
            QVERIFY(StringHelpers::isFloat(weather.value(QLatin1String(key)).toString()));

        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QJsonObject time = geoAnswer(GeoServiceRequest::kTimeMethod, position);
        // The time starts with ten characters of date and a separator; skipping those 11 leaves
        // the clock.
        const QString clock = time.value(QLatin1String("time")).toString().mid(11);
        // localHour counts in hours with a fraction, so 14.5 becomes 870 minutes.
        const int solar = int(OfflineDirectoryPicture::localHour(camera, now) * 60);
        const int apart = std::abs(minutesOf(clock) - solar);
        // The difference is taken the short way round midnight: 23:59 and 00:01 are 1439 and 1,
        // which is 1438 apart, and 1440 - 1438 = 2 still passes. The two minutes allow for cut-off
        // seconds and for the time the request takes.
        QVERIFY2(std::min(apart, 24 * 60 - apart) <= 2, qPrintable(camera.title + QLatin1Char(' ') + clock));
        // Polar night and midnight sun included.
        QVERIFY(minutesOf(time.value(QLatin1String("sunrise")).toString().mid(11))
                <= minutesOf(time.value(QLatin1String("sunset")).toString().mid(11)));

        const QJsonArray articles =
            geoAnswer(GeoServiceRequest::kArticlesMethod, position,
                      {{QStringLiteral("radius"), QStringLiteral("50")}, {QStringLiteral("maxRows"), QStringLiteral("25")}})
                .value(QLatin1String("geonames"))
                .toArray();
        QVERIFY2(!articles.isEmpty() && articles.size() <= 25, qPrintable(camera.title));
        double previous = 0;
        for (const QJsonValue &value : articles) {
            const QJsonObject article = value.toObject();
            const double distance = article.value(QLatin1String("distance")).toString().toDouble();
            // Articles must come nearest first and stay within the radius of 50 that was asked
            // for. Equal distances are fine.
            QVERIFY(distance >= previous && distance <= 50);
            previous = distance;
            QVERIFY(article.value(QLatin1String("wikipediaUrl")).toString().startsWith(
                server->baseURL().mid(7) + QStringLiteral("/article/")));
            // Across all cameras three thumbnails are fetched at most. The count checked at the
            // end shows that there were at least three.
            if (article.contains(QLatin1String("thumbnailImg")) && thumbnails < 3) {
                ++thumbnails;
                QVERIFY(!fetchImage(article.value(QLatin1String("thumbnailImg")).toString()).isNull());
            }
        }
    }
    // Guards against one station answering for every camera; several cameras may still share one.
    QVERIFY(codes.size() > 10);
    QCOMPARE(thumbnails, 3);
}

void tst_OfflineDirectorySetup::geographicAnswersCheckTheAccountAndThePosition_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("code");

    const QString zurich = QStringLiteral("47.3769 8.5417");
    for (const QString &method : {GeoServiceRequest::kWeatherMethod, GeoServiceRequest::kTimeMethod,
                                  GeoServiceRequest::kArticlesMethod}) {
        // For each method, a wrong token expects status 10, a position with nothing around it 15,
        // and a missing position 14. An empty token leaves the configured one in use, so the last
        // two rows get past the account check.
        QTest::addRow("%s, wrong token", qPrintable(method)) << method << zurich << "guessed" << 10;
        QTest::addRow("%s, mid-Atlantic", qPrintable(method)) << method << "0 -30" << "" << 15;
        QTest::addRow("%s, no position", qPrintable(method)) << method << "" << "" << 14;
    }
}

void tst_OfflineDirectorySetup::geographicAnswersCheckTheAccountAndThePosition()
{
    QFETCH(QString, method);
    QFETCH(QString, position);
    QFETCH(QString, token);
    QVERIFY(Configuration::setup(token.isEmpty() ? QStringList() : QStringList{QStringLiteral("GeoServiceToken=") + token}));
    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(server);
    // The server is told to accept its own account and token, whatever the configuration holds.
    // The client takes its token from the configuration, so the row with "guessed" no longer
    // matches and is refused.
    server->setCredentials(Configuration::stringForKey(Configuration::kDirectoryDeveloperID),
                           OfflineDirectoryServer::kGeoAccount, OfflineDirectoryServer::kGeoToken);

    const QJsonObject answer = geoAnswer(method, position);

    // A refusal must not carry the payload of any of the three methods beside its status.
    QVERIFY(!answer.contains(QLatin1String("weatherObservation")) && !answer.contains(QLatin1String("geonames"))
            && !answer.contains(QLatin1String("time")));
    // An answer without a status reads as 0, which no row expects, so a missing status fails here
    // too.
    QTEST(answer.value(QLatin1String("status")).toObject().value(QLatin1String("value")).toInt(), "code");
}

// Offline, a person can search any place the webcams are in, and each of their countries.
void tst_OfflineDirectorySetup::everyTownAndCountryOfTheWebcamsIsAPlace()
{
    QVERIFY(Configuration::setup());
    const std::unique_ptr<OfflineDirectoryServer> server = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(server);
    const auto search = [](const QString &text) {
        return PlaceSearch::placesFromAnswer(PlaceSearch::objectWithUrl(PlaceSearch::searchAddress(text)));
    };
    QSet<QString> countries;
    QSet<QString> towns;
    for (const OfflineDirectory::Camera &camera : OfflineDirectory::cameras()) {
        countries.insert(camera.country);
        // Several cameras can share a town. It is searched once, and its position is compared with
        // that of the first camera found there.
        if (towns.contains(camera.city))
            continue;
        towns.insert(camera.city);
        const auto found = search(camera.city);
        // The search may return other places as well, so the one with exactly this name is picked
        // out.
        const auto place = std::find_if(found.cbegin(), found.cend(), [&](const auto &p) { return p->name() == camera.city; });
        QVERIFY2(place != found.cend(), qPrintable(camera.city));
        // A town has no country code of its own in the result; a code marks a place that stands
        // for a whole country, as the search for countries below expects.
        QVERIFY2((*place)->countryCode().isEmpty(), qPrintable(camera.city));
        // The place lies among its webcams, so a search near it finds them.
        const QStringList position = (*place)->coordinates().split(QLatin1Char(','));
        // The coordinates are "longitude,latitude", the reverse of the order used for the place
        // service: Zurich would be "8.5417,47.3769".
        QCOMPARE(position.size(), 2);
        QVERIFY2(std::abs(position.at(0).toDouble() - camera.longitude) < 0.1
                     && std::abs(position.at(1).toDouble() - camera.latitude) < 0.1,
                 qPrintable(camera.city + QLatin1Char(' ') + (*place)->coordinates()));
    }
    QCOMPARE(towns.size(), 32);
    QCOMPARE(countries.size(), 17);
    int countryPlaces = 0;
    for (const OfflineDirectory::Place &place : OfflineDirectory::places()) {
        // A country's own entry has no administrative region and bears the country's name.
        // Countries without a webcam are passed over, which is why the count must match that of
        // the cameras' countries.
        if (place.adminName1.isEmpty() && countries.contains(place.countryCode) && place.name == place.countryName) {
            ++countryPlaces;
            const auto found = search(place.name);
            QVERIFY2(std::any_of(found.cbegin(), found.cend(), [&](const auto &p) { return p->countryCode() == place.countryCode; }),
                     qPrintable(place.name));
        }
    }
    QCOMPARE(countryPlaces, 17);
}

// The program's copy has none of the quirks that the tests add to their directory.
void tst_OfflineDirectorySetup::servesOnlyWellFormedRecords()
{
    // Nothing is requested from this address. It is only the prefix from which the records build
    // their own, so a link to any other host is noticed.
    const QString base = QStringLiteral("http://127.0.0.1:1");
    QSet<QString> ids;
    for (const OfflineDirectory::Camera &camera : OfflineDirectory::cameras()) {
        const QString row = QStringLiteral("webcam %1").arg(camera.index);
        const auto record = WebcamElement::initNewWebcamTravel();
        // The record is filled straight from the camera's JSON object, with a fixed locale so that
        // its text does not depend on the machine running the test.
        WebcamTravelAnswer::fillRecord(*record, OfflineDirectory::webcamObject(camera, base), QLocale(QStringLiteral("en_GB")));
        QVERIFY2(!record->isManualWebcam(), qPrintable(row));
        ids.insert(record->webcamtravelid());
        QVERIFY2(!record->title().isEmpty(), qPrintable(row));
        QVERIFY2(record->geoRSSPoint().contains(QLatin1Char(' ')), qPrintable(row));
        // The city reads as something, then ", ", then the town. A leading comma would mean that
        // the first part came out empty.
        QVERIFY2(record->city().endsWith(QStringLiteral(", ") + camera.city) && !record->city().startsWith(QLatin1Char(',')),
                 qPrintable(row + QLatin1Char(' ') + record->city()));
        QVERIFY2(record->url().startsWith(base), qPrintable(row));
        // Only cameras that stream need a live address.
        QVERIFY2(!camera.mjpeg || record->liveurl().startsWith(base), qPrintable(row));
        QCOMPARE(record->active(), std::optional<qint64>(1));
    }
    // A set drops duplicates, so a smaller number here means that two cameras share an id.
    QCOMPARE(ids.size(), OfflineDirectory::kWebcamCount);
}

void tst_OfflineDirectorySetup::picturesLookLikeWebcamPictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // The same camera as cameras.at(2) in the test, which sets the time by it; the two have to be
    // changed together.
    const QString id = OfflineDirectory::webcamId(2);
    QTest::newRow("full size") << QStringLiteral("/webcam/%1.jpg").arg(id) << QSize(640, 360);
    // The phone path contains the developer id. No credentials are set on this server, so its
    // built-in id is used.
    QTest::newRow("phone thumbnail")
        << QStringLiteral("/thumbnail/%1/%2.jpg").arg(OfflineDirectoryServer::kDeveloperID, id) << QSize(120, 90);
    QTest::newRow("tablet thumbnail") << QStringLiteral("/toenail/%1.jpg").arg(id) << QSize(120, 90);
    QTest::newRow("daylight") << QStringLiteral("/daylight/daylight/webcam/%1.jpg").arg(id) << QSize(640, 360);
}

void tst_OfflineDirectorySetup::picturesLookLikeWebcamPictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    OfflineDirectoryServer server;
    // The server needs a thread of its own because fetchImage blocks this one; sharing it, the
    // request would wait for an answer that nobody could send.
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    // The webcam's image taken at 11:00 UTC, late morning at its place.
    const QList<OfflineDirectory::Camera> &cameras = OfflineDirectory::cameras();
    double newest = 0;
    for (const OfflineDirectory::Camera &camera : cameras)
        newest = std::max(newest, camera.lastUpdate);
    // Camera times keep their distance from the newest one, so the newest is set later by exactly
    // the gap to camera 2. If that camera is 600 seconds older than the newest, 1765019400 is set
    // and it lands on 1765018800, which is 11:00 UTC.
    server.setNewestUpdate(1765018800.0 + (newest - cameras.at(2).lastUpdate));
    const QImage image = fetchImage(server.baseURL() + path);
    QCOMPARE(image.size(), size);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xf0f0f0);
    }
    // Not a flat colour: a sky that shades down to a horizon and a ground of another colour.
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    // The points scale with the picture: at 640x360 the sky is taken at (64, 18) and the ground at
    // (64, 270), at 120x90 at (12, 4) and (12, 67). Both keep to the left, away from the half
    // searched for the caption.
    const QColor sky = image.pixelColor(image.width() / 10, image.height() / 20);
    const QColor ground = image.pixelColor(image.width() / 10, image.height() * 3 / 4);
    QVERIFY2(sky.blue() > sky.red() && sky.blue() > 120, qPrintable(sky.name()));
    QVERIFY2(std::abs(sky.lightness() - ground.lightness()) > 20 || std::abs(sky.hue() - ground.hue()) > 20,
             qPrintable(sky.name() + QLatin1Char(' ') + ground.name()));
    // The caption: white writing in the bottom band.
    int white = 0;
    for (int y = image.height() * 9 / 10; y < image.height(); ++y) {
        // Searches the right half of the bottom tenth, which is rows 324 to 359 and columns 320 to
        // 639 of a full-size picture. Each pixel lighter than 220 adds one.
        for (int x = image.width() / 2; x < image.width(); ++x)
            white += image.pixelColor(x, y).lightness() > 220;
    }
    QVERIFY2(white > 5, qPrintable(QString::number(white)));
}

void tst_OfflineDirectorySetup::streamsRunWithAMovingClock()
{
    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    // The two iterators come from separate calls, so cameras() must return a reference to one and
    // the same list.
    const auto streaming = std::find_if(OfflineDirectory::cameras().begin(), OfflineDirectory::cameras().end(),
                                        [](const OfflineDirectory::Camera &camera) { return camera.mjpeg; });
    QVERIFY(streaming != OfflineDirectory::cameras().end());

    // Frames keep coming, each drawn when it goes out: within a few seconds the clock on them moves.
    QList<QImage> frames;
    // Made only when the response head arrives, because the reader takes its multipart boundary
    // from the Content-Type header.
    std::unique_ptr<MJPEGFrameReader> reader;
    // Declared after the frames and the reader and therefore destroyed before them, which ends the
    // connections whose lambdas refer to both.
    QObject owner;
    HttpRequest request(QUrl(server.baseURL() + QStringLiteral("/mjpeg/") + streaming->id));
    HttpStream *stream = HttpClient::shared().stream(request, &owner);
    connect(stream, &HttpStream::responseReceived, &owner, [&](const HttpResponse &head) {
        QCOMPARE(head.statusCode, 200);
        MJPEGFrameReader::Handlers handlers;
        handlers.frame = [&frames](QByteArray frame) { frames.append(ImageDecoder::decode(frame)); };
        reader = std::make_unique<MJPEGFrameReader>(head.header("Content-Type"), -1, std::move(handlers));
        QVERIFY(reader->isMultipart());
    });
    // Without a reader there is nothing to feed, so data arriving earlier is left in the stream
    // for the next signal.
    connect(stream, &HttpStream::readyRead, &owner, [&] {
        if (reader)
            reader->feed(stream->read());
    });
    // Two frames alone prove little, as they may show the same second; the first and the last must
    // also differ. All frames are kept and compared as decoded pictures.
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 2 && frames.first() != frames.last(), 30000);
    // The stream must still be open after several frames: it is the client that ends it.
    QVERIFY(!stream->isFinished());
    for (const QImage &frame : std::as_const(frames))
        QCOMPARE(frame.size(), QSize(640, 360));
}

void tst_OfflineDirectorySetup::dropsARequestThatNeverEnds_data()
{
    QTest::addColumn<QByteArray>("start");
    // There is no blank line to close the head, so whatever is sent afterwards goes on lengthening
    // the X-Filler value.
    QTest::newRow("a head without end") << QByteArray("GET /rest?method=wct.webcams.list_new HTTP/1.1\r\nX-Filler: ");
    // Here the head is complete, but it announces a body of 10^12 bytes, far more than the test
    // will ever send.
    QTest::newRow("a body announced past the bound")
        << QByteArray("GET / HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n");
}

// A local client that sends on for ever: the server drops it soon after its request bound and
// serves others all the same. What the client got rid of bounds what the server read; the sockets of
// both ends hold some tens of megabytes at most.
void tst_OfflineDirectorySetup::dropsARequestThatNeverEnds()
{
    QFETCH(QByteArray, start);
    // The client sends in pieces of 1 MiB and gives up at 256 MiB. The server may take its own
    // request bound plus 64 MiB, the margin for what the sockets of both ends hold; the drop bound
    // has to stay below the give-up mark to mean anything.
    constexpr qint64 kPiece = 1024 * 1024;
    constexpr qint64 kGiveUp = 256 * kPiece;
    constexpr qint64 kDropBound = LoopbackHttpServer::kMaxRequestBytes + 64 * kPiece;
    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.http().port());
    QVERIFY(client.waitForConnected(20000));
    qint64 written = client.write(start);
    const QByteArray filler(kPiece, 'a');
    // Tops up the client's queue while less than one piece is waiting, so memory use stays near 2
    // MiB even though up to 256 MiB may be sent. It stops by itself once the connection is gone or
    // the limit is reached.
    const auto feed = [&] {
        while (client.state() == QAbstractSocket::ConnectedState && client.bytesToWrite() < kPiece && written < kGiveUp)
            written += client.write(filler);
    };
    // Each time bytes leave the queue the next piece is added. The signal needs a running event
    // loop, which qWaitFor provides below; the direct call after this line sets the chain going.
    connect(&client, &QTcpSocket::bytesWritten, &client, feed);
    feed();
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState || written >= kGiveUp; }, 60000));
    // What is still queued in the client never left it, so it is subtracted. The remainder is an
    // upper limit for what the server has read.
    QVERIFY2(written - client.bytesToWrite() < kDropBound, qPrintable(QStringLiteral("%1 bytes taken").arg(written)));
    // The wait also ends when the client gives up, so being disconnected has to be checked on its
    // own.
    QCOMPARE(client.state(), QAbstractSocket::UnconnectedState);

    // A 404 is a proper answer to an unknown path, which shows that the server still serves a new
    // client after dropping the other.
    QCOMPARE(HttpClient::getSync(HttpRequest(QUrl(server.baseURL() + QStringLiteral("/nothing-here")))).statusCode, 404);
}

// Supplies main and runs the private slots. The .moc include that follows is needed because a
// class with Q_OBJECT is declared in a .cpp and not in a header.
QTEST_MAIN(tst_OfflineDirectorySetup)
#include "tst_OfflineDirectorySetup.moc"
