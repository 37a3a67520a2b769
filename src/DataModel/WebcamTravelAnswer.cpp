#include "WebcamTravelAnswer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Global.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

namespace {

std::optional<QString> textOf(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<double> numberOf(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integerOf(const QJsonValue &value)
{
    const std::optional<double> number = numberOf(value);
    if (!number || std::fabs(*number) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(*number));
}

// A count may come as a number or as a decimal text; one too long for 64 bits is very large.
qint64 countOf(const QJsonValue &value)
{
    std::optional<qint64> count = integerOf(value);
    if (value.isString() && StringHelpers::isInteger(value.toString())) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        count = ok ? parsed : text.startsWith(QLatin1Char('-')) ? 0 : std::numeric_limits<qint64>::max();
    }
    return std::max<qint64>(0, count.value_or(0));
}

// A coordinate as the answer gave it: a number in its shortest form, or a decimal text.
std::optional<QString> coordinateOf(const QJsonValue &value)
{
    if (const std::optional<double> number = numberOf(value))
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    if (value.isString() && StringHelpers::isFloat(value.toString()))
        return value.toString().trimmed();
    return std::nullopt;
}

// A line break or another control character in a header value could add headers of its own.
bool isHeaderSafe(const QString &text)
{
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

std::optional<QString> refererOf(const QJsonValue &value)
{
    const std::optional<QString> text = textOf(value);
    return text && isHeaderSafe(*text) ? text : std::nullopt;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The host of a plain address: dot-separated labels of letters, digits and inner hyphens, whose
// last label is no number (dotted numbers are left to the full parse).
bool isPlainHost(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    qsizetype labelStart = 0;
    bool lastLabelNumeric = true;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != u'.') {
            const char16_t c = host[i].unicode();
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-')
                return false;
            continue;
        }
        const QStringView label = host.mid(labelStart, i - labelStart);
        // Long labels and encoded international names have rules of their own.
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
            || label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
            return false;
        lastLabelNumeric = std::all_of(label.begin(), label.end(), [](QChar c) { return isAsciiDigit(c.unicode()); });
        labelStart = i + 1;
    }
    return !lastLabelNumeric;
}

// Four decimal numbers of 0 to 255 without leading zeros.
bool isPlainIPv4(QStringView host)
{
    int parts = 0;
    for (const QStringView part : host.split(u'.')) {
        ++parts;
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0')
            || !std::all_of(part.begin(), part.end(), [](QChar c) { return isAsciiDigit(c.unicode()); })
            || part.toInt() > 255)
            return false;
    }
    return parts == 4;
}

// Path, query and fragment characters that a strict parse takes as they are.
bool isPlainTail(QStringView tail)
{
    bool fragment = false;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const char16_t c = tail[i].unicode();
        if (isAsciiLetter(c) || isAsciiDigit(c))
            continue;
        if (c == u'%') {
            if (i + 2 >= tail.size() || !isHexDigit(tail[i + 1].unicode()) || !isHexDigit(tail[i + 2].unicode()))
                return false;
            i += 2;
            continue;
        }
        if (c == u'#') {
            if (fragment)
                return false;
            fragment = true;
            continue;
        }
        if (!QStringView(u"-._~!$&'()*+,;=:/?").contains(QChar(c)))
            return false;
    }
    return true;
}

// Most addresses of an answer are plain http or https addresses that a strict QUrl parse would
// take; telling them apart is far cheaper than that parse, which stays for all others.
std::optional<bool> plainAddressCheck(const QString &text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        start = 8;
    else if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        start = 7;
    else
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(start);
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?'
           && rest[authorityEnd] != u'#')
        ++authorityEnd;
    const QStringView authority = rest.left(authorityEnd);
    QStringView host = authority;
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0) {
        const QStringView port = authority.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5 || port.front() == u'0'
            || !std::all_of(port.begin(), port.end(), [](QChar c) { return isAsciiDigit(c.unicode()); })
            || port.toInt() > 65535)
            return std::nullopt;
        host = authority.left(colon);
    }
    if (!isPlainHost(host) && !isPlainIPv4(host))
        return std::nullopt;
    if (!isPlainTail(rest.mid(authorityEnd)))
        return std::nullopt;
    return true;
}

} // namespace

std::optional<WebcamTravelAnswer::Page> WebcamTravelAnswer::parse(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || document.object().isEmpty())
        return std::nullopt;
    const QJsonObject answer = document.object();
    if (answer.value(QLatin1String("status")) != QLatin1String("ok"))
        return std::nullopt;
    const QJsonObject webcams = answer.value(QLatin1String("webcams")).toObject();
    Page page;
    page.count = countOf(webcams.value(QLatin1String("count")));
    page.webcams = webcams.value(QLatin1String("webcam")).toArray();
    return page;
}

std::optional<QString> WebcamTravelAnswer::webcamId(const QJsonObject &webcam)
{
    const std::optional<QString> id = textOf(webcam.value(QLatin1String("webcamid")));
    return id && Global::isDirectoryId(*id) ? id : std::nullopt;
}

std::optional<QString> WebcamTravelAnswer::address(const QJsonValue &value)
{
    const std::optional<QString> text = textOf(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    if (plainAddressCheck(*text))
        return text;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return text;
}

QString WebcamTravelAnswer::countryName(const QString &code, const QLocale &locale)
{
    if (code.size() != 2 || !code.at(0).isLetter() || !code.at(1).isLetter() || code.at(0).unicode() > 0x7f
        || code.at(1).unicode() > 0x7f)
        return {};
    // The locale data answer slowly and every record of an answer asks; there are few codes.
    static QMutex mutex;
    static QHash<QString, QString> names; // by locale name, '/' and upper-case code
    const QString localeName = locale.name();
    const QString key = localeName + QLatin1Char('/') + code.toUpper();
    QMutexLocker locker(&mutex);
    const auto known = names.constFind(key);
    if (known != names.constEnd())
        return *known;
    const QString name = icuCountryName(code, localeName);
    names.insert(key, name);
    return name;
}

QString WebcamTravelAnswer::icuCountryName(const QString &code, const QString &localeName)
{
    const QByteArray region = code.toUpper().toLatin1();
    const icu::Locale place("", region.constData());
    const icu::Locale language(localeName.toLatin1().constData());
    icu::UnicodeString name;
    place.getDisplayCountry(language, name);
    const QString text = QString(reinterpret_cast<const QChar *>(name.getBuffer()), name.length());
    // ICU answers the code itself for a region it has no name for.
    if (text.isEmpty() || text == QLatin1String(region))
        return {};
    return text;
}

void WebcamTravelAnswer::fillRecord(WebcamElement &record, const QJsonObject &webcam, const QLocale &locale)
{
    const auto member = [&webcam](const char *key) { return webcam.value(QLatin1String(key)); };

    if (const std::optional<QString> id = webcamId(webcam))
        record.setWebcamtravelid(*id);
    if (const std::optional<QString> title = textOf(member("title")))
        record.setTitle(*title);

    std::optional<QString> latitude = coordinateOf(member("latitude"));
    std::optional<QString> longitude = coordinateOf(member("longitude"));
    if (const std::optional<QString> lat = coordinateOf(member("lat")))
        latitude = lat;
    if (const std::optional<QString> lng = coordinateOf(member("lng")))
        longitude = lng;

    if (const std::optional<double> lastUpdate = WebcamElement::plausibleTime(numberOf(member("last_update")))) {
        record.setLastUpdate(*lastUpdate);
        record.setLastUpdateCheck(*lastUpdate);
    }
    if (const std::optional<qint64> views = integerOf(member("view_count")))
        record.setViews(*views);
    if (const std::optional<qint64> rating = integerOf(member("rating_avg")))
        record.setRating(*rating);

    // A missing code gives an empty name; a code the locale data do not know gives none.
    std::optional<QString> country = QString();
    if (const std::optional<QString> code = textOf(member("country"))) {
        const QString name = countryName(*code, locale);
        country = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    const QString city = textOf(member("city")).value_or(QString());

    const QJsonObject timelapse = member("timelapse").toObject();
    const std::optional<QString> timelapseURL = address(timelapse.value(QLatin1String("format_mp4")));
    if (integerOf(timelapse.value(QLatin1String("available"))) == 1 && timelapseURL)
        record.setTimelapseURL(*timelapseURL);

    if (const std::optional<qint64> ratingCount = integerOf(member("rating_count")))
        record.setRatingcount(QString::number(*ratingCount));
    if (latitude && longitude)
        record.setGeoRSSPoint(*latitude + QLatin1Char(' ') + *longitude);
    if (country)
        record.setCity(*country + QStringLiteral(", ") + city);
    if (const std::optional<qint64> active = integerOf(member("active")))
        record.setActive(*active);

    for (const char *key : {"image_url", "original_url", "direct_url"}) {
        if (const std::optional<QString> url = address(member(key)))
            record.setUrl(*url);
    }
    if (const std::optional<qint64> interval = integerOf(member("direct_interval")))
        record.setUpdateInterval(*interval);

    const std::optional<QString> referer = refererOf(member("direct_referer"));
    const std::optional<QString> refererURL = address(member("direct_referer_url"));
    const std::optional<qint64> refererInterval = integerOf(member("direct_referer_interval"));
    if (referer && refererURL && refererInterval) {
        record.setRefererurl(*referer);
        record.setUrl(*refererURL);
        record.setUpdateInterval(*refererInterval);
    }
    if (const std::optional<QString> liveurl = address(member("mjpeg_url")))
        record.setLiveurl(*liveurl);
    record.updateActive();
}
