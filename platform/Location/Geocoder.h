#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "Location/LocationError.h"
#include "Location/Placemark.h"
#include "Net/HttpClient.h"

// Names the place at a position through a reverse geocoding service that speaks the Nominatim
// interface ("/reverse?format=jsonv2&lat=…&lon=…" below its base address). One request at a time:
// a second one while the first runs is refused. Requests go to the base address's host only (a
// redirect is a failure, never followed), wait at most kTimeoutMs for data and kDeadlineMs for the
// whole answer, and read at most kMaxAnswerBytes. Main thread.
class Geocoder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Geocoder)

public:
    static constexpr int kTimeoutMs = 10000;
    // However steadily the answer's bytes come, it is whole within this or fails.
    static constexpr int kDeadlineMs = 15000;
    // A real answer takes one or two kilobytes.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
    // The detail asked for: towns and cities rather than streets.
    static constexpr int kZoom = 10;

    // The placemarks found, or the error; exactly one of the two is given.
    using Completion = std::function<void(const QList<Placemark> &placemarks, const std::optional<LocationError> &error)>;

    explicit Geocoder(const QUrl &baseURL, QObject *parent = nullptr);
    ~Geocoder() override;

    // http or https, a host, and nothing that could carry a login, a query or a fragment.
    static bool isUsableBaseURL(const QUrl &baseURL);
    QUrl baseURL() const { return m_baseURL; }
    // Takes effect with the next request.
    void setBaseURL(const QUrl &baseURL) { m_baseURL = baseURL; }
    // The language names come in ("de", "en-GB"); empty: the service's choice.
    QString language() const { return m_language; }
    void setLanguage(const QString &language) { m_language = language; }

    // The request for a position, in the C locale; invalid for an unusable base address.
    static QUrl reverseAddress(const QUrl &baseURL, double latitude, double longitude, const QString &language = {});
    // An answer's body read as placemarks; an empty list with the error when it names no place.
    static QList<Placemark> placemarksFromAnswer(const QByteArray &body, double latitude, double longitude,
                                                 LocationError *error = nullptr);

    // The completion runs later on this thread, exactly once (unless the geocoder is destroyed
    // first): with the placemarks, or with GeocodeCanceled when a request is still running or this
    // one was cancelled, GeocodeFoundNoResult when the service knows no place there, GeocodeNetwork
    // when the answer failed.
    void reverseGeocodeLocation(double latitude, double longitude, Completion completion);
    bool isGeocoding() const { return m_running; }
    void cancelGeocode();

private:
    void finish(const QList<Placemark> &placemarks, const std::optional<LocationError> &error);
    void finishLater(Completion completion, const LocationError &error);

    QUrl m_baseURL;
    QString m_language;
    HttpClient::Handle m_handle;
    Completion m_completion;
    bool m_running = false;
};
