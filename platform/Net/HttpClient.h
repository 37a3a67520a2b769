#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "Net/HttpRequest.h"
#include "Net/HttpResponse.h"

class QNetworkAccessManager;
class HttpStream;
class HttpTransfer;

// Fetches http and https addresses: no cache, inactivity time-out, checked redirects, credentials
// answered to the server's challenge, gzip decoded by Qt. Every running request, streams included,
// counts once on the NetworkIndicator, from its start to its end: callers never count their own.
class HttpClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpClient)

public:
    using Callback = std::function<void(const HttpResponse &)>;
    // total is -1 when the answer announces no length.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    static constexpr qint64 kDefaultStreamBuffer = 4 * 1024 * 1024;

    // Cancels a request of get(). Use it on the client's thread only.
    class Handle final {
    public:
        Handle() = default;
        void cancel();
        bool isRunning() const;

    private:
        friend class HttpClient;
        explicit Handle(HttpTransfer *transfer);
        QPointer<HttpTransfer> m_transfer;
    };

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // The main thread's client; call it on the main thread.
    static HttpClient &shared();

    static bool hasSupportedScheme(const QUrl &url);

    // Starts the request (GET, HEAD or POST, as it says) on the client's thread; the callback runs there
    // later, exactly once, also for a refused address or a cancel (unless the client is destroyed
    // first). With a context, the callbacks are dropped once the context is gone. Progress comes as
    // the body arrives, always before the callback.
    Handle get(const HttpRequest &request, Callback callback, QObject *context = nullptr);
    Handle get(const HttpRequest &request, Progress progress, Callback callback, QObject *context = nullptr);

    // Starts a streamed GET whose body has no end of its own (a camera's live stream). The stream
    // belongs to the parent; deleting it ends the request. Unread bytes are held to about
    // maxBufferedBytes (Qt may overshoot by one network read).
    HttpStream *stream(const HttpRequest &request, QObject *parent, qint64 maxBufferedBytes = kDefaultStreamBuffer);

    // Runs the request on the calling thread with a manager and event loop of its own and waits for
    // its end. Meant for worker threads.
    static HttpResponse getSync(const HttpRequest &request);
    // Ends every getSync() running at this moment, on any thread, as cancelled; later ones run as
    // usual. For the program's end, when no worker may still wait for an answer.
    static void cancelSyncRequests();

    int runningCount() const;

private:
    static std::optional<HttpResponse> refusal(const HttpRequest &request);
    void deliver(Callback callback, QPointer<QObject> context, bool hasContext, const HttpResponse &response);

    QNetworkAccessManager *m_manager = nullptr;
};
