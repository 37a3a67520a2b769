#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

// The offline directory's weather, local time and nearby articles, made up from its recorded places
// the same way on every run: each town has a weather station with an ICAO code (observations follow
// the place's solar hour, which its pictures show too); the local time is that solar hour, with
// sunrise and sunset of the place's latitude; articles stand around every webcam, some with a
// thumbnail drawn from the webcam's view, their pages under "/article/". A position more than
// kNearbyKilometres from every town gets the service's "status" error.
class OfflineDirectoryGeoAnswers final {
public:
    OfflineDirectoryGeoAnswers() = delete;

    static constexpr double kNearbyKilometres = 200;
    static constexpr double kArticleRadiusKilometres = 50;
    // How far from a town the reverse geocoding still names it.
    static constexpr double kTownKilometres = 30;

    // Whether the path is one of the three methods.
    static bool isGeoMethod(const QString &path);
    // The answer object of the method ("/findNearByWeatherJSON", "/timezoneJSON",
    // "/findNearbyWikipediaJSON") for a query whose account was checked; addresses go below `base`.
    static QJsonObject answer(const QString &path, const QUrlQuery &query, const QString &base, const QDateTime &now);
    // The answer for a request with the wrong account or token.
    static QJsonObject invalidUser();
    // The reverse geocoding of the Nominatim interface ("/reverse?format=jsonv2&lat=…&lon=…"): the town
    // within kTownKilometres of the position with its region and country, else the service's
    // "error" answer.
    static QJsonObject reverseGeocoding(const QUrlQuery &query);
    // "/articlethumb/<webcam id>.jpg": the thumbnail of the article about that webcam's view; empty for
    // any other path.
    static QByteArray thumbnail(const QString &path, const QDateTime &now);
};
