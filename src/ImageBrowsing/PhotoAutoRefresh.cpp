/*
 * Drives the reloads of the page on screen by reading and writing the viewer's state directly.
 * reloadImage shows the picture at hand, then picks the directory's copy or the camera itself and
 * hands a request to the image queue. The queue's answers come back as notifications, which keep
 * the count of loads, the failure text and the button in step. With auto refresh on, a one-shot
 * timer waits for the next picture, and reloadLive then sets a repeating one.
 * setupRefreshCurrentLocationImageTimer clears the earlier timer before it calls reloadImage,
 * since a running one would end that call early.
 */
#include "PhotoAutoRefresh.h"

#include <cmath>

#include <QDateTime>

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoPager.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Services/Logger.h"
#include "UI/ActivityIndicatorView.h"

static LogLevel s_photoAutoRefreshLog{"PhotoViewController"};

namespace {

// Amber: a picture kept after a failed reload, apart from the red of an inactive webcam.
const QColor kReloadFailedColour(255, 184, 28);
// Keys under which calls wait on the viewer: cancelling by key takes back one kind and leaves the
// others waiting.
const QString kLoadingTimer = QStringLiteral("loadingTimer");
const QString kTimestampTimer = QStringLiteral("updateTimerStampTimer");
const QString kFallbackCall = QStringLiteral("fallback");
const QString kRemoveHUD = QStringLiteral("removeHUD");

// |trunc(t - now)| in whole seconds; "never" counts as very old.
double ageOf(const std::optional<double> &time)
{
    if (!time)
        return std::abs(std::trunc(0 - Clock::secondsSince1970()));
    // A time 90.6 seconds ago gives 90. A time ahead gives its distance as well: 5 seconds in the
    // future counts as 5 seconds old.
    return std::abs(std::trunc(*time - Clock::secondsSince1970()));
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

ImageQueueController &imageQueue()
{
    return *ImageQueueController::sharedImageQueueController();
}

} // namespace

// The start is shown for the current page, and shown again if the flag is set but the indicator
// does not run. The end is shown on the change from loading to not loading. The flag itself is
// stored whatever the index.
void PhotoAutoRefresh::setIsLoading(bool loading, int index)
{
    if (loading && index == m_viewer.m_currentPage &&
        !(m_viewer.m_isLoading && m_viewer.m_reloadingActivity && m_viewer.m_reloadingActivity->isAnimating())) {
        m_viewer.updateReloadButton(true);
        m_viewer.showAutoRefreshing();
    } else if (m_viewer.m_isLoading && !loading) {
        m_viewer.hideAutoRefreshing();
    }
    m_viewer.m_isLoading = loading;
}

// force skips the age tests; forceTravel turns a camera with direct access to the directory's
// copy, as issueFallback does after a failure. With auto refresh on, the live branch ends by
// arming the countdown to the next picture.
void PhotoAutoRefresh::reloadImage(bool force, bool setScale, bool forceTravel)
{
    m_viewer.m_manualWebcamTravelReloading = false;
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    if (!record)
        return;
    m_viewer.showImage(setScale, forceTravel && record->hasDirectAccess());
    LocationsAppDelegate *delegate = appDelegate();
    if ((delegate && !delegate->isOnline()) || record->active() == 2)
        return;
    record->updateActive();
    const PhotoPager::CacheFile file = PhotoPager::cacheFile(*record);
    const double imageAge = file.usable ? ageOf(file.modified) : record->currentAge();
    // A manual webcam counts as live even with forceTravel, but the check after the directory
    // branch then returns, so its fall-back just shows the picture again.
    const bool live = record->isManualWebcam() || (record->hasDirectAccess() && !forceTravel && record->active() != 0);
    if (!live) {
        // Remembered until the answer, when updateImage or setStopLoading may warn that a forced
        // reload brought nothing newer.
        m_viewer.m_manualWebcamTravelReloading = force;
        if (force || !file.usable || ageOf(record->lastUpdateCheck()) > PhotoViewController::kReloadAgeSeconds ||
            imageAge > PhotoViewController::kReloadAgeSeconds)
            reloadWebcamsTravel(m_viewer.m_currentPage);
        return;
    }
    // A running countdown keeps its timer: a further call ends here and does not start it anew.
    if (!record->isActive() || !record->hasDirectAccess() || forceTravel || m_viewer.m_timerRunning)
        return;
    cancelLoadingTimer();
    m_viewer.m_timerRunning = false;
    m_viewer.updateReloadButton(true);
    // At least 1, since the truncated interval is the divisor of the remainder below.
    const double interval = std::max<double>(1.0, double(record->updateInterval().value_or(1)));
    const double lastCheck = ageOf(record->lastUpdateCheck());
    const double lastLoad = ageOf(record->lastFullscreenLoad());
    // The wait runs to the next multiple of the interval in the picture's age. With an interval of
    // 60 and a picture 130 seconds old, 130 % 60 is 10, so 50 seconds remain, and the 3 added
    // below make 53. At exactly 120 seconds the whole 60 remain, 63 with the addition.
    double remaining =
        std::abs(std::trunc(interval - double(qint64(std::trunc(imageAge)) % qint64(std::trunc(interval)))));
    if (interval > 2.0)
        remaining += 3;
    bool requested = false;
    // An interval above 2 passes the first test, as at least 1 + 3 seconds remain. With an
    // interval of 1 or 2, auto refresh on and a usable file, the asking is left to the timer, due
    // within 2 seconds.
    if (remaining > 3 || !file.usable || !m_viewer.m_manualAutoRefresh) {
        if (force || !file.usable || lastCheck > PhotoViewController::kReloadAgeSeconds || imageAge > interval) {
            // An overdue picture is not asked for again until a whole interval has passed since
            // the last load: with an interval of 60, an age of 130 and a load 20 seconds ago,
            // nothing is sent unless force is set or the file is unusable.
            if (imageAge <= interval || force || !file.usable || lastLoad >= interval) {
                reloadWebcamLive(m_viewer.m_currentPage);
                requested = true;
            }
        } else {
            updateScreen(m_viewer.m_currentPage);
        }
    }
    // The pause item stood for the decision only: nothing asked and nothing to come brings back play.
    if (!requested && !m_viewer.m_manualAutoRefresh && !m_viewer.m_isLoading)
        m_viewer.updateReloadButton(false);
    if (m_viewer.m_manualAutoRefresh) {
        m_viewer.m_timerRunning = true;
        m_viewer.m_completeTime = m_viewer.m_leftTime = remaining;
        // The second value makes this a one-shot that ends when the next picture is due;
        // reloadLive goes over to the full interval from there.
        armLoadingTimer(remaining, double(record->updateInterval().value_or(1)));
    }
}

void PhotoAutoRefresh::reloadWebcamsTravel(int index)
{
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record)
        return;
    const QString url = record->getImageURL(ImageCacheFullscreen, false);
    QVariantMap request{{QString::fromLatin1(ImageRequest::kUrl), url},
                        {QString::fromLatin1(ImageRequest::kWebcamTravelId), record->webcamtravelid()},
                        {QString::fromLatin1(ImageRequest::kSize), int(ImageCacheFullscreen)},
                        {QString::fromLatin1(ImageRequest::kLive), false},
                        {QString::fromLatin1(ImageRequest::kReload), true}};
    DDLogInfo(s_photoAutoRefreshLog,
              QStringLiteral("Load webcam url: %1 - %2 - %3").arg(index).arg(record->webcamtravelid(), url));
    DelayedCall::perform(&imageQueue(), 0, [url] { imageQueue().removeManualFailed(url); });
    imageQueue().updateImageCache(request);
    // Set when asking, not when an answer comes, so a failed request counts as a check too.
    record->setLastUpdateCheck(Clock::secondsSince1970());
    record->updateActive();
    if (index == m_viewer.m_currentPage) {
        // updateScreen hands this flag to updateReloadButton, so true shows pause for the request
        // just made. The former value comes back afterwards, as later calls of updateScreen read
        // it too.
        const bool forcePause = std::exchange(m_viewer.m_forcePauseButton, true);
        updateScreen(m_viewer.m_currentPage);
        m_viewer.m_forcePauseButton = forcePause;
    }
}

// Two guards come before the request: without auto refresh, a URL already loading or queued is not
// asked for twice; with it, more than 3 failures end the asking until the count is lowered, as
// updateImage and setupRefreshCurrentLocationImageTimer do.
void PhotoAutoRefresh::reloadWebcamLive(int index)
{
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record)
        return;
    const QString url = record->getImageURL(ImageCacheFullscreen, true);
    if (!m_viewer.m_manualAutoRefresh && imageQueue().isURLCurrentlyLoadingOrQueued(url))
        return;
    if (m_viewer.m_manualAutoRefresh && record->networkFailures() > 3)
        return;
    QVariantMap request{{QString::fromLatin1(ImageRequest::kUrl), url},
                        {QString::fromLatin1(ImageRequest::kWebcamTravelId), record->webcamtravelid()},
                        {QString::fromLatin1(ImageRequest::kUser), record->user()},
                        {QString::fromLatin1(ImageRequest::kPassword), record->password()},
                        {QString::fromLatin1(ImageRequest::kSize), int(ImageCacheFullscreen)},
                        {QString::fromLatin1(ImageRequest::kLive), true},
                        {QString::fromLatin1(ImageRequest::kReload), true}};
    if (!record->refererurl().isEmpty())
        request.insert(QString::fromLatin1(ImageRequest::kReferer), record->refererurl());
    DDLogInfo(s_photoAutoRefreshLog, QStringLiteral("Load webcam direct url: %1 - %2").arg(index).arg(record->webcamtravelid()));
    // Both steps share one call, so removeManualFailed comes before the request. url and request
    // are copied because the call can run after this function has returned.
    DelayedCall::perform(&imageQueue(), 0, [url, request] {
        imageQueue().removeManualFailed(url);
        imageQueue().updateImageCache(request);
    });
    const double now = Clock::secondsSince1970();
    // reloadImage reads both back: the check time against kReloadAgeSeconds, the load time to keep
    // a whole interval between requests for an overdue picture.
    record->setLastUpdateCheck(now);
    record->setLastFullscreenLoad(now);
    record->updateActive();
    if (index == m_viewer.m_currentPage) {
        const bool forcePause = std::exchange(m_viewer.m_forcePauseButton, true);
        updateScreen(m_viewer.m_currentPage);
        m_viewer.m_forcePauseButton = forcePause;
    }
}

// Chooses by the record alone, without the age tests and the countdown of reloadImage. A manual
// webcam does not go to the directory: if it is inactive or has no direct access, nothing is
// asked.
void PhotoAutoRefresh::reloadWebcam(int index)
{
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record || record->active() == 2)
        return;
    if (!record->isManualWebcam() && (!record->hasDirectAccess() || record->active() == 0))
        reloadWebcamsTravel(index);
    else if (record->isActive() && record->hasDirectAccess())
        reloadWebcamLive(index);
}

// With userInfo the timer fires once; without it, it repeats until cancelled. An earlier one is
// cancelled first, so the two kinds do not run side by side. setStopLoading and updateFailed read
// m_loadingTimerArmed and leave the button alone while it is set.
void PhotoAutoRefresh::armLoadingTimer(double seconds, std::optional<double> userInfo)
{
    cancelLoadingTimer();
    m_viewer.m_loadingTimerArmed = true;
    DelayedCall::perform(
        &m_viewer, seconds,
        [this, userInfo, seconds] {
            m_viewer.m_loadingTimerArmed = false;
            // Repeating: armed again before it runs, so that reloadLive may replace it.
            if (!userInfo)
                armLoadingTimer(seconds, std::nullopt);
            reloadLive(userInfo);
        },
        kLoadingTimer);
}

void PhotoAutoRefresh::cancelLoadingTimer()
{
    DelayedCall::cancelPreviousPerformRequests(&m_viewer, kLoadingTimer);
    m_viewer.m_loadingTimerArmed = false;
}

// The first shot carries userInfo and is followed by a repeating timer of the full interval: after
// the 53 seconds of the example in reloadImage come 60, 60 and so on. The repeated shots carry
// none and just ask for the picture.
void PhotoAutoRefresh::reloadLive(std::optional<double> userInfo)
{
    m_viewer.m_forcePauseButton = false;
    LocationsAppDelegate *delegate = appDelegate();
    // Away from the scroll view the refresh ends. A repeating timer was armed again just before
    // this call, so it has to be cancelled too.
    if (!delegate || !delegate->isScrollView()) {
        cancelLoadingTimer();
        m_viewer.m_timerRunning = false;
        return;
    }
    // Read before the reload, which can go through updateReloadButton on its way.
    const bool pauseVisible = m_viewer.m_pauseVisible;
    m_viewer.m_forcePauseButton = userInfo && pauseVisible;
    reloadWebcamLive(m_viewer.m_currentPage);
    m_viewer.m_forcePauseButton = false;
    if (!userInfo)
        return;
    if (pauseVisible) {
        std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
        m_viewer.m_timerRunning = true;
        // The interval is read anew from the record; the one carried by the timer serves when
        // there is no current webcam.
        m_viewer.m_completeTime =
            record ? std::max<double>(1.0, double(record->updateInterval().value_or(1))) : *userInfo;
        m_viewer.m_leftTime = m_viewer.m_completeTime;
        armLoadingTimer(m_viewer.m_completeTime, std::nullopt);
    } else {
        // The one-shot timer is spent: left marked as running, it would block every later live reload.
        cancelLoadingTimer();
        m_viewer.m_timerRunning = false;
    }
}

// Clears the timer, the downloads and the load count, then lets reloadImage decide. Without force,
// a webcam that is neither manual nor live is left alone; with force its directory copy is asked
// for.
void PhotoAutoRefresh::setupRefreshCurrentLocationImageTimer(bool force)
{
    invalidateReloadCurrentLocationImageTimer();
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    if (!record)
        return;
    // Down to 1, not 0: there is room again below the limit in reloadWebcamLive, while
    // updateFailed, which shows its message at exactly 1, stays quiet at the next failure, the
    // second.
    if (record->networkFailures() > 1)
        record->setNetworkFailures(1);
    if (!record->isManualWebcam() && !force && (!record->hasDirectAccess() || record->active() == 0))
        return;
    if (m_viewer.m_currentPage >= 0 && m_viewer.m_currentPage < m_viewer.imageCount())
        reloadImage(force, false, false);
}

void PhotoAutoRefresh::invalidateReloadCurrentLocationImageTimer()
{
    if (appDelegate())
        appDelegate()->removeHUD();
    cancelLoadingTimer();
    if (std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam()) {
        // Either URL may be in the queue, the directory's or the camera's, depending on the branch
        // reloadImage took.
        imageQueue().removeDownloadImageOperation(record->getImageURL(ImageCacheFullscreen, false));
        imageQueue().removeDownloadImageOperation(record->getImageURL(ImageCacheFullscreen, true));
    }
    // Lets reloadImage arm a timer again. Answers arriving after the count is reset cannot take it
    // below 0, as their handlers clamp it.
    m_viewer.m_timerRunning = false;
    m_viewer.m_currentlyLoading = 0;
}

// Also has the page's downloads removed from the queue, so a load under way is given up along with
// the countdown.
void PhotoAutoRefresh::stopAutoRefresh()
{
    m_viewer.m_manualAutoRefresh = false;
    m_viewer.m_completeTime = -1.0;
    m_viewer.m_leftTime = -1.0;
    invalidateReloadCurrentLocationImageTimer();
    m_viewer.updateReloadButton(false);
    m_viewer.hideAutoRefreshing();
}

// The flag must be set before the last call, because reloadImage arms the countdown only when it
// finds m_manualAutoRefresh true.
void PhotoAutoRefresh::activateAutoRefresh()
{
    m_viewer.m_manualAutoRefresh = true;
    m_viewer.updateReloadButton(true);
    m_viewer.showAutoRefreshing();
    setupRefreshCurrentLocationImageTimer(true);
}

void PhotoAutoRefresh::deactivateAutoRefresh()
{
    stopAutoRefresh();
}

// A chain of single calls one second apart: each updates the age and sets up the next. The flag is
// tested again inside the call, so clearing it ends the chain.
void PhotoAutoRefresh::startTimestampTimer()
{
    m_viewer.m_timestampTimerRunning = true;
    DelayedCall::perform(
        &m_viewer, 1.0,
        [this] {
            if (!m_viewer.m_timestampTimerRunning)
                return;
            updateTimestampView();
            startTimestampTimer();
        },
        kTimestampTimer);
}

void PhotoAutoRefresh::stopTimestampTimer()
{
    m_viewer.m_timestampTimerRunning = false;
    DelayedCall::cancelPreviousPerformRequests(&m_viewer, kTimestampTimer);
}

// Does nothing for a page other than the current one or before the labels exist. The button
// follows m_forcePauseButton, which the reloads set to true around their call.
void PhotoAutoRefresh::updateScreen(int index)
{
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record || index != m_viewer.m_currentPage || !m_viewer.m_lastUpdate || !m_viewer.m_liveManualType)
        return;
    m_viewer.updateReloadButton(m_viewer.m_forcePauseButton);
    if (record->active() == 2 && !record->isManualWebcam()) {
        QPalette palette = m_viewer.m_lastUpdate->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        m_viewer.m_lastUpdate->setPalette(palette);
        m_viewer.m_lastUpdate->setText(Bundle::localizedString("WebcamInactive"_tk));
        m_viewer.m_liveManualType->clear();
        m_viewer.m_liveManualIcon->hide();
        updateTimestampView();
        return;
    }
    if (record->hasDirectAccess()) {
        m_viewer.m_liveManualIcon->show();
        const std::optional<QString> text =
            m_viewer.isPad() ? record->getUpdateIntervalString() : record->getShortUpdateIntervalString();
        m_viewer.m_liveManualType->setText(text.value_or(QString()));
        if (!m_viewer.isPad() && m_viewer.m_liveManualType->text().isEmpty())
            m_viewer.m_liveManualIcon->hide();
    } else {
        m_viewer.m_liveManualType->clear();
        m_viewer.m_liveManualIcon->hide();
    }
    m_viewer.m_bars->placeBand();
    updateTimestampView();
}

// The first case that fits wins: a removed webcam shows nothing, an inactive one its notice in
// red, a failed reload its reason in amber; otherwise the age stands in white. While the timer
// runs, each call also moves the countdown on.
void PhotoAutoRefresh::updateTimestampView()
{
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    if (!record || !m_viewer.m_lastUpdate)
        return;
    QPalette palette = m_viewer.m_lastUpdate->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    if (record->isRemoved()) {
        m_viewer.m_lastUpdate->clear();
    } else {
        record->updateActive();
        QString text = record->getAgeString();
        if (record->isInactive()) {
            palette.setColor(QPalette::WindowText, Qt::red);
            text = Bundle::localizedString("WebcamInactive"_tk);
        } else if (m_viewer.m_reloadFailure == ImageRequest::kStatusNotStored) {
            palette.setColor(QPalette::WindowText, kReloadFailedColour);
            text = Bundle::localizedString("PictureNotStored"_tk);
        } else if (m_viewer.m_reloadFailure) {
            // The picture stays while the countdown goes on: say how old it is and why.
            palette.setColor(QPalette::WindowText, kReloadFailedColour);
            // Status 0 stands for no answer; another value, such as 404, goes into the text along
            // with the age.
            text = *m_viewer.m_reloadFailure == 0
                       ? Bundle::localizedString("ReloadFailedNoAnswer"_tk).arg(text)
                       : Bundle::localizedString("ReloadFailedStatus"_tk).arg(text).arg(*m_viewer.m_reloadFailure);
        }
        m_viewer.m_lastUpdate->setText(text);
    }
    m_viewer.m_lastUpdate->setPalette(palette);
    // A failure's reason may need more room than the age did.
    if (m_viewer.m_bars)
        m_viewer.m_bars->placeBand();
    if (m_viewer.m_timerRunning) {
        m_viewer.updateLiveManualProgressView(false);
        // Held at 1 or more: with 3 left, successive calls leave 2, 1 and 1.
        m_viewer.m_leftTime = std::max(1.0, m_viewer.m_leftTime - 1.0);
    }
    if (m_viewer.m_headerSubTitle) {
        const QString type = m_viewer.m_liveManualType->text();
        const QString age = m_viewer.m_lastUpdate->text();
        if (type.isEmpty() && age.isEmpty())
            m_viewer.m_headerSubTitle->clear();
        else if (!type.isEmpty() && !age.isEmpty())
            m_viewer.m_headerSubTitle->setText(QStringLiteral("%1 - %2").arg(type, age));
        else
            m_viewer.m_headerSubTitle->setText(type.isEmpty() ? age : type);
    }
}

bool PhotoAutoRefresh::matches(const QVariantMap &object) const
{
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    return record && record->isSameAsDictionary(object, ImageCacheFullscreen);
}

void PhotoAutoRefresh::showTimedHUD(const QString &text, double seconds)
{
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->showHUD(text, false);
    delegate->mayHideHUD();
    DelayedCall::perform(
        &m_viewer, seconds,
        [] {
            // The delegate is looked up anew, since it may be gone when the time is up.
            if (LocationsAppDelegate *later = appDelegate())
                later->removeHUD();
        },
        kRemoveHUD);
}

// Counts one more load under way. updateImage, setStopLoading and updateFailed each take one off,
// and the last two wait for 0 before ending the loading state, because requests can overlap.
void PhotoAutoRefresh::setIsLoading(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap || !matches(notification.object.toMap()))
        return;
    ++m_viewer.m_currentlyLoading;
    setIsLoading(true, m_viewer.m_currentPage);
}

void PhotoAutoRefresh::updateImage(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap object = notification.object.toMap();
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    const std::optional<QDateTime> lastUpdate = ImageRequest::date(object, ImageRequest::kLastUpdate);
    if (record && matches(object) && lastUpdate && lastUpdate->toSecsSinceEpoch() > 0) {
        m_viewer.m_currentlyLoading = std::max(0, m_viewer.m_currentlyLoading - 1);
        m_viewer.m_reloadFailure.reset();
        const double newest = std::trunc(lastUpdate->toMSecsSinceEpoch() / 1000.0);
        // A forced reload of the directory's copy brought nothing newer, for example 1000 in both
        // the record and the answer. A webcam with its own URL then has its image shown again; one
        // without gets the cache warning.
        if (m_viewer.m_manualWebcamTravelReloading && record->lastUpdate().value_or(0) >= newest) {
            if (m_viewer.m_currentlyLoading == 0) {
                setIsLoading(false, m_viewer.m_currentPage);
                m_viewer.updateReloadButton(false);
            }
            if (!record->url().isEmpty())
                m_viewer.showImage(false, false);
            else
                showTimedHUD(Bundle::localizedString("FullScreenReloadCacheWarning"_tk),
                             PhotoViewController::kCacheWarningSeconds);
        } else {
            if (!m_viewer.m_rotationInProgress)
                m_viewer.showImage(false, false);
            // Auto refresh goes on for a picture from the camera itself, while the directory's
            // copy ends it. Outside auto refresh this is false too, and stopAutoRefresh then
            // resets the button and the indicator.
            const bool goesOn = !record->url().isEmpty() && record->active() != 0 && m_viewer.m_manualAutoRefresh &&
                                !record->isSameAsWebcamsTravelDictionary(object, ImageCacheFullscreen);
            if (!goesOn)
                stopAutoRefresh();
        }
        m_viewer.m_manualWebcamTravelReloading = false;
    }
    // Lowered so that earlier failures no longer add up to the count at which updateFailed gives
    // up.
    if (record && record->networkFailures() >= 2)
        record->setNetworkFailures(1);
}

void PhotoAutoRefresh::setStopLoading(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap || !matches(notification.object.toMap()))
        return;
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    m_viewer.m_currentlyLoading = std::max(0, m_viewer.m_currentlyLoading - 1);
    // The camera answered; it had nothing newer.
    m_viewer.m_reloadFailure.reset();
    const std::optional<QDateTime> lastUpdate =
        ImageRequest::date(notification.object.toMap(), ImageRequest::kLastUpdate);
    // Without a date newest is 0, so the record counts as no older and the warning can still show.
    const double newest = lastUpdate ? std::trunc(lastUpdate->toMSecsSinceEpoch() / 1000.0) : 0;
    if (m_viewer.m_manualWebcamTravelReloading && record->lastUpdate().value_or(0) >= newest &&
        !record->hasDirectAccess())
        showTimedHUD(Bundle::localizedString("FullScreenReloadCacheWarning"_tk),
                     PhotoViewController::kCacheWarningSeconds);
    m_viewer.m_manualWebcamTravelReloading = false;
    if (m_viewer.m_currentlyLoading == 0) {
        setIsLoading(false, m_viewer.m_currentPage);
        // An armed timer means that auto refresh goes on, so pause stays; without one the button
        // returns to play.
        if (!m_viewer.m_loadingTimerArmed)
            m_viewer.updateReloadButton(false);
    }
}

// Acts by the record's count of failures: the first shows a message for a manual webcam, and from
// the fourth on the download is removed and auto refresh stops, unless the URL is still loading.
// Whatever the count, a picture that is missing or out of date leads to the fall-back.
void PhotoAutoRefresh::updateFailed(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap object = notification.object.toMap();
    if (!matches(object))
        return;
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    const QString url = ImageRequest::url(object);
    m_viewer.m_currentlyLoading = std::max(0, m_viewer.m_currentlyLoading - 1);
    // A missing status becomes 0, which updateTimestampView shows as no answer.
    m_viewer.m_reloadFailure = object.value(QString::fromLatin1(ImageRequest::kStatus)).toInt();
    updateTimestampView();
    if (m_viewer.m_currentlyLoading == 0) {
        setIsLoading(false, m_viewer.m_currentPage);
        if (!m_viewer.m_loadingTimerArmed)
            m_viewer.updateReloadButton(imageQueue().isURLCurrentlyLoadingOrQueued(url));
    }
    record->setNetworkFailures(record->networkFailures() + 1);
    const bool pageHasImage = m_viewer.m_pager->showsPicture(m_viewer.m_currentPage);
    const PhotoPager::CacheFile file = PhotoPager::cacheFile(*record);
    // The picture is kept without a fall-back if the page shows it, its file is no older than the
    // record's time, and that time lies within the last 86400 seconds, one day. A record without a
    // time counts as 0 and fails the last test.
    const bool freshEnough = pageHasImage && file.usable && file.modified >= record->lastUpdate().value_or(0) &&
                             record->lastUpdate().value_or(0) >= Clock::secondsSince1970() - 86400;
    if (!freshEnough)
        issueFallback();
    if (record->networkFailures() == 1) {
        if (record->isManualWebcam())
            showTimedHUD(Bundle::localizedString("FullscreenReloadFailed"_tk),
                         PhotoViewController::kReloadFailedSeconds);
    } else if (record->networkFailures() > 3) {
        imageQueue().removeDownloadImageOperation(url);
        const bool stillLoading = imageQueue().isURLCurrentlyLoadingOrQueued(url);
        setIsLoading(stillLoading, m_viewer.m_currentPage);
        if (!stillLoading)
            stopAutoRefresh();
    }
    if (!(record->hasDirectAccess() && record->active() != 0))
        m_viewer.updateReloadButton(false);
}

void PhotoAutoRefresh::issueFallback()
{
    // A failing directory image would otherwise be asked for again at once, without end: the
    // fall-back waits longer each time and stops after a few for the page shown.
    if (m_viewer.m_fallbacksThisPage >= PhotoViewController::kMaxFallbacksPerPage)
        return;
    // The shift doubles the wait: after 0, 1 and 2 earlier fall-backs it is one, two and four
    // times the base, as far as the limit allows. The count rises when the call is set up, so a
    // cancelled one has used its turn.
    const double delay = PhotoViewController::kFallbackDelaySeconds * (1 << m_viewer.m_fallbacksThisPage);
    ++m_viewer.m_fallbacksThisPage;
    const int page = m_viewer.m_currentPage;
    DelayedCall::perform(
        &m_viewer, delay,
        [this, page] {
            // The user may have paged on while the call waited, and the reload would then act on a
            // different page.
            if (page == m_viewer.m_currentPage)
                reloadImage(false, false, true);
        },
        kFallbackCall);
}

// Leaves m_fallbacksThisPage as it is: taking back the waiting call gives the page no further
// tries.
void PhotoAutoRefresh::cancelFallback()
{
    DelayedCall::cancelPreviousPerformRequests(&m_viewer, kFallbackCall);
}
