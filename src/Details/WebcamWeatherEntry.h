#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>

// What the weather screen shows of one position: the nearest station's latest observation and the
// place's local time. Every text is shown as it stands; a null text was never filled.
class WebcamWeatherEntry final {
public:
    static inline const QString kNotAvailable = QStringLiteral("n/a");

    QString stationName;
    QString icao;
    QString temperature;
    QString dewPoint;
    QString humidity;
    QString clouds;
    QString weatherConditions;
    QString hectoPascAltimeter;
    QString windSpeed;
    QString time;
    QString sunrise;
    QString sunset;

    // Fills the observation fields from a "weatherObservation" object that names its station; false,
    // changing nothing, without "stationName". Temperatures and wind in the metric or the other units.
    bool fillFromObservation(const QJsonObject &observation, bool metric);
    // Fills the time fields from a time answer that has a "time"; false, changing nothing, without one.
    bool fillFromTime(const QJsonObject &answer);

    // Whether a value stands for a line of its own: present and neither empty nor "n/a".
    static bool isShown(const QString &value);
    // The unit system of the person's locale: metric unless it uses US units.
    static bool usesMetricSystem();
    // "12°C" or "54°F" of a temperature in degrees Celsius, "14.82 km/h" or "9.21 mph" of a wind speed
    // in knots, formatted in the C locale.
    static QString temperatureText(float celsius, bool metric);
    static QString windText(float knots, bool metric);
    // The hours and minutes of "2013-05-06 17:45"; "n/a" for a text too short to hold them.
    static QString clockPart(const QString &dateAndTime);
};
