/*
 * Tests the webcam list model together with the real fetch queue and a loopback fixture server. A
 * test builds a request and hands it to loadWebcams; the queue fetches the address and posts a
 * notice; ScreenStandIn passes a matching answer back to processResultData, and the test compares
 * the list. The helper load runs that whole cycle and waits for its end. The device position, the
 * default locale and the configured server address are process-wide and shape the results, so init
 * sets them before each test. A few tests skip the network and feed the parser or the distance
 * functions directly.
 */
#include <cmath>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LoadMoreTile.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamTile.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "support/DirectoryFixtureServer.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// What a list screen or the viewer does with the fetch queue's notices.
class ScreenStandIn final : public QObject {
public:
    explicit ScreenStandIn(WebcamsTravelDataSource *dataSource) : m_dataSource(dataSource)
    {
        auto &center = NotificationCenter::defaultCenter();
        center.addObserver(this, WebcamTravelQueueController::kWebcamListAvailable, [this](const Notification &notice) {
            const QVariantMap answer = notice.object.toMap();
            const QString url = answer.value(QStringLiteral("url")).toString();
            if (!answer.contains(QStringLiteral("data")) || !m_dataSource->compareCurrentURL(url))
                return;
            m_dataSource->processResultData(url, answer.value(QStringLiteral("data")).toByteArray());
            // Counted after processing, so that code waiting for this number finds the list
            // already filled.
            ++answers;
        });
        center.addObserver(this, WebcamTravelQueueController::kWebcamListFailed, [this](const Notification &notice) {
            // A failure is counted but not reported to the data source. Whatever the list and its
            // loading flag hold after a failure is thus what loadWebcams left behind.
            if (m_dataSource->compareCurrentURL(notice.object.toString()))
                ++failures;
        });
    }
    int answers = 0;
    int failures = 0;

private:
    WebcamsTravelDataSource *m_dataSource;
};

// Plays both kinds of tile at once and records what it was told, so that a test can see which
// calls the data source made.
class TileStandIn final : public WebcamTile, public LoadMoreTile {
public:
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam, bool bookmarkList) override
    {
        // The parameters have the same names as the members and hide them, hence the explicit
        // this.
        this->webcam = webcam;
        this->bookmarkList = bookmarkList;
    }
    void setDatasource(WebcamsDataSource *) override {}
    void setGridView(QObject *) override {}
    void showLoadMore() override { look = QStringLiteral("load more"); }
    void showLoadingMore() override { look = QStringLiteral("loading more"); }

    std::shared_ptr<WebcamElement> webcam;
    // Starts as true, the opposite of what the test expects, so that a call to setWebcam is needed
    // to make it false.
    bool bookmarkList = true;
    QString look;
};

// A page or query left out stays unset in the request, which differs from page 1 or an empty text:
// without a page the data source works out the next one itself.
WebcamListRequest request(int type, std::optional<int> page = std::nullopt,
                          std::optional<QString> query = std::nullopt)
{
    WebcamListRequest request;
    request.type = type;
    request.page = page;
    request.queryString = query;
    return request;
}

// Every field a directory answer fills.
QStringList fieldsOf(const WebcamElement &webcam)
{
    // Seventeen significant digits are enough to tell any two different doubles apart. An unset
    // value becomes a dash and so cannot be mistaken for a zero.
    const auto text = [](const auto &value) { return value ? QString::number(*value, 'g', 17) : QStringLiteral("-"); };
    return {webcam.webcamtravelid(), webcam.title(), webcam.geoRSSPoint(), webcam.city(), webcam.url(),
            webcam.liveurl(), webcam.timelapseURL(), webcam.refererurl(), webcam.ratingcount(),
            text(webcam.updateInterval()), text(webcam.views()), text(webcam.rating()), text(webcam.lastUpdate()),
            text(webcam.lastUpdateCheck()), text(webcam.active())};
}

// Keeps the order of the list, so comparing two results checks order as well as content.
QStringList idsOf(const WebcamsTravelDataSource &dataSource)
{
    QStringList ids;
    for (const auto &webcam : dataSource.webcamsDictionary())
        ids.append(webcam->webcamtravelid());
    return ids;
}

} // namespace

class tst_WebcamsTravelDataSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buildsTheAddressOfEveryListType_data();
    void buildsTheAddressOfEveryListType();
    void requestWithoutAddressEmptiesTheList();
    void nextPageFollowsThePagesHeld();
    void emptiesAtOnceOrWhenTheAnswerArrives();
    void pagesUpToOneHundred();
    void parsesAnswersOfEveryShape_data();
    void parsesAnswersOfEveryShape();
    void dropsWebcamsWithoutUsableIdAndDuplicates();
    void readsEachWebcamAsIfItCameAlone();
    void parsesASharedAnswerOnce();
    void keepsNoMoreThanTheListHolds_data();
    void keepsNoMoreThanTheListHolds();
    void pagingStopsWhenNothingNewComes_data();
    void pagingStopsWhenNothingNewComes();
    void takesOnlyItsOwnAnswer();
    void failureKeepsTheListAndTheLoadingFlag();
    void countsSectionsAndGridItems();
    void fillsTilesAndLoadMoreTiles();
    void measuresDistancesFromTheSearchPoint_data();
    void measuresDistancesFromTheSearchPoint();
    void measuresNoDistanceToARecordWithoutPosition();
    void findsAndRemovesWebcamsById();

private:
    // Loads like a screen and waits for the answer or the failure; true at once without request.
    bool load(WebcamsTravelDataSource &dataSource, ScreenStandIn &screen, const WebcamListRequest &request);
    // The address of the current test's server. It changes with each new server, so it must not be
    // kept from one test to the next.
    QString base() const { return m_server->baseURL(); }

    QLocale m_originalLocale;
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
};

// Runs once, before init changes the default locale for the first time, so the value that
// cleanupTestCase restores is the original one.
void tst_WebcamsTravelDataSource::initTestCase()
{
    m_originalLocale = QLocale();
}

void tst_WebcamsTravelDataSource::cleanupTestCase()
{
    QLocale::setDefault(m_originalLocale);
}

void tst_WebcamsTravelDataSource::init()
{
    // A metric locale with a decimal point. The locale decides between kilometres and miles, so
    // tests that need another one set it themselves.
    QLocale::setDefault(QLocale(QStringLiteral("de_CH")));
    m_paths = std::make_unique<TestPaths>();
    m_server = std::make_unique<DirectoryFixtureServer>();
    QVERIFY(m_server->start());
    // Makes the data source build its addresses for the fixture server. This follows start, since
    // the configuration describes the running server.
    UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    // The position of the first fixture webcam, which is why pagesUpToOneHundred expects a
    // distance of exactly 0 for it.
    ApplicationDelegate::shared()->setCurrentLocation(QStringLiteral("47.3769 8.5417"));
}

void tst_WebcamsTravelDataSource::cleanup()
{
    // The queue is shared between the tests. A fetch still running would reach into the next one,
    // and the server must stay up until the last has ended.
    QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(),
                             20000);
    QTest::qWait(20);
    ApplicationDelegate::shared()->setCurrentLocation(QString());
    m_server.reset();
    m_paths.reset();
}

bool tst_WebcamsTravelDataSource::load(WebcamsTravelDataSource &dataSource, ScreenStandIn &screen,
                                       const WebcamListRequest &request)
{
    const int before = screen.answers + screen.failures;
    dataSource.loadWebcams(request);
    // No address means no request, so there is no notice to wait for.
    if (dataSource.currentURL().isEmpty())
        return true;
    return QTest::qWaitFor([&] { return screen.answers + screen.failures > before; }, 20000);
}

// Each row gives a request as a dictionary, the locale, the device position and the expected
// target without the server part. An empty expectation means that no address may be built and
// nothing requested. The device column passes "none" and an empty text as distinct cases.
void tst_WebcamsTravelDataSource::buildsTheAddressOfEveryListType_data()
{
    QTest::addColumn<QVariantMap>("request");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");

    const QString d = DirectoryFixtureServer::kDeveloperID;
    const QString ch = QStringLiteral("de_CH"), us = QStringLiteral("en_US");
    const QString zurich = QStringLiteral("47.3769 8.5417");
    // These three helpers differ in what they leave out: r gives the type alone, so the page is up
    // to the data source, rp adds a page, and rq adds page 1 and a query text.
    const auto r = [](int type) { return QVariantMap{{QStringLiteral("type"), type}}; };
    const auto rp = [](int type, int page) { return QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("page"), page}}; };
    const auto rq = [](int type, const QString &query) {
        return QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("page"), 1}, {QStringLiteral("queryString"), query}};
    };
    // One multi-argument arg() each: the values hold percent escapes.
    const auto nearby = [&d](const QString &lat, const QString &lng, const QString &radius, int page) {
        return QStringLiteral("/rest?method=wct.webcams.list_nearby&format=json&devid=%1&lat=%2&lng=%3&%4&per_page=25&page=%5")
            .arg(d, lat, lng, radius, QString::number(page));
    };
    const auto search = [&d](const QString &query) {
        return QStringLiteral("/rest?method=wct.search.webcams&format=json&devid=%1&query=%2&per_page=25&page=1").arg(d, query);
    };
    // The first pair is filled from latitude and longitude of the request, the second from
    // bottomlatitude and bottomlongitude, each written with six decimals.
    const auto area = [&d](const QString &swLat, const QString &swLng, const QString &neLat, const QString &neLng, int z) {
        return QStringLiteral("/rest?devid=%1&method=wct.map.get_webcams_ex&format=json&sw_lat=%2&sw_lng=%3&ne_lat=%4&ne_lng=%5&z=%6")
            .arg(d, swLat, swLng, neLat, neLng, QString::number(z));
    };
    // The complete map request. The rows further down copy it and remove single keys to show which
    // values fall back to zero.
    const QVariantMap map{{QStringLiteral("type"), 11}, {QStringLiteral("page"), 1},
                          {QStringLiteral("latitude"), 47.6}, {QStringLiteral("longitude"), 8.3},
                          {QStringLiteral("bottomlatitude"), 47.2}, {QStringLiteral("bottomlongitude"), 8.8},
                          {QStringLiteral("zoomlevel"), 11}};

    // The request names no page and the list is empty, so page 1 is asked for.
    QTest::newRow("new, empty list") << r(4) << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_new&format=json&devid=%1&per_page=25&page=1").arg(d);
    QTest::newRow("recent, page 2") << rp(5, 2) << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_recent&format=json&devid=%1&per_page=25&page=2").arg(d);
    QTest::newRow("popular, page 4") << rp(6, 4) << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_popular&format=json&devid=%1&per_page=25&page=4").arg(d);
    QTest::newRow("nearby, metric") << rp(2, 1) << ch << zurich
        << nearby("47.3769", "8.5417", "unit=km&radius=200", 1);
    // The imperial radius is a figure of its own and not a conversion: 130 miles are about 209 km,
    // against 200 km in the metric row.
    QTest::newRow("nearby, imperial") << rp(2, 1) << us << zurich
        << nearby("47.3769", "8.5417", "unit=mi&radius=130", 1);
    // Here and in the next two rows the device position is unusable: the word none, an empty text,
    // or a single number instead of two. The list then has no address at all and does not fall
    // back to 0 0.
    QTest::newRow("nearby, no position") << rp(2, 1) << ch << "none" << "";
    QTest::newRow("nearby, not detected yet") << rp(2, 1) << ch << QString() << "";
    QTest::newRow("nearby, one number") << rp(2, 1) << ch << "47.3769" << "";
    // The query of this type holds longitude before latitude. "8.55,47.36667" therefore gives
    // lat=47.36667 and lng=8.55.
    QTest::newRow("near place: latitude after the comma") << rq(1, "8.55,47.36667") << ch << zurich
        << nearby("47.36667", "8.55", "unit=km&radius=200", 1);
    QTest::newRow("near place without comma") << rq(1, "8.55 47.36667") << ch << zurich << "";
    // The parts around the comma must be numbers, so text with an ampersand or a hash mark yields
    // no address and cannot add parameters to it.
    QTest::newRow("near place with delimiters") << rq(1, "8.55&devid=x,47#1") << ch << zurich << "";
    // Being a number is not enough: 1e+300 is no longitude, and 90.5 in the next row lies beyond
    // the largest latitude of 90.
    QTest::newRow("near place off the earth") << rq(1, "1e+300,47.36667") << ch << zurich << "";
    QTest::newRow("near place past the pole") << rq(1, "8.55,90.5") << ch << zurich << "";
    // Blanks around the numbers are accepted, but they are kept and escaped as %20 instead of
    // being trimmed.
    QTest::newRow("near place with blanks") << rq(1, " 8.55, 47.36667") << ch << zurich
        << nearby("%2047.36667", "%208.55", "unit=km&radius=200", 1);
    // Coordinates given as numbers are written with six decimals, so 8.25 becomes 8.250000. Those
    // taken from a text, as in the row above, keep their own digits.
    QTest::newRow("near coordinates")
        << QVariantMap{{"type", 3}, {"page", 2}, {"latitude", 47.5}, {"longitude", 8.25}} << ch << zurich
        << nearby("47.500000", "8.250000", "unit=km&radius=200", 2);
    // Without coordinates in the request this type uses the device position, in the digits of its
    // text.
    QTest::newRow("near coordinates of the device") << r(3) << ch << "46.2044 6.1432"
        << nearby("46.2044", "6.1432", "unit=km&radius=200", 1);
    // Random lists have no pages. They ask for ten webcams with limit, and the two rows after this
    // one add a type filter.
    QTest::newRow("random") << r(8) << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_random&format=json&devid=%1&limit=10").arg(d);
    QTest::newRow("random live") << r(9) << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_random&format=json&devid=%1&limit=10&type=direct").arg(d);
    QTest::newRow("random video") << r(10) << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_random&format=json&devid=%1&limit=10&type=mjpeg").arg(d);
    QTest::newRow("map area") << map << ch << zurich
        << area("47.600000", "8.300000", "47.200000", "8.800000", 11);
    // German writes a decimal comma. The expected address is the same as in the row before, so the
    // numbers must be formatted independently of the locale.
    QTest::newRow("map area in a German locale") << map << QStringLiteral("de_DE") << zurich
        << area("47.600000", "8.300000", "47.200000", "8.800000", 11);
    // Only bottomlongitude is removed while bottomlatitude stays, yet both are expected as
    // 0.000000: a corner counts only when complete. The missing zoom level becomes 0.
    QVariantMap noBottom = map;
    noBottom.remove(QStringLiteral("bottomlongitude"));
    noBottom.remove(QStringLiteral("zoomlevel"));
    QTest::newRow("map area without bottom corner") << noBottom << ch << zurich
        << area("47.600000", "8.300000", "0.000000", "0.000000", 0);
    // Without its first corner the whole area is zero, even though the bottom corner is still in
    // the request. The zoom level of 11 is kept.
    QVariantMap noLongitude = map;
    noLongitude.remove(QStringLiteral("longitude"));
    QTest::newRow("map area without longitude") << noLongitude << ch << zurich
        << area("0.000000", "0.000000", "0.000000", "0.000000", 11);
    // Ten digits are looked up as a webcam id. The rows after it mark the limits of that rule:
    // nine digits, ten letters, a mix of both, ten zeros and a signed number are all searched for
    // as text.
    QTest::newRow("id search") << rq(12, "1234500000") << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.get_details_multiple&format=json&devid=%1&webcamids=1234500000").arg(d);
    QTest::newRow("nine digits") << rq(12, "123450000") << ch << zurich << search("123450000");
    QTest::newRow("ten letters") << rq(12, "abcdefghij") << ch << zurich << search("abcdefghij");
    QTest::newRow("ten characters with letters") << rq(12, "12345abcde") << ch << zurich << search("12345abcde");
    QTest::newRow("ten zeros") << rq(12, "0000000000") << ch << zurich << search("0000000000");
    // Ten characters long, but the sign makes it text. The plus has to be escaped, since in a
    // query string it is commonly read as a blank.
    QTest::newRow("ten digits with a sign") << rq(12, "+123450000") << ch << zurich << search("%2B123450000");
    QTest::newRow("text with delimiters") << rq(12, "a&b=c+d?e#f") << ch << zurich << search("a%26b%3Dc%2Bd%3Fe%23f");
    QTest::newRow("text with blanks and umlauts") << rq(12, QStringLiteral("Zürich See")) << ch << zurich
        << search("Z%C3%BCrich%20See");
    // The text is taken literally and not as already escaped, so its percent sign becomes %25 and
    // "%20" turns into "%2520".
    QTest::newRow("text with a slash and percent") << rq(12, "a/b%20") << ch << zurich << search("a%2Fb%2520");
    QTest::newRow("search without text") << rp(12, 1) << ch << zurich << "";
    // Country lists take two letters. Three letters, a delimiter or a digit, as in the next three
    // rows, give no address.
    QTest::newRow("country") << QVariantMap{{"type", 14}, {"page", 2}, {"queryString", "CH"}} << ch << zurich
        << QStringLiteral("/rest?method=wct.webcams.list_by_country&format=json&devid=%1&country=CH&per_page=25&page=2").arg(d);
    QTest::newRow("country of three letters") << rq(14, "CHE") << ch << zurich << "";
    QTest::newRow("country with a delimiter") << rq(14, "C&") << ch << zurich << "";
    QTest::newRow("country with digits") << rq(14, "C1") << ch << zurich << "";
    // From here on come list types that the directory is not asked for, and codes without an
    // address. Each has to end without a request.
    QTest::newRow("bookmarks") << r(0) << ch << zurich << "";
    QTest::newRow("place results") << r(7) << ch << zurich << "";
    QTest::newRow("code 13") << r(13) << ch << zurich << "";
    QTest::newRow("unknown code") << r(99) << ch << zurich << "";
}

// A new data source for each row starts with no pages held, which is what makes page 1 the
// expected default.
void tst_WebcamsTravelDataSource::buildsTheAddressOfEveryListType()
{
    QFETCH(QVariantMap, request);
    QFETCH(QString, locale);
    QFETCH(QString, device);
    QFETCH(QString, expected);

    QLocale::setDefault(QLocale(locale));
    ApplicationDelegate::shared()->setCurrentLocation(device);
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, WebcamListRequest::fromDictionary(request)));
    if (expected.isEmpty()) {
        QCOMPARE(dataSource.currentURL(), QString());
        // The new server of this row has counted nothing, so this shows that no request went out,
        // not merely that currentURL is empty.
        QCOMPARE(m_server->http().requestCount(), 0);
        return;
    }
    QCOMPARE(dataSource.currentURL(), base() + expected);
    QCOMPARE(m_server->http().requestCount(), 1);
    // Compares what actually arrived at the server. An escape undone or applied twice on the way
    // through the queue would show here, though not in currentURL.
    QCOMPARE(QString::fromLatin1(m_server->http().requests().first().target), expected);
    QCOMPARE(screen.answers, 1);
}

// A list type without address must not leave the previous list standing. The last check also shows
// that an empty address does not count as a match when no address is awaited.
void tst_WebcamsTravelDataSource::requestWithoutAddressEmptiesTheList()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QCOMPARE(dataSource.count(), 25);
    QVERIFY(load(dataSource, screen, request(WebcamListTypePlaceResults)));
    QCOMPARE(dataSource.count(), 0);
    QCOMPARE(dataSource.currentURL(), QString());
    // Still the one request of the first load; the second load made none.
    QCOMPARE(m_server->http().requestCount(), 1);
    // The old address is no longer awaited.
    QVERIFY(!dataSource.compareCurrentURL(QString()));
}

void tst_WebcamsTravelDataSource::nextPageFollowsThePagesHeld()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QCOMPARE(dataSource.page(), 1);
    // Names no page again. With 25 webcams held the data source asks for page 2 and appends its
    // answer.
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QCOMPARE(dataSource.count(), 50);

    // Two pages held: the next is the third, also when a record went.
    dataSource.removeWebcamTravelID(DirectoryFixtures::webcamId(3));
    // 49 webcams are still two pages begun. Rounded down, 49 / 25 would be one page, and page 2
    // would be fetched a second time.
    QCOMPARE(dataSource.count(), 49);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QCOMPARE(dataSource.page(), 3);
    QVERIFY(dataSource.currentURL().endsWith(QLatin1String("&page=3")));
    // 49 held and 25 new. The removed webcam was on page 1, so page 3 does not bring it back.
    QCOMPARE(dataSource.count(), 74);

    // A random list is replaced by every answer.
    WebcamsTravelDataSource random;
    ScreenStandIn randomScreen(&random);
    QVERIFY(load(random, randomScreen, request(WebcamListTypeRandom)));
    const QStringList first = idsOf(random);
    QVERIFY(load(random, randomScreen, request(WebcamListTypeRandom)));
    // The page stays at 1 and the count at 10 instead of growing to 20. The ids differ because the
    // server gives another selection for each random request.
    QCOMPARE(random.page(), 1);
    QCOMPARE(random.count(), 10);
    QVERIFY(idsOf(random) != first);
}

// Asking for page 1 again replaces the list, but when it empties depends on the type: the list of
// new webcams is cleared at once, while a search keeps its old results until the new ones arrive.
// loadWebcams is called directly here, because the helper would wait past the state in question.
void tst_WebcamsTravelDataSource::emptiesAtOnceOrWhenTheAnswerArrives()
{
    WebcamsTravelDataSource featured;
    ScreenStandIn featuredScreen(&featured);
    QVERIFY(load(featured, featuredScreen, request(WebcamListTypeNew)));
    // Leaves time to look at the list between the request and its answer. The delay stays in force
    // for the searches below.
    m_server->setDelayMs(200);
    featured.loadWebcams(request(WebcamListTypeNew, 1));
    QCOMPARE(featured.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(featured.count(), 25, kTimeout);

    WebcamsTravelDataSource search;
    ScreenStandIn searchScreen(&search);
    QVERIFY(load(search, searchScreen, request(WebcamListTypeSearch, 1, QStringLiteral("Zurich"))));
    const QStringList zurich = idsOf(search);
    QVERIFY(!zurich.isEmpty());
    search.loadWebcams(request(WebcamListTypeSearch, 1, QStringLiteral("Geneva")));
    // Compares ids and not just the count, so the very same results must still be there while the
    // new search is under way.
    QCOMPARE(idsOf(search), zurich);
    QTRY_VERIFY_WITH_TIMEOUT(idsOf(search) != zurich, kTimeout);
    for (const auto &webcam : search.webcamsDictionary())
        QVERIFY(webcam->city().endsWith(QLatin1String("Geneva")));
}

// Walks a list from empty to full, one page of 25 at a time, as a screen does with its load-more
// row. The second section exists only while more can be loaded: not for the empty list, present
// after pages 1 to 3, and gone after page 4.
void tst_WebcamsTravelDataSource::pagesUpToOneHundred()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QCOMPARE(dataSource.count(), 0);
    QCOMPARE(dataSource.getListCount(), 0);
    QCOMPARE(dataSource.numberOfSectionsInTableView(), 1);
    QCOMPARE(dataSource.numberOfItemsInGridView(), 0);

    for (int page = 1; page <= 4; ++page) {
        if (page > 1) {
            // What a load-more row does.
            QCOMPARE(dataSource.numberOfSectionsInTableView(), 2);
            QVERIFY(!dataSource.isCurrentlyLoadingMore());
            // Marks the row as busy before the load. Processing the answer has to clear it, which
            // is checked at the end of each round.
            dataSource.setCurrentlyLoadingMore(true);
        }
        QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
        QCOMPARE(dataSource.page(), page);
        QCOMPARE(dataSource.count(), page * 25);
        // The total is at its limit of 100 from the first page on and does not grow with the
        // webcams held.
        QCOMPARE(dataSource.listCount(), 100);
        QVERIFY(!dataSource.isCurrentlyLoadingMore());
    }
    QCOMPARE(dataSource.numberOfSectionsInTableView(), 1);
    // Exactly the webcams, with no additional item for loading more.
    QCOMPARE(dataSource.numberOfItemsInGridView(), 100);
    QVERIFY(!dataSource.isLoadMoreItem(100));
    QStringList expected;
    for (int i = 0; i < 100; ++i)
        expected.append(DirectoryFixtures::webcamId(i));
    // Checks that the four pages were appended in order, without gaps or repeats.
    QCOMPARE(idsOf(dataSource), expected);

    const auto first = dataSource.getWebcam(0);
    QCOMPARE(first->title(), QStringLiteral("Zurich Lake"));
    QCOMPARE(first->city(), QStringLiteral("Schweiz, Zurich"));
    QCOMPARE(first->geoRSSPoint(), QStringLiteral("47.3769 8.5417"));
    QCOMPARE(first->type(), std::optional<qint64>(WebcamSourceDirectory));
    QVERIFY(first->hasDirectAccess());
    QVERIFY(first->hasVideoAccess());
    QVERIFY(first->hasTimelapse());
    // The device stands on the first webcam: a distance, not NaN.
    QCOMPARE(first->distance(), std::optional<double>(0.0));
    const auto geneva = dataSource.getWebcam(1);
    // Roughly 224 km from Zurich to Geneva, with 2 km of tolerance. The unit follows the de_CH
    // locale set in init.
    QVERIFY(std::fabs(*geneva->distance() - 224.0) < 2.0);
}

// The columns are the raw body, the webcams expected in the list and the expected total. Before
// each body a full page has been loaded, so a total of 100 in the later rows is the one left from
// that page.
void tst_WebcamsTravelDataSource::parsesAnswersOfEveryShape_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("listCount");

    // Five webcams with a reported count of 250 give a total of 5: a page with fewer than 25
    // entries is taken as the end of the list.
    const QByteArray five = DirectoryFixtures::answer(DirectoryFixtures::cameras().mid(0, 5), 250, QStringLiteral("http://127.0.0.1:1"));
    QTest::newRow("full answer") << five << 5 << 5;
    QJsonArray full;
    for (const auto &camera : DirectoryFixtures::cameras().mid(0, 25))
        full.append(DirectoryFixtures::webcamObject(camera, QStringLiteral("http://127.0.0.1:1")));
    // With a full page the reported count is believed, but limited from 250 to 100.
    QTest::newRow("full page of a long list") << DirectoryFixtures::answer(full, 250) << 25 << 100;
    // The count may also come as a quoted number. The replacement changes nothing but that one
    // value.
    QTest::newRow("full page, count as text") << QByteArray(DirectoryFixtures::answer(full, 60)).replace("\"count\":60", "\"count\":\"60\"") << 25 << 60;
    // Three members become a number, a text and a null, and a fourth an object without id. All
    // four are dropped, which leaves 21 of 25. The total stays at the reported 80, so dropped
    // members do not turn a full page into a short one.
    QJsonArray mixed = full;
    mixed.replace(3, 42);
    mixed.replace(4, QStringLiteral("webcam"));
    mixed.replace(5, QJsonValue::Null);
    mixed.replace(6, QJsonObject{});
    QTest::newRow("members that are no webcam objects") << DirectoryFixtures::answer(mixed, 80) << 21 << 80;
    QTest::newRow("no webcams") << QByteArray(R"({"status":"ok","webcams":{"count":0,"webcam":[]}})") << 0 << 0;
    // No entries mean the end of the list, whatever count is reported.
    QTest::newRow("no webcams, count above 0") << QByteArray(R"({"status":"ok","webcams":{"count":7,"webcam":[]}})") << 0 << 0;
    // A refused answer leaves the total of the last accepted one.
    QTest::newRow("status fail") << QByteArray(R"({"status":"fail","webcams":{"count":5,"webcam":[{"webcamid":"1"}]}})") << 0 << 100;
    QTest::newRow("not JSON") << QByteArray("Service Unavailable") << 0 << 100;
    // Half an answer is no valid JSON, so not even the webcams that arrived complete are taken
    // from it.
    QTest::newRow("cut off") << five.left(five.size() / 2) << 0 << 100;
    // Two bytes that cannot occur in UTF-8 make the whole answer unusable, not just the title they
    // stand in.
    QTest::newRow("invalid UTF-8") << QByteArray(five).replace("Zurich Lake", "Zurich \xff\xfe") << 0 << 100;
    QTest::newRow("empty object") << QByteArray("{}") << 0 << 100;
}

void tst_WebcamsTravelDataSource::parsesAnswersOfEveryShape()
{
    QFETCH(QByteArray, body);
    QFETCH(int, records);
    QFETCH(int, listCount);

    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    // Fills the list and sets the total to 100, so that the second load has something to empty and
    // a total to keep or change.
    QVERIFY(load(dataSource, screen, request(WebcamListTypePopular)));
    QCOMPARE(dataSource.count(), 25);

    // A refresh whose answer is of that shape: page 1 empties the list in any case.
    m_server->setRawAnswer(body);
    // Set by hand to show that any answer ends the loading state, also one that cannot be parsed.
    dataSource.setCurrentlyLoadingMore(true);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeSearch, 1, QStringLiteral("Lake"))));
    // An unusable body still arrives as an answer and not as a failure: the queue looks at status
    // and emptiness, and judging the content is left to the data source.
    QCOMPARE(screen.answers, 2);
    QCOMPARE(dataSource.count(), records);
    QCOMPARE(dataSource.listCount(), listCount);
    QVERIFY(!dataSource.isCurrentlyLoadingMore());
}

void tst_WebcamsTravelDataSource::dropsWebcamsWithoutUsableIdAndDuplicates()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    // Webcams 100 to 119: five objects without a usable id.
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew, 5)));
    // Twenty webcams are on this last page and five of them have no usable id, which leaves 15.
    QCOMPARE(dataSource.count(), 15);
    for (const auto &webcam : dataSource.webcamsDictionary())
        QVERIFY(!webcam->isManualWebcam());

    // A page of 25 of which 3 are listed already appends 22 and shortens the total by 3.
    WebcamsTravelDataSource overlapping;
    ScreenStandIn overlappingScreen(&overlapping);
    // Lets each page repeat three webcams of the page before it, as happens when a directory
    // changes between two requests.
    m_server->setPageOverlap(3);
    QVERIFY(load(overlapping, overlappingScreen, request(WebcamListTypeNew)));
    QVERIFY(load(overlapping, overlappingScreen, request(WebcamListTypeNew)));
    // 25 from the first page and 22 from the second. The total drops from 100 to 97, because three
    // of the expected places can no longer be filled.
    QCOMPARE(overlapping.count(), 47);
    QCOMPARE(overlapping.listCount(), 97);

    // The same webcam twice in one answer.
    const QList<DirectoryFixtures::Camera> cameras = DirectoryFixtures::cameras();
    m_server->setRawAnswer(DirectoryFixtures::answer({cameras[0], cameras[1], cameras[0]}, 3, base()));
    // Page 1 of another type replaces the 47 webcams. Of the three entries one is a repeat, so two
    // remain and the total goes from 3 to 2.
    QVERIFY(load(overlapping, overlappingScreen, request(WebcamListTypeRecent, 1)));
    QCOMPARE(idsOf(overlapping), (QStringList{cameras[0].id, cameras[1].id}));
    QCOMPARE(overlapping.listCount(), 2);
}

// The objects of one answer are read in a row, each expecting the members of the one before: ones
// with members more, fewer, other, unknown or of another kind than their neighbours' give the same
// records as each read alone.
void tst_WebcamsTravelDataSource::readsEachWebcamAsIfItCameAlone()
{
    // Neighbours differ on purpose. The second object has the shape of the first, the third and
    // fourth add and omit members, the fifth is sorted by name, the sixth has values of the wrong
    // kind and its timelapse members swapped, the seventh has names that almost match, and the
    // eighth is empty. The ninth returns to the first shape after that gap.
    const QByteArray webcams = R"([
        {"webcamid":"1","title":"One","latitude":46.5,"longitude":7.25,"country":"CH","city":"Bern","image_url":"http://a.test/1.jpg","timelapse":{"available":1,"format_mp4":"http://a.test/1.mp4"}},
        {"webcamid":"2","title":"Two","latitude":46.5,"longitude":7.25,"country":"CH","city":"Bern","image_url":"http://a.test/2.jpg","timelapse":{"available":1,"format_mp4":"http://a.test/2.mp4"}},
        {"webcamid":"3","title":"Three","lat":"45.1","latitude":46.5,"longitude":7.25,"direct_url":"http://a.test/3d.jpg","direct_interval":30,"image_url":"http://a.test/3.jpg"},
        {"webcamid":"4","latitude":46.5,"longitude":7.25,"image_url":"http://a.test/4.jpg"},
        {"active":0,"city":"Chur","extra":1,"image_url":"http://a.test/5.jpg","latitude":1,"lng":2,"longitude":3,"mjpeg_url":"http://a.test/5.mjpg","title":"Five","webcamid":"5","zzz":"last"},
        {"webcamid":"6","title":6,"latitude":"north","longitude":7.25,"image_url":"ftp://a.test/6.jpg","timelapse":{"format_mp4":"http://a.test/6.mp4","available":1}},
        {"webcamid":"7","title":"Seven","titles":"x","titl":"y","Title":"z"},
        {},
        {"webcamid":"9","title":"Nine","latitude":46.5,"longitude":7.25,"country":"CH","city":"Bern","image_url":"http://a.test/9.jpg","timelapse":{"available":0,"format_mp4":"http://a.test/9.mp4"}},
        {"webcamid":"10","direct_referer":"http://a.test/page","direct_referer_url":"http://a.test/r.jpg","direct_referer_interval":60,"view_count":5,"rating_avg":4.5,"rating_count":3,"last_update":1700000000}
    ])";
    const QJsonArray objects = QJsonDocument::fromJson(webcams).array();
    // Guards the test data: if the text above stopped being valid JSON, the array would be empty
    // and the comparison loop would check nothing.
    QCOMPARE(objects.size(), 10);
    WebcamsTravelDataSource dataSource;
    // Goes straight to the parser. There is no request, so no address has to match and no server
    // is involved.
    dataSource.processWebcamTravelResultData(R"({"status":"ok","webcams":{"count":10,"webcam":)" + webcams + "}}");
    // Nine ids from ten objects: the empty one is dropped and leaves no gap in the list.
    QCOMPARE(idsOf(dataSource), (QStringList{"1", "2", "3", "4", "5", "6", "7", "9", "10"}));

    const QList<WebcamsDataSource::Webcam> records = dataSource.webcamsDictionary();
    qsizetype record = 0;
    for (const QJsonValue &object : objects) {
        if (!object.toObject().contains(QLatin1String("webcamid")))
            continue;
        // The reference for the comparison: a new record filled from this object alone, with no
        // neighbour before it.
        const auto alone = WebcamElement::initNewWebcamTravel(object[QLatin1String("webcamid")].toString());
        WebcamTravelAnswer::fillRecord(*alone, object.toObject());
        // The index moves on only for objects with an id. It therefore stays in step with the
        // list, in which the object without one has no place.
        QCOMPARE(fieldsOf(*records.at(record++)), fieldsOf(*alone));
    }
    // What each reading gives, so that a fault both share shows too.
    QCOMPARE(records.at(2)->geoRSSPoint(), QStringLiteral("45.1 7.25"));
    // The third object has both direct_url and image_url, and the direct one wins. In the same way
    // its lat wins over latitude in the line above.
    QCOMPARE(records.at(2)->url(), QStringLiteral("http://a.test/3d.jpg"));
    // Latitude 1 from the long name and longitude 2 from lng, which is preferred to the 3 under
    // longitude.
    QCOMPARE(records.at(4)->geoRSSPoint(), QStringLiteral("1 2"));
    QCOMPARE(records.at(4)->liveurl(), QStringLiteral("http://a.test/5.mjpg"));
    QCOMPARE(records.at(5)->timelapseURL(), QStringLiteral("http://a.test/6.mp4"));
    // The image address of the sixth object starts with ftp and is not taken, so the field stays
    // empty.
    QCOMPARE(records.at(5)->url(), QString());
    // The names titles, titl and Title in the same object must not be taken for title.
    QCOMPARE(records.at(6)->title(), QStringLiteral("Seven"));
    // Index 7 is the webcam with id 9, because the empty object took no place. Its timelapse is
    // marked as not available, so the address given with it is ignored.
    QCOMPARE(records.at(7)->timelapseURL(), QString());
    QCOMPARE(records.at(8)->url(), QStringLiteral("http://a.test/r.jpg"));
    QCOMPARE(records.at(8)->views(), std::optional<qint64>(5));
}

// With three copies the first 100 different webcams are spread over 300 entries, so the limit has
// to count webcams kept and not entries read.
void tst_WebcamsTravelDataSource::keepsNoMoreThanTheListHolds_data()
{
    QTest::addColumn<int>("copies");
    QTest::newRow("each webcam once") << 1;
    QTest::newRow("each webcam three times") << 3;
}

// An answer of 300 webcams fills the list with the first 100 and stops there.
void tst_WebcamsTravelDataSource::keepsNoMoreThanTheListHolds()
{
    QFETCH(int, copies);
    const QList<DirectoryFixtures::Camera> recorded = DirectoryFixtures::cameras();
    QList<DirectoryFixtures::Camera> cameras;
    QStringList firstIds;
    for (int i = 0; i < 300; ++i) {
        // Reuses the fixture webcams in turn for their content but gives each an id of its own and
        // marks it usable, so that none is dropped for its id.
        DirectoryFixtures::Camera camera = recorded.at(i % recorded.size());
        camera.id = QString::number(3000000 + i);
        camera.usableId = true;
        if (firstIds.size() < WebcamsTravelDataSource::kMaxListCount)
            firstIds.append(camera.id);
        // The copies stand next to each other, which keeps the order of first appearance equal to
        // the order of the ids.
        for (int copy = 0; copy < copies; ++copy)
            cameras.append(camera);
    }
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    m_server->setRawAnswer(DirectoryFixtures::answer(cameras, 300, base()));
    QVERIFY(load(dataSource, screen, request(WebcamListTypeRecent, 1)));
    QCOMPARE(idsOf(dataSource), firstIds);
    // An upper bound and no exact value, since repeated entries may shorten the total.
    QVERIFY(dataSource.listCount() <= WebcamsTravelDataSource::kMaxListCount);
}

void tst_WebcamsTravelDataSource::parsesASharedAnswerOnce()
{
    // The list screen and the viewer share the data source; both hear every answer.
    WebcamsTravelDataSource dataSource;
    ScreenStandIn listScreen(&dataSource);
    ScreenStandIn viewer(&dataSource);
    for (int page = 1; page <= 4; ++page) {
        QVERIFY(load(dataSource, listScreen, request(WebcamListTypePopular)));
        // load waits for the list screen only, and the viewer may hear the same notice a moment
        // later.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.answers, page, kTimeout);
        QCOMPARE(dataSource.count(), page * 25);
        QCOMPARE(dataSource.listCount(), 100);
    }
    // One request per page, although two screens listened.
    QCOMPARE(m_server->requestCount(QStringLiteral("wct.webcams.list_popular")), 4);
}

// A reported count of -1 leaves the server's own count in place, and a records value of -1 tells
// the test to work out the number from the fixtures.
void tst_WebcamsTravelDataSource::pagingStopsWhenNothingNewComes_data()
{
    QTest::addColumn<int>("listType");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("overlap");
    QTest::addColumn<qint64>("reported");
    QTest::addColumn<int>("records");

    // 16 webcams in Switzerland, reported as 60: one short page is all there is.
    QTest::newRow("count larger than the list") << int(WebcamListTypeCountry) << "CH" << 0 << qint64(60) << 16;
    // A directory that answers the first page whatever page is asked.
    QTest::newRow("page ignored") << int(WebcamListTypeNew) << "" << 25 << qint64(-1) << 25;
    // Dropped objects on every page must not make the list ask for the same page again.
    QTest::newRow("webcams without id on the pages") << int(WebcamListTypeRecent) << "" << 0 << qint64(-1) << -1;
}

// Loads for as long as the list offers a load-more section and expects that to end with the right
// webcams. In each case the reported total is higher than what can be had, so the list has to
// lower its own total, or the section would never go away.
void tst_WebcamsTravelDataSource::pagingStopsWhenNothingNewComes()
{
    QFETCH(int, listType);
    QFETCH(QString, query);
    QFETCH(int, overlap);
    QFETCH(qint64, reported);
    QFETCH(int, records);

    if (records < 0) {
        // The usable webcams among the 100 most recently updated.
        QList<DirectoryFixtures::Camera> recent = DirectoryFixtures::cameras();
        // A stable sort leaves webcams with the same update time in their recorded order. The
        // first 100 of the result are what the four pages of 25 bring.
        std::stable_sort(recent.begin(), recent.end(), [](const auto &a, const auto &b) { return a.lastUpdate > b.lastUpdate; });
        records = int(std::count_if(recent.begin(), recent.begin() + 100, [](const auto &c) { return c.usableId; }));
        // Makes sure the fixtures hold unusable webcams among these 100, without which the row
        // would test nothing.
        QVERIFY(records < 100);
    }
    m_server->setPageOverlap(overlap);
    if (reported >= 0)
        m_server->setReportedCount(reported);

    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    // A data column holds a plain text, so an empty one stands for no query and is turned back
    // into an unset value.
    const std::optional<QString> text = query.isEmpty() ? std::nullopt : std::optional<QString>(query);
    int loads = 0;
    do {
        // Passes no page, which leaves it to the data source to move on. That is the behaviour
        // under test.
        QVERIFY(load(dataSource, screen, request(listType, std::nullopt, text)));
        ++loads;
    } while (dataSource.numberOfSectionsInTableView() == 2 && loads < 10);
    // Four pages are the most a list of 100 needs, so reaching ten loads means that paging does
    // not end by itself.
    QVERIFY2(loads < 10, "still offering more");
    QCOMPARE(dataSource.count(), records);
    // The total has come down to the webcams held, and the grid has no additional item for loading
    // more.
    QCOMPARE(dataSource.getListCount(), records);
    QCOMPARE(dataSource.numberOfItemsInGridView(), records);
}

// Two lists share one queue, and each hears the other's notices. The first half has both waiting
// at once; the second half lets one list change its mind while its earlier fetch is still running.
void tst_WebcamsTravelDataSource::takesOnlyItsOwnAnswer()
{
    WebcamsTravelDataSource featured;
    WebcamsTravelDataSource search;
    ScreenStandIn featuredScreen(&featured);
    ScreenStandIn searchScreen(&search);
    m_server->setDelayMs(100);
    featured.loadWebcams(request(WebcamListTypeNew, 1));
    search.loadWebcams(request(WebcamListTypeSearch, 1, QStringLiteral("Lake")));
    QTRY_COMPARE_WITH_TIMEOUT(featuredScreen.answers, 1, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(searchScreen.answers, 1, kTimeout);
    QCOMPARE(featured.count(), 25);
    for (const auto &webcam : search.webcamsDictionary())
        QVERIFY(webcam->title().contains(QLatin1String("Lake")));

    // A newer request makes the answer of the older one unwanted.
    m_server->setDelayMs(300);
    search.loadWebcams(request(WebcamListTypeSearch, 1, QStringLiteral("Harbour")));
    // Kept because the next call replaces currentURL, and it is needed to offer the outdated
    // address again below.
    const QString older = search.currentURL();
    search.loadWebcams(request(WebcamListTypeSearch, 1, QStringLiteral("Summit")));
    QVERIFY(!search.compareCurrentURL(older));
    // Counted from the start of the test: one answer for the first search and one for the newest.
    QTRY_COMPARE_WITH_TIMEOUT(searchScreen.answers, 2, kTimeout);
    // Longer than the 300 ms delay, so an answer to the older search has time to arrive and, if it
    // were taken, to be counted.
    QTest::qWait(400);
    QCOMPARE(searchScreen.answers, 2);
    for (const auto &webcam : search.webcamsDictionary())
        QVERIFY(webcam->title().contains(QLatin1String("Summit")));
    // An address never asked for is not taken.
    search.processResultData(older, DirectoryFixtures::answer(DirectoryFixtures::cameras().mid(0, 3), 3, base()));
    // The rejected body starts with webcam 0, whose absence shows that processResultData checks
    // the address itself and does not rely on its caller.
    QVERIFY(!idsOf(search).contains(DirectoryFixtures::webcamId(0)));
}

// After a failed load the webcams already held stay, and so do the loading flag and the load-more
// section. Clearing the flag takes an answer, here that of the refresh with page 1, which also
// replaces the list and so ends at 25 and not 50.
void tst_WebcamsTravelDataSource::failureKeepsTheListAndTheLoadingFlag()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, request(WebcamListTypePopular)));
    dataSource.setCurrentlyLoadingMore(true);
    m_server->setFailureStatus(500);
    QVERIFY(load(dataSource, screen, request(WebcamListTypePopular)));
    QCOMPARE(screen.failures, 1);
    QCOMPARE(dataSource.count(), 25);
    QVERIFY(dataSource.isCurrentlyLoadingMore());
    QCOMPARE(dataSource.numberOfSectionsInTableView(), 2);

    // The screen's refresh brings the list back.
    m_server->setFailureStatus(0);
    // With the failure status set to 0 the server answers normally again, and the explicit page 1
    // makes this a refresh instead of a further page.
    QVERIFY(load(dataSource, screen, request(WebcamListTypePopular, 1)));
    QVERIFY(!dataSource.isCurrentlyLoadingMore());
    QCOMPARE(dataSource.count(), 25);
}

void tst_WebcamsTravelDataSource::countsSectionsAndGridItems()
{
    // Two pages give 50 of the reported 60, so the list is neither full nor at its end.
    m_server->setReportedCount(60);
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QCOMPARE(dataSource.count(), 50);
    QCOMPARE(dataSource.listCount(), 60);
    QCOMPARE(dataSource.numberOfSectionsInTableView(), 2);
    QCOMPARE(dataSource.numberOfRowsInSection(0), 50);
    QCOMPARE(dataSource.numberOfRowsInSection(1), 1);
    // The 50 webcams and one item for loading more. That item comes last, at index 50, while index
    // 49 is still a webcam.
    QCOMPARE(dataSource.numberOfItemsInGridView(), 51);
    QVERIFY(dataSource.isLoadMoreItem(50));
    QVERIFY(!dataSource.isLoadMoreItem(49));

    dataSource.setIgnoreListCount(true);
    // getListCount follows the setting and returns the webcams held. With no difference left
    // between total and held, nothing more is offered in grid or table.
    QCOMPARE(dataSource.getListCount(), 50);
    QCOMPARE(dataSource.numberOfItemsInGridView(), 50);
    // Nor a load-more row in a table: a list that ignores the count has no further page.
    QCOMPARE(dataSource.numberOfSectionsInTableView(), 1);
    QCOMPARE(dataSource.portraitGridCellSizeForGridView(), QSize(210, 210));
}

void tst_WebcamsTravelDataSource::fillsTilesAndLoadMoreTiles()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    TileStandIn tile;
    dataSource.fillWebcamTile(tile, 3);
    QCOMPARE(tile.webcam, dataSource.getWebcam(3));
    QVERIFY(!tile.bookmarkList);
    TileStandIn outside;
    // With 25 webcams the last index is 24. An index past the end must leave the tile untouched
    // instead of reading beyond the list.
    dataSource.fillWebcamTile(outside, 25);
    QVERIFY(!outside.webcam);

    dataSource.fillLoadMoreTile(tile);
    QCOMPARE(tile.look, QStringLiteral("load more"));
    // The same tile and the same call give a different look, decided by the loading flag alone.
    dataSource.setCurrentlyLoadingMore(true);
    dataSource.fillLoadMoreTile(tile);
    QCOMPARE(tile.look, QStringLiteral("loading more"));
}

// The distance is in kilometres or miles according to the locale: 224.2 km and 139.3 miles are the
// same way. The antipodes are half the circumference of the earth apart, and -1 stands for a
// position that is not made of two numbers.
void tst_WebcamsTravelDataSource::measuresDistancesFromTheSearchPoint_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("webcam");
    QTest::addColumn<QString>("point");
    QTest::addColumn<double>("distance");

    QTest::newRow("the same point") << "de_CH" << "47.3769 8.5417" << "47.3769 8.5417" << 0.0;
    QTest::newRow("Zurich to Geneva") << "de_CH" << "46.2044 6.1432" << "47.3769 8.5417" << 224.2;
    QTest::newRow("in miles") << "en_US" << "46.2044 6.1432" << "47.3769 8.5417" << 139.3;
    QTest::newRow("antipodes") << "de_CH" << "10 20" << "-10 -160" << 20015.1;
    QTest::newRow("three numbers") << "de_CH" << "1 2 3" << "47 8" << -1.0;
}

void tst_WebcamsTravelDataSource::measuresDistancesFromTheSearchPoint()
{
    QFETCH(QString, locale);
    QFETCH(QString, webcam);
    QFETCH(QString, point);
    QFETCH(double, distance);

    QLocale::setDefault(QLocale(locale));
    const double measured = WebcamsTravelDataSource::calculateDistance(webcam.split(QLatin1Char(' ')),
                                                                      point.split(QLatin1Char(' ')));
    // Equal and opposite points are where rounding can push the argument of an inverse cosine or
    // sine past 1, which would give NaN. NaN is checked for on its own, with a clearer message
    // than a failed tolerance.
    QVERIFY(std::isfinite(measured));
    // Allows half a percent but at least 0.5: about 1.1 for 224.2 km and about 100 for the
    // antipodes. For 0 and -1 the fixed 0.5 applies, so an unusable position is not confused with
    // a distance of zero.
    QVERIFY2(std::fabs(measured - distance) < std::max(0.5, distance * 0.005), qPrintable(QString::number(measured)));

    // A search point of "none" leaves the distance alone.
    const auto record = WebcamElement::initNewWebcamTravel();
    record->setGeoRSSPoint(webcam);
    WebcamsTravelDataSource::getDistance(*record, QStringLiteral("none"));
    // A new record starts with -1, and neither "none" nor a missing search point changes it.
    QCOMPARE(record->distance(), std::optional<double>(-1.0));
    WebcamsTravelDataSource::getDistance(*record, std::nullopt);
    QCOMPARE(record->distance(), std::optional<double>(-1.0));
    // A usable search point gives a distance to a record with a position only.
    WebcamsTravelDataSource::getDistance(*record, point);
    // Compares two truth values: a distance of zero or more must exist exactly when the record has
    // a usable position. For the webcam "1 2 3" both sides are false.
    QCOMPARE(record->distance().has_value() && *record->distance() >= 0, record->geoPoint().has_value());
}

void tst_WebcamsTravelDataSource::measuresNoDistanceToARecordWithoutPosition()
{
    // A directory record whose answer brought no position keeps "0 0": it has no distance from the
    // search point, not the distance from where the equator meets the meridian.
    QLocale::setDefault(QLocale(QStringLiteral("de_CH")));
    const auto record = WebcamElement::initNewWebcamTravel();
    QCOMPARE(record->geoRSSPoint(), QStringLiteral("0 0"));
    WebcamsTravelDataSource::getDistance(*record, QStringLiteral("47.3769 8.5417"));
    QCOMPARE(record->distance(), std::optional<double>(-1.0));
    // Only the pair of zeros counts as no position. A webcam on the equator at another longitude
    // has one; it lies due south of the search point, so 47.3769 degrees at about 111.2 km each
    // give the expected 5268 km.
    record->setGeoRSSPoint(QStringLiteral("0 8.5417"));
    WebcamsTravelDataSource::getDistance(*record, QStringLiteral("47.3769 8.5417"));
    QVERIFY(record->distance() && std::fabs(*record->distance() - 5268) < 30);
}

void tst_WebcamsTravelDataSource::findsAndRemovesWebcamsById()
{
    WebcamsTravelDataSource dataSource;
    ScreenStandIn screen(&dataSource);
    QVERIFY(load(dataSource, screen, request(WebcamListTypeNew)));
    QCOMPARE(dataSource.indexOfWebcamTravelID(DirectoryFixtures::webcamId(4)), 4);
    // An unknown id gives the largest index value and not -1, so a caller has to compare with that
    // value or with the count.
    QCOMPARE(dataSource.indexOfWebcamTravelID(QStringLiteral("1")), std::numeric_limits<qsizetype>::max());
    // Both ends are checked: the index just past the last webcam and a negative one give no
    // webcam.
    QVERIFY(!dataSource.getWebcam(dataSource.count()));
    QVERIFY(!dataSource.getWebcam(-1));
    dataSource.removeWebcamTravelID(DirectoryFixtures::webcamId(4));
    QCOMPARE(dataSource.count(), 24);
    // Removing a webcam closes the gap, so the one after it moves from index 5 to 4. Indexes kept
    // from before a removal no longer fit.
    QCOMPARE(dataSource.indexOfWebcamTravelID(DirectoryFixtures::webcamId(5)), 4);
    dataSource.cleanList();
    QCOMPARE(dataSource.count(), 0);
}

QTEST_GUILESS_MAIN(tst_WebcamsTravelDataSource)
#include "tst_WebcamsTravelDataSource.moc"
