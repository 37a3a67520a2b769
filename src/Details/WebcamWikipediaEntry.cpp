/*
 * Builds an article entry from one JSON element of the service's answer and formats its distance
 * for the row.
 */
#include "WebcamWikipediaEntry.h"

#include <cmath>

#include <QLocale>

namespace {

std::optional<QString> textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

} // namespace

std::optional<WebcamWikipediaEntry> WebcamWikipediaEntry::fromGeoName(const QJsonObject &article)
{
    const std::optional<QString> title = textOf(article.value(QLatin1String("title")));
    const std::optional<QString> summary = textOf(article.value(QLatin1String("summary")));
    // An article with just one of the two is kept, the other left as a null text.
    if (!title && !summary)
        return std::nullopt;
    WebcamWikipediaEntry entry;
    entry.title = title.value_or(QString());
    entry.summary = summary.value_or(QString());
    entry.distance = textOf(article.value(QLatin1String("distance"))).value_or(QString());
    const std::optional<QString> page = textOf(article.value(QLatin1String("wikipediaUrl")));
    // The address is expected without a scheme, so one is put in front; without an address the
    // text stays null.
    entry.wikipediaURL = page ? QStringLiteral("http://") + *page : QString();
    if (const QJsonValue thumbnail = article.value(QLatin1String("thumbnailImg")); thumbnail.isString())
        entry.thumbnailIMG = thumbnail.toString();
    return entry;
}

QString WebcamWikipediaEntry::distanceText(const QString &distance)
{
    QString cut = distance;
    const qsizetype point = cut.indexOf(QLatin1Char('.'));
    // "12.345" has its point at 2 and is cut to 4 characters, "12.3"; "12.3" and "7" stay whole.
    if (point >= 0 && point + 2 < cut.size())
        cut = cut.left(point + 2);
    return cut + QStringLiteral(" km");
}
