#pragma once

#include <optional>

#include <QImage>
#include <QJsonObject>
#include <QString>

// One article near a webcam as the geographic service lists it, with its thumbnail once fetched.
class WebcamWikipediaEntry final {
public:
    QString title;
    QString summary;
    QString distance; // kilometres, as received
    QString wikipediaURL;
    QString thumbnailIMG; // null when the article has none
    QImage thumbnail;
    bool isLoading = false;
    // Fetches of the thumbnail that failed; after kMaxThumbnailAttempts the row stays without image.
    int failedFetches = 0;
    static constexpr int kMaxThumbnailAttempts = 2;

    // The entry of one element of the answer's "geonames"; none with neither title nor summary.
    static std::optional<WebcamWikipediaEntry> fromGeoName(const QJsonObject &article);
    // The distance cut (not rounded) to one digit after its point, followed by " km".
    static QString distanceText(const QString &distance);
    bool wantsThumbnail() const { return !thumbnailIMG.isNull() && thumbnail.isNull() && !isLoading
                                         && failedFetches < kMaxThumbnailAttempts; }
};
