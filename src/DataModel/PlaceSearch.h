#pragma once

#include <atomic>
#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "Net/HttpResponse.h"

class SearchLocationElement;

// The place search of the geographic web service (settings GeoServiceBaseURL, GeoServiceAccount,
// GeoServiceToken): the request address, one synchronous GET on the calling thread, and the places
// of its answer. The model applies the places (LocationsList::doLocationSearch).
class PlaceSearch final {
public:
    PlaceSearch() = delete;

    static constexpr int kMaxRows = 25;
    static constexpr int kTimeoutMs = 10000;
    // The whole answer, however steadily it drips.
    static constexpr int kDeadlineMs = 30000;
    // Tests shorten it.
    static void setDeadlineMs(int milliseconds) { s_deadlineMs = milliseconds; }
    // Real answers take some ten kilobytes; a larger one fails like any failed request.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    // Every value is encoded as a whole query component.
    static QString searchAddress(const QString &text);
    // The body as UTF-8 text for a status of 200 to 399 and a body that is not empty; nothing
    // otherwise (no answer, another status, an empty body, invalid UTF-8).
    static std::optional<QString> stringWithUrl(const QString &address);
    // How the latest stringWithUrl to end failed (None when it gave a text), so that an empty list
    // of places can say whether the service was not reached, did not answer, or found nothing.
    static HttpFailure lastFailure() { return s_lastFailure; }
    // stringWithUrl read as JSON; a null document when there is no text or it is no JSON.
    static QJsonDocument objectWithUrl(const QString &address);

    // The first kMaxRows places of the answer's "geonames", in the service's order.
    static QList<std::shared_ptr<SearchLocationElement>> placesFromAnswer(const QJsonDocument &answer);
    // Nothing for a place without a longitude and latitude of a place on the earth.
    static std::shared_ptr<SearchLocationElement> placeFromGeoName(const QJsonObject &geoname);

private:
    static inline std::atomic<int> s_deadlineMs{kDeadlineMs};
    static inline std::atomic<HttpFailure> s_lastFailure{HttpFailure::None};
};
