/*
 * Turns the weather and time answers of the geographic web service into texts ready to show.
 * fillFromObservation and fillFromTime write separate fields, so neither depends on the other
 * having run. Each checks its one required value before it writes, so a false result leaves the
 * entry as it was. Optional values that are missing become an empty text or "n/a", and isShown
 * rejects both.
 */
#include "WebcamWeatherEntry.h"

#include <cmath>

#include <QLocale>

#include "DataModel/StringHelpers.h"

namespace {

// A text, or a number standing for its text; anything else counts as missing.
std::optional<QString> textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // The shortest form that reads back as the same number: 1013.0 becomes "1013" and 29.92 stays
    // "29.92".
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

QString textOr(const QJsonObject &object, const char *key, const QString &fallback)
{
    return textOf(object.value(QLatin1String(key))).value_or(fallback);
}

// "%.0f" that keeps the sign of a negative zero, which Qt's formatting drops.
QString wholeNumber(float value)
{
    const QString digits = QString::asprintf("%.0f", double(std::fabs(value)));
    return std::signbit(value) ? QLatin1Char('-') + digits : digits;
}

} // namespace

bool WebcamWeatherEntry::fillFromObservation(const QJsonObject &observation, bool metric)
{
    const std::optional<QString> station = textOf(observation.value(QLatin1String("stationName")));
    if (!station)
        return false;
    stationName = *station;
    icao = textOr(observation, "ICAO", QStringLiteral(""));
    const std::optional<QString> humidityValue = textOf(observation.value(QLatin1String("humidity")));
    humidity = humidityValue ? *humidityValue + QLatin1Char('%') : kNotAvailable;
    clouds = textOr(observation, "clouds", QStringLiteral(""));
    weatherConditions = textOr(observation, "weatherCondition", QStringLiteral(""));
    const std::optional<QString> pressure = textOf(observation.value(QLatin1String("hectoPascAltimeter")));
    hectoPascAltimeter = pressure ? *pressure + QStringLiteral("hPa") : kNotAvailable;
    // Emptied first, so that values of an earlier observation don't outlive a new one that lacks
    // them.
    temperature = dewPoint = windSpeed = QStringLiteral("");
    const std::optional<QString> temperatureValue = textOf(observation.value(QLatin1String("temperature")));
    const std::optional<QString> dewPointValue = textOf(observation.value(QLatin1String("dewPoint")));
    const std::optional<QString> windValue = textOf(observation.value(QLatin1String("windSpeed")));
    // All three or none: if one is missing or not a number, temperature, dew point and wind all
    // stay empty.
    if (temperatureValue && dewPointValue && windValue && StringHelpers::isFloat(*temperatureValue)
        && StringHelpers::isFloat(*dewPointValue) && StringHelpers::isFloat(*windValue)) {
        temperature = temperatureText(temperatureValue->trimmed().toFloat(), metric);
        dewPoint = temperatureText(dewPointValue->trimmed().toFloat(), metric);
        windSpeed = windText(windValue->trimmed().toFloat(), metric);
    }
    return true;
}

bool WebcamWeatherEntry::fillFromTime(const QJsonObject &answer)
{
    const std::optional<QString> timeValue = textOf(answer.value(QLatin1String("time")));
    if (!timeValue)
        return false;
    // A time too short for its clock part still counts as an answer: the field becomes "n/a" and
    // the result is true.
    time = clockPart(*timeValue);
    const std::optional<QString> sunsetValue = textOf(answer.value(QLatin1String("sunset")));
    sunset = sunsetValue ? clockPart(*sunsetValue) : kNotAvailable;
    const std::optional<QString> sunriseValue = textOf(answer.value(QLatin1String("sunrise")));
    sunrise = sunriseValue ? clockPart(*sunriseValue) : kNotAvailable;
    return true;
}

bool WebcamWeatherEntry::isShown(const QString &value)
{
    return !value.isEmpty() && value != kNotAvailable;
}

bool WebcamWeatherEntry::usesMetricSystem()
{
    // The United Kingdom reads degrees Celsius, as the platform's metric flag says for it.
    return QLocale().measurementSystem() != QLocale::ImperialUSSystem;
}

QString WebcamWeatherEntry::temperatureText(float celsius, bool metric)
{
    // A temperature of -0.4 rounds to negative zero and shows as "-0°C".
    if (metric)
        return wholeNumber(std::roundf(celsius)) + QStringLiteral("°C");
    // 12 °C gives 53.6, which rounds to 54.
    return wholeNumber(std::roundf(celsius * 9.0f / 5.0f + 32.0f)) + QStringLiteral("°F");
}

QString WebcamWeatherEntry::windText(float knots, bool metric)
{
    // A knot is 1.852 km/h and a mile 1.609344 km: 8 knots are 14.816 km/h, or 9.21 mph.
    const double kilometres = double(knots) * 1.852;
    if (metric)
        return QString::asprintf("%.2f km/h", kilometres);
    return QString::asprintf("%.2f mph", kilometres / 1.609344);
}

QString WebcamWeatherEntry::clockPart(const QString &dateAndTime)
{
    // The date and the space take 11 characters, so the clock starts at index 11; 12 is the least
    // size that leaves a character after them.
    return dateAndTime.size() < 12 ? kNotAvailable : dateAndTime.mid(11);
}
