#include "HttpTransfer.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "Net/HttpClient.h"
#include "Services/NetworkIndicator.h"

namespace {

// What Qt may read ahead of a body with a size limit. Without a bound its network thread reads on
// as fast as the peer sends and holds it all until the receiving thread catches up, so the limit
// would be checked only after gigabytes were held.
constexpr qint64 kLimitedReadAhead = 256 * 1024;

constexpr int kMaxRedirects = 10;

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && effectivePort(a) == effectivePort(b);
}

// Errors Qt raises for a complete answer with a status of 4xx or 5xx: the caller judges those.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

HttpTransfer::HttpTransfer(QNetworkAccessManager *manager, HttpRequest request, QObject *parent)
    : QObject(parent), m_manager(manager), m_request(std::move(request))
{
    if (!m_manager || m_request.hasCredentials()) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setAutoDeleteReplies(false);
    }
    m_inactivityTimer.setSingleShot(true);
    connect(&m_inactivityTimer, &QTimer::timeout, this, [this] {
        abortWith(HttpError::Timeout, QStringLiteral("No data for %1 ms").arg(m_request.timeoutMs), HttpLimit::Silence);
    });
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        abortWith(HttpError::Timeout, QStringLiteral("No whole answer within %1 s").arg(m_request.deadlineMs / 1000.0),
                  HttpLimit::Deadline);
    });
}

HttpTransfer::~HttpTransfer()
{
    // A transfer destroyed while running still ends its network use; nobody hears of it.
    m_completion = nullptr;
    cancel();
    if (m_reply)
        m_reply->deleteLater(); // a finished stream's, kept for its unread bytes
}

bool HttpTransfer::isSupportedRedirect(const QUrl &from, const QUrl &to)
{
    if (!HttpClient::hasSupportedScheme(to) || to.host().isEmpty())
        return false;
    return !(from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"));
}

void HttpTransfer::start(Completion completion)
{
    if (m_started)
        return;
    m_completion = std::move(completion);
    send();
}

void HttpTransfer::startStream(qint64 bufferLimit, Completion completion)
{
    if (m_started)
        return;
    m_streaming = true;
    m_bufferLimit = std::max<qint64>(1, bufferLimit);
    m_completion = std::move(completion);
    send();
}

void HttpTransfer::send()
{
    m_started = true;
    // Counted here for every caller, so nobody counts a request twice.
    m_countsNetworkUse = true;
    NetworkIndicator::shared().increaseNetworkUse();
    sendTo(m_request.networkRequest());
    if (m_request.deadlineMs > 0)
        m_deadlineTimer.start(m_request.deadlineMs);
}

void HttpTransfer::sendTo(const QNetworkRequest &request)
{
    switch (m_request.method) {
    case HttpMethod::Head: m_reply = m_manager->head(request); break;
    case HttpMethod::Post: m_reply = m_manager->post(request, m_request.body); break;
    case HttpMethod::Get: m_reply = m_manager->get(request); break;
    }
    if (m_streaming)
        m_reply->setReadBufferSize(m_bufferLimit);
    else if (hasSizeLimit())
        m_reply->setReadBufferSize(kLimitedReadAhead);
    connectReply();
    restartInactivityTimer();
}

void HttpTransfer::cancel()
{
    abortWith(HttpError::Cancelled, QStringLiteral("Cancelled"));
}

void HttpTransfer::connectReply()
{
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpTransfer::onDownloadProgress);
    // A slow upload is not a silent peer.
    connect(m_reply, &QNetworkReply::uploadProgress, this, &HttpTransfer::restartInactivityTimer);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::onReplyFinished);
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this,
            &HttpTransfer::onAuthenticationRequired);
}

void HttpTransfer::restartInactivityTimer()
{
    if (m_request.timeoutMs <= 0 || m_finished)
        return;
    // The network is not silent while the reader has bytes it has not taken: Qt stops reading in
    // its own chunk sizes, sometimes short of the limit, so any unread byte pauses the clock.
    if (m_streaming && bytesAvailable() > 0)
        m_inactivityTimer.stop();
    else
        m_inactivityTimer.start(m_request.timeoutMs);
}

bool HttpTransfer::hasSizeLimit() const
{
    return !m_streaming && m_request.method != HttpMethod::Head && m_request.maxBodySize > 0;
}

bool HttpTransfer::exceedsMaximum(qint64 size) const
{
    return hasSizeLimit() && size > m_request.maxBodySize;
}

qint64 HttpTransfer::bytesAvailable() const
{
    return m_streaming && m_reply ? m_reply->bytesAvailable() : 0;
}

QByteArray HttpTransfer::read(qint64 maxSize)
{
    if (!m_streaming || !m_reply)
        return {};
    const QByteArray data = m_reply->read(maxSize);
    restartInactivityTimer();
    return data;
}

void HttpTransfer::onMetaDataChanged()
{
    if (!m_streaming || m_headDelivered || m_finished)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect Qt is about to follow is not the answer.
    if (status <= 0 || isRedirectToFollow())
        return;
    m_headDelivered = true;
    Q_EMIT headReceived(head());
}

void HttpTransfer::onReadyRead()
{
    restartInactivityTimer();
    if (isRedirectToFollow()) {
        m_reply->skip(m_reply->bytesAvailable()); // a redirect's page is nobody's answer
        return;
    }
    if (m_streaming) {
        // The reader may cancel or delete the transfer from either signal.
        const QPointer<HttpTransfer> alive(this);
        onMetaDataChanged();
        if (alive && !m_finished)
            Q_EMIT bytesArrived();
        return;
    }
    m_body += m_reply->readAll();
    if (exceedsMaximum(m_body.size()))
        abortWith(HttpError::TooLarge, tooLargeText(), HttpLimit::Size);
    else if (m_progress)
        m_progress(m_body.size(), announcedLength());
}

void HttpTransfer::onDownloadProgress(qint64 received, qint64 total)
{
    restartInactivityTimer();
    // Bytes on the wire are the body's unless it comes encoded.
    const bool plain = m_reply && !m_reply->hasRawHeader("Content-Encoding");
    if (exceedsMaximum(total) || (plain && exceedsMaximum(received)))
        abortWith(HttpError::TooLarge, tooLargeText(), HttpLimit::Size);
}

qint64 HttpTransfer::announcedLength() const
{
    // A length of encoded bytes says nothing of the decoded body.
    if (!m_reply || m_reply->hasRawHeader("Content-Encoding"))
        return -1;
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

bool HttpTransfer::isRedirectToFollow() const
{
    if (!m_request.followsRedirects || m_request.method == HttpMethod::Post || !m_reply)
        return false;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        && m_reply->hasRawHeader("Location");
}

// Redirects are followed here rather than by Qt: Qt sends the next request before it tells of the
// redirect, so a target refused then had already been contacted.
void HttpTransfer::onReplyFinished()
{
    if (m_finished || !isRedirectToFollow()) {
        finish();
        return;
    }
    const QUrl from = m_reply->url();
    const QUrl to = from.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
    if (++m_redirects > kMaxRedirects)
        abortWith(HttpError::Network, QStringLiteral("Too many redirects"));
    else if (!isSupportedRedirect(from, to))
        abortWith(HttpError::Network, QStringLiteral("Redirect to an unsupported address refused"));
    else if (!m_request.followsRedirectsToOtherHosts && !isSameOrigin(from, to))
        abortWith(HttpError::Network, QStringLiteral("Redirect to another host refused"));
    if (m_finished)
        return;
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply = nullptr;
    m_body.clear();
    QNetworkRequest next = m_request.networkRequest();
    next.setUrl(to);
    sendTo(next);
}

void HttpTransfer::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != m_reply || m_challengeAnswered || !m_request.hasCredentials())
        return;
    // A server reached through a redirect never learns the credentials of another.
    if (!isSameOrigin(reply->url(), m_request.networkUrl()))
        return;
    m_challengeAnswered = true;
    // Qt encodes credentials as Latin-1; handed the UTF-8 bytes as Latin-1 text, it puts UTF-8 on the
    // wire, as servers and browsers expect.
    authenticator->setUser(QString::fromLatin1(m_request.credentialUser().toUtf8()));
    authenticator->setPassword(QString::fromLatin1(m_request.credentialPassword().toUtf8()));
}

void HttpTransfer::abortWith(HttpError error, const QString &text, HttpLimit limit)
{
    if (!m_started || m_finished)
        return;
    m_abortError = error;
    m_abortText = text;
    m_abortLimit = limit;
    if (m_reply)
        m_reply->abort();
    if (!m_finished)
        finish();
}

void HttpTransfer::finish()
{
    if (!m_started || m_finished)
        return;
    if (m_streaming && !m_abortError && m_reply) {
        // An answer without a body still shows its head first.
        const QPointer<HttpTransfer> alive(this);
        onMetaDataChanged();
        if (!alive || m_finished)
            return;
    }
    m_finished = true;
    m_inactivityTimer.stop();
    m_deadlineTimer.stop();
    disconnect(m_manager, nullptr, this, nullptr);
    const HttpResponse response = takeResponse();
    if (m_reply && m_streaming && !m_abortError) {
        m_reply->disconnect(this); // kept until the reader is done with its bytes
    } else if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_countsNetworkUse)
        NetworkIndicator::shared().decreaseNetworkUse();
    if (m_completion)
        m_completion(response);
}

HttpResponse HttpTransfer::head() const
{
    HttpResponse response;
    response.url = m_request.networkUrl();
    if (m_reply) {
        response.url = m_reply->url();
        response.statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.headers = m_reply->rawHeaderPairs();
    }
    return response;
}

HttpResponse HttpTransfer::takeResponse()
{
    HttpResponse response = head();
    if (m_abortError) {
        response.error = *m_abortError;
        response.errorText = m_abortText;
        response.limit = m_abortLimit;
        return response;
    }
    const QNetworkReply::NetworkError error = m_reply ? m_reply->error() : QNetworkReply::UnknownNetworkError;
    if (error == QNetworkReply::NoError || (response.statusCode > 0 && isHttpStatusError(error))) {
        if (m_streaming)
            return response;
        m_body += m_reply->readAll();
        response.body = std::move(m_body);
        if (exceedsMaximum(response.body.size())) {
            response.body.clear();
            response.error = HttpError::TooLarge;
            response.errorText = tooLargeText();
            response.limit = HttpLimit::Size;
        }
        return response;
    }
    response.error = HttpError::Network;
    response.errorText = m_reply ? m_reply->errorString() : QStringLiteral("Request lost");
    return response;
}

QString HttpTransfer::tooLargeText() const
{
    return QStringLiteral("Body larger than %1 bytes").arg(m_request.maxBodySize);
}
