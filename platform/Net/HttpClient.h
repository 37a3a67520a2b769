#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "Net/HttpRequest.h"
#include "Net/HttpResponse.h"

class QNetworkAccessManager;
class HttpTransfer;

// Fetches http and https addresses: no cache, inactivity time-out, checked redirects, credentials
// answered to the server's challenge, gzip decoded by Qt. Every running request counts on the
// NetworkIndicator unless the request says otherwise.
class HttpClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpClient)

public:
    using Callback = std::function<void(const HttpResponse &)>;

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

    // Starts the request on the client's thread; the callback runs there later, exactly once, also
    // for a refused address or a cancel (unless the client is destroyed first). With a context, the callback is dropped once the context
    // is gone.
    Handle get(const HttpRequest &request, Callback callback, QObject *context = nullptr);

    // Runs the request on the calling thread with a manager and event loop of its own and waits for
    // its end. Meant for worker threads.
    static HttpResponse getSync(const HttpRequest &request);

    int runningCount() const;

private:
    static std::optional<HttpResponse> refusal(const HttpRequest &request);
    void deliver(Callback callback, QPointer<QObject> context, bool hasContext, const HttpResponse &response);

    QNetworkAccessManager *m_manager = nullptr;
};
