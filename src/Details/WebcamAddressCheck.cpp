/*
 * Checks a webcam's address in two stages, with m_stage as the gate for late callbacks. start()
 * sends a HEAD request; each refusal leads on to a GET and then to a GET with the desktop
 * browser's header, and the first passing answer starts a download through the image queue. The
 * outcome of that download comes back through the notification centre, is matched by address and
 * size, and runs against a single-shot timer. Success, refusal and timeout all end in finish(),
 * which cleans up and then reports.
 */
#include "WebcamAddressCheck.h"

#include <QUrl>

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

WebcamAddressCheck::WebcamAddressCheck(ImageQueueController *queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
    m_imageTimer.setSingleShot(true);
    connect(&m_imageTimer, &QTimer::timeout, this,
            [this] { finish(false, Bundle::localizedString("InvalidWebcamURLTimeout"_tk)); });
}

WebcamAddressCheck::~WebcamAddressCheck()
{
    // The observers and the timer call back into this object, so they must be gone before it is.
    cancel();
}

ImageQueueController *WebcamAddressCheck::queue() const
{
    return m_queue ? m_queue.data() : ImageQueueController::sharedImageQueueController();
}

bool WebcamAddressCheck::passes(int status, const QString &mimeType)
{
    // 405 and 501 refuse the method, not the address, so the server has proved that it is there.
    if ((status >= 200 && status <= 399) || status == 405 || status == 501)
        return true;
    // Reached only with a failing status: a 404 that carries image/jpeg still passes. The
    // comparison is exact, so other image types need a passing status.
    return mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/png")
           || mimeType == QLatin1String("image/gif");
}

void WebcamAddressCheck::start(const std::shared_ptr<WebcamElement> &webcam)
{
    cancel();
    if (!webcam)
        return;
    m_webcam = webcam;
    m_requestCount = 0;
    m_stage = Stage::Requests;
    sendRequest(false);
}

void WebcamAddressCheck::cancel()
{
    // Leaves m_requestCount alone, so that requestCount() still answers for the check that has
    // ended.
    m_request.cancel();
    m_imageTimer.stop();
    NotificationCenter::defaultCenter().removeObserver(this);
    m_stage = Stage::Idle;
    m_imageRequest.clear();
}

void WebcamAddressCheck::sendRequest(bool get)
{
    HttpRequest request{QUrl(m_webcam->url())};
    request.method = get ? HttpMethod::Get : HttpMethod::Head;
    request.timeoutMs = kRequestTimeoutMs;
    request.maxBodySize = ImageQueueController::kMaxImageBytes;
    request.user = m_webcam->user();
    request.password = m_webcam->password();
    if (m_webcam->browserAgentRequired().value_or(false))
        request.setHeader("User-Agent", kDesktopUserAgent);
    ++m_requestCount;
    m_request = HttpClient::shared().get(
        request, [this, get](const HttpResponse &response) { requestAnswered(get, response); }, this);
}

void WebcamAddressCheck::requestAnswered(bool get, const HttpResponse &response)
{
    if (m_stage != Stage::Requests)
        return;
    const bool answered = response.hasAnswer();
    // No answer at all becomes status 0 with an empty type, which fails passes() and moves on to
    // the next request just as a refusal does.
    if (passes(answered ? response.statusCode : 0, answered ? response.mimeType() : QString())) {
        startImageTest();
        return;
    }
    if (!get) {
        sendRequest(true);
    } else if (m_webcam->browserAgentRequired().value_or(false)) {
        finish(false, Bundle::localizedString("InvalidWebcamURLDescription"_tk));
    } else {
        // Set before sending, because sendRequest() reads it to add the header and the next
        // refusal reads it to stop. A webcam without the flag gets at most three requests; one
        // that starts with it gets two, since its HEAD and GET already carry the header.
        m_webcam->setBrowserAgentRequired(true);
        sendRequest(true);
    }
}

void WebcamAddressCheck::startImageTest()
{
    m_stage = Stage::ImageTest;
    const QString url = m_webcam->url();
    queue()->removeManualFailed(url);
    // Kept as a member so that the queued call below can recognise its own check: cancel() empties
    // it, and the comparison then fails.
    m_imageRequest = {
        {key(ImageRequest::kBrowserAgent), m_webcam->browserAgentRequired().value_or(false)},
        {key(ImageRequest::kUrl), url},
        {key(ImageRequest::kWebcamTravelId), m_webcam->webcamtravelid()},
        {key(ImageRequest::kSize), int(ImageCacheFullscreen)},
        {key(ImageRequest::kLive), true},
        {key(ImageRequest::kReload), true},
        {key(ImageRequest::kForceThumbnail), true},
        {key(ImageRequest::kUser), m_webcam->user()},
        {key(ImageRequest::kPassword), m_webcam->password()},
    };
    // Registered before the download is asked for, so that a quick answer finds its observers.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, key(ImageQueueController::kImageAvailable),
                       [this](const Notification &notification) { imageAnswered(notification, true); });
    // A download that brought the picture the cache already holds delivered a picture all the same.
    center.addObserver(this, key(ImageQueueController::kImageLoadingFinished),
                       [this](const Notification &notification) { imageAnswered(notification, true); });
    center.addObserver(this, key(ImageQueueController::kImageFailed),
                       [this](const Notification &notification) { imageAnswered(notification, false); });
    m_imageTimer.start(m_imageTimeoutMs);
    // A slot may cancel the check here; the queued call looks at the stage again before it starts
    // the download.
    Q_EMIT imageTestStarted();
    // On the next turn, after the forgotten failure reached the queue.
    QMetaObject::invokeMethod(
        this,
        [this, request = m_imageRequest] {
            if (m_stage == Stage::ImageTest && m_imageRequest == request)
                queue()->updateImageCache(request);
        },
        Qt::QueuedConnection);
}

void WebcamAddressCheck::imageAnswered(const Notification &notification, bool success)
{
    if (m_stage != Stage::ImageTest || notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap object = notification.object.toMap();
    // The notification centre is shared, so pictures of other webcams and other sizes arrive here
    // as well. A thumbnail of the same address does not count, and an empty address matches
    // nothing.
    const QString url = m_webcam->url();
    if (url.isEmpty() || ImageRequest::url(object) != url || ImageRequest::size(object) != ImageCacheFullscreen)
        return;
    finish(success, success ? QString() : Bundle::localizedString("InvalidWebcamURLDescription"_tk));
}

void WebcamAddressCheck::finish(bool success, const QString &failureText)
{
    // Whichever of answer and timeout comes second finds Idle here, which keeps the report to one
    // per check.
    if (m_stage == Stage::Idle)
        return;
    // Back to Idle before the signal, so that a slot can call start() from finished() without the
    // new check being torn down afterwards.
    cancel();
    Q_EMIT finished(success, failureText);
}
