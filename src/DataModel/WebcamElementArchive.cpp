/*
 * Converts webcam records to and from the keyed values of an archive. Decoding passes each value
 * through a type check, so that a missing key or one of the wrong type yields a default instead of
 * failing the whole record. Encoding writes the same keys back, with absent optional numbers as
 * invalid variants. Login, distance and the times of the last check and full-screen load are not
 * written; decoding sets the last three itself and leaves the login of a user-defined webcam to be
 * read later.
 */
#include "WebcamElementArchive.h"

#include <cmath>
#include <limits>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/UrlUserInfo.h"

#include "Global.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

bool WebcamElementArchive::isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// A number found under a text key is not converted to text; it gives the fallback, just as a
// missing key does.
QString WebcamElementArchive::textOr(const QVariant &value, const QString &fallback)
{
    return isText(value) ? value.toString() : fallback;
}

std::optional<qint64> WebcamElementArchive::integerValue(const QVariant &value)
{
    if (!Global::isNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // The fraction is cut towards zero: 12.9 becomes 12 and -12.9 becomes -12. NaN and
        // infinities survive trunc and are caught by the test below.
        const double number = std::trunc(value.toDouble());
        // Casting a double outside the qint64 range is undefined behaviour. The bound lies a
        // little under 2^63, about 9.223e18, so whatever passes fits.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return qint64(number);
    }
    // Unsigned values above 9223372036854775807 have no qint64 counterpart, so they count as no
    // value instead of turning negative.
    if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value.toLongLong();
}

std::optional<double> WebcamElementArchive::doubleValue(const QVariant &value)
{
    if (!Global::isNumber(value))
        return std::nullopt;
    return value.toDouble();
}

// The three overloads are chosen by the field's type, so a stored integer, real or flag keeps its
// kind; an empty optional becomes an invalid variant.
QVariant WebcamElementArchive::boxed(const std::optional<qint64> &number)
{
    return number ? QVariant(*number) : QVariant();
}

QVariant WebcamElementArchive::boxed(const std::optional<double> &number)
{
    return number ? QVariant(*number) : QVariant();
}

QVariant WebcamElementArchive::boxed(const std::optional<bool> &flag)
{
    return flag ? QVariant(*flag) : QVariant();
}

QString WebcamElementArchive::decodedIdentity(const QVariant &value)
{
    if (isText(value))
        return value.toString();
    // Booleans are ruled out first, so that a stored true cannot become the id "1". The number
    // 4711 or 4711.0 gives "4711", while a negative one falls through to a new UUID.
    const std::optional<qint64> number = value.typeId() == QMetaType::Bool ? std::nullopt : integerValue(value);
    if (number && *number >= 0)
        return QString::number(*number);
    return StringHelpers::stringWithNewUUID();
}

// Fills the fields directly, without the record's setters. The type and id must be in place before
// isManualWebcam is asked further down, and the last update time before the two times copied from
// it.
std::shared_ptr<WebcamElement> WebcamElementArchive::decode(KeyedUnarchiver &coder)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    const auto decode = [&coder](const char *key) { return Global::safeDecode(coder, QString::fromLatin1(key)); };

    element->m_title = textOr(decode("title"), QString());
    element->m_position = integerValue(decode("position")).value_or(0);
    element->m_url = textOr(decode("url"), QString());
    element->m_liveurl = textOr(decode("liveurl"), QString());
    element->m_geoRSSPoint = textOr(decode("georsspoint"), QString());
    element->m_type = integerValue(decode("type")).value_or(WebcamSourceDirectory);
    element->m_active = integerValue(decode("active")).value_or(WebcamStateActive);
    element->m_webcamtravelid = decodedIdentity(decode("webcamtravelid"));
    element->m_updateInterval = integerValue(decode("updateinterval")).value_or(WebcamElement::kDefaultUpdateInterval);
    element->m_lastUpdate = WebcamElement::plausibleTime(doubleValue(decode("lastupdate"))).value_or(0.0);
    element->m_rating = integerValue(decode("rating")).value_or(0);
    // Older archives may hold the count as a number; its default is the number 0.
    const QVariant ratingcount = decode("ratingcount");
    const std::optional<double> ratingNumber = doubleValue(ratingcount);
    element->m_ratingcount = isText(ratingcount) ? ratingcount.toString() : QString::number(ratingNumber.value_or(0.0));
    element->m_views = integerValue(decode("views")).value_or(0);
    element->m_city = textOr(decode("city"), QString());
    // Read as a number: any value other than zero means true, and a missing key means false.
    const std::optional<double> agent = doubleValue(decode("agent"));
    element->m_browserAgentRequired = agent.value_or(0.0) != 0.0;
    element->m_refererurl = textOr(decode("referer"), QString());
    element->m_timelapseURL = textOr(decode("timelapseURL"), QString());

    // The archive has no keys for these three. Both times start from the last update, which is 0.0
    // when none plausible was stored.
    element->m_distance = -1.0;
    element->m_lastUpdateCheck = element->m_lastUpdate;
    element->m_lastFullscreenLoad = element->m_lastUpdate;
    if (element->isManualWebcam()) {
        // The keychain is read when the login is needed, not here: a start with thousands of these
        // would wait on the keyring twice for each.
        element->noteLoginUnread();
        takeCredentialsFromAddress(*element);
    }
    return element;
}

// The image address comes first, so its login wins over the live address's. User and password are
// filled separately and only while empty, but an address is replaced by its bare form even when
// both fields are already set.
void WebcamElementArchive::takeCredentialsFromAddress(WebcamElement &webcam)
{
    for (QString *address : {&webcam.m_url, &webcam.m_liveurl}) {
        const UrlUserInfo::Parts parts = UrlUserInfo::split(*address);
        if (!parts.found)
            continue;
        *address = parts.address;
        if (webcam.m_user.isEmpty())
            webcam.m_user = parts.user;
        if (webcam.m_password.isEmpty())
            webcam.m_password = parts.password;
    }
}

// The key names must match those in decode; a key renamed on one side only would silently read as
// its default.
void WebcamElementArchive::encode(const WebcamElement &webcam, KeyedArchiver &coder)
{
    coder.encodeObject(webcam.m_title, QStringLiteral("title"));
    coder.encodeObject(boxed(webcam.m_position), QStringLiteral("position"));
    coder.encodeObject(webcam.m_url, QStringLiteral("url"));
    coder.encodeObject(webcam.m_liveurl, QStringLiteral("liveurl"));
    coder.encodeObject(webcam.m_geoRSSPoint, QStringLiteral("georsspoint"));
    coder.encodeObject(boxed(webcam.m_type), QStringLiteral("type"));
    coder.encodeObject(boxed(webcam.m_active), QStringLiteral("active"));
    coder.encodeObject(webcam.m_webcamtravelid, QStringLiteral("webcamtravelid"));
    coder.encodeObject(boxed(webcam.m_updateInterval), QStringLiteral("updateinterval"));
    coder.encodeObject(boxed(webcam.m_lastUpdate), QStringLiteral("lastupdate"));
    coder.encodeObject(boxed(webcam.m_rating), QStringLiteral("rating"));
    coder.encodeObject(webcam.m_ratingcount, QStringLiteral("ratingcount"));
    coder.encodeObject(boxed(webcam.m_views), QStringLiteral("views"));
    coder.encodeObject(webcam.m_city, QStringLiteral("city"));
    coder.encodeObject(boxed(webcam.m_browserAgentRequired), QStringLiteral("agent"));
    coder.encodeObject(webcam.m_refererurl, QStringLiteral("referer"));
    coder.encodeObject(webcam.m_timelapseURL, QStringLiteral("timelapseURL"));
}
