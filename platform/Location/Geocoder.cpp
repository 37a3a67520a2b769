/*
 * Asks a web service which place lies at a pair of coordinates and turns its JSON answer into a
 * single placemark or an error. reverseGeocodeLocation() builds the address, stores the completion
 * and sends the request; the response handler has placemarksFromAnswer() read the body and ends in
 * finish(). One request runs at a time, guarded by m_running. Calls refused before anything is
 * sent go through finishLater() and leave the running request's state alone.
 */
#include "Geocoder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QUrlQuery>

namespace {

// The address parts a service names a settlement by, the most urban first.
const char *const kLocalityKeys[] = {"city", "town", "village", "municipality", "hamlet"};

LocationError geocodeError(LocationError::Code code, const QString &description)
{
    return {LocationError::kDomain, code, description};
}

// Public services ask to be told who calls them.
QByteArray userAgent()
{
    // A space would split the name into two products in the header, so "My App" with version 1.2
    // is sent as "My-App/1.2".
    QString name = QCoreApplication::applicationName().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
    if (name.isEmpty())
        name = QStringLiteral("Geocoder");
    QString version = QCoreApplication::applicationVersion().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
    return (version.isEmpty() ? name : name + QLatin1Char('/') + version).toUtf8();
}

// Gives empty text for a missing key and for a value that is not a string, so callers need only
// test for empty.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().trimmed();
}

} // namespace

Geocoder::Geocoder(const QUrl &baseURL, QObject *parent)
    : QObject(parent)
    , m_baseURL(baseURL)
{}

Geocoder::~Geocoder()
{
    // Done before cancelling: if the response handler still runs, it finds m_running false and
    // leaves this object and the completion alone.
    m_running = false;
    m_completion = nullptr;
    m_handle.cancel();
}

// A query of its own is refused because reverseAddress() sets the whole query and would replace
// it.
bool Geocoder::isUsableBaseURL(const QUrl &baseURL)
{
    return baseURL.isValid() && HttpClient::hasSupportedScheme(baseURL) && !baseURL.host().isEmpty()
           && baseURL.userInfo().isEmpty() && !baseURL.hasQuery() && !baseURL.hasFragment();
}

QUrl Geocoder::reverseAddress(const QUrl &baseURL, double latitude, double longitude, const QString &language)
{
    if (!isUsableBaseURL(baseURL))
        return {};
    QUrl address = baseURL;
    QString path = address.path();
    // A base path of "/geo/" gives "/geo/reverse" instead of "/geo//reverse"; an empty one gives
    // "/reverse".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    address.setPath(path + QStringLiteral("/reverse"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    // Fixed notation keeps small values out of exponent form: 0.00001 is sent as "0.000010", not
    // "1e-05".
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 6));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 6));
    query.addQueryItem(QStringLiteral("zoom"), QString::number(kZoom));
    query.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
    // QUrlQuery expects values that are already percent-encoded and would leave a "+" as it is.
    if (!language.isEmpty())
        query.addQueryItem(QStringLiteral("accept-language"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    address.setQuery(query);
    return address;
}

// An empty list means failure, with the reason in error unless that is null; success gives exactly
// one placemark.
QList<Placemark> Geocoder::placemarksFromAnswer(const QByteArray &body, double latitude, double longitude,
                                                LocationError *error)
{
    const auto fail = [error](LocationError::Code code, const QString &description) {
        if (error)
            *error = geocodeError(code, description);
        return QList<Placemark>();
    };
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return fail(LocationError::GeocodeNetwork, QStringLiteral("The geocoding service's answer is no JSON object"));
    const QJsonObject answer = document.object();
    // The service did answer here, so this counts as no result and not as a network error.
    if (answer.contains(QLatin1String("error")))
        return fail(LocationError::GeocodeFoundNoResult, QStringLiteral("The geocoding service knows no place there"));
    // Without an address this is an empty object, and the lookups below simply give empty text.
    const QJsonObject address = answer.value(QLatin1String("address")).toObject();
    Placemark placemark;
    placemark.latitude = latitude;
    placemark.longitude = longitude;
    bool read = false;
    if (const double lat = text(answer, "lat").toDouble(&read); read)
        placemark.latitude = lat;
    if (const double lon = text(answer, "lon").toDouble(&read); read)
        placemark.longitude = lon;
    placemark.name = text(answer, "display_name");
    // The first name found wins: with both "town" and "village" present, the town is taken. With
    // none, the locality stays empty.
    for (const char *key : kLocalityKeys) {
        placemark.locality = text(address, key);
        if (!placemark.locality.isEmpty())
            break;
    }
    placemark.administrativeArea = text(address, "state");
    placemark.country = text(address, "country");
    placemark.ISOcountryCode = text(address, "country_code").toUpper();
    // A state or country code alone does not count as a place.
    if (placemark.name.isEmpty() && placemark.locality.isEmpty() && placemark.country.isEmpty())
        return fail(LocationError::GeocodeFoundNoResult, QStringLiteral("The geocoding service named no place there"));
    return {placemark};
}

void Geocoder::reverseGeocodeLocation(double latitude, double longitude, Completion completion)
{
    // Tested first, so that a second call cannot overwrite the completion the running request
    // still owes.
    if (m_running) {
        finishLater(std::move(completion),
                    geocodeError(LocationError::GeocodeCanceled, QStringLiteral("Another reverse geocoding is running")));
        return;
    }
    const QUrl address = reverseAddress(m_baseURL, latitude, longitude, m_language);
    if (!address.isValid()) {
        finishLater(std::move(completion),
                    geocodeError(LocationError::GeocodeNetwork, QStringLiteral("The geocoding service's address is unusable")));
        return;
    }
    HttpRequest request(address);
    request.timeoutMs = kTimeoutMs;
    request.deadlineMs = kDeadlineMs;
    request.maxBodySize = kMaxAnswerBytes;
    // A redirect then fails the status check below and ends as GeocodeNetwork.
    request.followsRedirects = false;
    request.setHeader("User-Agent", userAgent());
    request.setHeader("Accept", "application/json");
    // Set before the request goes out, because the response handler gives up when m_running is
    // false.
    m_running = true;
    m_completion = std::move(completion);
    m_handle = HttpClient::shared().get(
        request,
        [this, latitude, longitude](const HttpResponse &response) {
            if (!m_running)
                return;
            if (response.error == HttpError::Cancelled) {
                finish({}, geocodeError(LocationError::GeocodeCanceled, QStringLiteral("The reverse geocoding was cancelled")));
                return;
            }
            if (!response.hasAnswer() || response.statusCode != 200) {
                const QString reason = response.hasAnswer()
                                           ? QStringLiteral("The geocoding service answered with status %1").arg(response.statusCode)
                                           : response.errorText;
                finish({}, geocodeError(LocationError::GeocodeNetwork, reason));
                return;
            }
            LocationError error;
            const QList<Placemark> placemarks = placemarksFromAnswer(response.body, latitude, longitude, &error);
            // The list is empty only when placemarksFromAnswer() failed, so error is filled in.
            if (placemarks.isEmpty())
                finish({}, error);
            else
                finish(placemarks, std::nullopt);
        },
        this);
}

void Geocoder::cancelGeocode()
{
    if (!m_running)
        return;
    // m_running stays set: finish() clears it when the handler receives HttpError::Cancelled, and
    // the completion is called from there.
    m_handle.cancel();
}

void Geocoder::finish(const QList<Placemark> &placemarks, const std::optional<LocationError> &error)
{
    // Cleared before the completion is called, or a request started from inside it would be
    // refused. The completion is moved to a local so that such a request can store its own.
    m_running = false;
    // The completion may start the next request.
    const Completion completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(placemarks, error);
}

// Queued, so the completion does not run inside the call that was refused. If this object is
// destroyed first, Qt drops the queued call.
void Geocoder::finishLater(Completion completion, const LocationError &error)
{
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), error] { if (completion) completion({}, error); },
        Qt::QueuedConnection);
}
