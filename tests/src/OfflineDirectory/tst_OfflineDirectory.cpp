/*
 * Checks a built-in webcam directory through its loopback HTTP server and through direct calls to
 * its catalogue and picture code. Tests that need the server start an instance of their own, then
 * build addresses from its base URL or configuration, so no server state passes from one test to
 * the next. Helpers turn a wanted local hour into a UTC moment, sample sky or snow pixels, and
 * read webcam ids out of a JSON list. The data-driven tests take their inputs from matching slots
 * that Qt Test runs first.
 */
#include <algorithm>
#include <cmath>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include "Net/HttpClient.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryPicture.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "support/TestFolders.h"

namespace {

using Camera = OfflineDirectory::Camera;

// A picture's sky near its top at a horizontal fraction: bright and blue by day, dark by night.
QColor skyAt(const QImage &image, double x)
{
    // The row is a twentieth of the height down, so a 640x360 picture sampled at x = 0.25 reads
    // pixel (160, 18). The fraction must stay below 1, since 1.0 would land one pixel past the
    // right edge.
    return image.pixelColor(int(image.width() * x), image.height() / 20);
}

bool isDaySky(const QColor &sky)
{
    // Lightness runs from 0 to 255. The blue test rejects a bright grey or reddish sky. Together
    // with isNightSky this leaves a gap: a sky of lightness 70 to 120 counts as neither, so a
    // dusky picture fails both checks.
    return sky.lightness() > 120 && sky.blue() > sky.red();
}

bool isNightSky(const QColor &sky)
{
    return sky.lightness() < 70;
}

// Near-white pixels high in the picture, above where a webcam's own foreground reaches: snow on the
// far mountains of the place.
int snowHigh(const QImage &image)
{
    // The band covers the rows from 25% up to, but not including, 45% of the height: rows 90 to
    // 161 in a 360-pixel picture, or 46080 pixels at 640 wide. The result is a raw pixel count, so
    // the limits its callers compare with hold only for the picture size they ask for.
    int snow = 0;
    for (int y = image.height() * 25 / 100; y < image.height() * 45 / 100; ++y) {
        for (int x = 0; x < image.width(); ++x)
            snow += image.pixelColor(x, y).lightness() > 225;
    }
    return snow;
}

QList<const Camera *> camerasOf(const QString &city)
{
    // The pointers refer to entries of the list that cameras() hands out, so they are usable only
    // while that list lives unchanged. A city without webcams gives an empty list.
    QList<const Camera *> found;
    for (const Camera &camera : OfflineDirectory::cameras()) {
        if (camera.city == city)
            found.append(&camera);
    }
    return found;
}

// A moment on 14 December when the place's clock shows the hour.
QDateTime localTime(const Camera &camera, double hour)
{
    const QDateTime midnightUtc(QDate(2026, 12, 14), QTime(0, 0), QTimeZone::utc());
    // The place's clock at midnight UTC gives its offset, and the remainder brings the difference
    // into one day. If that clock shows 1.0 and hour is 0.5, then 0.5 - 1.0 + 48 = 47.5, which
    // leaves 23.5, so the moment is 23:30 UTC. Adding 48 keeps the value positive, because fmod
    // would otherwise return a negative remainder. The 14th is thus the UTC date; the local date
    // may be a neighbouring one.
    const double utcHour = std::fmod(hour - OfflineDirectoryPicture::localHour(camera, midnightUtc) + 48.0, 24.0);
    return midnightUtc.addSecs(qint64(std::llround(utcHour * 3600)));
}

} // namespace

// What the offline directory offers a person browsing it: webcams that can be told apart, lists
// that differ, and pictures that fit the place and the hour.
class tst_OfflineDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWebcamHasItsOwnTitle();
    void featuredListsDiffer();
    void theFirstRandomSetDiffersFromStartToStart();
    void randomSetsFollowNoOtherList();
    void picturesShowThePlace();
    // Qt Test pairs a test with the slot of the same name plus _data, calls that slot first and
    // then runs the test once per row. Renaming one of the two without the other breaks the pair.
    void dayAndNightShowsTheDayAndTheNight_data();
    void dayAndNightShowsTheDayAndTheNight();
    void aCaptionsTitleGivesWayToItsClock_data();
    void aCaptionsTitleGivesWayToItsClock();
    void pagesLinkToOneAnotherAndOnceOffTheList();
    void answersTheTestSuite_data();
    void answersTheTestSuite();
    void everyTimelapseItOffersIsServed();

private:
    // This stands outside the slots section because Qt Test runs private slots as tests, and a
    // helper with parameters is not one.
    static QStringList listIds(const OfflineDirectoryServer &server, const QString &method, int page = 1);
};

QStringList tst_OfflineDirectory::listIds(const OfflineDirectoryServer &server, const QString &method, int page)
{
    // The arg() overload with several strings fills all places in one pass, so a percent sign
    // inside one value is not taken for a later placeholder. The server must already be started,
    // as the address depends on its base URL.
    const QString address = server.baseURL()
                            + QStringLiteral("/rest?method=%1&format=json&devid=%2&per_page=25&page=%3")
                                  .arg(method, OfflineDirectoryServer::kDeveloperID, QString::number(page));
    const HttpResponse response = HttpClient::getSync(HttpRequest(QUrl(address)));
    QStringList ids;
    // A failed or malformed answer does not stop here: each missing JSON level turns into an empty
    // object or array, and the result is an empty list. Callers therefore check the size before
    // they rely on the ids.
    const QJsonArray webcams = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("webcams"))
                                   .toObject().value(QStringLiteral("webcam")).toArray();
    for (const QJsonValue &webcam : webcams)
        ids.append(webcam.toObject().value(QStringLiteral("webcamid")).toString());
    return ids;
}

void tst_OfflineDirectory::everyWebcamHasItsOwnTitle()
{
    QSet<QString> titles;
    for (const Camera &camera : OfflineDirectory::cameras()) {
        // The lookup has to come before the insert, or each title would find itself. The title is
        // the failure message, so a duplicate is named in the log.
        QVERIFY2(!titles.contains(camera.title), qPrintable(camera.title));
        titles.insert(camera.title);
        // Named after its town, then what it looks at.
        QVERIFY2(camera.title.startsWith(camera.city + QLatin1Char(' ')), qPrintable(camera.title));
    }
    QCOMPARE(titles.size(), OfflineDirectory::kWebcamCount);
    QCOMPARE(OfflineDirectory::cameras().first().title, QStringLiteral("Zurich Lake"));
}

void tst_OfflineDirectory::featuredListsDiffer()
{
    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    const QStringList fresh = listIds(server, QStringLiteral("wct.webcams.list_new"));
    const QStringList popular = listIds(server, QStringLiteral("wct.webcams.list_popular"));
    const QStringList recent = listIds(server, QStringLiteral("wct.webcams.list_recent"));
    QCOMPARE(fresh.size(), 25);
    QCOMPARE(popular.size(), 25);
    QCOMPARE(recent.size(), 25);
    // Not merely another order: the first page of each shows webcams the others do not.
    const auto shared = [](const QStringList &a, const QStringList &b) {
        // Counts the ids of one list that occur anywhere in the other, whatever their position.
        // With 25 ids a page, a result below 20 means that at least 6 of them are missing from the
        // other page.
        return std::count_if(a.cbegin(), a.cend(), [&b](const QString &id) { return b.contains(id); });
    };
    QVERIFY2(shared(fresh, popular) < 20, qPrintable(fresh.join(u',') + u'/' + popular.join(u',')));
    QVERIFY2(shared(fresh, recent) < 20, qPrintable(fresh.join(u',') + u'/' + recent.join(u',')));
    QVERIFY2(shared(popular, recent) < 20, qPrintable(popular.join(u',') + u'/' + recent.join(u',')));
}

// Each start of the directory begins its random sets elsewhere; a second set of one run differs
// from its first.
void tst_OfflineDirectory::theFirstRandomSetDiffersFromStartToStart()
{
    QSet<QString> firstSets;
    for (int start = 0; start < 6; ++start) {
        // The server is created inside the loop, so each round is a fresh start and the previous
        // instance is already destroyed.
        OfflineDirectoryServer server;
        QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
        const QStringList first = listIds(server, QStringLiteral("wct.webcams.list_random"));
        // The random list answers with 10 webcams although listIds asks for 25 a page.
        QCOMPARE(first.size(), 10);
        QVERIFY(listIds(server, QStringLiteral("wct.webcams.list_random")) != first);
        firstSets.insert(first.join(u','));
    }
    // Joined ids keep their order, so the same webcams in another order count as another set. Only
    // two different sets among the six starts are required, which leaves room for some starts to
    // coincide.
    QVERIFY(firstSets.size() > 1);
}

// A random set is no run of another list: its webcams seldom stand next to each other, in its
// order, in the new, recent or popular list.
void tst_OfflineDirectory::randomSetsFollowNoOtherList()
{
    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    for (const QString method : {QStringLiteral("wct.webcams.list_new"), QStringLiteral("wct.webcams.list_recent"),
                                 QStringLiteral("wct.webcams.list_popular")}) {
        QStringList whole;
        // Dividing and adding one covers a last page that is only partly filled: 110 webcams would
        // need 110 / 25 + 1 = 5 pages. With an exact multiple such as 100, the fifth page should
        // add nothing, and the size check below confirms that the pages neither overlap in count
        // nor fall short.
        for (int page = 1; page <= OfflineDirectory::kWebcamCount / 25 + 1; ++page)
            whole += listIds(server, method, page);
        QCOMPARE(whole.size(), OfflineDirectory::kWebcamCount);
        for (int set = 0; set < 10; ++set) {
            const QStringList random = listIds(server, QStringLiteral("wct.webcams.list_random"));
            QCOMPARE(random.size(), 10);
            // Counts neighbours in the random set that are also neighbours, in the same direction,
            // in the whole list. If the list runs A B C D, the set C D A scores one step, for C to
            // D. Ten ids have nine such pairs, and up to three matches are tolerated.
            int steps = 0;
            for (int i = 1; i < random.size(); ++i)
                steps += whole.indexOf(random.at(i)) == whole.indexOf(random.at(i - 1)) + 1;
            // Nine steps by one place make a slice of the list; a random set makes one now and then.
            QVERIFY2(steps < 4, qPrintable(method + u' ' + random.join(u',')));
        }
    }
}

void tst_OfflineDirectory::picturesShowThePlace()
{
    // By day, every webcam of a town of high mountains shows their snow; no webcam of a flat town does.
    for (const QString &mountains : {QStringLiteral("Zermatt"), QStringLiteral("Chamonix")}) {
        for (const Camera *camera : camerasOf(mountains)) {
            // One in the afternoon local time keeps darkness out of the result. The size is fixed
            // at 640x360 because the limits of 200 and 20 pixels are absolute counts.
            const QImage picture = OfflineDirectoryPicture::image(*camera, QStringLiteral("webcam"), 640, 360,
                                                                  localTime(*camera, 13));
            QVERIFY2(snowHigh(picture) > 200, qPrintable(camera->title + QLatin1Char(' ') + QString::number(snowHigh(picture))));
        }
    }
    for (const QString &flat : {QStringLiteral("Berlin"), QStringLiteral("Paris"), QStringLiteral("Venice")}) {
        for (const Camera *camera : camerasOf(flat)) {
            const QImage picture = OfflineDirectoryPicture::image(*camera, QStringLiteral("webcam"), 640, 360,
                                                                  localTime(*camera, 13));
            QVERIFY2(snowHigh(picture) < 20, qPrintable(camera->title + QLatin1Char(' ') + QString::number(snowHigh(picture))));
        }
    }
    // The webcams of one town show different views of it.
    const QList<const Camera *> zurich = camerasOf(QStringLiteral("Zurich"));
    QCOMPARE(zurich.size(), 4);
    // A set of the raw pixel bytes counts distinct pictures: two identical ones would collapse
    // into one entry and leave fewer than four. The byte array copies the pixels, which is needed
    // because each picture is gone at the end of its round. A small size is enough for comparing.
    QSet<QByteArray> pictures;
    for (const Camera *camera : zurich) {
        const QImage picture = OfflineDirectoryPicture::image(*camera, QStringLiteral("webcam"), 160, 90, localTime(*camera, 13));
        pictures.insert(QByteArray(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes()));
    }
    QCOMPARE(pictures.size(), 4);
}

void tst_OfflineDirectory::dayAndNightShowsTheDayAndTheNight_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("hour");
    // Four webcams at five hours make 20 rows. The hours include both sides of midnight as well as
    // noon, because the combined picture must show day and night whatever the time at the place.
    // The indexes must exist in the catalogue.
    for (const int index : {0, 2, 27, 31}) {
        for (const double hour : {0.5, 7.0, 12.0, 19.0, 23.5})
            QTest::addRow("%s at %.1f h", qPrintable(OfflineDirectory::cameras().at(index).title), hour) << index << hour;
    }
}

void tst_OfflineDirectory::aCaptionsTitleGivesWayToItsClock_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown"); // "whole", "cut" or "none"
    // The same long title is used at both widths, so the difference between being cut and being
    // left out comes from the space alone.
    const QString day = QStringLiteral("Barcelona Sagrada Familia and the old town");
    QTest::newRow("room for both") << QStringLiteral("Zurich Lake") << 620 << "whole";
    QTest::newRow("a long title beside the day and night clocks") << day << 620 << "cut";
    QTest::newRow("no room left") << day << 300 << "none";
}

// The title on the left of a caption is cut with an ellipsis before it would run into the date and
// clock on the right (the day and night picture's are long), and left out where not even its start fits.
void tst_OfflineDirectory::aCaptionsTitleGivesWayToItsClock()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(QString, shown);
    QFont font = QGuiApplication::font();
    font.setPixelSize(25);
    font.setBold(true);
    // A fixed text as long as the pair of clocks on a day and night picture. Its width in this
    // font, plus the gap, is what the title has to leave free.
    const QString right = QStringLiteral("2026-12-16 10:00 / 02:00");
    const double gap = 20;
    const QString caption = OfflineDirectoryPicture::captionTitle(title, right, font, width, gap);
    const QFontMetricsF metrics(font);
    // An empty caption is exempt, since the right-hand text may then take whatever room there is.
    // Any other result must fit together with the gap and the right-hand text.
    if (!caption.isEmpty())
        QVERIFY2(metrics.horizontalAdvance(caption) + gap + metrics.horizontalAdvance(right) <= width, qPrintable(caption));
    if (shown == QLatin1String("whole")) {
        QCOMPARE(caption, title);
    } else if (shown == QLatin1String("cut")) {
        // More than three characters, one of them the ellipsis, means that at least three
        // characters of the title survive. Removing the ellipsis must leave an exact beginning of
        // the title.
        QVERIFY2(caption.endsWith(QChar(0x2026)) && caption.size() > 3, qPrintable(caption));
        QVERIFY(title.startsWith(caption.chopped(1)));
    } else {
        QCOMPARE(caption, QString());
    }

    // As drawn: the day and night picture of the webcam with the longest title.
    const Camera *longest = &OfflineDirectory::cameras().first();
    for (const Camera &camera : OfflineDirectory::cameras()) {
        if (camera.title.size() > longest->title.size())
            longest = &camera;
    }
    const QString dir = TestFolders::output() + QStringLiteral("/offline");
    QVERIFY(QDir().mkpath(dir));
    // Only the saving is checked, not the look of the picture. It is drawn for the current time,
    // so its content changes from run to run.
    QVERIFY(OfflineDirectoryPicture::image(*longest, QStringLiteral("daylight"), 640, 360, QDateTime::currentDateTimeUtc())
                .save(dir + QStringLiteral("/daylight-longest-title.png")));
}

void tst_OfflineDirectory::dayAndNightShowsTheDayAndTheNight()
{
    QFETCH(int, index);
    QFETCH(double, hour);
    const Camera &camera = OfflineDirectory::cameras().at(index);
    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    // The webcam's newest image taken at that hour of its place.
    double newest = 0;
    // The latest update in the catalogue is the reference point from which this webcam's age is
    // measured.
    for (const Camera &each : OfflineDirectory::cameras())
        newest = std::max(newest, each.lastUpdate);
    // The chosen webcam lags behind the newest one, so that lag is added to the wanted moment. If
    // the newest stands at 1000 and this one at 400, the server is set to the moment plus 600, and
    // the webcam, 600 behind, lands on the moment itself. This must happen before the pictures are
    // fetched.
    server.setNewestUpdate(double(localTime(camera, hour).toSecsSinceEpoch()) + (newest - camera.lastUpdate));

    const auto fetch = [&server](const QString &path) {
        const HttpResponse response = HttpClient::getSync(HttpRequest(QUrl(server.baseURL() + path)));
        // Any status but 200, and any body that does not decode, gives a null image. The null
        // check and the size comparison below turn that into a failure.
        return response.statusCode == 200 ? QImage::fromData(response.body) : QImage();
    };
    const QImage webcam = fetch(QStringLiteral("/webcam/%1.jpg").arg(camera.id));
    const QImage dayAndNight = fetch(QStringLiteral("/daylight/daylight/webcam/%1.jpg").arg(camera.id));
    QVERIFY(!webcam.isNull());
    QCOMPARE(dayAndNight.size(), webcam.size());
    // The left half must show day and the right half night, so the sky is sampled in the middle of
    // each half, away from the seam and the edges.
    QVERIFY2(isDaySky(skyAt(dayAndNight, 0.25)), qPrintable(skyAt(dayAndNight, 0.25).name()));
    QVERIFY2(isNightSky(skyAt(dayAndNight, 0.75)), qPrintable(skyAt(dayAndNight, 0.75).name()));
    QVERIFY(webcam != dayAndNight);
}

void tst_OfflineDirectory::pagesLinkToOneAnotherAndOnceOffTheList()
{
    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    const Camera &camera = OfflineDirectory::cameras().first();
    // The web page address the program makes of the directory's web base.
    const QString webBase = server.configuration().value(QStringLiteral("DirectoryWebBaseURL")).toString();
    QVERIFY(server.configuration()
                .value(QStringLiteral("BrowserAllowedHostSuffixes"))
                .toString()
                .split(QLatin1Char(','))
                .contains(QStringLiteral("127.0.0.1")));
    const auto fetch = [](const QString &address) { return HttpClient::getSync(HttpRequest(QUrl(address))); };
    const auto links = [](const QByteArray &body) {
        QStringList found;
        // Being static, the expression is compiled once for all calls. It finds only double-quoted
        // href values and returns them as they stand in the markup.
        static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
        for (const QRegularExpressionMatch &match : href.globalMatch(QString::fromUtf8(body)))
            found << match.captured(1);
        return found;
    };

    const HttpResponse page = fetch(webBase + QStringLiteral("/webcam/") + camera.id);
    QCOMPARE(page.statusCode, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    QVERIFY(page.body.contains(camera.title.toHtmlEscaped().toUtf8()));
    const QStringList pageLinks = links(page.body);
    const QString offList = QStringLiteral("http://localhost:%1/elsewhere").arg(server.http().port());
    QCOMPARE(pageLinks.count(offList), 1);
    // Every other link is one of the server's own pages, an article, a forecast and other webcams.
    QStringList kinds;
    for (const QString &link : pageLinks) {
        if (link == offList)
            continue;
        QVERIFY2(link.startsWith(QLatin1Char('/')), qPrintable(link));
        const HttpResponse linked = fetch(server.baseURL() + link);
        QVERIFY2(linked.statusCode == 200 && linked.header("Content-Type").startsWith("text/html"), qPrintable(link));
        // The linked pages are held to the same rule as the first page: exactly one link off the
        // list.
        QCOMPARE(links(linked.body).count(offList), 1);
        // Section 0 is the empty text before the leading slash, so section 1 is the first path
        // part: "/article/x" gives "article".
        kinds << link.section(QLatin1Char('/'), 1, 1);
    }
    QVERIFY(kinds.contains(QStringLiteral("article")));
    QVERIFY(kinds.contains(QStringLiteral("cgi-bin")));
    QVERIFY(kinds.count(QStringLiteral("page")) >= 3);

    // The town in a forecast's query is text on the page, never markup.
    const HttpResponse forecast =
        fetch(server.baseURL() + QStringLiteral("/cgi-bin/findweather/getForecast?query=%3Cscript%3Ex%3C/script%3E"));
    QCOMPARE(forecast.statusCode, 200);
    // Two checks are needed: the raw tag must be absent, and its escaped form must be present. A
    // page that simply dropped the query would pass the first alone.
    QVERIFY(!forecast.body.contains("<script>x"));
    QVERIFY(forecast.body.contains("&lt;script&gt;x"));
    QCOMPARE(fetch(webBase + QStringLiteral("/webcam/no-such-webcam")).statusCode, 404);
}

void tst_OfflineDirectory::answersTheTestSuite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("picture"); // empty: no picture
    QTest::addColumn<QString>("place");  // the first result's name; empty: none
    // The key is part of the path, so the last two rows send the same query and differ only in
    // that part: one finds the place, the other gets 403. The row with the neighbouring id shows
    // that not just any number is answered with a picture.
    const QString key = OfflineDirectoryServer::kTestGeocodingKey;
    QTest::newRow("thumbnail") << "/thumbnail/1170680540.jpg" << 200 << QSize(120, 90) << "";
    QTest::newRow("full size") << "/webcam/1170680540.jpg" << 200 << QSize(640, 360) << "";
    QTest::newRow("another id") << "/webcam/1170680541.jpg" << 404 << QSize() << "";
    QTest::newRow("place search")
        << "/" + key + "/geocoding/v2/find.js?return_location=true&query=Paris" << 200 << QSize() << "Paris";
    QTest::newRow("wrong key") << "/not-the-key/geocoding/v2/find.js?return_location=true&query=Paris" << 403 << QSize()
                               << "";
}

void tst_OfflineDirectory::answersTheTestSuite()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QSize, picture);
    QFETCH(QString, place);

    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    const HttpResponse response = HttpClient::getSync(HttpRequest(QUrl(server.baseURL() + path)));
    QCOMPARE(response.statusCode, status);
    // A default QSize is -1 by -1 and therefore invalid, which is how a row says that no picture
    // is expected. An empty place likewise skips the search results.
    if (picture.isValid())
        QCOMPARE(QImage::fromData(response.body).size(), picture);
    if (!place.isEmpty()) {
        const QJsonArray results = QJsonDocument::fromJson(response.body).object().value("results").toArray();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().toObject().value("name").toString(), place);
    }
    // The picture is no webcam of the lists.
    const HttpResponse list = HttpClient::getSync(HttpRequest(QUrl(
        server.baseURL() + "/rest?method=wct.webcams.list_new&format=json&per_page=200&devid=" + OfflineDirectoryServer::kDeveloperID)));
    // This check comes first because the absence of the id would also hold for an empty or failed
    // answer. Finding "webcamid" shows that a list really arrived.
    QVERIFY(list.body.contains("webcamid"));
    QVERIFY(!list.body.contains("1170680540"));
}

// A webcam marked as having a time-lapse gets its movie; an address without the mark finds none.
void tst_OfflineDirectory::everyTimelapseItOffersIsServed()
{
    const QByteArray movie = OfflineDirectory::timelapseMovie();
    QVERIFY(movie.size() > 1000 && movie.size() < 64 * 1024);
    // An MP4 file starts with a box made of a four-byte length and a four-byte type, so the type
    // "ftyp" sits at offset 4. The "avc1" looked for next is the mark of H.264 video.
    QCOMPARE(movie.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(movie.contains("avc1"));

    OfflineDirectoryServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    const HttpResponse list = HttpClient::getSync(HttpRequest(QUrl(
        server.baseURL() + "/rest?method=wct.webcams.list_new&format=json&per_page=200&devid=" + OfflineDirectoryServer::kDeveloperID)));
    const QJsonArray webcams = QJsonDocument::fromJson(list.body).object().value(QStringLiteral("webcams"))
                                   .toObject().value(QStringLiteral("webcam")).toArray();
    // Comparing with the full count ensures that the single page of up to 200 holds the whole
    // catalogue; otherwise the quarter checked at the end would be counted on a part of it.
    QCOMPARE(webcams.size(), OfflineDirectory::kWebcamCount);
    int offered = 0;
    int unmarked = 0;
    for (const QJsonValue &value : webcams) {
        // A webcam without a timelapse entry gives an empty object and so an empty address, and is
        // passed over without being counted.
        const QJsonObject timelapse = value.toObject().value(QStringLiteral("timelapse")).toObject();
        const QString address = timelapse.value(QStringLiteral("format_mp4")).toString();
        if (address.isEmpty())
            continue;
        // toInt() gives 0 for a missing or non-numeric value, so only the JSON number 1 counts as
        // the mark. The address is complete and is fetched as it stands, without the base URL.
        const bool marked = timelapse.value(QStringLiteral("available")).toInt() == 1;
        const HttpResponse response = HttpClient::getSync(HttpRequest(QUrl(address)));
        if (!marked) {
            ++unmarked;
            QCOMPARE(response.statusCode, 404);
            continue;
        }
        ++offered;
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.header("Content-Type"), QByteArray("video/mp4"));
        QCOMPARE(response.body, movie);
    }
    // Whole-number division rounds down, so 103 webcams would mean 25 movies. The check after it
    // makes sure that the 404 branch really ran at least once.
    QCOMPARE(offered, OfflineDirectory::kWebcamCount / 4);
    QVERIFY(unmarked > 0);
    QCOMPARE(HttpClient::getSync(HttpRequest(QUrl(server.baseURL() + "/timelapse/99.mp4"))).statusCode, 404);
}

// Fonts and text metrics need a GUI application, which QTEST_MAIN creates in a build with Qt GUI.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(tst_OfflineDirectory)
#include "tst_OfflineDirectory.moc"
