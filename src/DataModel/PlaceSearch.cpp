/*
 * Asks the geographic web service for places and turns its JSON answer into search elements.
 * searchAddress builds the request address, objectWithUrl fetches it through stringWithUrl and
 * parses the text, and placesFromAnswer hands each entry to placeFromGeoName, which drops those
 * without a usable position. The deadline and the latest failure are static and shared by all
 * callers, so lastFailure tells about whichever request ended last, on any thread.
 */
#include "PlaceSearch.h"

#include <cmath>

#include <QJsonArray>
#include <QStringDecoder>
#include <QUrl>

#include "Net/HttpClient.h"

#include "Configuration.h"
#include "SearchLocationElement.h"
#include "StringHelpers.h"

namespace {

// A coordinate as the service gave it: a decimal text, or a number in its shortest form.
std::optional<QString> coordinateOf(const QJsonValue &value)
{
    // The shortest form may carry an exponent, as 0.00001 gives "1e-05"; StringHelpers::isFloat
    // accepts that, so the position check still reads it.
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isString() && StringHelpers::isFloat(value.toString()))
        return value.toString().trimmed();
    return std::nullopt;
}

// An empty text passes through and a value of another type gives a null one, so callers test
// isEmpty, which covers both.
QString nonEmptyText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

QString PlaceSearch::searchAddress(const QString &text)
{
    const auto encoded = [](const QString &key) { return StringHelpers::URLEncodedString(Configuration::stringForKey(key)); };
    // All four values go into one arg call, which fills the markers in a single pass. With chained
    // calls the "%20" of an encoded blank could be taken for a marker of its own.
    return Configuration::stringForKey(Configuration::kGeoServiceBaseURL)
           + QStringLiteral("searchJSON?token=%1&username=%2&q=%3&maxRows=%4")
                 .arg(encoded(Configuration::kGeoServiceToken), encoded(Configuration::kGeoServiceAccount),
                      StringHelpers::URLEncodedString(text), QString::number(kMaxRows));
}

std::optional<QString> PlaceSearch::stringWithUrl(const QString &address)
{
    // The request counts on the network activity indicator while it runs.
    HttpRequest request(QUrl(address, QUrl::StrictMode));
    request.timeoutMs = kTimeoutMs;
    request.deadlineMs = s_deadlineMs;
    request.maxBodySize = kMaxAnswerBytes;
    const HttpResponse response = HttpClient::getSync(request);

    // Stored before the check, so that a request that succeeds also clears the failure of an
    // earlier one.
    s_lastFailure = response.failure();
    if (response.failure() != HttpFailure::None)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the body an error instead of a state kept
    // for a next call. The decoding itself runs when the result becomes a QString, so hasError has
    // a meaning only after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError()) {
        s_lastFailure = HttpFailure::BadAnswer;
        return std::nullopt;
    }
    return text;
}

QJsonDocument PlaceSearch::objectWithUrl(const QString &address)
{
    const std::optional<QString> text = stringWithUrl(address);
    return text ? QJsonDocument::fromJson(text->toUtf8()) : QJsonDocument();
}

QList<std::shared_ptr<SearchLocationElement>> PlaceSearch::placesFromAnswer(const QJsonDocument &answer)
{
    // A null document or one without the array gives an empty list. Only accepted places count
    // towards the limit, so a dropped entry makes room for a later one.
    QList<std::shared_ptr<SearchLocationElement>> places;
    const QJsonArray geonames = answer.object().value(QLatin1String("geonames")).toArray();
    // The request asks for kMaxRows places; an answer holding more gets no more room.
    for (const QJsonValue &value : geonames) {
        if (places.size() >= kMaxRows)
            break;
        if (auto place = placeFromGeoName(value.toObject()))
            places.append(std::move(place));
    }
    return places;
}

std::shared_ptr<SearchLocationElement> PlaceSearch::placeFromGeoName(const QJsonObject &geoname)
{
    const std::optional<QString> longitude = coordinateOf(geoname.value(QLatin1String("lng")));
    const std::optional<QString> latitude = coordinateOf(geoname.value(QLatin1String("lat")));
    // A place without a position on the earth could not be searched around or shown.
    if (!longitude || !latitude)
        return nullptr;
    // Longitude comes first: lng 2.35 and lat 48.85 become "2.35,48.85", the order
    // positionOfCoordinates reads.
    const QString coordinates = *longitude + QLatin1Char(',') + *latitude;
    if (!SearchLocationElement::positionOfCoordinates(coordinates))
        return nullptr;
    auto place = std::make_shared<SearchLocationElement>();
    place->setCoordinates(coordinates);
    place->setName(nonEmptyText(geoname.value(QLatin1String("name"))));
    place->setCountry(QStringLiteral(""));
    const QString countryName = nonEmptyText(geoname.value(QLatin1String("countryName")));
    if (!countryName.isEmpty()) {
        place->setCountry(countryName);
        const QString countryCode = nonEmptyText(geoname.value(QLatin1String("countryCode")));
        // Only an entry named like its own country is a country and keeps the code: "France" in
        // "France" does, "Paris" in "France" does not.
        if (place->name() == countryName && !countryCode.isEmpty())
            place->setCountryCode(countryCode);
    }
    // Must follow the country, which it extends: "France" with the region "Brittany" becomes
    // "France, Brittany".
    const QString region = nonEmptyText(geoname.value(QLatin1String("adminName1")));
    if (!region.isEmpty())
        place->setCountry(place->country().isEmpty() ? region : place->country() + QStringLiteral(", ") + region);
    place->setTextSearch(SearchLocationElement::KindPlace);
    return place;
}
