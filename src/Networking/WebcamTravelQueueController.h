#pragma once

#include <atomic>

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Foundation/DispatchQueue.h"
#include "Net/HttpResponse.h"


// Fetches the answers of webcam directory list requests, two at a time, and announces each outcome
// to the whole program on the main thread: "kWebcamListAvailable" with {"url", "data"} or
// "kWebcamListFailed" with the address. An address already queued or being fetched is refused; its
// one answer serves every data source that waits for it. Nothing is parsed or cached here.
class WebcamTravelQueueController final {
    Q_DISABLE_COPY_MOVE(WebcamTravelQueueController)

public:
    static inline const QString kWebcamListAvailable = QStringLiteral("kWebcamListAvailable");
    static inline const QString kWebcamListFailed = QStringLiteral("kWebcamListFailed");
    static constexpr int kMaxConcurrentFetches = 2;
    static constexpr int kDefaultTimeoutMs = 10000;
    // However steadily an answer drips, it ends by then and frees its place in the queue.
    static constexpr int kDefaultDeadlineMs = 30000;
    // Real answers take some ten kilobytes; a larger one fails like any failed request.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    // Lives for the whole run.
    static WebcamTravelQueueController &sharedWebcamTravelQueueController();

    // False for an empty address or one already in flight; otherwise queues its fetch.
    bool addDownloadOperation(const QString &address);
    // One fetch, on a worker: it returns once the main thread has posted the outcome.
    void loadWebcamTravel(const QString &address);
    void sendNotificationSuccess(const QVariantMap &answer);
    void sendNotificationFailed(const QString &address);

    // How the last fetch of an address failed, as the screens tell it.
    using Failure = HttpFailure;
    // Kept from the announcement of a failure until the address is fetched again; main thread.
    Failure lastFailure(const QString &address) const;

    // The addresses queued or being fetched, oldest first; an address stays until the main thread
    // announces its outcome.
    QStringList currentlyLoading() const;
    // Inactivity time-out of a fetch.
    int timeoutInterval() const { return m_timeoutMs; }
    void setTimeoutInterval(int milliseconds) { m_timeoutMs = milliseconds; }
    // Overall bound of a fetch, from its request to its answer's last byte.
    int deadlineInterval() const { return m_deadlineMs; }
    void setDeadlineInterval(int milliseconds) { m_deadlineMs = milliseconds; }

    // The program's end, on the main thread: every fetch queued or running ends (a running one
    // cancelled) and its worker finishes, the main thread's events served meanwhile (each outcome is
    // announced there). False if a fetch still ran after timeoutMs.
    bool endFetches(int timeoutMs);

    // The address with every query value but the method's replaced, for log lines.
    static QString redactedAddress(const QString &address);

private:
    WebcamTravelQueueController();
    ~WebcamTravelQueueController() = default;
    void finishLoading(const QString &address);

    OperationQueue m_networkQueue;
    mutable QMutex m_mutex;
    QStringList m_currentlyLoading;
    QHash<QString, Failure> m_failures;
    std::atomic<int> m_timeoutMs{kDefaultTimeoutMs};
    std::atomic<int> m_deadlineMs{kDefaultDeadlineMs};
};
