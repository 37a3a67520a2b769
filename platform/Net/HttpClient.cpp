/*
 * Starts HTTP requests in three forms: with callbacks, as a stream, or blocking the calling
 * thread. All three ask refusal() first, and a refused address is reported the way that form
 * reports any other outcome. Transfers of get() and stream() are children of the client, which is
 * how the destructor and runningCount() find them. Those of getSync() have no parent and are
 * listed in a set behind a mutex instead, so that another thread can cancel them.
 */
#include "HttpClient.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include "Net/HttpStream.h"
#include "Net/HttpTransfer.h"

namespace {

// The transfers of getSync() under way, on whatever thread.
struct SyncTransfers {
    // Guards running, and is held while calls are posted to the listed transfers, so none of them
    // can be destroyed in between.
    QMutex mutex;
    QSet<HttpTransfer *> running;
};

SyncTransfers &syncTransfers()
{
    static auto *transfers = new SyncTransfers; // workers may still use it while statics go
    return *transfers;
}

} // namespace

HttpClient::Handle::Handle(HttpTransfer *transfer) : m_transfer(transfer) {}

void HttpClient::Handle::cancel()
{
    // The pointer turns null when the transfer is deleted, so a late cancel, or one on the empty
    // handle of a refused request, does nothing.
    if (m_transfer)
        m_transfer->cancel();
}

bool HttpClient::Handle::isRunning() const
{
    return m_transfer && !m_transfer->isFinished();
}

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // Transfers delete their replies themselves; a finished stream still needs its reply for the
    // unread bytes.
    m_manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient()
{
    // Transfers end before the manager goes, so each gives back its network use.
    const QList<HttpTransfer *> transfers = findChildren<HttpTransfer *>(Qt::FindDirectChildrenOnly);
    // A transfer's destructor clears its completion before cancelling, so requests still running
    // here end without a callback.
    qDeleteAll(transfers);
}

HttpClient &HttpClient::shared()
{
    // The application object owns the client and deletes it; the QPointer then turns null instead
    // of dangling.
    static QPointer<HttpClient> instance;
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!instance)
        instance = new HttpClient(QCoreApplication::instance());
    return *instance;
}

bool HttpClient::hasSupportedScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Returns nothing when the request may be sent. The scheme is tested first, so an empty address
// comes back as UnsupportedScheme, not as an invalid one.
std::optional<HttpResponse> HttpClient::refusal(const HttpRequest &request)
{
    HttpResponse response;
    response.url = request.networkUrl();
    if (!hasSupportedScheme(request.url)) {
        response.error = HttpError::UnsupportedScheme;
        response.errorText = QStringLiteral("Unsupported address scheme \"%1\"").arg(request.url.scheme());
        return response;
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        response.error = HttpError::Network;
        response.errorText = QStringLiteral("Invalid address");
        return response;
    }
    return std::nullopt;
}

HttpClient::Handle HttpClient::get(const HttpRequest &request, Callback callback, QObject *context)
{
    return get(request, Progress(), std::move(callback), context);
}

HttpClient::Handle HttpClient::get(const HttpRequest &request, Progress progress, Callback callback, QObject *context)
{
    // A null guard alone cannot tell a context that has died from one never given. With this flag,
    // deliver() drops the callback in the first case and runs it in the second.
    const bool hasContext = context != nullptr;
    const QPointer<QObject> guard(context);
    if (const auto refused = refusal(request)) {
        QMetaObject::invokeMethod(this, [this, callback, guard, hasContext, response = *refused] {
            deliver(callback, guard, hasContext, response);
        }, Qt::QueuedConnection);
        // The handle is empty, so cancel() cannot take back the refusal already queued.
        return {};
    }
    auto *transfer = new HttpTransfer(m_manager, request, this);
    if (progress) {
        transfer->setProgress([progress, guard, hasContext](qint64 received, qint64 total) {
            if (!hasContext || guard)
                progress(received, total);
        });
    }
    // Delivered from the event loop, so a callback never runs inside get() or Handle::cancel().
    transfer->start([this, transfer, callback, guard, hasContext](const HttpResponse &response) {
        // The transfer's finish() is still on the stack here, so it must not be deleted at once;
        // the queued call holds its own copy of the response.
        transfer->deleteLater();
        QMetaObject::invokeMethod(this, [this, callback, guard, hasContext, response] {
            deliver(callback, guard, hasContext, response);
        }, Qt::QueuedConnection);
    });
    return Handle(transfer);
}

HttpStream *HttpClient::stream(const HttpRequest &request, QObject *parent, qint64 maxBufferedBytes)
{
    if (const auto refused = refusal(request))
        return new HttpStream(*refused, parent);
    // The client is the parent, not the stream, so the transfer shows up in runningCount(); the
    // stream's destructor deletes it.
    auto *transfer = new HttpTransfer(m_manager, request, this);
    return new HttpStream(transfer, maxBufferedBytes, parent);
}

void HttpClient::deliver(Callback callback, QPointer<QObject> context, bool hasContext, const HttpResponse &response)
{
    if (hasContext && !context)
        return;
    if (callback)
        callback(response);
}

HttpResponse HttpClient::getSync(const HttpRequest &request)
{
    if (const auto refused = refusal(request))
        return *refused;
    QEventLoop loop;
    HttpResponse result;
    // With a null manager the transfer creates its own, on this thread: a QNetworkAccessManager
    // may be used only from the thread it lives in.
    HttpTransfer transfer(nullptr, request);
    SyncTransfers &transfers = syncTransfers();
    {
        QMutexLocker locker(&transfers.mutex);
        transfers.running.insert(&transfer);
    }
    // Declared after the transfer so that it runs before the transfer's destructor; otherwise
    // cancelSyncRequests() could find a destroyed object in the set.
    const auto unregister = qScopeGuard([&] {
        QMutexLocker locker(&transfers.mutex);
        transfers.running.remove(&transfer);
    });
    transfer.start([&](const HttpResponse &response) {
        result = response;
        loop.quit();
    });
    // A transfer may end inside start(). The quit() then comes before the loop runs and has no
    // effect, and exec() would wait for ever.
    if (!transfer.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

void HttpClient::cancelSyncRequests()
{
    SyncTransfers &transfers = syncTransfers();
    QMutexLocker locker(&transfers.mutex);
    // On the transfer's own thread, in the event loop its getSync() runs; a transfer that ends
    // first takes the call with it.
    for (HttpTransfer *transfer : std::as_const(transfers.running))
        QMetaObject::invokeMethod(transfer, [transfer] { transfer->cancel(); }, Qt::QueuedConnection);
}

// An ended transfer remains a child until its deferred deletion or its stream's destructor, so
// finished ones are filtered out.
int HttpClient::runningCount() const
{
    const QList<HttpTransfer *> transfers = findChildren<HttpTransfer *>(Qt::FindDirectChildrenOnly);
    return static_cast<int>(std::count_if(transfers.begin(), transfers.end(),
                                          [](const HttpTransfer *t) { return !t->isFinished(); }));
}
