/*
 * Answers the HTTP requests of the offline service from the recorded catalogue. start() opens the
 * loopback server, whose fallback handler passes requests to answer(); that tries the JSON
 * methods, the pages, the test addresses, the films and at last the pictures. listAnswer() selects
 * webcams, and pagedAnswer() cuts the longer lists into pages. m_mutex guards the base address,
 * the credentials and the time shift; methods copy what they need and let go of it before calling
 * others that lock it again. Call configuration() after start(), since its addresses are built
 * from the base set there.
 */
#include "OfflineDirectoryServer.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include "OfflineDirectoryGeoAnswers.h"
#include "DataModel/Configuration.h"
#include "OfflineDirectoryPages.h"
#include "OfflineDirectoryPicture.h"

namespace {

using Camera = OfflineDirectory::Camera;

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kKilometresPerMile = 1.609344;
constexpr int kDefaultPerPage = 10;
constexpr int kStreamWidth = 640;
constexpr int kStreamHeight = 360;
constexpr int kStreamIntervalMs = 200;
// Stands in the stream's Content-Type header and before each frame; the two must agree, or a
// client cannot tell the frames apart.
const QByteArray kStreamBoundary = QByteArrayLiteral("offlineframe");

// The haversine formula on a sphere, with positions in degrees; one degree of latitude comes out
// at about 111.2 km. Rounding can lift the root slightly above 1 for points on opposite sides of
// the earth, where asin() would give NaN, hence the min().
double kilometresBetween(double lat1, double lng1, double lat2, double lng2)
{
    const double toRadians = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * toRadians;
    const double dLng = (lng2 - lng1) * toRadians;
    const double a = std::pow(std::sin(dLat / 2), 2)
                     + std::cos(lat1 * toRadians) * std::cos(lat2 * toRadians) * std::pow(std::sin(dLng / 2), 2);
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

// The fallback stands in for a value that is missing, not a number or too large for an int.
// Negative numbers come through, so callers clamp the result.
int integer(const QUrlQuery &query, const char *key, int fallback)
{
    bool ok = false;
    const int number = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toInt(&ok);
    return ok ? number : fallback;
}

// Gives 0 for a missing or malformed value, so a nearby query without a radius finds only webcams
// at the very position asked for.
double number(const QUrlQuery &query, const char *key)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toDouble();
}

QByteArray httpDate(double secondsSince1970)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(secondsSince1970), QTimeZone::utc());
    // The C locale keeps the names of days and months English, as HTTP requires, whatever the
    // language of the machine.
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// The still image of the n-th webcam with a live image.
QString liveImage(const QString &base, int n)
{
    for (const Camera &camera : OfflineDirectory::cameras()) {
        // The live check comes first, so n counts down only at live webcams and 0 means the first
        // of them. With too few live webcams the loop runs out and the address is empty.
        if (camera.live && n-- == 0)
            return base + QStringLiteral("/live/") + camera.id + QStringLiteral(".jpg");
    }
    return {};
}

// Sorts a copy, so the catalogue keeps its order. The highest key comes first, and equal keys stay
// in catalogue order, so the pages of one list fit together from request to request.
QList<Camera> sortedBy(QList<Camera> cameras, auto key)
{
    std::stable_sort(cameras.begin(), cameras.end(), [&](const Camera &a, const Camera &b) { return key(a) > key(b); });
    return cameras;
}

} // namespace

OfflineDirectoryServer::OfflineDirectoryServer(QObject *parent) : QObject(parent)
{
    // The handler holds a plain pointer to this object, so the server must not go on answering
    // after the object is gone.
    m_http.setFallbackHandler([this](const Request &request) { return answer(request); });
}

OfflineDirectoryServer::~OfflineDirectoryServer()
{
    // Stops the server while the members that the handler reads still exist.
    stop();
}

bool OfflineDirectoryServer::start(LoopbackHttpServer::Mode mode, quint16 port)
{
    if (!m_http.start(mode, port))
        return false;
    QMutexLocker locker(&m_mutex);
    // The port is read back from the running server instead of taken from the argument. A failed
    // start leaves the former address in place, and so does stop().
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(m_http.port());
    return true;
}

void OfflineDirectoryServer::stop()
{
    m_http.stop();
}

QString OfflineDirectoryServer::baseURL() const
{
    QMutexLocker locker(&m_mutex);
    return m_base;
}

// Base addresses differ in form: the geo service's ends in a slash, the others do not. The
// credentials are the class's constants, not what setCredentials() stored, so a caller who sets
// others must replace them here too.
QVariantMap OfflineDirectoryServer::configuration() const
{
    const QString base = baseURL();
    return {{QStringLiteral("DirectoryServiceBaseURL"), base},
            {QStringLiteral("DirectoryDeveloperID"), kDeveloperID},
            {QStringLiteral("DirectoryImageBaseURL"), base},
            {QStringLiteral("DirectoryArchiveBaseURL"), base + QStringLiteral("/daylight")},
            {QStringLiteral("DirectoryWebBaseURL"), base + QStringLiteral("/page")},
            {QStringLiteral("SharePageBaseURL"), base + QStringLiteral("/share")},
            {QStringLiteral("GeoServiceBaseURL"), base + QLatin1Char('/')},
            {QStringLiteral("GeoServiceAccount"), kGeoAccount},
            {QStringLiteral("GeoServiceToken"), kGeoToken},
            {Configuration::kReverseGeocodingBaseURL, base},
            {QStringLiteral("WeatherSitePhoneBaseURL"), base},
            {QStringLiteral("WeatherSiteTabletBaseURL"), base},
            {Configuration::kBrowserAllowedHostSuffixes, browserHostSuffixes()},
            {Configuration::kTestGeocodingBaseURL, base},
            {Configuration::kTestGeocodingAPIKey, kTestGeocodingKey},
            {Configuration::kTestLiveImageURL1, liveImage(base, 0)},
            {Configuration::kTestLiveImageURL2, liveImage(base, 1)},
            {Configuration::kTestLiveImageURL3, liveImage(base, 2)}};
}

QString OfflineDirectoryServer::browserHostSuffixes()
{
    const QVariantMap defaults = Configuration::readFile(Configuration::kDefaultFile).value_or(QVariantMap());
    const QString suffixes = defaults.value(Configuration::kBrowserAllowedHostSuffixes).toString();
    return suffixes.isEmpty() ? QStringLiteral("127.0.0.1") : suffixes + QStringLiteral(",127.0.0.1");
}

void OfflineDirectoryServer::setCredentials(const QString &developerID, const QString &geoAccount, const QString &geoToken)
{
    // All three change under one lock, and the geo methods copy account and token under one lock,
    // so a request does not see a mixture of old and new.
    QMutexLocker locker(&m_mutex);
    m_developerID = developerID;
    m_geoAccount = geoAccount;
    m_geoToken = geoToken;
}

void OfflineDirectoryServer::setNewestUpdate(double secondsSince1970)
{
    double newest = 0;
    for (const Camera &camera : cameras())
        newest = std::max(newest, camera.lastUpdate);
    QMutexLocker locker(&m_mutex);
    // One shift for the whole catalogue keeps the order of the webcams and the gaps between them.
    // If the newest is 1000 and 5000.7 is wanted, the shift is 4000 and the newest then reads
    // 5000; rounding down keeps it from passing the time given.
    m_updateShift = std::floor(secondsSince1970 - newest);
}

double OfflineDirectoryServer::updateShift() const
{
    QMutexLocker locker(&m_mutex);
    return m_updateShift;
}

const OfflineDirectoryServer::Cameras &OfflineDirectoryServer::cameras() const
{
    return OfflineDirectory::cameras();
}

QJsonObject OfflineDirectoryServer::webcamObject(const Camera &camera) const
{
    QJsonObject webcam = OfflineDirectory::webcamObject(camera, baseURL());
    // insert() replaces a value already stored under the key, so the shifted time takes the place
    // of a recorded one.
    if (const double shift = updateShift(); shift != 0)
        webcam.insert(QStringLiteral("last_update"), camera.lastUpdate + shift);
    return webcam;
}

// The count is passed apart from the list, because one page of a longer list reports a total
// instead of its own length.
QByteArray OfflineDirectoryServer::answer(const Cameras &cameras, qint64 count) const
{
    QJsonArray webcams;
    for (const Camera &camera : cameras)
        webcams.append(webcamObject(camera));
    return OfflineDirectory::answer(webcams, count);
}

QString OfflineDirectoryServer::value(const QUrlQuery &query, const char *key)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

OfflineDirectoryServer::Route OfflineDirectoryServer::jsonRoute(const QByteArray &body)
{
    Route route;
    route.body = body;
    route.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return route;
}

// Points into the catalogue itself, not to a copy, and is null for an unknown id, so callers must
// check it.
const OfflineDirectoryServer::Camera *OfflineDirectoryServer::cameraWithId(const QString &id) const
{
    for (const Camera &camera : cameras()) {
        if (camera.id == id)
            return &camera;
    }
    return nullptr;
}

// The order matters in one place above all: testAnswer() must come before imageAnswer(), because
// the test picture's address has the same form as a webcam's and would otherwise be looked up in
// the catalogue. A path that nothing else claims ends in imageAnswer(), which answers 404 if it is
// no picture either.
OfflineDirectoryServer::Route OfflineDirectoryServer::answer(const Request &request)
{
    const QUrlQuery query(request.query);
    if (request.path == QLatin1String("/rest"))
        return restAnswer(query);
    if (request.path == QLatin1String("/searchJSON"))
        return placeAnswer(query);
    if (request.path == kPrivateCameraPath)
        return privateCameraAnswer();
    if (request.path == QLatin1String("/reverse"))
        return jsonRoute(QJsonDocument(OfflineDirectoryGeoAnswers::reverseGeocoding(query)).toJson(QJsonDocument::Compact));
    if (OfflineDirectoryGeoAnswers::isGeoMethod(request.path) || request.path.startsWith(QLatin1String("/articlethumb/")))
        return geoAnswer(request);
    if (std::optional<Route> page = OfflineDirectoryPages::answer(request, baseURL(), cameras()))
        return *page;
    if (std::optional<Route> test = testAnswer(request))
        return *test;
    if (request.path.startsWith(QLatin1String("/timelapse/")))
        return movieAnswer(request);
    return imageAnswer(request);
}

std::optional<OfflineDirectoryServer::Route> OfflineDirectoryServer::testAnswer(const Request &request) const
{
    static const QRegularExpression picturePath(QStringLiteral("^/(thumbnail|webcam)/([0-9]+)\\.jpg$"));
    static const QRegularExpression findPath(QStringLiteral("^/([^/]*)/geocoding/v2/find\\.js$"));
    // A picture path with another id does not match findPath either, so it gives nullopt and goes
    // on to imageAnswer().
    if (const QRegularExpressionMatch match = picturePath.match(request.path);
        match.hasMatch() && match.captured(2) == kTestImageId) {
        if (cameras().isEmpty())
            return Route::text("Not Found", 404);
        Camera shown = cameras().first();
        // The id seeds the foreground's shapes, so the test picture gets a landscape of its own.
        // Its time is the recorded one without the shift, which makes it look the same at each
        // request.
        shown.id = kTestImageId;
        shown.title = QStringLiteral("Test picture");
        const bool small = match.captured(1) == QLatin1String("thumbnail");
        Route route;
        route.body = OfflineDirectoryPicture::jpeg(shown, match.captured(1), small ? 120 : 640, small ? 90 : 360,
                                                   QDateTime::fromSecsSinceEpoch(qint64(shown.lastUpdate), QTimeZone::utc()));
        route.headers = {{"Content-Type", "image/jpeg"}};
        return route;
    }
    const QRegularExpressionMatch find = findPath.match(request.path);
    if (!find.hasMatch())
        return std::nullopt;
    // The key is a segment of the path and may arrive percent-encoded, so it is decoded before it
    // is compared.
    if (QUrl::fromPercentEncoding(find.captured(1).toUtf8()) != kTestGeocodingKey)
        return Route::text("Forbidden", 403);
    const QString text = value(QUrlQuery(request.query), "query");
    QJsonArray results;
    for (const OfflineDirectory::Place &place : OfflineDirectory::places()) {
        // The whole name must match, apart from capitals, while placeAnswer() accepts the
        // beginning of a name. An unknown place still gets a regular answer with an empty result
        // list.
        if (!text.isEmpty() && place.name.compare(text, Qt::CaseInsensitive) == 0)
            results.append(QJsonObject{{QStringLiteral("name"), place.name},
                                       {QStringLiteral("country"), place.countryName},
                                       {QStringLiteral("location"),
                                        QJsonObject{{QStringLiteral("lat"), place.lat.toDouble()},
                                                    {QStringLiteral("lng"), place.lng.toDouble()}}}});
    }
    return jsonRoute(QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson(QJsonDocument::Compact));
}

OfflineDirectoryServer::Route OfflineDirectoryServer::privateCameraAnswer() const
{
    const Cameras &all = cameras();
    if (all.isEmpty())
        return Route::text("Not Found", 404);
    Route route;
    // This method does not see the request: the login travels with the route to the HTTP server.
    route.authUser = kPrivateCameraUser;
    route.authPassword = kPrivateCameraPassword;
    route.authRealm = QStringLiteral("Private camera");
    route.body = OfflineDirectoryPicture::jpeg(all.first(), QStringLiteral("private"), 640, 360,
                                               QDateTime::currentDateTimeUtc());
    route.headers = {{"Content-Type", "image/jpeg"}};
    return route;
}

QByteArray OfflineDirectoryServer::failAnswer(const QString &message)
{
    const QJsonObject fail{{QStringLiteral("status"), QStringLiteral("fail")},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}};
    return QJsonDocument(fail).toJson(QJsonDocument::Compact);
}

// A wrong format is answered with HTTP status 400, but a wrong devid or an unknown method with a
// JSON body whose status is "fail", so a client has to read the body to notice those.
OfflineDirectoryServer::Route OfflineDirectoryServer::restAnswer(const QUrlQuery &query)
{
    if (value(query, "format") != QLatin1String("json"))
        return shaped(Route::text("format=json expected", 400));
    QString developerID;
    {
        // Copied in a block of its own, so that the lock is gone before listAnswer(), which takes
        // it again through webcamObject().
        QMutexLocker locker(&m_mutex);
        developerID = m_developerID;
    }
    if (value(query, "devid") != developerID)
        return shaped(jsonRoute(failAnswer(QStringLiteral("invalid devid"))));
    return shaped(jsonRoute(listAnswer(value(query, "method"), query)));
}

QByteArray OfflineDirectoryServer::listAnswer(const QString &method, const QUrlQuery &query)
{
    const Cameras &all = cameras();
    // Takes the catalogue in the order it has, without sorting.
    if (method == QLatin1String("wct.webcams.list_new"))
        return pagedAnswer(all, query);
    if (method == QLatin1String("wct.webcams.list_popular"))
        return pagedAnswer(sortedBy(all, [](const Camera &c) { return c.views; }), query);
    // The recorded times are enough here: the shift is the same for all webcams and cannot change
    // their order.
    if (method == QLatin1String("wct.webcams.list_recent"))
        return pagedAnswer(sortedBy(all, [](const Camera &c) { return c.lastUpdate; }), query);
    if (method == QLatin1String("wct.webcams.list_nearby")) {
        const double lat = number(query, "lat"), lng = number(query, "lng");
        double radius = number(query, "radius");
        // Distances are computed in kilometres, so a radius of 10 miles becomes about 16.09. Any
        // other unit, or none, is read as kilometres.
        if (value(query, "unit") == QLatin1String("mi"))
            radius *= kKilometresPerMile;
        QList<QPair<double, Camera>> near;
        for (const Camera &camera : all) {
            const double distance = kilometresBetween(lat, lng, camera.latitude, camera.longitude);
            if (distance <= radius)
                near.append({distance, camera});
        }
        // Compares only the distances; webcams equally far away, such as several at one position,
        // stay in catalogue order.
        std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        Cameras matches;
        for (const auto &entry : near)
            matches.append(entry.second);
        return pagedAnswer(matches, query);
    }
    if (method == QLatin1String("wct.webcams.list_random")) {
        const QString type = value(query, "type");
        Cameras matches;
        for (const Camera &camera : all) {
            if (!camera.usableId)
                continue;
            // Any other type, or none, lets through all webcams with a usable id.
            if ((type == QLatin1String("direct") && !camera.live) || (type == QLatin1String("mjpeg") && !camera.mjpeg))
                continue;
            matches.append(camera);
        }
        // Drawn afresh for each set: a walk through the catalogue in fixed steps would follow
        // another list's order (the recent list's ages are laid out in such steps).
        const int limit = std::min(std::max(0, integer(query, "limit", 10)), int(matches.size()));
        QRandomGenerator *random = QRandomGenerator::global();
        Cameras picked;
        for (int i = 0; i < limit; ++i) {
            // A shuffle that stops after limit steps: place i is swapped with a random one from i
            // to the end, so no entry is drawn twice. With 5 matches and a limit of 2, the first
            // draw is from places 0 to 4 and the second from 1 to 4. The limit does not exceed the
            // number of matches, so bounded() gets at least 1.
            matches.swapItemsAt(i, i + int(random->bounded(matches.size() - i)));
            picked.append(matches.at(i));
        }
        return answer(picked, picked.size());
    }
    if (method == QLatin1String("wct.map.get_webcams_ex")) {
        const double lat1 = number(query, "sw_lat"), lat2 = number(query, "ne_lat");
        const double lng1 = number(query, "sw_lng"), lng2 = number(query, "ne_lng");
        Cameras matches;
        for (const Camera &camera : all) {
            // The two corners may come in either order, and a webcam on the edge counts as inside.
            if (camera.latitude >= std::min(lat1, lat2) && camera.latitude <= std::max(lat1, lat2)
                && camera.longitude >= std::min(lng1, lng2) && camera.longitude <= std::max(lng1, lng2))
                matches.append(camera);
        }
        return answer(matches, matches.size());
    }
    if (method == QLatin1String("wct.webcams.get_details_multiple")) {
        Cameras matches;
        // The answer follows the order of the ids asked for. Unknown ids are left out and an id
        // named twice comes twice, so the list need not be as long as the request.
        for (const QString &id : value(query, "webcamids").split(QLatin1Char(','))) {
            if (const Camera *camera = cameraWithId(id.trimmed()))
                matches.append(*camera);
        }
        return answer(matches, matches.size());
    }
    if (method == QLatin1String("wct.search.webcams")) {
        const QString text = value(query, "query");
        Cameras matches;
        for (const Camera &camera : all) {
            // contains() finds an empty text everywhere, so without the first check an empty query
            // would return the whole catalogue.
            if (!text.isEmpty()
                && (camera.title.contains(text, Qt::CaseInsensitive) || camera.city.contains(text, Qt::CaseInsensitive)))
                matches.append(camera);
        }
        return pagedAnswer(matches, query);
    }
    if (method == QLatin1String("wct.webcams.list_by_country")) {
        // Only the query is put into capitals: "de" finds webcams whose country is stored as "DE".
        const QString country = value(query, "country").toUpper();
        Cameras matches;
        for (const Camera &camera : all) {
            if (camera.country == country)
                matches.append(camera);
        }
        return pagedAnswer(matches, query);
    }
    return failAnswer(QStringLiteral("unknown method"));
}

QByteArray OfflineDirectoryServer::pagedAnswer(const Cameras &matches, const QUrlQuery &query) const
{
    const int perPage = std::max(1, integer(query, "per_page", kDefaultPerPage));
    const int page = std::max(1, integer(query, "page", 1));
    // With 10 per page, page 3 starts at 20; a pageOverlap() of 2 moves that back to 18, so the
    // page holds 18 to 27 and repeats two webcams of a page that started at 10. Page 1 starts at 0
    // whatever the overlap. The page number is widened before the multiplication, so that a large
    // one does not overflow an int. Past the end mid() gives an empty list, while the count is
    // still taken from all matches.
    const qsizetype first = std::max<qsizetype>(0, qsizetype(page - 1) * perPage - (page > 1 ? pageOverlap() : 0));
    return answer(matches.mid(first, perPage), reportedCount(matches.size()));
}

OfflineDirectoryServer::Route OfflineDirectoryServer::placeAnswer(const QUrlQuery &query)
{
    const QString text = value(query, "q");
    QString account, token;
    {
        QMutexLocker locker(&m_mutex);
        account = m_geoAccount;
        token = m_geoToken;
    }
    QJsonObject answer;
    // A wrong account gets a "status" object in a normal JSON answer, not an HTTP error. The delay
    // set below applies to it as well.
    if (value(query, "token") != token || value(query, "username") != account) {
        answer.insert(QStringLiteral("status"), QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid user")},
                                                            {QStringLiteral("value"), 10}});
    } else {
        const int maxRows = std::max(0, integer(query, "maxRows", 100));
        QJsonArray geonames;
        for (const OfflineDirectory::Place &place : OfflineDirectory::places()) {
            if (geonames.size() < maxRows && !text.isEmpty() && place.name.startsWith(text, Qt::CaseInsensitive))
                geonames.append(OfflineDirectory::placeObject(place));
        }
        // Counts the rows sent, so it stays within maxRows even when more places match.
        answer.insert(QStringLiteral("totalResultsCount"), geonames.size());
        answer.insert(QStringLiteral("geonames"), geonames);
    }
    Route route = jsonRoute(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    route.delayMs = placeDelay(text);
    return shaped(route);
}

OfflineDirectoryServer::Route OfflineDirectoryServer::imageAnswer(const Request &request) const
{
    // Group 1 is the kind of picture, group 2 the developer id inside a thumbnail's path, group 3
    // the webcam's id. The ending is optional and does not choose the format: an icon is a PNG and
    // the other still pictures are JPEG whatever the address says.
    static const QRegularExpression imagePath(QStringLiteral(
        "^/(thumbnail/([0-9a-f]+)|toenail|webcam|icon|live|original|protected|daylight(?:/daylight/webcam|/webcam)?|mjpeg)/([0-9]+)(\\.jpg|\\.png)?$"));
    const QRegularExpressionMatch match = imagePath.match(request.path);
    const Camera *camera = match.hasMatch() ? cameraWithId(match.captured(3)) : nullptr;
    if (!camera)
        return Route::text("Not Found", 404);
    // Keeps the part before the first slash, so "thumbnail/12ab" becomes "thumbnail" and
    // "daylight/daylight/webcam" becomes "daylight", the names tested below and in
    // OfflineDirectoryPicture.
    const QString kind = match.captured(1).section(QLatin1Char('/'), 0, 0);
    QString developerID;
    {
        QMutexLocker locker(&m_mutex);
        developerID = m_developerID;
    }
    // The webcam was looked up first, so an unknown id gives 404 even when the developer id is
    // wrong too.
    if (kind == QLatin1String("thumbnail") && match.captured(2) != developerID)
        return Route::text("Forbidden", 403);
    // The header must equal the address under "/page/" with this webcam's id byte for byte; a
    // missing one is refused as well.
    if (kind == QLatin1String("protected")
        && request.header("Referer") != (baseURL() + QStringLiteral("/page/") + camera->id).toUtf8())
        return Route::text("Forbidden", 403);

    // The camera's own addresses (live, behind its referer check, the stream) show the present; the
    // directory's copies the time of the webcam's last image.
    const double updated = camera->lastUpdate + updateShift();
    const bool live = kind == QLatin1String("live") || kind == QLatin1String("protected") || kind == QLatin1String("mjpeg");
    const QDateTime shown = live ? QDateTime::currentDateTimeUtc() : QDateTime::fromSecsSinceEpoch(qint64(updated), QTimeZone::utc());
    Route route;
    // For live pictures this is the second in which they are drawn, for the others the shifted
    // update time that the JSON answers give as last_update.
    route.headers = {{"Last-Modified", httpDate(live ? double(shown.toSecsSinceEpoch()) : updated)}};
    if (kind == QLatin1String("icon")) {
        route.body = OfflineDirectoryPicture::png(*camera, kind, 64, 64, shown);
        route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
    } else if (kind == QLatin1String("mjpeg")) {
        // A live stream without end: each frame drawn when it goes out, so its clock moves.
        const Camera shownCamera = *camera;
        // Called after this method has returned, so the function holds its own copy of the webcam
        // and nothing of the server. It ignores its argument, because each frame depends only on
        // the current time.
        route.pieces = [shownCamera](qint64) {
            const QByteArray frame = OfflineDirectoryPicture::jpeg(shownCamera, QStringLiteral("mjpeg"), kStreamWidth,
                                                                   kStreamHeight, QDateTime::currentDateTimeUtc());
            // One complete part of the multipart stream: boundary line, headers, blank line,
            // picture and closing line break. Content-Length must be the size of this very frame,
            // as frames differ in size.
            return "--" + kStreamBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: "
                   + QByteArray::number(frame.size()) + "\r\n\r\n" + frame + "\r\n";
        };
        // 200 ms between pieces makes at most about five frames a second.
        route.pieceIntervalMs = kStreamIntervalMs;
        route.headers.append(qMakePair(QByteArray("Content-Type"),
                                       "multipart/x-mixed-replace; boundary=" + kStreamBoundary));
    } else {
        // The two small kinds are 120 by 90, too narrow for title and date in the caption; the
        // remaining kinds are 640 by 360.
        const bool small = kind == QLatin1String("thumbnail") || kind == QLatin1String("toenail");
        route.body = OfflineDirectoryPicture::jpeg(*camera, kind, small ? 120 : 640, small ? 90 : 360, shown);
        route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    }
    return route;
}

OfflineDirectoryServer::Route OfflineDirectoryServer::movieAnswer(const Request &request) const
{
    static const QRegularExpression moviePath(QStringLiteral("^/timelapse/([0-9]+)\\.mp4$"));
    const QRegularExpressionMatch match = moviePath.match(request.path);
    const Camera *camera = match.hasMatch() ? cameraWithId(match.captured(1)) : nullptr;
    if (!camera || !camera->timelapse)
        return Route::text("Not Found", 404);
    // Made at the first request that gets this far and then kept, so all webcams with a time-lapse
    // share the same film.
    static const QByteArray movie = OfflineDirectory::timelapseMovie();
    Route route;
    route.body = movie;
    route.headers = {{"Content-Type", "video/mp4"}};
    return route;
}

OfflineDirectoryServer::Route OfflineDirectoryServer::geoAnswer(const Request &request) const
{
    // Anything else that answer() sends here is an article thumbnail, which is served without
    // checking an account.
    if (!OfflineDirectoryGeoAnswers::isGeoMethod(request.path)) {
        const QByteArray picture = OfflineDirectoryGeoAnswers::thumbnail(request.path, QDateTime::currentDateTimeUtc());
        if (picture.isEmpty())
            return Route::text("Not Found", 404);
        Route route;
        route.body = picture;
        route.headers = {{"Content-Type", "image/jpeg"}};
        return route;
    }
    const QUrlQuery query(request.query);
    QString account, token;
    {
        QMutexLocker locker(&m_mutex);
        account = m_geoAccount;
        token = m_geoToken;
    }
    // The account is checked before the method is run, as OfflineDirectoryGeoAnswers::answer()
    // expects. A refused request still gets a JSON answer and not an HTTP error.
    const QJsonObject answer = value(query, "token") != token || value(query, "username") != account
                                   ? OfflineDirectoryGeoAnswers::invalidUser()
                                   : OfflineDirectoryGeoAnswers::answer(request.path, query, baseURL(),
                                                                        QDateTime::currentDateTimeUtc());
    return shaped(jsonRoute(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}
