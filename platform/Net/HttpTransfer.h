#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "Net/HttpRequest.h"
#include "Net/HttpResponse.h"

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

// One running request on the calling thread: watches inactivity, body size, redirects and the
// server's challenge, and reports its outcome exactly once. Used by HttpClient and HttpStream.
// A streamed transfer keeps no body: its bytes wait in the reply, at most the stream's buffer limit
// of them, for the reader; with the buffer full it stops reading from the network (and its
// inactivity clock) until the reader takes some.
class HttpTransfer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpTransfer)

public:
    using Completion = std::function<void(const HttpResponse &)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // Without a manager, or for a request with credentials, the transfer makes a manager of its
    // own, so that no other request reuses the credentials Qt caches.
    HttpTransfer(QNetworkAccessManager *manager, HttpRequest request, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // The completion runs once, on this thread, when the transfer ends (also inside cancel()).
    void start(Completion completion);
    void startStream(qint64 bufferLimit, Completion completion);
    void cancel();
    bool isFinished() const { return m_finished; }

    // Before start(): called as body bytes arrive; total is -1 when the answer announces none.
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // Streamed transfers only; the bytes stay readable after the end, unless it was aborted.
    qint64 bytesAvailable() const;
    QByteArray read(qint64 maxSize);

    static bool isSupportedRedirect(const QUrl &from, const QUrl &to);

Q_SIGNALS:
    // Streamed transfers only: the final answer's status and headers, once, before any bytes.
    void headReceived(const HttpResponse &head);
    void bytesArrived();

private:
    void send();
    void connectReply();
    void restartInactivityTimer();
    void onMetaDataChanged();
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void sendTo(const QNetworkRequest &request);
    bool isRedirectToFollow() const;
    void onReplyFinished();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void abortWith(HttpError error, const QString &text, HttpLimit limit = HttpLimit::None);
    void finish();
    HttpResponse takeResponse();
    HttpResponse head() const;
    bool hasSizeLimit() const;
    bool exceedsMaximum(qint64 size) const;
    qint64 announcedLength() const;
    QString tooLargeText() const;

    QNetworkAccessManager *m_manager = nullptr;
    HttpRequest m_request;
    Completion m_completion;
    Progress m_progress;
    QPointer<QNetworkReply> m_reply;
    QTimer m_inactivityTimer;
    QTimer m_deadlineTimer;
    int m_redirects = 0;
    QByteArray m_body;
    std::optional<HttpError> m_abortError;
    QString m_abortText;
    HttpLimit m_abortLimit = HttpLimit::None;
    bool m_started = false;
    bool m_finished = false;
    bool m_countsNetworkUse = false;
    bool m_challengeAnswered = false;
    bool m_streaming = false;
    bool m_headDelivered = false;
    qint64 m_bufferLimit = 0;
};
