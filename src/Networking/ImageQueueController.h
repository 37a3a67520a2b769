#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include "Foundation/DispatchQueue.h"
#include "Net/HttpRequest.h"
#include "Net/HttpResponse.h"

#include "ImageCacheObject.h"
#include "KeptThumbnails.h"
#include "ImageResizer.h"

class WebcamElement;

// Every webcam image the program shows comes through here. A screen describes the image in a
// request dictionary (see ImageRequest); the controller answers from the cache file at once when
// there is one, decides in the background whether to download, downloads a few at a time, stores
// the image in the cache folder and announces each outcome on the main thread:
//   "kImageLoading"          a download starts; object: the request as it waited
//   "kImageAvailable"        an image is in the cache; object: the request, or {"url",
//                            "webcamtravelid", "size", "lastupdate"} after a stored download
//   "kImageFailed"           a download failed, its picture could not be stored, or the address
//                            is a known failing user-defined camera; object: {"url",
//                            "webcamtravelid", "size", "status"}
//   "kImageLoadingFinished"  a download brought no newer image; object as after a stored download
// The request lists live on the main thread; decisions run one at a time on their own queue,
// downloads on a queue two wide (five on Wi-Fi), cache files are read and written on one serial
// queue and images resized on another.
class ImageQueueController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageQueueController)

public:
    static constexpr const char *kImageLoading = "kImageLoading";
    static constexpr const char *kImageAvailable = "kImageAvailable";
    static constexpr const char *kImageFailed = "kImageFailed";
    static constexpr const char *kImageLoadingFinished = "kImageLoadingFinished";
    static constexpr const char *kDesktopUserAgent =
        "Mozilla/5.0 (Macintosh; U; Intel Mac OS X; en) AppleWebKit/417.9 (KHTML, like Gecko) Safari/417.8";
    // A cached image is fetched again only when it and the last download of its address are older.
    static constexpr qint64 kReloadAgeSeconds = 900;
    static constexpr int kThumbnailCacheCost = 100;
    // How long the thumbnails stored one after the other are gathered before they are kept.
    static constexpr int kKeptThumbnailsSaveDelayMs = 250;
    // As many as the largest first list shows.
    static constexpr int kPreparedKeptThumbnails = 20;
    static constexpr int kDownloadTimeoutMs = 10000;
    // Larger answers are no webcam image; they are cut off and fail.
    static constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;

    // Create it on the main thread (it moves itself there otherwise); the program uses the shared
    // instance, tests their own.
    explicit ImageQueueController(QObject *parent = nullptr);
    ~ImageQueueController() override;

    static ImageQueueController *sharedImageQueueController();

    // ---- For screens (main thread)
    // Queues the request's decision; answers from a usable cache file at once (posting
    // "kImageAvailable" with the request before returning), else admits a download directly.
    QImage getImage(const QVariantMap &request);
    // Completes the request with defaults and "lastload" and queues its decision. Any thread.
    void updateImageCache(const QVariantMap &request);
    // Puts the thumbnails the previous run kept (those its first list showed) into the memory cache
    // on the file queue, so a list shows them from its first paint; each one's request then only
    // announces it. Any thread.
    void prepareKeptThumbnails();
    // The in-memory thumbnail of the webcam; a miss queues one fill per file and returns null.
    QImage imageFromCacheForWebcam(WebcamElement &webcam, int cacheType);
    // A copy decoded into a premultiplied 32-bit bitmap; null for an empty image.
    static QImage preloadedImage(const QImage &image);
    bool isURLCurrentlyLoadingOrQueued(const QString &url) const;
    // Drops every waiting request of the address; running downloads go on.
    void removeDownloadImageOperation(const QString &url);
    // Lets a failed user-defined camera address be downloaded again.
    void removeManualFailed(const QString &url);
    // 2 (Wi-Fi): five downloads, two identical ones; anything else: two and one. The controller
    // follows Reachability by itself as well.
    void updateNetworkQueueConcurrencyWithReachabilityStatus(int status);
    void updateNetworkQueueConcurrencyBasedOnReachability();
    // On the main thread: at once there, queued from anywhere else.
    void sendNotificationWithName(const QString &name, const QVariantMap &dictionary);

    // ---- Steps of the road, public for their callers inside the image code and for tests
    // The download decision for a completed request; runs on the decision queue.
    void processImageRequest(const QVariantMap &request);
    // Admission of a download (any thread; the work runs on the main thread).
    void addDownloadImageOperation(const QVariantMap &request);
    // Starts at most one waiting download (main thread).
    void queueNext();
    // The pixel size of the image the data hold; zero when they hold none.
    static QSizeF validateImage(const QByteArray &data);
    // Stores a downloaded image: {"responseHeaders", "dictionary", "responseData"}; runs on the
    // file queue.
    void saveImageToFileSystem(const QVariantMap &package);
    QByteArray resizedThumbImage(const QImage &image) const { return m_resizer.resizedThumbImage(image); }
    QByteArray resizedFullscreenImage(const QImage &image) const { return m_resizer.resizedFullscreenImage(image); }
    // Reads the cache file into the memory cache and announces it with the dictionary.
    void addThumbnailToCache(const QString &path, const QVariantMap &dictionary);
    void updateThumbnailInCache(const QString &path, const QVariantMap &dictionary);

    // ---- State (main thread)
    int maxNetworkQueueLength() const { return m_maxNetworkQueueLength; }
    int maxConcurrentIdenticalImageURLs() const { return m_maxConcurrentIdenticalImageURLs; }
    // The download queue's width; 0 before the first download made the queue.
    int networkQueueWidth() const;
    QList<QVariantMap> loadingQueue() const { return m_loadingQueue; }
    QList<QVariantMap> currentlyLoading() const { return m_currentlyLoading; }
    QStringList manualFailed() const { return m_manualFailed; }
    QStringList positivList() const { return m_positivList; }
    QStringList thumbnailCacheQueue() const { return m_thumbnailCacheQueue; }
    // When a download of the address last started in this run. Any thread.
    std::optional<QDateTime> loadingTimestamp(const QString &url) const;
    std::optional<ImageCacheObject> cachedThumbnail(const QString &path) const;

    // Waits (on the main thread, delivering its hand-offs) until no decision, download, file work
    // or hand-off of this controller is pending. For tests and orderly shutdown.
    bool waitForPendingWork(int timeoutMs = 30000);
    // The program's end, on the main thread: queued downloads are dropped, running ones cancelled,
    // and every worker's part finishes with its hand-offs to the main thread served. False if work
    // still ran after timeoutMs.
    bool endWork(int timeoutMs);

private:
    using Block = std::function<void()>;

    void runOnMainThread(Block block);
    void postToMain(Block block);
    void runOn(DispatchQueue &queue, Block block);

    // Decision parts.
    bool passesAgeRule(const QVariantMap &request, bool mustLoad, const QDateTime &fileTime) const;
    void decideFullscreen(const QVariantMap &request, bool mustLoad, bool agePasses);
    void decideThumbnail(const QVariantMap &request, const QDateTime &thumbnailTime, bool agePasses);
    void deriveThumbnail(const QVariantMap &request, const QString &fullscreenPath, const QDateTime &fullscreenTime);

    // Download parts (main thread unless noted).
    void admit(const QVariantMap &request);
    std::optional<HttpRequest> httpRequestFor(const QVariantMap &request, QString *reason) const;
    void initNetworkQueue();
    void loadImage(const QVariantMap &request, const HttpRequest &httpRequest); // network queue
    void completeDownload(const QVariantMap &request, const HttpResponse &response);
    void failDownload(const QVariantMap &request, int status, const QString &reason);
    void failStore(const QVariantMap &request, int size); // file queue
    void removeLoadingDictionary(const QVariantMap &request);

    // Writer parts (file queue).
    void writeImage(const QVariantMap &package);
    void storeDerivedThumbnail(const QByteArray &data, const QVariantMap &request, const QDateTime &time);
    void removeFromThumbnailCacheQueue(const QString &path);
    // The bitmap the memory cache keeps for a decoded thumbnail; null when there is none.
    static QImage readyThumbnail(const QImage &image);
    // A thumbnail a previous run kept, shown while its file is missing (decision queue).
    void showKeptThumbnail(const QString &path, const QVariantMap &request);
    // A thumbnail stored in this run, for the next start (file queue).
    void keepThumbnail(const QString &id, const QByteArray &data, const QDateTime &time);

    int m_maxNetworkQueueLength = 2;
    int m_maxConcurrentIdenticalImageURLs = 1;
    QList<QVariantMap> m_loadingQueue;
    QList<QVariantMap> m_currentlyLoading;
    QStringList m_manualFailed;
    QStringList m_positivList;
    QStringList m_thumbnailCacheQueue;

    // Written on the main thread, read by decisions on their queue.
    mutable QMutex m_loadingTimestampsMutex;
    QHash<QString, QDateTime> m_loadingTimestamps;

    mutable QMutex m_thumbnailCacheMutex;
    QCache<QString, ImageCacheObject> m_thumbnailCache{kThumbnailCacheCost};

    std::atomic<int> m_pendingWork{0};
    KeptThumbnails m_keptThumbnails;
    std::atomic<bool> m_keptSavePending{false};
    // Taking a kept thumbnail and putting it in the memory cache ahead of its request are one step
    // for a request that comes meanwhile; the paths so put there wait for their request here.
    QMutex m_keptMutex;
    QSet<QString> m_preparedKept;

    // Declared last: destroyed first, each waiting for its work, while the state above still lives.
    SerialQueue m_resizeQueue{QStringLiteral("dederu.imageresize")};
    SerialQueue m_ioQueue{QStringLiteral("dederu.io")};
    ImageResizer m_resizer{&m_resizeQueue};
    OperationQueue m_imageHandling{QStringLiteral("dederu.imagehandling"), 1};
    std::unique_ptr<OperationQueue> m_networkQueue;
};
