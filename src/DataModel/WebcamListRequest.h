#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

// What a screen asks a list data source to load (`loadWebcams`). Every member but `type` may be
// missing; the viewer keeps a copy and sends it again to load the next page.
struct WebcamListRequest final {
    int type = 0; // a WebcamListType
    std::optional<int> page; // 1-based; missing: the page after the records already held
    // Near place: longitude, a comma, latitude. Search: the text or a webcam id. Country: its code.
    std::optional<QString> queryString;
    // Map area: the north-west corner. Near coordinates: the point.
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Map area: the south-east corner.
    std::optional<double> bottomlatitude;
    std::optional<double> bottomlongitude;
    std::optional<int> zoomlevel;

    // Reads the request's keys ("type", "page", "queryString", "latitude", ...); numbers may come
    // as numbers or as decimal texts, other kinds count as missing.
    static WebcamListRequest fromDictionary(const QVariantMap &dictionary);

    // The zoom level a map screen sends with a map-area request: from the longitude span of the
    // visible region (degrees) and the width of the map view (points).
    static int zoomLevel(double longitudeSpan, double mapWidthPoints);
};
