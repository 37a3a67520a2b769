#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The kind of a webcam image: the "size" of a request and the first part of its cache file name.
enum ImageCacheType : int {
    ImageCacheThumbnail = 0,
    ImageCacheFullscreen = 1,
    ImageCacheIcon = 2,
};

// An image request is a dictionary, as screens build it and notifications carry it; these are its
// keys and the readings every part of the image road shares.
class ImageRequest final {
public:
    static constexpr const char *kUrl = "url";
    static constexpr const char *kSize = "size";
    static constexpr const char *kWebcamTravelId = "webcamtravelid";
    static constexpr const char *kBrowserAgent = "browseragent";
    static constexpr const char *kReferer = "referer";
    static constexpr const char *kUser = "user";
    static constexpr const char *kPassword = "password";
    static constexpr const char *kLive = "live";
    static constexpr const char *kReload = "reload";
    static constexpr const char *kForceThumbnail = "forcethumbnail";
    static constexpr const char *kLastLoad = "lastload";
    static constexpr const char *kLastUpdate = "lastupdate";
    // In "kImageFailed": the HTTP status of the answer, 0 when none came, or kStatusNotStored.
    static constexpr const char *kStatus = "status";
    // The picture came but the cache folder cannot hold it (an unusable data folder): nothing can
    // show it, as screens read pictures from their files.
    static constexpr int kStatusNotStored = -1;

    ImageRequest() = delete;

    // Every key present, with defaults for the missing ones, plus "lastload" when given.
    static QVariantMap completed(const QVariantMap &request, const std::optional<QDateTime> &lastLoad);

    static QString text(const QVariantMap &request, const char *key);
    // Numbers, booleans and texts such as "YES" or "1" read as a platform boolean would.
    static bool flag(const QVariantMap &request, const char *key);
    // "size" as an integer; 0 when missing or unreadable.
    static int size(const QVariantMap &request);
    static QString url(const QVariantMap &request) { return text(request, kUrl); }
    static QString webcamId(const QVariantMap &request) { return text(request, kWebcamTravelId); }
    static std::optional<QDateTime> date(const QVariantMap &request, const char *key);

    // Same address and same size.
    static bool isIdentical(const QVariantMap &a, const QVariantMap &b);
    // A directory webcam's id is a decimal number; any other id is a user-defined camera's.
    static bool isDirectoryWebcam(const QVariantMap &request);

    // {"url", "webcamtravelid", "size"}, and "lastupdate" when given.
    static QVariantMap summary(const QVariantMap &request, int size);
    static QVariantMap summary(const QVariantMap &request, int size, const QVariant &lastUpdate);
    // The request for another kind of the same camera image, fetched afresh from the camera.
    static QVariantMap liveReload(const QVariantMap &request, int size, bool forceThumbnail);
};
