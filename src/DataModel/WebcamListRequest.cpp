/*
 * Turns a loosely typed dictionary into a webcam list request and works out the zoom level for a
 * map area. Each value passes a lenient reader that gives nothing for an unusable kind, so one bad
 * entry counts as missing and does not spoil the request.
 */
#include "WebcamListRequest.h"

#include <cmath>
#include <limits>

#include "Global.h"

namespace {

std::optional<double> numberOf(const QVariant &value)
{
    if (Global::isNumber(value)) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

std::optional<int> integerOf(const QVariant &value)
{
    const std::optional<double> number = numberOf(value);
    // Checked before the cast, since converting a double outside the range of int is undefined.
    if (!number || std::fabs(*number) > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(std::trunc(*number));
}

} // namespace

WebcamListRequest WebcamListRequest::fromDictionary(const QVariantMap &dictionary)
{
    WebcamListRequest request;
    request.type = integerOf(dictionary.value(QStringLiteral("type"))).value_or(0);
    request.page = integerOf(dictionary.value(QStringLiteral("page")));
    const QVariant query = dictionary.value(QStringLiteral("queryString"));
    if (query.typeId() == QMetaType::QString)
        request.queryString = query.toString();
    request.latitude = numberOf(dictionary.value(QStringLiteral("latitude")));
    request.longitude = numberOf(dictionary.value(QStringLiteral("longitude")));
    request.bottomlatitude = numberOf(dictionary.value(QStringLiteral("bottomlatitude")));
    request.bottomlongitude = numberOf(dictionary.value(QStringLiteral("bottomlongitude")));
    request.zoomlevel = integerOf(dictionary.value(QStringLiteral("zoomlevel")));
    return request;
}

int WebcamListRequest::zoomLevel(double longitudeSpan, double mapWidthPoints)
{
    constexpr double kMercatorScale = 85445659.44705395;
    const double scale = longitudeSpan * kMercatorScale * M_PI / (mapWidthPoints * 180.0);
    // A width of zero gives infinity or NaN and a span of zero gives 0; neither has a usable
    // logarithm.
    if (!std::isfinite(scale) || scale <= 0)
        return 0;
    // std::round rounds half away from zero.
    const int z = 21 - int(std::round(std::log2(scale)));
    // The shift differs by range, so 8, 10 and 13 never come out. A span of 1 degree on 1024
    // points gives a scale of about 1456, a logarithm of 10.5 rounded to 11, z = 10 and the result
    // 11.
    if (z < 9)
        return z - 1;
    if (z == 9)
        return z;
    if (z <= 11)
        return z + 1;
    return z + 2;
}
