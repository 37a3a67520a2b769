#include "ImageTime.h"

#include <cmath>
#include <optional>

#include "DataModel/Global.h"

namespace {

// A server time further than 300 days from ours is taken for a wrong clock.
constexpr qint64 kPlausibleDistanceSeconds = 25920000;
constexpr qint64 kDaySeconds = 86400;
// Images at most this many whole days older than the answer are moved forward by those days.
constexpr qint64 kMaxShiftedDays = 2;

QString headerValue(const QVariantMap &headers, const QString &name)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString().trimmed();
    }
    return {};
}

qint64 wholeSecondsBetween(const QDateTime &from, const QDateTime &to)
{
    return qint64(std::trunc(double(from.msecsTo(to)) / 1000.0));
}

bool isPlausible(const QDateTime &time, const QDateTime &now)
{
    return std::llabs(wholeSecondsBetween(time, now)) <= kPlausibleDistanceSeconds;
}

// "Last-Modified" on our clock, with the server's "Date" (when readable) giving the offset.
QDateTime fromLastModified(QDateTime lastModified, const std::optional<QDateTime> &date, const QDateTime &now)
{
    if (!isPlausible(lastModified, now))
        return now;
    if (!date)
        return lastModified;
    if (lastModified <= date->addSecs(-kDaySeconds)) {
        const qint64 days = wholeSecondsBetween(lastModified, *date) / kDaySeconds;
        if (days <= kMaxShiftedDays)
            lastModified = lastModified.addSecs(days * kDaySeconds);
    }
    return lastModified.addMSecs(date->msecsTo(now));
}

std::optional<qint64> ageSeconds(const QString &text)
{
    bool ok = false;
    const qint64 age = text.toLongLong(&ok);
    if (!ok || age < 0)
        return std::nullopt;
    return age;
}

} // namespace

ImageTime::Result ImageTime::fromHeaders(const QVariantMap &headers, const QDateTime &now)
{
    const QString lastModifiedText = headerValue(headers, QStringLiteral("Last-Modified"));
    const QString ageText = headerValue(headers, QStringLiteral("Age"));
    const QString dateText = headerValue(headers, QStringLiteral("Date"));
    const std::optional<QDateTime> date =
        dateText.isEmpty() ? std::nullopt : Global::dateFromHttpDateString(dateText);

    Result result;
    if (!lastModifiedText.isEmpty()) {
        if (const auto lastModified = Global::dateFromHttpDateString(lastModifiedText)) {
            result.time = fromLastModified(*lastModified, date, now);
            result.source = Source::LastModified;
            return result;
        }
        result.lastModifiedUnreadable = true;
    }
    if (const auto age = ageText.isEmpty() ? std::nullopt : ageSeconds(ageText)) {
        // Like a far-off Last-Modified, a huge age is a wrong clock, not a time.
        result.time = *age <= kPlausibleDistanceSeconds ? now.addSecs(-*age) : now;
        result.source = Source::Age;
        return result;
    }
    // The answer's own time stands for the image's only when nothing better said when it was made.
    if (result.lastModifiedUnreadable && date && isPlausible(*date, now)) {
        result.time = *date;
        result.source = Source::Date;
        return result;
    }
    result.time = now;
    result.source = Source::Now;
    return result;
}

QString ImageTime::sourceName(Source source)
{
    switch (source) {
    case Source::LastModified:
        return QStringLiteral("Last-Modified");
    case Source::Age:
        return QStringLiteral("Age");
    case Source::Date:
        return QStringLiteral("Date");
    case Source::Now:
        break;
    }
    return QStringLiteral("the present time");
}
