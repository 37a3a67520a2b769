#include "DirectoryFixtureServer.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace {

using Camera = DirectoryFixtures::Camera;

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kKilometresPerMile = 1.609344;
constexpr int kDefaultPerPage = 10;

double kilometresBetween(double lat1, double lng1, double lat2, double lng2)
{
    const double toRadians = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * toRadians;
    const double dLng = (lng2 - lng1) * toRadians;
    const double a = std::pow(std::sin(dLat / 2), 2)
                     + std::cos(lat1 * toRadians) * std::cos(lat2 * toRadians) * std::pow(std::sin(dLng / 2), 2);
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

QString value(const QUrlQuery &query, const char *key)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

int integer(const QUrlQuery &query, const char *key, int fallback)
{
    bool ok = false;
    const int number = value(query, key).toInt(&ok);
    return ok ? number : fallback;
}

double number(const QUrlQuery &query, const char *key)
{
    return value(query, key).toDouble();
}

LoopbackHttpServer::Route jsonRoute(const QByteArray &body)
{
    LoopbackHttpServer::Route route;
    route.body = body;
    route.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return route;
}

QByteArray httpDate(double secondsSince1970)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(secondsSince1970), QTimeZone::utc());
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

const Camera *cameraWithId(const QString &id)
{
    for (const Camera &camera : DirectoryFixtures::cameras()) {
        if (camera.id == id)
            return &camera;
    }
    return nullptr;
}

QList<Camera> sortedBy(QList<Camera> cameras, auto key)
{
    std::stable_sort(cameras.begin(), cameras.end(), [&](const Camera &a, const Camera &b) { return key(a) > key(b); });
    return cameras;
}

} // namespace

DirectoryFixtureServer::DirectoryFixtureServer(QObject *parent) : QObject(parent)
{
    m_http.setFallbackHandler([this](const Request &request) { return answer(request); });
}

DirectoryFixtureServer::~DirectoryFixtureServer()
{
    stop();
}

bool DirectoryFixtureServer::start(LoopbackHttpServer::Mode mode, quint16 port)
{
    if (!m_http.start(mode, port))
        return false;
    QMutexLocker locker(&m_mutex);
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(m_http.port());
    return true;
}

void DirectoryFixtureServer::stop()
{
    m_http.stop();
}

QString DirectoryFixtureServer::baseURL() const
{
    QMutexLocker locker(&m_mutex);
    return m_base;
}

QVariantMap DirectoryFixtureServer::configuration() const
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
            {QStringLiteral("GeoServiceToken"), kGeoToken}};
}

template <class T> void DirectoryFixtureServer::store(T &field, const T &value)
{
    QMutexLocker locker(&m_mutex);
    field = value;
}

void DirectoryFixtureServer::setDelayMs(int milliseconds)
{
    store(m_delayMs, milliseconds);
}

void DirectoryFixtureServer::setFailureStatus(int status)
{
    store(m_failureStatus, status);
}

void DirectoryFixtureServer::setCloseWithoutAnswer(bool close)
{
    store(m_closeWithoutAnswer, close);
}

void DirectoryFixtureServer::setEmptyAnswers(bool empty)
{
    store(m_emptyAnswers, empty);
}

void DirectoryFixtureServer::setGzipAnswers(bool gzip)
{
    store(m_gzip, gzip);
}

void DirectoryFixtureServer::setRawAnswer(const std::optional<QByteArray> &body)
{
    store(m_rawAnswer, body);
}

void DirectoryFixtureServer::setReportedCount(std::optional<qint64> count)
{
    store(m_reportedCount, count);
}

void DirectoryFixtureServer::setPageOverlap(int webcams)
{
    store(m_pageOverlap, webcams);
}

void DirectoryFixtureServer::setPlaceDelay(const QString &query, int milliseconds)
{
    QMutexLocker locker(&m_mutex);
    m_placeDelays.insert(query, milliseconds);
}

void DirectoryFixtureServer::resetBehaviour()
{
    QMutexLocker locker(&m_mutex);
    m_delayMs = 0;
    m_failureStatus = 0;
    m_closeWithoutAnswer = false;
    m_emptyAnswers = false;
    m_gzip = false;
    m_rawAnswer.reset();
    m_reportedCount.reset();
    m_pageOverlap = 0;
    m_placeDelays.clear();
    m_methodCounts.clear();
    m_lastQuery.clear();
}

int DirectoryFixtureServer::requestCount(const QString &method) const
{
    QMutexLocker locker(&m_mutex);
    return m_methodCounts.value(method);
}

QUrlQuery DirectoryFixtureServer::lastQuery() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastQuery;
}

DirectoryFixtureServer::Route DirectoryFixtureServer::answer(const Request &request)
{
    const QUrlQuery query(request.query);
    if (request.path == QLatin1String("/rest"))
        return restAnswer(query);
    if (request.path == QLatin1String("/searchJSON"))
        return placeAnswer(query);
    return imageAnswer(request);
}

DirectoryFixtureServer::Route DirectoryFixtureServer::withBehaviour(Route route) const
{
    QMutexLocker locker(&m_mutex);
    route.delayMs = std::max(route.delayMs, m_delayMs);
    route.gzip = m_gzip;
    route.closeWithoutAnswer = m_closeWithoutAnswer;
    if (m_emptyAnswers)
        route.body.clear();
    if (m_failureStatus != 0) {
        route.status = m_failureStatus;
        route.body = "{\"status\":\"fail\"}";
    }
    return route;
}

QByteArray DirectoryFixtureServer::failAnswer(const QString &message)
{
    const QJsonObject fail{{QStringLiteral("status"), QStringLiteral("fail")},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}};
    return QJsonDocument(fail).toJson(QJsonDocument::Compact);
}

DirectoryFixtureServer::Route DirectoryFixtureServer::restAnswer(const QUrlQuery &query)
{
    const QString method = value(query, "method");
    std::optional<QByteArray> raw;
    {
        QMutexLocker locker(&m_mutex);
        m_methodCounts[method] += 1;
        m_lastQuery = query;
        raw = m_rawAnswer;
    }
    if (raw)
        return withBehaviour(jsonRoute(*raw));
    if (value(query, "format") != QLatin1String("json"))
        return withBehaviour(Route::text("format=json expected", 400));
    if (value(query, "devid") != kDeveloperID)
        return withBehaviour(jsonRoute(failAnswer(QStringLiteral("invalid devid"))));
    return withBehaviour(jsonRoute(listAnswer(method, query)));
}

QByteArray DirectoryFixtureServer::listAnswer(const QString &method, const QUrlQuery &query)
{
    const Cameras &all = DirectoryFixtures::cameras();
    if (method == QLatin1String("wct.webcams.list_new"))
        return pagedAnswer(all, query);
    if (method == QLatin1String("wct.webcams.list_popular"))
        return pagedAnswer(sortedBy(all, [](const Camera &c) { return c.views; }), query);
    if (method == QLatin1String("wct.webcams.list_recent"))
        return pagedAnswer(sortedBy(all, [](const Camera &c) { return c.lastUpdate; }), query);
    if (method == QLatin1String("wct.webcams.list_nearby")) {
        const double lat = number(query, "lat"), lng = number(query, "lng");
        double radius = number(query, "radius");
        if (value(query, "unit") == QLatin1String("mi"))
            radius *= kKilometresPerMile;
        QList<QPair<double, Camera>> near;
        for (const Camera &camera : all) {
            const double distance = kilometresBetween(lat, lng, camera.latitude, camera.longitude);
            if (distance <= radius)
                near.append({distance, camera});
        }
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
            if ((type == QLatin1String("direct") && !camera.live) || (type == QLatin1String("mjpeg") && !camera.mjpeg))
                continue;
            matches.append(camera);
        }
        const int limit = std::max(0, integer(query, "limit", 10));
        int turn = 0;
        {
            QMutexLocker locker(&m_mutex);
            turn = m_randomTurn++;
        }
        Cameras picked;
        for (int i = 0; i < limit && !matches.isEmpty() && i < matches.size(); ++i)
            picked.append(matches.at((turn * 7 + i * 13) % matches.size()));
        return DirectoryFixtures::answer(picked, picked.size(), baseURL());
    }
    if (method == QLatin1String("wct.map.get_webcams_ex")) {
        const double lat1 = number(query, "sw_lat"), lat2 = number(query, "ne_lat");
        const double lng1 = number(query, "sw_lng"), lng2 = number(query, "ne_lng");
        Cameras matches;
        for (const Camera &camera : all) {
            if (camera.latitude >= std::min(lat1, lat2) && camera.latitude <= std::max(lat1, lat2)
                && camera.longitude >= std::min(lng1, lng2) && camera.longitude <= std::max(lng1, lng2))
                matches.append(camera);
        }
        return DirectoryFixtures::answer(matches, matches.size(), baseURL());
    }
    if (method == QLatin1String("wct.webcams.get_details_multiple")) {
        Cameras matches;
        for (const QString &id : value(query, "webcamids").split(QLatin1Char(','))) {
            if (const Camera *camera = cameraWithId(id.trimmed()))
                matches.append(*camera);
        }
        return DirectoryFixtures::answer(matches, matches.size(), baseURL());
    }
    if (method == QLatin1String("wct.search.webcams")) {
        const QString text = value(query, "query");
        Cameras matches;
        for (const Camera &camera : all) {
            if (!text.isEmpty()
                && (camera.title.contains(text, Qt::CaseInsensitive) || camera.city.contains(text, Qt::CaseInsensitive)))
                matches.append(camera);
        }
        return pagedAnswer(matches, query);
    }
    if (method == QLatin1String("wct.webcams.list_by_country")) {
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

QByteArray DirectoryFixtureServer::pagedAnswer(const Cameras &matches, const QUrlQuery &query) const
{
    return pageOf(matches, std::max(1, integer(query, "per_page", kDefaultPerPage)), std::max(1, integer(query, "page", 1)));
}

QByteArray DirectoryFixtureServer::pageOf(const Cameras &matches, int perPage, int page) const
{
    std::optional<qint64> reported;
    int overlap = 0;
    {
        QMutexLocker locker(&m_mutex);
        reported = m_reportedCount;
        overlap = m_pageOverlap;
    }
    const qsizetype first = std::max<qsizetype>(0, qsizetype(page - 1) * perPage - (page > 1 ? overlap : 0));
    return DirectoryFixtures::answer(matches.mid(first, perPage), reported.value_or(matches.size()), baseURL());
}

DirectoryFixtureServer::Route DirectoryFixtureServer::placeAnswer(const QUrlQuery &query)
{
    const QString text = value(query, "q");
    int delay = 0;
    std::optional<QByteArray> raw;
    {
        QMutexLocker locker(&m_mutex);
        delay = m_placeDelays.value(text);
        raw = m_rawAnswer;
    }
    if (raw) {
        Route route = jsonRoute(*raw);
        route.delayMs = delay;
        return withBehaviour(route);
    }
    QJsonObject answer;
    if (value(query, "token") != kGeoToken || value(query, "username") != kGeoAccount) {
        answer.insert(QStringLiteral("status"), QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid user")},
                                                            {QStringLiteral("value"), 10}});
    } else {
        const int maxRows = std::max(0, integer(query, "maxRows", 100));
        QJsonArray geonames;
        for (const DirectoryFixtures::Place &place : DirectoryFixtures::places()) {
            if (geonames.size() < maxRows && !text.isEmpty() && place.name.startsWith(text, Qt::CaseInsensitive))
                geonames.append(DirectoryFixtures::placeObject(place));
        }
        answer.insert(QStringLiteral("totalResultsCount"), geonames.size());
        answer.insert(QStringLiteral("geonames"), geonames);
    }
    Route route = jsonRoute(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    route.delayMs = delay;
    return withBehaviour(route);
}

DirectoryFixtureServer::Route DirectoryFixtureServer::imageAnswer(const Request &request) const
{
    static const QRegularExpression imagePath(
        QStringLiteral("^/(thumbnail/([0-9a-f]+)|webcam|icon|live|original|protected|daylight|mjpeg)/([0-9]+)(\\.jpg|\\.png)?$"));
    const QRegularExpressionMatch match = imagePath.match(request.path);
    const Camera *camera = match.hasMatch() ? cameraWithId(match.captured(3)) : nullptr;
    if (!camera)
        return Route::text("Not Found", 404);
    const QString kind = match.captured(1).section(QLatin1Char('/'), 0, 0);
    if (kind == QLatin1String("thumbnail") && match.captured(2) != kDeveloperID)
        return Route::text("Forbidden", 403);
    if (kind == QLatin1String("protected")
        && request.header("Referer") != (baseURL() + QStringLiteral("/page/") + camera->id).toUtf8())
        return Route::text("Forbidden", 403);

    Route route;
    route.headers = {{"Last-Modified", httpDate(camera->lastUpdate)}};
    const QString seed = kind + camera->id;
    if (kind == QLatin1String("icon")) {
        route.body = DirectoryFixtures::png(seed, 64, 64);
        route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
    } else if (kind == QLatin1String("mjpeg")) {
        const QByteArray frame = DirectoryFixtures::jpeg(seed, 320, 180);
        route.body = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(frame.size())
                     + "\r\n\r\n" + frame + "\r\n--frame--\r\n";
        route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/x-mixed-replace; boundary=frame")));
    } else {
        const bool small = kind == QLatin1String("thumbnail");
        route.body = DirectoryFixtures::jpeg(seed, small ? 120 : 640, small ? 90 : 360);
        route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    }
    return route;
}
