#include "WebcamTravelQueueController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include "Foundation/NotificationCenter.h"
#include "Net/HttpClient.h"
#include "Services/Logger.h"

static LogLevel s_webcamTravelQueueControllerLog{"WebcamTravelQueueController"};

namespace {

constexpr qsizetype kKeptFailures = 64;

QString failureText(WebcamTravelQueueController::Failure failure)
{
    switch (failure) {
    case WebcamTravelQueueController::Failure::Unreachable: return QStringLiteral("not reached");
    case WebcamTravelQueueController::Failure::NoAnswer: return QStringLiteral("no answer in time");
    case WebcamTravelQueueController::Failure::BadAnswer: return QStringLiteral("no usable answer");
    case WebcamTravelQueueController::Failure::None: break;
    }
    return {};
}

} // namespace

WebcamTravelQueueController::WebcamTravelQueueController()
    : m_networkQueue(QStringLiteral("WebcamTravelQueue"), kMaxConcurrentFetches)
{
}

WebcamTravelQueueController &WebcamTravelQueueController::sharedWebcamTravelQueueController()
{
    // Never destroyed: a worker may still wait for the main thread while statics are torn down.
    static WebcamTravelQueueController *const instance = new WebcamTravelQueueController;
    return *instance;
}

bool WebcamTravelQueueController::addDownloadOperation(const QString &address)
{
    if (address.isEmpty())
        return false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_currentlyLoading.contains(address))
            return false;
        m_currentlyLoading.append(address);
    }
    m_networkQueue.addOperation([this, address] { loadWebcamTravel(address); });
    return true;
}

void WebcamTravelQueueController::loadWebcamTravel(const QString &address)
{
    // The request counts on the network activity indicator while it runs.
    HttpRequest request(QUrl(address, QUrl::StrictMode));
    request.timeoutMs = m_timeoutMs;
    request.deadlineMs = m_deadlineMs;
    request.maxBodySize = kMaxAnswerBytes;
    const HttpResponse response = HttpClient::getSync(request);

    const int status = response.hasAnswer() ? response.statusCode : 0;
    const Failure failure = response.failure();
    const bool succeeded = failure == Failure::None;
    // Cancelled only as the program ends: no fault of the directory's.
    if (!succeeded && response.error != HttpError::Cancelled)
        DDLogError(s_webcamTravelQueueControllerLog, QStringLiteral("Webcam directory API ended in error: %1 %2 (%3)")
                                   .arg(status)
                                   .arg(redactedAddress(address), failureText(failure)));
    // The address leaves the loading list on the main thread as its outcome is announced: seen from
    // there, an address is either loading or answered, never gone with its answer still on its way.
    // Observers may ask for it again at once.
    bool announced = false;
    dispatchSyncOnQueue(MainQueue::shared(), [&] {
        announced = true;
        finishLoading(address);
        {
            QMutexLocker locker(&m_mutex);
            // Only the screens' latest requests are asked about.
            if (m_failures.size() >= kKeptFailures)
                m_failures.clear();
            if (failure == Failure::None)
                m_failures.remove(address);
            else
                m_failures.insert(address, failure);
        }
        if (succeeded)
            sendNotificationSuccess({{QStringLiteral("url"), address}, {QStringLiteral("data"), response.body}});
        else
            sendNotificationFailed(address);
    });
    // Without an application (the program ending) nothing is announced, but nothing stays loading.
    if (!announced)
        finishLoading(address);
}

bool WebcamTravelQueueController::endFetches(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A fetch that was queued starts only as a running one ends: each round cancels what runs now.
    while (m_networkQueue.operationCount() > 0) {
        if (deadline.hasExpired())
            return false;
        HttpClient::cancelSyncRequests();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_networkQueue.operationCount() > 0)
            QThread::msleep(5);
    }
    return true;
}

void WebcamTravelQueueController::finishLoading(const QString &address)
{
    QMutexLocker locker(&m_mutex);
    const qsizetype index = m_currentlyLoading.lastIndexOf(address);
    if (index >= 0)
        m_currentlyLoading.removeAt(index);
}

void WebcamTravelQueueController::sendNotificationSuccess(const QVariantMap &answer)
{
    NotificationCenter::defaultCenter().postNotification(kWebcamListAvailable, answer);
}

void WebcamTravelQueueController::sendNotificationFailed(const QString &address)
{
    NotificationCenter::defaultCenter().postNotification(kWebcamListFailed, address);
}

WebcamTravelQueueController::Failure WebcamTravelQueueController::lastFailure(const QString &address) const
{
    QMutexLocker locker(&m_mutex);
    return m_failures.value(address, Failure::None);
}

QStringList WebcamTravelQueueController::currentlyLoading() const
{
    QMutexLocker locker(&m_mutex);
    return m_currentlyLoading;
}

QString WebcamTravelQueueController::redactedAddress(const QString &address)
{
    QUrl url(address);
    url.setUserInfo({});
    QUrlQuery query(url);
    QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (auto &[key, value] : items) {
        if (key != QLatin1String("method"))
            value = QStringLiteral("***");
    }
    query.setQueryItems(items);
    url.setQuery(query);
    return url.toString();
}
