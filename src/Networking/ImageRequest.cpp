/*
 * Reads loosely typed request maps into plain values and builds new request maps from them. The
 * readers check the stored type first and answer an empty text, false, 0 or nullopt when it does
 * not suit. The builders take most values through those readers, so a wrongly typed URL or webcam
 * id leaves them as an empty text. No state is kept, and the maps passed in are left unchanged.
 */
#include "ImageRequest.h"

#include "DataModel/Global.h"

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The first letter decides for words, so "Yes", " true" and "t" all count as true. Other text must
// be a whole number other than zero: "1" is true, while "0", "1.5" and an empty text are false
// because toInt gives 0 or fails.
bool textFlag(const QString &text)
{
    const QString trimmed = text.trimmed().toLower();
    if (trimmed.startsWith(u'y') || trimmed.startsWith(u't'))
        return true;
    bool ok = false;
    const int number = trimmed.toInt(&ok);
    return ok && number != 0;
}

} // namespace

QVariantMap ImageRequest::completed(const QVariantMap &request, const std::optional<QDateTime> &lastLoad)
{
    const auto textOrEmpty = [&request](const char *name) { return QVariant(text(request, name)); };
    QVariantMap result;
    // The agent is copied with whatever type it has; false stands in only when there is no valid
    // value.
    const QVariant agent = request.value(key(kBrowserAgent));
    result.insert(key(kBrowserAgent), agent.isValid() ? agent : QVariant(false));
    result.insert(key(kSize), size(request));
    result.insert(key(kWebcamTravelId), textOrEmpty(kWebcamTravelId));
    result.insert(key(kLive), flag(request, kLive));
    result.insert(key(kReload), flag(request, kReload));
    result.insert(key(kUser), textOrEmpty(kUser));
    result.insert(key(kPassword), textOrEmpty(kPassword));
    result.insert(key(kUrl), textOrEmpty(kUrl));
    result.insert(key(kForceThumbnail), flag(request, kForceThumbnail));
    result.insert(key(kReferer), textOrEmpty(kReferer));
    // A "lastload" inside the request itself is not carried over: the key exists in the result
    // only when the caller gives a time.
    if (lastLoad)
        result.insert(key(kLastLoad), *lastLoad);
    return result;
}

QString ImageRequest::text(const QVariantMap &request, const char *name)
{
    // Nothing is converted here: a webcam id stored as the number 123 reads as an empty text, not
    // as "123".
    const QVariant value = request.value(key(name));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool ImageRequest::flag(const QVariantMap &request, const char *name)
{
    const QVariant value = request.value(key(name));
    if (value.typeId() == QMetaType::QString)
        return textFlag(value.toString());
    return Global::isNumber(value) && value.toDouble() != 0.0;
}

int ImageRequest::size(const QVariantMap &request)
{
    const QVariant value = request.value(key(kSize));
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toInt();
    // A number loses its fraction, so 1.9 gives 1, whereas the text "1.9" gives 0 because toInt
    // refuses it.
    return Global::isNumber(value) ? int(value.toDouble()) : 0;
}

std::optional<QDateTime> ImageRequest::date(const QVariantMap &request, const char *name)
{
    const QVariant value = request.value(key(name));
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

bool ImageRequest::isIdentical(const QVariantMap &a, const QVariantMap &b)
{
    // The readings are compared, not the raw values, so the size "1" equals the size 1. User,
    // password and reload play no part.
    return url(a) == url(b) && size(a) == size(b);
}

bool ImageRequest::isDirectoryWebcam(const QVariantMap &request)
{
    return Global::isDirectoryId(webcamId(request));
}

QVariantMap ImageRequest::summary(const QVariantMap &request, int size)
{
    // The size comes from the caller, whatever size the request holds.
    return {{key(kUrl), url(request)}, {key(kWebcamTravelId), webcamId(request)}, {key(kSize), size}};
}

QVariantMap ImageRequest::summary(const QVariantMap &request, int size, const QVariant &lastUpdate)
{
    QVariantMap result = summary(request, size);
    result.insert(key(kLastUpdate), lastUpdate);
    return result;
}

QVariantMap ImageRequest::liveReload(const QVariantMap &request, int size, bool forceThumbnail)
{
    QVariantMap result{
        {key(kBrowserAgent), request.value(key(kBrowserAgent), false)},
        {key(kSize), size},
        {key(kWebcamTravelId), webcamId(request)},
        {key(kUrl), url(request)},
        {key(kLive), true},
        {key(kReload), true},
        {key(kUser), text(request, kUser)},
        {key(kPassword), text(request, kPassword)},
        {key(kReferer), text(request, kReferer)},
    };
    // The key is left out rather than set to false; flag() reads a missing key as false.
    if (forceThumbnail)
        result.insert(key(kForceThumbnail), true);
    return result;
}
