/*
 * Turns a list request into a directory address, has the shared queue fetch it, and builds a list
 * of records from the answer. loadWebcams fixes the page and the reference point first, because
 * requestPath reads both from the members. The finished address then serves as the key by which
 * processResultData picks its own answer out of those announced to the whole program. Accepted
 * records are appended without duplicates and get their distance from the reference point. The
 * held count, the directory's count and the number of pages held together decide whether a further
 * page is offered and which one is asked for next.
 */
#include "WebcamsTravelDataSource.h"

#include <cmath>

#include <QLocale>
#include <QSet>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/Global.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "Networking/WebcamTravelQueueController.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kFlattening = 0.0033528131778969143;
constexpr double kKilometresPerMile = 1.609344;

// Numbers in addresses are written in the C locale whatever the user's locale.
QString number(double value)
{
    // Fixed notation with six decimals keeps exponents out of the address: 47.5 becomes
    // "47.500000" and 0.00001 becomes "0.000010".
    return QString::number(value, 'f', 6);
}

QString encoded(const QString &value)
{
    return StringHelpers::URLEncodedString(value);
}

// A text of exactly two parts at the separator, else nothing.
std::optional<QStringList> twoParts(const std::optional<QString> &text, QChar separator)
{
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(separator);
    // Text without the separator splits into one part and gives nothing. Parts after the second
    // are ignored.
    if (parts.size() < 2)
        return std::nullopt;
    return QStringList{parts.at(0), parts.at(1)};
}

QString radiusText()
{
    // Unit and range are taken from the same locale, so the number sent belongs to the unit sent
    // with it.
    const QLocale locale;
    const QString unit = Global::getDistanceType(locale) == QLatin1String("km") ? QStringLiteral("km")
                                                                                 : QStringLiteral("mi");
    return QStringLiteral("unit=%1&radius=%2").arg(unit, QString::number(Global::getNearbyRange(locale)));
}

// Every value goes in with one multi-argument arg(): a chained arg() would read the percent escapes
// of an earlier value as its own placeholders.
QString nearbyPath(const QString &devid, const QString &latitude, const QString &longitude, int page)
{
    // devid arrives already encoded from requestPath. The fourth placeholder takes the whole
    // "unit=...&radius=..." fragment, which must not be encoded or its separators would be lost.
    return QStringLiteral("/rest?method=wct.webcams.list_nearby&format=json&devid=%1&lat=%2&lng=%3&%4&per_page=%5&page=%6")
        .arg(devid, encoded(latitude), encoded(longitude), radiusText(),
             QString::number(WebcamsTravelDataSource::kPageSize), QString::number(page));
}

QString pagedPath(const QString &method, const QString &devid, int page)
{
    return QStringLiteral("/rest?method=%1&format=json&devid=%2&per_page=%3&page=%4")
        .arg(method, devid, QString::number(WebcamsTravelDataSource::kPageSize), QString::number(page));
}

QString randomPath(const QString &devid, const QString &kind)
{
    // kind follows the limit directly, so it is either empty or a complete fragment with its own
    // leading ampersand, such as "&type=direct".
    return QStringLiteral("/rest?method=wct.webcams.list_random&format=json&devid=%1&limit=10%2").arg(devid, kind);
}

QString mapAreaPath(const QString &devid, const WebcamListRequest &request)
{
    // latitude and longitude are sent as the south-west corner, bottomlatitude and bottomlongitude
    // as the north-east one. Without a complete first corner all four values go out as 0; without
    // a complete second one just the north-east pair does.
    double swLat = 0, swLng = 0, neLat = 0, neLng = 0;
    if (request.latitude && request.longitude) {
        swLat = *request.latitude;
        swLng = *request.longitude;
        if (request.bottomlatitude && request.bottomlongitude) {
            neLat = *request.bottomlatitude;
            neLng = *request.bottomlongitude;
        }
    }
    return QStringLiteral("/rest?devid=%1&method=wct.map.get_webcams_ex&format=json&sw_lat=%2&sw_lng=%3&ne_lat=%4&ne_lng=%5&z=%6")
        .arg(devid, number(swLat), number(swLng), number(neLat), number(neLng),
             QString::number(request.zoomlevel.value_or(0)));
}

// Decides whether loadWebcams counts pages by m_pagesHeld and whether a short answer ends the
// list. A type that gains a page parameter in requestPath has to be added here too.
bool isPaged(const WebcamListRequest &request)
{
    switch (request.type) {
    case WebcamListTypeNearPlace:
    case WebcamListTypeNearby:
    case WebcamListTypeNearCoordinates:
    case WebcamListTypeNew:
    case WebcamListTypeRecent:
    case WebcamListTypePopular:
    case WebcamListTypeCountry:
        return true;
    case WebcamListTypeSearch:
        // A lookup by id is a single request without a page parameter, while a text search goes on
        // page by page.
        return !request.queryString || !WebcamsTravelDataSource::isWebcamIdQuery(*request.queryString);
    default:
        return false;
    }
}

bool isCountryCode(const QString &code)
{
    // isLetter() accepts letters of every script, so the ASCII bound is what keeps out a code like
    // "éa". Upper and lower case both pass, and the code is sent as written.
    return code.size() == 2
           && std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
}

std::optional<QString> searchTextPath(const QString &devid, const WebcamListRequest &request, int page)
{
    if (!request.queryString)
        return std::nullopt;
    const QString &query = *request.queryString;
    if (WebcamsTravelDataSource::isWebcamIdQuery(query))
        return QStringLiteral("/rest?method=wct.webcams.get_details_multiple&format=json&devid=%1&webcamids=%2")
            .arg(devid, query);
    return QStringLiteral("/rest?method=wct.search.webcams&format=json&devid=%1&query=%2&per_page=%3&page=%4")
        .arg(devid, encoded(query), QString::number(WebcamsTravelDataSource::kPageSize), QString::number(page));
}

std::optional<QString> countryPath(const QString &devid, const WebcamListRequest &request, int page)
{
    // Without a path loadWebcams empties the list and sends no request, so a malformed country
    // code does not reach the directory.
    if (!request.queryString || !isCountryCode(*request.queryString))
        return std::nullopt;
    return QStringLiteral("/rest?method=wct.webcams.list_by_country&format=json&devid=%1&country=%2&per_page=%3&page=%4")
        .arg(devid, encoded(*request.queryString), QString::number(WebcamsTravelDataSource::kPageSize),
             QString::number(page));
}

} // namespace

bool WebcamsTravelDataSource::isWebcamIdQuery(const QString &query)
{
    // Ten characters fit easily into 64 bits, so the conversion cannot overflow. Ten zeros fail
    // the last test and are searched for as text.
    return query.size() == 10 && Global::isDirectoryId(query) && query.toLongLong() > 0;
}

WebcamsTravelDataSource::WebcamsTravelDataSource(QObject *parent) : WebcamsDataSource(parent) {}

WebcamsTravelDataSource::~WebcamsTravelDataSource() = default;

void WebcamsTravelDataSource::loadWebcams(const WebcamListRequest &request)
{
    // The point of the previous request must not outlive it: distances and the path of a
    // coordinate list are both computed from this member.
    m_currentCoordinates.reset();
    m_pagedRequest = isPaged(request);
    // Counting the records held would ask for the same page again and again once records were
    // dropped (no usable id, duplicates).
    const int nextPage = m_pagedRequest ? m_pagesHeld + 1 : count() / kPageSize + 1;
    // A page named by the request wins. Otherwise a paged list with two pages held asks for page
    // 3, and an emptied one for page 1.
    m_page = request.page ? *request.page : nextPage;

    // The search point is written latitude first, as the device position is and as the distance
    // computation reads it.
    const bool hasArea = request.latitude && request.longitude && request.bottomlatitude && request.bottomlongitude;
    // The device position is the fallback when the request has neither an area nor a point. The
    // text "none" passes the length test below and is sorted out later, by twoParts in requestPath
    // and by getDistance.
    const QString deviceLocation = ApplicationDelegate::shared()->currentLocation();
    if (hasArea)
        m_currentCoordinates.reset();
    else if (request.latitude && request.longitude)
        m_currentCoordinates = number(*request.latitude) + QLatin1Char(' ') + number(*request.longitude);
    else if (deviceLocation.size() > 1)
        m_currentCoordinates = deviceLocation;

    const std::optional<QString> path = requestPath(request);
    // Reopened for each load, so that asking for the same address again lets its new answer in.
    m_answerHandled = false;
    if (!path) {
        // With no current address compareCurrentURL refuses everything, so a late answer to the
        // previous request cannot fill the list just emptied.
        m_currentURL.clear();
        emptyList();
        return;
    }
    // This compares enumerator values, so moving or inserting a list type changes which lists are
    // cleared at once. The others keep showing their old records until the answer comes. A later
    // page must not clear the list, as its records are appended.
    const bool emptiesAtOnce = request.type >= WebcamListTypeNearby && request.type <= WebcamListTypePopular;
    if (emptiesAtOnce && m_page == 1)
        emptyList();
    // The paths begin with a slash, so the configured base has to end without one. The stored text
    // must equal the queued address exactly, since the answer is matched by comparing the two.
    m_currentURL = Configuration::stringForKey(Configuration::kDirectoryServiceBaseURL) + *path;
    // A refusal means the same address is on its way; its answer will do.
    WebcamTravelQueueController::sharedWebcamTravelQueueController().addDownloadOperation(m_currentURL);
}

std::optional<QString> WebcamsTravelDataSource::requestPath(const WebcamListRequest &request) const
{
    const QString devid = encoded(Configuration::stringForKey(Configuration::kDirectoryDeveloperID));
    switch (request.type) {
    case WebcamListTypeNearPlace:
        // The coordinates are checked before the split, so a place text that does not hold a
        // position gives no request.
        if (!request.queryString || !SearchLocationElement::positionOfCoordinates(*request.queryString))
            return std::nullopt;
        // A place is written longitude first, unlike the other positions here, hence the swapped
        // parts: "8.54,47.37" is sent as lat=47.37 and lng=8.54.
        if (const auto place = twoParts(request.queryString, QLatin1Char(',')))
            return nearbyPath(devid, place->at(1), place->at(0), m_page);
        return std::nullopt;
    case WebcamListTypeNearby:
        // "none" and a missing position have no second part.
        if (const auto device = twoParts(ApplicationDelegate::shared()->currentLocation(), QLatin1Char(' ')))
            return nearbyPath(devid, device->at(0), device->at(1), m_page);
        return std::nullopt;
    // loadWebcams has already put the request's point, or failing that the device position, into
    // m_currentCoordinates. A request with a full area has none and gets no path.
    case WebcamListTypeNearCoordinates:
        if (const auto point = twoParts(m_currentCoordinates, QLatin1Char(' ')))
            return nearbyPath(devid, point->at(0), point->at(1), m_page);
        return std::nullopt;
    case WebcamListTypeNew:
        return pagedPath(QStringLiteral("wct.webcams.list_new"), devid, m_page);
    case WebcamListTypeRecent:
        return pagedPath(QStringLiteral("wct.webcams.list_recent"), devid, m_page);
    case WebcamListTypePopular:
        return pagedPath(QStringLiteral("wct.webcams.list_popular"), devid, m_page);
    case WebcamListTypeRandom:
        return randomPath(devid, QString());
    case WebcamListTypeRandomDirect:
        return randomPath(devid, QStringLiteral("&type=direct"));
    case WebcamListTypeRandomVideo:
        return randomPath(devid, QStringLiteral("&type=mjpeg"));
    case WebcamListTypeMapArea:
        return mapAreaPath(devid, request);
    case WebcamListTypeSearch:
        return searchTextPath(devid, request, m_page);
    case WebcamListTypeCountry:
        return countryPath(devid, request, m_page);
    default:
        return std::nullopt;
    }
}

bool WebcamsTravelDataSource::compareCurrentURL(const QString &url) const
{
    // An empty current address means that no request is in force, so it must not match an empty
    // url either.
    return !m_currentURL.isEmpty() && m_currentURL == url;
}

void WebcamsTravelDataSource::processResultData(const QString &url, const QByteArray &data, bool reset)
{
    // The same address can be announced again when another data source fetches it. Taken a second
    // time, a later page would add nothing new, and the list would be declared complete too early.
    if (data.isNull() || !compareCurrentURL(url) || m_answerHandled)
        return;
    m_answerHandled = true;
    // Emptying comes before parsing, so with reset an unreadable first page leaves an empty list.
    // Later pages keep what is held.
    if (m_page == 1 && reset)
        emptyList();
    processWebcamTravelResultData(data);
    m_currentlyLoadingMore = false;
    // The whole list is measured again, not just the new records, because the reference point may
    // have changed with this load. A map area has no such point, and its records are not measured.
    if (m_currentCoordinates) {
        for (const Webcam &webcam : std::as_const(m_webcamsDictionary))
            getDistance(*webcam, m_currentCoordinates);
    }
}

void WebcamsTravelDataSource::processWebcamTravelResultData(const QByteArray &data)
{
    const std::optional<WebcamTravelAnswer::Page> answer = WebcamTravelAnswer::parse(data);
    // An unreadable answer leaves the directory's count and m_pagesHeld untouched, so the next
    // load asks for the same page again.
    if (!answer)
        return;
    // The bound is applied in 64 bits before narrowing, so a huge count from the directory cannot
    // overflow the int.
    m_listCount = int(std::min<qint64>(answer->count, kMaxListCount));
    const QLocale locale;
    int added = 0;
    QSet<QString> held;
    held.reserve(count() + qsizetype(answer->webcams.size()));
    for (const Webcam &webcam : std::as_const(m_webcamsDictionary))
        held.insert(webcam->webcamtravelid());
    for (const WebcamTravelAnswer::WebcamObject &object : answer->webcams) {
        // An answer may hold any number of records; the list holds no more than it may show.
        if (count() >= kMaxListCount)
            break;
        // An object without a directory id would give a user-defined record, which is dropped.
        const std::optional<QString> &id = object.webcamId();
        if (!id)
            continue;
        if (held.contains(*id)) {
            // The directory's count includes the duplicate, which the list will not hold. Lowering
            // it keeps the two comparable: 30 announced with 2 duplicates leaves 28 to reach.
            m_listCount = std::max(0, m_listCount - 1);
            continue;
        }
        Webcam webcam = WebcamElement::initNewWebcamTravel(*id);
        object.fillRecord(*webcam, locale);
        // Recording the new id also catches a record that occurs twice within the same answer.
        held.insert(*id);
        m_webcamsDictionary.append(std::move(webcam));
        ++added;
    }
    // Asking for an earlier page again must not set the counter back: with 3 pages held, page 1
    // leaves it at 3.
    if (m_pagedRequest)
        m_pagesHeld = std::max(m_pagesHeld, m_page);
    // The list ends here: a page that brought nothing new, or a short page, would be asked for
    // again and again; and a list has four pages at most.
    const bool lastPage = m_pagedRequest && (answer->entries < kPageSize || m_page >= kMaxListCount / kPageSize);
    // Making both counts equal is what withdraws the offer of a further page in the table and in
    // the grid.
    if (added == 0 || lastPage)
        m_listCount = count();
}

void WebcamsTravelDataSource::getDistance(WebcamElement &record, const std::optional<QString> &coordinates)
{
    // A record skipped here keeps the distance it had before.
    if (!coordinates || *coordinates == QLatin1String("none") || coordinates->size() <= 2 || !record.geoPoint())
        return;
    record.setDistance(calculateDistance(record.geoRSSPoint().split(QLatin1Char(' ')),
                                         coordinates->split(QLatin1Char(' '))));
}

double WebcamsTravelDataSource::getAngle(double degrees)
{
    return degrees / kDegreesPerRadian;
}

double WebcamsTravelDataSource::calculateDistance(const QStringList &coordinates, const QStringList &coordinatesRoot)
{
    // -1 stands for an unknown distance and ends up in the record as it is. Both texts need
    // exactly two parts, latitude first.
    if (coordinates.size() != 2 || coordinatesRoot.size() != 2)
        return -1;
    const double lat1 = getAngle(coordinatesRoot.at(0).toDouble());
    const double lon1 = getAngle(coordinatesRoot.at(1).toDouble());
    const double lat2 = getAngle(coordinates.at(0).toDouble());
    const double lon2 = getAngle(coordinates.at(1).toDouble());

    // Andoyer-Lambert on the mean-radius ellipsoid.
    const double f = (lat1 + lat2) / 2, g = (lat1 - lat2) / 2, l = (lon1 - lon2) / 2;
    const double sinG2 = std::pow(std::sin(g), 2), cosG2 = std::pow(std::cos(g), 2);
    const double sinF2 = std::pow(std::sin(f), 2), cosF2 = std::pow(std::cos(f), 2);
    const double sinL2 = std::pow(std::sin(l), 2), cosL2 = std::pow(std::cos(l), 2);
    // s and k are the squared sine and cosine of half the angle between the points and add up to
    // 1. From 0 0 to 0 90 both are 0.5, omega is a quarter of pi, and d is about 10007.5 km. Both
    // flattening terms vanish on the equator, so that is also the result.
    const double s = sinG2 * cosL2 + cosF2 * sinL2;
    const double k = cosG2 * cosL2 + sinF2 * sinL2;
    // The same point: the formula divides zero by zero there.
    if (s <= 0)
        return 0;
    const double omega = std::atan(std::sqrt(s / k));
    const double r = std::sqrt(s * k) / omega;
    const double d = 2 * omega * kEarthRadiusKm;
    const double h1 = (3 * r - 1) / (2 * k);
    const double h2 = (3 * r + 1) / (2 * s);
    double distance = d * (1 + kFlattening * h1 * sinF2 * cosG2 - kFlattening * h2 * cosF2 * sinG2);
    // Antipodes leave k at 0; the sphere's answer is the best there is.
    if (!std::isfinite(distance))
        distance = d;
    // The computation runs in kilometres and converts last, making 10007.5 km about 6218.4 miles.
    // The early results 0 and -1 need no conversion.
    if (Global::getDistanceType(QLocale()) == QLatin1String("miles"))
        distance /= kKilometresPerMile;
    return distance;
}

int WebcamsTravelDataSource::getListCount() const
{
    return m_ignoreListCount ? count() : m_listCount;
}

int WebcamsTravelDataSource::numberOfSectionsInTableView() const
{
    // A list that ignores the directory's count (a map area) has no further page to offer, as in the
    // grid.
    return count() < getListCount() ? 2 : 1;
}

// The second section exists while more records can be loaded, and its single row stands for that
// offer.
int WebcamsTravelDataSource::numberOfRowsInSection(int section) const
{
    return section == 0 ? count() : 1;
}

int WebcamsTravelDataSource::numberOfItemsInGridView() const
{
    // The extra item follows the last record: with 25 of 60 records held there are 26 items, and
    // isLoadMoreItem is true for index 25 alone.
    return count() < getListCount() ? count() + 1 : count();
}

bool WebcamsTravelDataSource::isLoadMoreItem(int index) const
{
    return index >= count() && index < numberOfItemsInGridView();
}

void WebcamsTravelDataSource::cleanList()
{
    emptyList();
}

void WebcamsTravelDataSource::emptyList()
{
    // Records and page counter must go together, or the next paged load would skip the first
    // pages. m_listCount keeps its value until another answer is read.
    m_webcamsDictionary.clear();
    m_pagesHeld = 0;
}

qsizetype WebcamsTravelDataSource::indexOfWebcamTravelID(const QString &webcamtravelid) const
{
    for (qsizetype i = 0; i < m_webcamsDictionary.size(); ++i) {
        if (m_webcamsDictionary.at(i)->webcamtravelid() == webcamtravelid)
            return i;
    }
    return kNotFound;
}

void WebcamsTravelDataSource::removeWebcamTravelID(const QString &webcamtravelid)
{
    const qsizetype index = indexOfWebcamTravelID(webcamtravelid);
    // m_pagesHeld stays as it is, so a removal does not make the next load repeat a page. An
    // unknown id changes nothing.
    if (index != kNotFound)
        m_webcamsDictionary.removeAt(index);
}
