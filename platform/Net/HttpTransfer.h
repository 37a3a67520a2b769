#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "Net/HttpRequest.h"
#include "Net/HttpResponse.h"

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

// One running GET on the calling thread: watches inactivity, body size, redirects and the server's
// challenge, and reports its outcome exactly once. Used by HttpClient.
class HttpTransfer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpTransfer)

public:
    using Completion = std::function<void(const HttpResponse &)>;

    // Without a manager, or for a request with credentials, the transfer makes a manager of its
    // own, so that no other request reuses the credentials Qt caches.
    HttpTransfer(QNetworkAccessManager *manager, HttpRequest request, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // The completion runs once, on this thread, when the transfer ends (also inside cancel()).
    void start(Completion completion);
    void cancel();
    bool isFinished() const { return m_finished; }

    static bool isSupportedRedirect(const QUrl &from, const QUrl &to);

private:
    void connectReply();
    void restartInactivityTimer();
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onRedirected(const QUrl &target);
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void abortWith(HttpError error, const QString &text);
    void finish();
    HttpResponse takeResponse();
    bool exceedsMaximum(qint64 size) const;
    QString tooLargeText() const;

    QNetworkAccessManager *m_manager = nullptr;
    HttpRequest m_request;
    Completion m_completion;
    QPointer<QNetworkReply> m_reply;
    QTimer m_inactivityTimer;
    QByteArray m_body;
    std::optional<HttpError> m_abortError;
    QString m_abortText;
    bool m_started = false;
    bool m_finished = false;
    bool m_countsNetworkUse = false;
    bool m_challengeAnswered = false;
};
