/*
 * Answers the questions of a geographic service from the webcam directory alone. answer() reads
 * the point, finds the town nearest to it and hands over to one of three makers: weather, time, or
 * articles around the point. reverseGeocoding goes the same way to a town's name and region, and
 * thumbnail draws the picture that an article entry links to. The moment comes in as a parameter,
 * and no call leaves anything behind for the next. Failed lookups come back as JSON objects too,
 * so a caller has to look at the content to notice them.
 */
#include "OfflineDirectoryGeoAnswers.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "OfflineDirectory.h"
#include "OfflineDirectoryPicture.h"

namespace {

using Camera = OfflineDirectory::Camera;

constexpr double kEarthRadiusKm = 6371.0;
// Multiplying by this turns degrees into radians, dividing turns radians back into degrees.
constexpr double kDegrees = M_PI / 180.0;

double kilometresBetween(double lat1, double lng1, double lat2, double lng2)
{
    const double dLat = (lat2 - lat1) * kDegrees;
    const double dLng = (lng2 - lng1) * kDegrees;
    const double a = std::pow(std::sin(dLat / 2), 2)
                     + std::cos(lat1 * kDegrees) * std::cos(lat2 * kDegrees) * std::pow(std::sin(dLng / 2), 2);
    // Rounding can lift the root slightly above 1 for points on opposite sides of the earth, where
    // asin would give NaN; the limit keeps it at half the circumference, about 20015 km.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

QJsonObject statusError(const QString &message, int value)
{
    return {{QStringLiteral("status"),
             QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("value"), value}}}};
}

// The first webcam of each town stands for the town.
const Camera *nearestTown(double lat, double lng, double *distance)
{
    // Index and town are equal only for webcams 0 to 31, so each town is measured once, at its own
    // point. The starting distance exceeds any on earth, so the first town always replaces it, and
    // on a tie the earlier town stays. The pointer leads into the lasting list of cameras() and is
    // not the caller's to delete.
    const Camera *nearest = nullptr;
    *distance = 1e9;
    for (const Camera &camera : OfflineDirectory::cameras()) {
        if (camera.index != camera.town)
            continue;
        const double d = kilometresBetween(lat, lng, camera.latitude, camera.longitude);
        if (d < *distance) {
            *distance = d;
            nearest = &camera;
        }
    }
    return nearest;
}

const QHash<QString, QString> &icaoPrefixes()
{
    static const QHash<QString, QString> prefixes{
        {QStringLiteral("CH"), QStringLiteral("LS")}, {QStringLiteral("DE"), QStringLiteral("ED")},
        {QStringLiteral("AT"), QStringLiteral("LO")}, {QStringLiteral("FR"), QStringLiteral("LF")},
        {QStringLiteral("IT"), QStringLiteral("LI")}, {QStringLiteral("ES"), QStringLiteral("LE")},
        {QStringLiteral("PT"), QStringLiteral("LP")}, {QStringLiteral("GB"), QStringLiteral("EG")},
        {QStringLiteral("NO"), QStringLiteral("EN")}, {QStringLiteral("SE"), QStringLiteral("ES")},
        {QStringLiteral("IS"), QStringLiteral("BI")}, {QStringLiteral("US"), QStringLiteral("K")},
        {QStringLiteral("AU"), QStringLiteral("YS")}, {QStringLiteral("NZ"), QStringLiteral("NZ")},
        {QStringLiteral("JP"), QStringLiteral("RJ")}, {QStringLiteral("ZA"), QStringLiteral("FA")},
        {QStringLiteral("BR"), QStringLiteral("SB")}};
    return prefixes;
}

// Makes up a station code from the country's prefix and the letters of the city: Zurich gives "LS"
// + "ZURICH", cut to "LSZU", and New York gives "KNEW", its space dropped. The added "XXXX"
// ensures four characters however short the name is.
QString icaoOf(const Camera &town)
{
    QString letters;
    for (const QChar c : town.city.toUpper()) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            letters += c;
    }
    const QString prefix = icaoPrefixes().value(town.country, QStringLiteral("X"));
    return (prefix + letters + QStringLiteral("XXXX")).left(4);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The shift is added to the clock itself, so the result is a local reading without a zone.
// Negative hours can lead into the day before. The C locale keeps the text the same whatever
// language the user has set.
QString localText(const QDateTime &utc, double hours)
{
    const QDateTime local = utc.addSecs(qint64(std::llround(hours * 3600)));
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// For Zurich (latitude 47.3769, relief 1) the formula gives 28 - 21.32 - 3 = 3.68, plus 6 at its
// peak when the local hour is 15: 9.68, rounded to 10. At hour 3 it takes 6 away and gives -2.
QJsonObject weatherAnswer(const Camera &town, const QDateTime &now)
{
    const double hour = OfflineDirectoryPicture::localHour(town, now);
    // Warmer near the equator and in the afternoon; mountains colder.
    const double temperature =
        std::round(28 - std::fabs(town.latitude) * 0.45 - town.relief * 3 + 6 * std::sin((hour - 9) / 24 * 2 * M_PI));
    // The gap is 3 to 8 degrees depending on the town, so the humidity below lies between 85 and
    // 60.
    const double dewPoint = temperature - 3 - town.town % 6;
    const QJsonObject observation{
        {QStringLiteral("stationName"), QStringLiteral("%1 Airport").arg(town.city)},
        {QStringLiteral("ICAO"), icaoOf(town)},
        {QStringLiteral("temperature"), number(temperature, 0)},
        {QStringLiteral("dewPoint"), number(dewPoint, 0)},
        {QStringLiteral("humidity"), int(std::clamp(100 - 5 * (temperature - dewPoint), 20.0, 100.0))},
        {QStringLiteral("hectoPascAltimeter"), 1000 + (town.town * 7) % 30},
        {QStringLiteral("windSpeed"), QStringLiteral("%1").arg(2 + (town.town * 5) % 17, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("windDirection"), (town.town * 47) % 360},
        {QStringLiteral("clouds"), town.town % 3 == 0 ? QStringLiteral("few clouds") : QStringLiteral("n/a")},
        {QStringLiteral("weatherCondition"), QStringLiteral("n/a")},
        {QStringLiteral("observation"), QStringLiteral("%1 METAR").arg(icaoOf(town))},
        {QStringLiteral("datetime"), localText(now, 0)},
        {QStringLiteral("lat"), town.latitude},
        {QStringLiteral("lng"), town.longitude}};
    return {{QStringLiteral("weatherObservation"), observation}};
}

// The town gives only the country code; time and sun are worked out for the requested point. At
// longitude 8.5417 the clock runs about 34 minutes ahead of UTC, while gmtOffset is rounded to 1.
QJsonObject timeAnswer(const Camera &town, double lat, double lng, const QDateTime &now)
{
    const double offset = lng / 15.0; // the solar hour the pictures show
    const int day = now.date().dayOfYear();
    const double declination = 23.44 * std::sin(2 * M_PI * (284 + day) / 365.0) * kDegrees;
    // Near the poles the product can pass 1 in size, where acos would give NaN. Limited to -1 it
    // gives a half day of 12 hours, so the sun is up from midnight to midnight; limited to 1 it
    // gives 0, and sunrise and sunset both fall on 12:00. On the equator it is 0, which means
    // 06:00 and 18:00.
    const double cosine = std::clamp(-std::tan(lat * kDegrees) * std::tan(declination), -1.0, 1.0);
    const double halfDay = std::acos(cosine) / kDegrees / 15.0;
    const QDateTime midnight(now.date(), QTime(0, 0), QTimeZone::utc());
    QJsonObject answer{{QStringLiteral("time"), localText(now, offset)},
                       {QStringLiteral("sunrise"), localText(midnight, 12 - halfDay)},
                       {QStringLiteral("sunset"), localText(midnight, 12 + halfDay)},
                       {QStringLiteral("countryCode"), town.country},
                       {QStringLiteral("gmtOffset"), std::round(offset)},
                       {QStringLiteral("lat"), lat},
                       {QStringLiteral("lng"), lng}};
    return answer;
}

struct Article {
    const Camera *camera;
    double latitude;
    double longitude;
};

QList<Article> articles()
{
    QList<Article> all;
    for (const Camera &camera : OfflineDirectory::cameras()) {
        const int round = camera.index / 32;
        // Articles about what a webcam looks at lie some kilometres from it, each town's in a ring.
        const double angle = (camera.index * 73 % 360) * kDegrees;
        // The rounds of a town lie in separate rings, 0.3 to 4.3 km out for the first and 19.8 to
        // 23.8 km for the fourth. Webcam 33 has round 1, so its article lies 0.3 + 6.5 + 3 = 9.8
        // km away at 2409 % 360 = 249 degrees.
        const double kilometres = 0.3 + round * 6.5 + camera.index % 5;
        // A degree of latitude is about 111 km; a degree of longitude shrinks with the cosine of
        // the latitude, hence the second divisor.
        all.append({&camera, camera.latitude + kilometres / 111.0 * std::cos(angle),
                    camera.longitude + kilometres / (111.0 * std::cos(camera.latitude * kDegrees)) * std::sin(angle)});
    }
    return all;
}

QJsonObject articlesAnswer(double lat, double lng, int maxRows, const QString &base)
{
    QList<QPair<double, Article>> near;
    for (const Article &article : articles()) {
        const double distance = kilometresBetween(lat, lng, article.latitude, article.longitude);
        if (distance <= OfflineDirectoryGeoAnswers::kArticleRadiusKilometres)
            near.append({distance, article});
    }
    // Sorting comes before the cut at maxRows, so the nearest articles are the ones kept. Equal
    // distances keep the order of the directory.
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonArray geonames;
    // The article address is sent without its scheme, whereas the thumbnail address below keeps
    // the full base.
    const QString host = QString(base).remove(QRegularExpression(QStringLiteral("^https?://")));
    for (const auto &[distance, article] : near) {
        if (geonames.size() >= maxRows)
            break;
        const Camera &camera = *article.camera;
        const QString name = camera.title;
        QJsonObject entry{
            {QStringLiteral("title"), name},
            {QStringLiteral("summary"),
             QStringLiteral("%1 is one of the sights of %2, seen every day by its webcam. The view changes with the "
                            "hour and the weather (...)")
                 .arg(name, camera.city)},
            {QStringLiteral("distance"), QString::number(distance, 'f', 4)},
            {QStringLiteral("wikipediaUrl"), host + QStringLiteral("/article/") + QString(name).replace(QLatin1Char(' '), QLatin1Char('_'))},
            {QStringLiteral("lat"), article.latitude},
            {QStringLiteral("lng"), article.longitude},
            {QStringLiteral("countryCode"), camera.country},
            {QStringLiteral("lang"), QStringLiteral("en")},
            {QStringLiteral("rank"), 100 - camera.index % 100}};
        // Two of three articles have a picture. thumbnail() repeats this test, and the two have to
        // change together, or entries would link to pictures that are not served.
        if (camera.index % 3 != 1)
            entry.insert(QStringLiteral("thumbnailImg"), base + QStringLiteral("/articlethumb/%1.jpg").arg(camera.id));
        geonames.append(entry);
    }
    return {{QStringLiteral("geonames"), geonames}};
}

} // namespace

bool OfflineDirectoryGeoAnswers::isGeoMethod(const QString &path)
{
    return path == QLatin1String("/findNearByWeatherJSON") || path == QLatin1String("/timezoneJSON")
           || path == QLatin1String("/findNearbyWikipediaJSON");
}

QJsonObject OfflineDirectoryGeoAnswers::invalidUser()
{
    return statusError(QStringLiteral("invalid user"), 10);
}

QJsonObject OfflineDirectoryGeoAnswers::answer(const QString &path, const QUrlQuery &query, const QString &base,
                                               const QDateTime &now)
{
    // A missing parameter reads as an empty text, which fails to convert. Without the two flags it
    // would pass as 0 and stand for a real point.
    bool latitudeRead = false, longitudeRead = false;
    const double lat = query.queryItemValue(QStringLiteral("lat"), QUrl::FullyDecoded).toDouble(&latitudeRead);
    const double lng = query.queryItemValue(QStringLiteral("lng"), QUrl::FullyDecoded).toDouble(&longitudeRead);
    if (!latitudeRead || !longitudeRead || std::fabs(lat) > 90 || std::fabs(lng) > 180)
        return statusError(QStringLiteral("invalid lat/lng"), 14);
    double distance = 0;
    const Camera *town = nearestTown(lat, lng, &distance);
    // Checked before the method is chosen, so a point far from every town gets this same error for
    // time and articles too.
    if (!town || distance > kNearbyKilometres)
        return statusError(QStringLiteral("no observation found"), 15);
    if (path == QLatin1String("/findNearByWeatherJSON"))
        return weatherAnswer(*town, now);
    if (path == QLatin1String("/timezoneJSON"))
        return timeAnswer(*town, lat, lng, now);
    // A missing or unreadable maxRows means 5 and a negative one means 0, which gives an empty
    // list and no error. Any path not matched above ends here, so isGeoMethod has to be asked
    // first.
    bool ok = false;
    const int maxRows = query.queryItemValue(QStringLiteral("maxRows")).toInt(&ok);
    return articlesAnswer(lat, lng, ok ? std::max(0, maxRows) : 5, base);
}

QJsonObject OfflineDirectoryGeoAnswers::reverseGeocoding(const QUrlQuery &query)
{
    const QJsonObject unknown{{QStringLiteral("error"), QStringLiteral("Unable to geocode")}};
    bool latitudeRead = false, longitudeRead = false;
    const double lat = query.queryItemValue(QStringLiteral("lat"), QUrl::FullyDecoded).toDouble(&latitudeRead);
    const double lng = query.queryItemValue(QStringLiteral("lon"), QUrl::FullyDecoded).toDouble(&longitudeRead);
    if (!latitudeRead || !longitudeRead || std::fabs(lat) > 90 || std::fabs(lng) > 180)
        return unknown;
    double distance = 0;
    const Camera *town = nearestTown(lat, lng, &distance);
    // Held in a variable because the reference to one place taken below must not outlive the list.
    // Camera::town serves as its index, as both follow the same table.
    const QList<OfflineDirectory::Place> towns = OfflineDirectory::towns();
    if (!town || distance > kTownKilometres || town->town >= towns.size())
        return unknown;
    const OfflineDirectory::Place &place = towns.at(town->town);
    const QJsonObject address{{QStringLiteral("city"), place.name},
                              {QStringLiteral("state"), place.adminName1},
                              {QStringLiteral("country"), place.countryName},
                              {QStringLiteral("country_code"), place.countryCode.toLower()}};
    return {{QStringLiteral("lat"), place.lat},
            {QStringLiteral("lon"), place.lng},
            {QStringLiteral("name"), place.name},
            {QStringLiteral("display_name"), QStringList{place.name, place.adminName1, place.countryName}.join(QStringLiteral(", "))},
            {QStringLiteral("address"), address}};
}

QByteArray OfflineDirectoryGeoAnswers::thumbnail(const QString &path, const QDateTime &now)
{
    static const QRegularExpression pattern(QStringLiteral("^/articlethumb/([0-9]+)\\.jpg$"));
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return {};
    for (const Camera &camera : OfflineDirectory::cameras()) {
        if (camera.id == match.captured(1) && camera.index % 3 != 1)
            return OfflineDirectoryPicture::jpeg(camera, QStringLiteral("thumbnail"), 100, 75, now);
    }
    return {};
}
