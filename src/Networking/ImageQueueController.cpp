/*
 * Decides for each image request whether the cache file, the thumbnail memory or a download serves
 * it, and reports by notifications. A request goes through updateImageCache to processImageRequest
 * on m_imageHandling and on to a decision by size. A download continues with admit and queueNext
 * on the main thread, loadImage on the network queue, completeDownload on the main thread and
 * writeImage on m_ioQueue. The lists of waiting, running and failed downloads have no lock and
 * belong to the main thread; the thumbnail cache and the loading times have mutexes. Work handed
 * on by postToMain and runOn is counted in m_pendingWork, which endWork waits on.
 */
#include "ImageQueueController.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include "DataModel/Global.h"
#include "DataModel/ScreenTraits.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Foundation/Clock.h"
#include "Foundation/NotificationCenter.h"
#include "Net/HttpClient.h"
#include "Net/Reachability.h"
#include "Services/Logger.h"

#include "ImageCacheFiles.h"
#include "ImageDecoder.h"
#include "ImageRequest.h"
#include "ImageTime.h"

static LogLevel s_imageQueueControllerLog{"ImageQueueController"};

namespace {

constexpr int kTabletThumbnailCornerRadius = 8;
// Ids shorter than this name no file the writer would store.
constexpr int kMinimumStoredIdLength = 2;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Whole seconds between the two times, the fraction cut, without sign.
qint64 wholeSecondsApart(const QDateTime &a, const QDateTime &b)
{
    // msecsTo is negative when b is the earlier time: 1999 ms and -1999 ms both give 1. A time in
    // the future therefore counts by its distance, like one in the past.
    return std::llabs(qint64(std::trunc(double(a.msecsTo(b)) / 1000.0)));
}

bool isSuccessStatus(int status)
{
    // Redirect statuses pass here, but completeDownload also asks for a body that measures as an
    // image, so a 304 without a body still ends as a failure.
    return status >= 200 && status <= 399;
}

} // namespace

ImageQueueController::ImageQueueController(QObject *parent) : QObject(parent)
{
    m_loadingTimestamps.reserve(200);
    QCoreApplication *app = QCoreApplication::instance();
    // Hand-offs and timers run in the thread this object lives in, so it has to live in the main
    // thread. Qt cannot move an object that has a parent, hence the test.
    if (app && !parent && thread() != app->thread())
        moveToThread(app->thread());
    runOnMainThread([this] {
        connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                &ImageQueueController::updateNetworkQueueConcurrencyWithReachabilityStatus);
    });
}

ImageQueueController::~ImageQueueController()
{
    // The queued blocks hold a bare pointer to this object, so every queue is drained before the
    // members go. The downloads come first, then the decisions, then the queues that store and
    // resize.
    if (m_networkQueue) {
        m_networkQueue->cancelAllOperations();
        m_networkQueue->waitUntilAllOperationsAreFinished();
    }
    m_imageHandling.waitUntilAllOperationsAreFinished();
    m_ioQueue.waitUntilIdle();
    m_resizeQueue.waitUntilIdle();
}

ImageQueueController *ImageQueueController::sharedImageQueueController()
{
    // Created on first use and not deleted here, so the destructor's waits do not run for it at
    // exit; endWork settles its work instead.
    static ImageQueueController *instance = new ImageQueueController;
    return instance;
}

// ---- Hand-offs

void ImageQueueController::runOnMainThread(Block block)
{
    // On the main thread the block has run when this returns; from other threads it is only
    // queued. A caller that needs the effect at once has to be on the main thread.
    if (MainQueue::isMainThread())
        block();
    else
        postToMain(std::move(block));
}

void ImageQueueController::postToMain(Block block)
{
    // Counted before queuing and released after the block has run. Work that the block hands on is
    // counted before its own count drops, so a chain of hand-offs never shows zero in between.
    ++m_pendingWork;
    // Queued on this object, so a hand-off that arrives after the controller is gone is dropped.
    QMetaObject::invokeMethod(this, [this, block = std::move(block)] {
        block();
        --m_pendingWork;
    }, Qt::QueuedConnection);
}

void ImageQueueController::runOn(DispatchQueue &queue, Block block)
{
    ++m_pendingWork;
    // Nothing drops this block when the controller goes, unlike one queued on the object, so the
    // destructor has to wait for the queue.
    queue.async([this, block = std::move(block)] {
        block();
        --m_pendingWork;
    });
}

void ImageQueueController::sendNotificationWithName(const QString &name, const QVariantMap &dictionary)
{
    runOnMainThread([name, dictionary] { NotificationCenter::defaultCenter().postNotification(name, dictionary); });
}

bool ImageQueueController::waitForPendingWork(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_pendingWork.load() > 0) {
        if (deadline.hasExpired())
            return false;
        // Blocks from postToMain run only when the main thread delivers its events, so this wait
        // must take place there and deliver them itself. Sleeping alone would never bring the
        // count to zero.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // What is left now is with other threads; the short sleep lets them work without a busy
        // loop.
        if (m_pendingWork.load() > 0)
            QThread::msleep(1);
    }
    QCoreApplication::sendPostedEvents();
    return true;
}

bool ImageQueueController::endWork(int timeoutMs)
{
    // completeDownload calls queueNext for each download that ends; with the waiting list empty it
    // starts nothing new.
    m_loadingQueue.clear();
    // What this run stored first, for the next start; a save still waiting for its moment comes now.
    runOn(m_ioQueue, [this] { m_keptThumbnails.save(); });
    QDeadlineTimer deadline(timeoutMs);
    // A download queued on the network queue starts only as a running one ends: each round cancels
    // what runs now.
    for (;;) {
        // A cancelled request still comes back through completeDownload, which frees its slot
        // without reporting a failure. The 10 ms wait is what delivers these completions between
        // two rounds.
        HttpClient::cancelSyncRequests();
        if (waitForPendingWork(10))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// ---- Requests from screens

QImage ImageQueueController::getImage(const QVariantMap &request)
{
    // The decision is queued first and runs on its own, so a usable file is shown at once here and
    // may still be renewed by age.
    updateImageCache(request);
    const QString id = ImageRequest::webcamId(request);
    if (id.isEmpty())
        return {};
    const QString path = ImageCacheFiles::path(ImageRequest::size(request), id);
    if (path.isEmpty())
        return {};
    if (ImageCacheFiles::state(path).isUsable()) {
        QByteArray data;
        // The caller waits for the read, so the block may fill the local variable; decoding then
        // takes place on the caller's thread.
        dispatchSyncOnQueue(m_ioQueue, [&] { data = ImageCacheFiles::read(path); });
        const QImage image = ImageDecoder::decode(data);
        sendNotificationWithName(key(kImageAvailable), request);
        return image;
    }
    addDownloadImageOperation(request);
    return {};
}

void ImageQueueController::updateImageCache(const QVariantMap &request)
{
    // The address's last loading time is read now and travels with the request, so the age rule
    // judges by the moment of asking.
    const QVariantMap completed = ImageRequest::completed(request, loadingTimestamp(ImageRequest::url(request)));
    runOn(m_imageHandling, [this, completed] { processImageRequest(completed); });
}

std::optional<QDateTime> ImageQueueController::loadingTimestamp(const QString &url) const
{
    QMutexLocker locker(&m_loadingTimestampsMutex);
    const auto it = m_loadingTimestamps.constFind(url);
    // No entry means that no download of this address has started in this run, which the age rule
    // treats as old.
    if (it == m_loadingTimestamps.constEnd())
        return std::nullopt;
    return *it;
}

QImage ImageQueueController::imageFromCacheForWebcam(WebcamElement &webcam, int cacheType)
{
    const QString path = webcam.getCacheFilename(cacheType);
    if (path.isEmpty())
        return {};
    if (const std::optional<ImageCacheObject> cached = cachedThumbnail(path)) {
        // The webcam counts in seconds, the cache in milliseconds. The time is only ever raised,
        // so a thumbnail older than what the webcam already knows leaves it alone.
        const double fileTime = cached->timestamp.toMSecsSinceEpoch() / 1000.0;
        if (cached->timestamp.isValid() && fileTime > webcam.lastUpdate().value_or(0.0))
            webcam.setLastUpdate(fileTime);
        return cached->image;
    }
    const std::optional<double> lastUpdate = webcam.lastUpdate();
    const QVariantMap dictionary{
        {key(ImageRequest::kUrl), webcam.getImageURL(cacheType, false)},
        {key(ImageRequest::kWebcamTravelId), webcam.webcamtravelid()},
        {key(ImageRequest::kSize), cacheType},
        {key(ImageRequest::kLastUpdate), lastUpdate ? QVariant(*lastUpdate) : QVariant()},
    };
    // A miss returns a null image at once and has the file read in the background. The
    // kImageAvailable notification tells the screen to ask again, and the cache then answers.
    updateThumbnailInCache(path, dictionary);
    return {};
}

std::optional<ImageCacheObject> ImageQueueController::cachedThumbnail(const QString &path) const
{
    // Another thread can push the entry out as soon as the lock is released, so a copy is
    // returned. The copy shares its pixels and costs little.
    QMutexLocker locker(&m_thumbnailCacheMutex);
    const ImageCacheObject *object = m_thumbnailCache.object(path);
    if (!object || object->image.isNull())
        return std::nullopt;
    return *object;
}

void ImageQueueController::updateThumbnailInCache(const QString &path, const QVariantMap &dictionary)
{
    bool queued = false;
    // Looking and appending happen in one step on the main thread, so two callers asking for the
    // same path cause one read. The call waits, which makes the reference to the local flag valid.
    dispatchSyncOnQueue(MainQueue::shared(), [&] {
        queued = m_thumbnailCacheQueue.contains(path);
        if (!queued)
            m_thumbnailCacheQueue.append(path);
    });
    if (!queued)
        runOn(m_imageHandling, [this, path, dictionary] { addThumbnailToCache(path, dictionary); });
}

void ImageQueueController::addThumbnailToCache(const QString &path, const QVariantMap &dictionary)
{
    bool undecodable = false;
    const ImageCacheFiles::FileState file = ImageCacheFiles::state(path);
    // A missing or oversized file is not marked undecodable, so its path leaves the queue below
    // and can be asked for again.
    if (file.isUsable()) {
        const QImage ready = readyThumbnail(ImageCacheFiles::readImage(path));
        undecodable = ready.isNull();
        if (!undecodable) {
            {
                // The inner block releases the lock before the notification goes out, so a
                // receiver that asks for the thumbnail does not wait on it. The cache owns the new
                // object, and a cost of 1 makes its limit a number of thumbnails.
                QMutexLocker locker(&m_thumbnailCacheMutex);
                m_thumbnailCache.insert(path, new ImageCacheObject{ready, file.modified}, 1);
            }
            sendNotificationWithName(key(kImageAvailable), dictionary);
        }
    }
    // An undecodable file stays queued, so that it is not read again and again; a download fills
    // the cache directly. A damaged file may be newer than the age rule looks for: a directory
    // thumbnail is asked for anew here (an address of one's own makes it from the picture).
    if (!undecodable)
        removeFromThumbnailCacheQueue(path);
    else if (ImageRequest::isDirectoryWebcam(dictionary))
        addDownloadImageOperation(dictionary);
}

QImage ImageQueueController::readyThumbnail(const QImage &image)
{
    if (image.isNull() || image.size().isEmpty())
        return {};
    return ScreenTraits::isTablet() ? Global::roundCornersOfImage(image, kTabletThumbnailCornerRadius)
                                    : preloadedImage(image);
}

void ImageQueueController::prepareKeptThumbnails()
{
    runOn(m_ioQueue, [this] {
        for (const KeptThumbnails::Entry &entry : m_keptThumbnails.untaken(kPreparedKeptThumbnails)) {
            const QString path = ImageCacheFiles::path(ImageCacheThumbnail, entry.id);
            // A file of its own (a bookmark's) is what its request shows.
            if (path.isEmpty() || ImageCacheFiles::state(path).isUsable())
                continue;
            // Decoding is the slow part and runs before the locks are taken, so requests are not
            // held up by it.
            const QImage ready = readyThumbnail(ImageDecoder::decode(entry.data));
            if (ready.isNull())
                continue;
            // Held from take until the path is in m_preparedKept, so that showKeptThumbnail finds
            // the entry either still to be taken or already prepared, never between the two. Where
            // both mutexes are needed, this one is locked first; the reverse order could deadlock
            // with showKeptThumbnail.
            QMutexLocker kept(&m_keptMutex);
            // A request that came meanwhile showed it itself.
            if (!m_keptThumbnails.take(entry.id))
                continue;
            QMutexLocker locker(&m_thumbnailCacheMutex);
            if (m_thumbnailCache.contains(path))
                continue;
            m_thumbnailCache.insert(path, new ImageCacheObject{ready, entry.time}, 1);
            m_preparedKept.insert(path);
        }
    });
}

void ImageQueueController::showKeptThumbnail(const QString &path, const QVariantMap &request)
{
    std::optional<KeptThumbnails::Entry> kept;
    {
        QMutexLocker locker(&m_keptMutex);
        // A prepared thumbnail is in the memory cache already and needs only the notification.
        // Removing the mark makes this happen once; if the cache has dropped the image meanwhile,
        // nothing is announced.
        if (m_preparedKept.remove(path)) {
            if (cachedThumbnail(path))
                sendNotificationWithName(key(kImageAvailable), request);
            return;
        }
        // An entry can be taken once, so a second request for the same webcam gets nothing here
        // and goes by the other rules alone.
        kept = m_keptThumbnails.take(ImageRequest::webcamId(request));
    }
    if (!kept)
        return;
    const QImage ready = readyThumbnail(ImageDecoder::decode(kept->data));
    if (ready.isNull())
        return;
    {
        QMutexLocker locker(&m_thumbnailCacheMutex);
        // A thumbnail stored meanwhile is newer.
        if (m_thumbnailCache.contains(path))
            return;
        m_thumbnailCache.insert(path, new ImageCacheObject{ready, kept->time}, 1);
    }
    sendNotificationWithName(key(kImageAvailable), request);
}

void ImageQueueController::keepThumbnail(const QString &id, const QByteArray &data, const QDateTime &time)
{
    // When a save is already pending it will include this entry too, so a burst of new thumbnails
    // leads to one write instead of one each.
    if (!m_keptThumbnails.note(id, data, time) || m_keptSavePending.exchange(true))
        return;
    // The timer needs a thread with an event loop, and the callers run on queues, so it is started
    // on the main thread.
    postToMain([this] {
        QTimer::singleShot(kKeptThumbnailsSaveDelayMs, this, [this] {
            // Cleared before the save is queued: a thumbnail noted while the save runs then
            // schedules another and is not lost.
            m_keptSavePending = false;
            runOn(m_ioQueue, [this] { m_keptThumbnails.save(); });
        });
    });
}

void ImageQueueController::removeFromThumbnailCacheQueue(const QString &path)
{
    postToMain([this, path] {
        // Writers also call this for paths that nobody queued, so a missing entry is normal.
        const qsizetype index = m_thumbnailCacheQueue.lastIndexOf(path);
        if (index >= 0)
            m_thumbnailCacheQueue.removeAt(index);
    });
}

QImage ImageQueueController::preloadedImage(const QImage &image)
{
    if (image.isNull() || image.size().isEmpty())
        return {};
    // The raster painter draws this format without converting it, so the cost is paid here once
    // and not at each repaint.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool ImageQueueController::isURLCurrentlyLoadingOrQueued(const QString &url) const
{
    if (url.isEmpty())
        return false;
    const auto hasUrl = [&url](const QVariantMap &request) { return ImageRequest::url(request) == url; };
    // Both lists are read without a lock, so this may be asked only on the main thread.
    return std::any_of(m_currentlyLoading.begin(), m_currentlyLoading.end(), hasUrl)
           || std::any_of(m_loadingQueue.begin(), m_loadingQueue.end(), hasUrl);
}

void ImageQueueController::removeDownloadImageOperation(const QString &url)
{
    if (url.isEmpty())
        return;
    runOnMainThread([this, url] {
        // Only waiting requests go; a download that is already running continues and reports as
        // usual.
        m_loadingQueue.removeIf([&url](const QVariantMap &request) { return ImageRequest::url(request) == url; });
    });
}

void ImageQueueController::removeManualFailed(const QString &url)
{
    if (url.isEmpty())
        return;
    // admit refuses an address for as long as it is in this list, so taking it out is what makes a
    // retry possible.
    runOnMainThread([this, url] { m_manualFailed.removeAll(url); });
}

void ImageQueueController::updateNetworkQueueConcurrencyWithReachabilityStatus(int status)
{
    const bool wifi = status == Reachability::ReachableViaWiFi;
    // Anything but Wi-Fi, no connection included, gets the narrow limits. Only the numbers change
    // here; the queue takes over its new width in initNetworkQueue when the next download starts.
    m_maxNetworkQueueLength = wifi ? 5 : 2;
    m_maxConcurrentIdenticalImageURLs = wifi ? 2 : 1;
}

void ImageQueueController::updateNetworkQueueConcurrencyBasedOnReachability()
{
    updateNetworkQueueConcurrencyWithReachabilityStatus(Reachability::shared().currentReachabilityStatus());
}

int ImageQueueController::networkQueueWidth() const
{
    return m_networkQueue ? m_networkQueue->maxConcurrentOperationCount() : 0;
}

// ---- Decision

void ImageQueueController::processImageRequest(const QVariantMap &request)
{
    const QString id = ImageRequest::webcamId(request);
    if (id.isEmpty())
        return;
    const int size = ImageRequest::size(request);
    const QString path = ImageCacheFiles::path(size, id);
    if (path.isEmpty()) {
        DDLogWarn(s_imageQueueControllerLog, QStringLiteral("No cache file for the image of webcam id \"%1\"").arg(id));
        return;
    }
    const ImageCacheFiles::FileState file = ImageCacheFiles::state(path);
    // An empty or oversized file counts as missing. A reload forces a download even when the file
    // is good, and then skips showing the old file again.
    const bool mustLoad = !file.isUsable() || ImageRequest::flag(request, ImageRequest::kReload);
    // The cleaning leaves only the bookmarks' files: the thumbnails the previous start showed
    // first come from their own file until their new ones are stored.
    if (size == ImageCacheThumbnail && !file.isUsable())
        showKeptThumbnail(path, request);
    // The stored image is shown first; the age rule below may still fetch a newer one behind it.
    if (!mustLoad) {
        if (size == ImageCacheThumbnail)
            addThumbnailToCache(path, request);
        else
            sendNotificationWithName(key(kImageAvailable), request);
    }
    const bool agePasses = passesAgeRule(request, mustLoad, file.exists ? file.modified : QDateTime());
    if (size == ImageCacheThumbnail)
        decideThumbnail(request, file.exists ? file.modified : QDateTime(), agePasses);
    else
        decideFullscreen(request, mustLoad, agePasses);
}

bool ImageQueueController::passesAgeRule(const QVariantMap &request, bool mustLoad, const QDateTime &fileTime) const
{
    if (mustLoad)
        return true;
    const QDateTime now = Clock::now();
    const std::optional<QDateTime> lastLoad = ImageRequest::date(request, ImageRequest::kLastLoad);
    // A file carries the image's own time, so a picture that its server rarely changes looks old
    // for good. Requiring the last start to be old as well keeps it from being loaded on every
    // request.
    const bool addressOld = !lastLoad || wholeSecondsApart(now, *lastLoad) > kReloadAgeSeconds;
    // A file without a valid time counts as old. A live full-screen image with a valid time never
    // does, so its age alone does not load it again.
    const bool fileOld = !fileTime.isValid()
                         || (wholeSecondsApart(now, fileTime) > kReloadAgeSeconds
                             && (ImageRequest::size(request) == ImageCacheThumbnail
                                 || !ImageRequest::flag(request, ImageRequest::kLive)));
    return addressOld && fileOld;
}

void ImageQueueController::decideFullscreen(const QVariantMap &request, bool mustLoad, bool agePasses)
{
    if (ImageRequest::isDirectoryWebcam(request)) {
        if (agePasses)
            addDownloadImageOperation(request);
        return;
    }
    // A user-defined camera's image is fetched only when missing or asked for.
    if (ImageRequest::url(request).isEmpty())
        return;
    if (mustLoad)
        addDownloadImageOperation(request);
    // The thumbnail gets a decision of its own, which can make it from the stored picture or ask
    // for that picture first.
    if (ImageRequest::flag(request, ImageRequest::kForceThumbnail))
        updateImageCache(ImageRequest::liveReload(request, ImageCacheThumbnail, false));
}

void ImageQueueController::decideThumbnail(const QVariantMap &request, const QDateTime &thumbnailTime, bool agePasses)
{
    const bool directory = ImageRequest::isDirectoryWebcam(request);
    const QString fullscreenPath = ImageCacheFiles::path(ImageCacheFullscreen, ImageRequest::webcamId(request));
    const ImageCacheFiles::FileState fullscreen = ImageCacheFiles::state(fullscreenPath);
    // A user-defined camera's thumbnail is always made from its full-screen image.
    if (!fullscreen.isUsable()) {
        // Without a picture there is nothing to make the thumbnail from, so the request becomes
        // one for the full-screen image. A directory webcam has a thumbnail address of its own and
        // goes on to the age rule.
        if (!directory && !ImageRequest::flag(request, ImageRequest::kReload)) {
            updateImageCache(ImageRequest::liveReload(request, ImageCacheFullscreen, true));
            return;
        }
    } else {
        const QDateTime now = Clock::now();
        // Here the sign matters: a picture dated in the future gives a negative age and is not
        // fetched again.
        if (!directory && fullscreen.modified.msecsTo(now) > kReloadAgeSeconds * 1000) {
            addDownloadImageOperation(ImageRequest::liveReload(request, ImageCacheFullscreen, true));
            return;
        }
        // deriveThumbnail gives the thumbnail its picture's time, so equal times mean that it is
        // up to date. Only a missing thumbnail or one older than the picture is renewed, by
        // download for a directory webcam and from the picture for the others.
        if (!thumbnailTime.isValid() || fullscreen.modified > thumbnailTime) {
            if (directory) {
                addDownloadImageOperation(request);
                return;
            }
            if (!ImageRequest::url(request).isEmpty())
                deriveThumbnail(request, fullscreenPath, fullscreen.modified);
        }
    }
    if (directory && agePasses)
        addDownloadImageOperation(request);
}

void ImageQueueController::deriveThumbnail(const QVariantMap &request, const QString &fullscreenPath,
                                           const QDateTime &fullscreenTime)
{
    const QString id = ImageRequest::webcamId(request);
    const QString path = ImageCacheFiles::path(ImageCacheThumbnail, id);
    bool stored = false;
    // Waiting for the I/O queue makes the result known before the cache is filled, and keeps the
    // captured local variables alive.
    dispatchSyncOnQueue(m_ioQueue, [&] {
        const QByteArray thumbnail = m_resizer.resizedThumbData(ImageCacheFiles::read(fullscreenPath));
        // Empty thumbnail data is refused by writeAtomically, so a resize without a result leaves
        // the previous file and the cache as they are.
        if (id.size() < kMinimumStoredIdLength || !ImageCacheFiles::writeAtomically(path, thumbnail))
            return;
        // The picture's time replaces the time of writing; decideThumbnail compares the two and
        // would otherwise misjudge which is newer.
        ImageCacheFiles::setModificationTime(path, fullscreenTime);
        keepThumbnail(id, thumbnail, fullscreenTime);
        stored = true;
    });
    if (stored)
        addThumbnailToCache(path, ImageRequest::summary(request, ImageCacheThumbnail, fullscreenTime));
}

// ---- Admission and start

void ImageQueueController::addDownloadImageOperation(const QVariantMap &request)
{
    // The entries have to be present, whatever their values; an empty address gets past this and
    // is reported as a failure by admit.
    if (!request.contains(key(ImageRequest::kUrl)) || !request.contains(key(ImageRequest::kBrowserAgent)))
        return;
    runOnMainThread([this, request] { admit(request); });
}

void ImageQueueController::admit(const QVariantMap &request)
{
    const QString url = ImageRequest::url(request);
    // Nothing could ever fetch it; waiting first in the queue it would block every other download.
    if (url.isEmpty()) {
        DDLogWarn(s_imageQueueControllerLog, QStringLiteral("Image request without an address refused (webcam \"%1\")")
                                  .arg(ImageRequest::webcamId(request)));
        sendNotificationWithName(key(kImageFailed), ImageRequest::summary(request, ImageRequest::size(request)));
        return;
    }
    const auto identical = [&request](const QVariantMap &other) { return ImageRequest::isIdentical(request, other); };
    const qsizetype loading = std::count_if(m_currentlyLoading.begin(), m_currentlyLoading.end(), identical);
    const bool waiting = std::any_of(m_loadingQueue.begin(), m_loadingQueue.end(), identical);
    // The address failed before without ever delivering, so the screen gets its failure at once
    // and no connection is tried.
    if (m_manualFailed.contains(url)) {
        sendNotificationWithName(key(kImageFailed), ImageRequest::summary(request, ImageRequest::size(request)));
        return;
    }
    if (loading > m_maxConcurrentIdenticalImageURLs)
        return;
    // One copy may wait behind a running download so that a later picture is still fetched;
    // further copies would only repeat it.
    if (loading >= 1 && waiting)
        return;
    m_loadingQueue.append(request);
    queueNext();
}

void ImageQueueController::queueNext()
{
    // Called after each admission and each completion, so a free slot is filled as soon as there
    // is a request for it. Requests start in the order in which they were admitted.
    if (m_currentlyLoading.size() >= m_maxNetworkQueueLength || m_loadingQueue.isEmpty())
        return;
    const QVariantMap request = m_loadingQueue.takeFirst();
    QString reason;
    const std::optional<HttpRequest> httpRequest = httpRequestFor(request, &reason);
    if (!httpRequest) {
        // It never takes a download slot.
        failDownload(request, 0, reason);
        // Each call has taken one request off the list, so the recursion ends at the latest when
        // the list is empty.
        queueNext();
        return;
    }
    initNetworkQueue();
    {
        QMutexLocker locker(&m_loadingTimestampsMutex);
        // The start is recorded, not the end, so a download that fails or is still running also
        // counts as recent in the age rule.
        m_loadingTimestamps.insert(ImageRequest::url(request), Clock::now());
    }
    // Entered before the work is handed over, so the slot is taken at once and completeDownload
    // finds the entry to remove.
    m_currentlyLoading.append(request);
    sendNotificationWithName(key(kImageLoading), request);
    runOn(*m_networkQueue, [this, request, http = *httpRequest] { loadImage(request, http); });
}

std::optional<HttpRequest> ImageQueueController::httpRequestFor(const QVariantMap &request, QString *reason) const
{
    const QUrl address(ImageRequest::url(request));
    // A relative address such as "cam.jpg" has no scheme and is refused here, before it can take
    // up a slot.
    if (!address.isValid() || !HttpClient::hasSupportedScheme(address) || address.host().isEmpty()) {
        *reason = QStringLiteral("not an http or https address");
        return std::nullopt;
    }
    HttpRequest httpRequest(address);
    httpRequest.timeoutMs = kDownloadTimeoutMs;
    httpRequest.maxBodySize = kMaxImageBytes;
    // Credentials stay beside the address: the client answers the camera's own challenge with them.
    httpRequest.user = ImageRequest::text(request, ImageRequest::kUser);
    httpRequest.password = ImageRequest::text(request, ImageRequest::kPassword);
    const QString referer = ImageRequest::text(request, ImageRequest::kReferer);
    if (!referer.isEmpty() && !httpRequest.setHeader("Referer", referer.toUtf8()))
        DDLogWarn(s_imageQueueControllerLog, QStringLiteral("Referer with control characters dropped for %1").arg(address.toString()));
    if (ImageRequest::flag(request, ImageRequest::kBrowserAgent))
        httpRequest.setHeader("User-Agent", kDesktopUserAgent);
    return httpRequest;
}

void ImageQueueController::initNetworkQueue()
{
    if (!m_networkQueue)
        m_networkQueue = std::make_unique<OperationQueue>(QStringLiteral("dederu.imagenetwork"), m_maxNetworkQueueLength);
    // The width follows the connection only when a download starts; downloads already running are
    // not interrupted by a change.
    if (m_networkQueue->maxConcurrentOperationCount() != m_maxNetworkQueueLength)
        m_networkQueue->setMaxConcurrentOperationCount(m_maxNetworkQueueLength);
}

// ---- Download and completion

void ImageQueueController::loadImage(const QVariantMap &request, const HttpRequest &httpRequest)
{
    // Copied because the login is added to this attempt alone; the request that travels on to
    // completeDownload stays as it was, which removeLoadingDictionary relies on to find it.
    HttpRequest withLogin = httpRequest;
    // A camera of one's own whose login its record has not read yet: read here, off the main thread.
    if (withLogin.user.isEmpty() && withLogin.password.isEmpty() && !ImageRequest::isDirectoryWebcam(request)) {
        if (const std::optional<WebcamLogins::Login> login = WebcamLogins::read(ImageRequest::webcamId(request))) {
            withLogin.user = login->effectiveUser();
            withLogin.password = login->effectivePassword();
        }
    }
    // This blocks its thread until the answer is there, so the width of the network queue is the
    // number of parallel downloads.
    const HttpResponse response = HttpClient::getSync(withLogin);
    postToMain([this, request, response] { completeDownload(request, response); });
}

QSizeF ImageQueueController::validateImage(const QByteArray &data)
{
    return QSizeF(ImageDecoder::measure(data));
}

void ImageQueueController::completeDownload(const QVariantMap &request, const HttpResponse &response)
{
    // The limits are refreshed first, so that queueNext below already works with those of the
    // present connection.
    updateNetworkQueueConcurrencyBasedOnReachability();
    // Without an answer the status is 0, which is no success and reaches the screens as such in
    // the failure.
    const int status = response.hasAnswer() ? response.statusCode : 0;
    if (isSuccessStatus(status) && !response.body.isEmpty() && !validateImage(response.body).isEmpty()) {
        const QString url = ImageRequest::url(request);
        // An address that has delivered once is remembered for the run, so that a later failure
        // does not put it on the list of refused ones.
        if (!m_positivList.contains(url))
            m_positivList.append(url);
        saveImageToFileSystem({{QStringLiteral("responseHeaders"), response.headerFields()},
                               {QStringLiteral("dictionary"), request},
                               {QStringLiteral("responseData"), response.body}});
    } else if (response.error != HttpError::Cancelled) { // cancelled only as the program ends
        failDownload(request, status, response.hasAnswer() ? QStringLiteral("no image") : response.errorText);
    }
    // The entry must go before queueNext counts the running downloads, or the slot would still
    // look taken. Storing the image continues on the I/O queue and holds no slot.
    removeLoadingDictionary(request);
    queueNext();
}

void ImageQueueController::failDownload(const QVariantMap &request, int status, const QString &reason)
{
    const QString url = ImageRequest::url(request);
    DDLogError(s_imageQueueControllerLog,
               QStringLiteral("Error loading image %1 - %2 - %3")
                   .arg(ImageRequest::webcamId(request), url, QString::number(status)));
    DDLogInfo(s_imageQueueControllerLog, QStringLiteral("Image %1 failed: %2").arg(url, reason));
    QVariantMap failure = ImageRequest::summary(request, ImageRequest::size(request));
    failure.insert(key(ImageRequest::kStatus), status);
    sendNotificationWithName(key(kImageFailed), failure);
    // A user-defined camera that never delivered in this run is not asked again until the user
    // retries.
    if (!m_positivList.contains(url) && !ImageRequest::isDirectoryWebcam(request) && !m_manualFailed.contains(url))
        m_manualFailed.append(url);
}

void ImageQueueController::removeLoadingDictionary(const QVariantMap &request)
{
    // The whole request is compared. When two equal ones run, one entry goes for each completion,
    // so the count stays right.
    const qsizetype index = m_currentlyLoading.lastIndexOf(request);
    if (index >= 0)
        m_currentlyLoading.removeAt(index);
}

// ---- Writer

void ImageQueueController::saveImageToFileSystem(const QVariantMap &package)
{
    // Already on the I/O queue the image is written at once; otherwise it is queued there, which
    // keeps file work off the main thread.
    if (m_ioQueue.isCurrent())
        writeImage(package);
    else
        runOn(m_ioQueue, [this, package] { writeImage(package); });
}

void ImageQueueController::writeImage(const QVariantMap &package)
{
    const QByteArray data = package.value(QStringLiteral("responseData")).toByteArray();
    const QVariantMap request = package.value(QStringLiteral("dictionary")).toMap();
    const QSize measured = ImageDecoder::measure(data);
    if (measured.isEmpty())
        return;
    const QString id = ImageRequest::webcamId(request);
    int size = ImageRequest::size(request);
    bool forceThumbnail = ImageRequest::flag(request, ImageRequest::kForceThumbnail);
    // A user-defined camera has one image; its thumbnail is made from it.
    if (size == ImageCacheThumbnail && !ImageRequest::isDirectoryWebcam(request)) {
        // From here on size is what gets stored and may differ from the size the request asked
        // for; failStore needs both.
        size = ImageCacheFullscreen;
        forceThumbnail = true;
    }
    const ImageTime::Result time =
        ImageTime::fromHeaders(package.value(QStringLiteral("responseHeaders")).toMap(), Clock::now());
    if (time.lastModifiedUnreadable)
        DDLogWarn(s_imageQueueControllerLog, QStringLiteral("Unreadable Last-Modified for image %1 - %2: its time comes from %3")
                                  .arg(id, ImageRequest::url(request), ImageTime::sourceName(time.source)));
    const QString path = id.size() < kMinimumStoredIdLength ? QString() : ImageCacheFiles::path(size, id);
    if (path.isEmpty())
        return;
    if (!ImageCacheFiles::folderExists()) {
        failStore(request, size);
        return;
    }

    // The directory's copy of a thumbnail can be older than the webcam's picture fetched meanwhile (a
    // live image): the list shows one made from that picture, as after the picture's own download,
    // rather than an older one beside it.
    if (size == ImageCacheThumbnail && !forceThumbnail && time.time.isValid()) {
        const QString fullscreenPath = ImageCacheFiles::path(ImageCacheFullscreen, id);
        const ImageCacheFiles::FileState fullscreen = ImageCacheFiles::state(fullscreenPath);
        if (fullscreen.isUsable() && fullscreen.modified > time.time) {
            const QByteArray derived = m_resizer.resizedThumbData(ImageCacheFiles::read(fullscreenPath));
            // When the thumbnail cannot be made or written, the code goes on and stores the
            // downloaded copy instead.
            if (!derived.isEmpty() && ImageCacheFiles::writeAtomically(path, derived)) {
                ImageCacheFiles::setModificationTime(path, fullscreen.modified);
                keepThumbnail(id, derived, fullscreen.modified);
                addThumbnailToCache(path, request);
                return;
            }
        }
    }

    // A picture within the storage limit is stored byte for byte; only a larger one is encoded
    // again. An empty result is refused by writeAtomically below and reported as not stored.
    const QByteArray stored = ImageResizer::fitsStorageLimit(measured) ? data : m_resizer.resizedFullscreenData(data);
    // Some cameras send one Last-Modified for every picture: the time alone does not tell an
    // unchanged picture, its bytes do.
    const ImageCacheFiles::FileState existing = ImageCacheFiles::state(path);
    // The cheap tests come first, so the old file is read only when time and size already agree.
    if (existing.isUsable() && existing.modified == time.time && existing.size == stored.size()
        && ImageCacheFiles::read(path) == stored) {
        // Nothing new was written, so the screens hear that loading has finished, not that a new
        // image is there.
        sendNotificationWithName(key(kImageLoadingFinished), ImageRequest::summary(request, size, time.time));
        return;
    }
    if (!ImageCacheFiles::writeAtomically(path, stored)) {
        failStore(request, size);
        return;
    }
    // The file takes the image's own time, which the age rule, the comparison above and the
    // thumbnail decision all read back.
    ImageCacheFiles::setModificationTime(path, time.time);
    if (size == ImageCacheThumbnail) {
        keepThumbnail(id, stored, time.time);
        addThumbnailToCache(path, request);
    }
    else
        sendNotificationWithName(key(kImageAvailable), ImageRequest::summary(request, size, time.time));
    if (forceThumbnail) {
        // Made from the downloaded bytes and not from the stored ones, so that a picture reduced
        // for storage is not reduced twice.
        storeDerivedThumbnail(data, request, time.time);
    } else if (size == ImageCacheFullscreen) {
        // A new picture makes the list's thumbnail anew when the list has one, so that the two never
        // disagree (a night thumbnail beside a daylight picture).
        const ImageCacheFiles::FileState thumbnail = ImageCacheFiles::state(ImageCacheFiles::path(ImageCacheThumbnail, id));
        // Equal times renew the thumbnail too, because a camera may send the same time with a
        // different picture. A thumbnail with a later time stays.
        if (thumbnail.isUsable() && thumbnail.modified <= time.time)
            storeDerivedThumbnail(data, request, time.time);
    }
}

void ImageQueueController::failStore(const QVariantMap &request, int size)
{
    DDLogError(s_imageQueueControllerLog, QStringLiteral("Could not store image %1 - %2")
                                              .arg(ImageRequest::webcamId(request), ImageRequest::url(request)));
    // A camera's thumbnail is made from its picture: whoever waits for the thumbnail hears too.
    QList<int> sizes{size};
    // A thumbnail request for a camera of one's own was stored as full-screen, so the two sizes
    // differ and two failures go out, one for each.
    if (ImageRequest::size(request) != size)
        sizes.append(ImageRequest::size(request));
    for (const int waited : sizes) {
        QVariantMap failure = ImageRequest::summary(request, waited);
        failure.insert(key(ImageRequest::kStatus), ImageRequest::kStatusNotStored);
        sendNotificationWithName(key(kImageFailed), failure);
    }
}

void ImageQueueController::storeDerivedThumbnail(const QByteArray &data, const QVariantMap &request,
                                                 const QDateTime &time)
{
    const QString path = ImageCacheFiles::path(ImageCacheThumbnail, ImageRequest::webcamId(request));
    const QByteArray thumbnail = m_resizer.resizedThumbData(data);
    // The picture itself is stored and announced by now, so a thumbnail that cannot be written
    // ends quietly and leaves the old one in place.
    if (!ImageCacheFiles::writeAtomically(path, thumbnail))
        return;
    ImageCacheFiles::setModificationTime(path, time);
    keepThumbnail(ImageRequest::webcamId(request), thumbnail, time);
    // Filling the memory cache also sends the notification, here with a summary for the thumbnail
    // size, since the request may have asked for the full-screen image.
    addThumbnailToCache(path, ImageRequest::summary(request, ImageCacheThumbnail, time));
}
