#pragma once

#include <atomic>

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Foundation/DispatchQueue.h"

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

    // The addresses queued or being fetched, oldest first; an address stays until the main thread
    // announces its outcome.
    QStringList currentlyLoading() const;
    // Inactivity time-out of a fetch.
    int timeoutInterval() const { return m_timeoutMs; }
    void setTimeoutInterval(int milliseconds) { m_timeoutMs = milliseconds; }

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
    std::atomic<int> m_timeoutMs{kDefaultTimeoutMs};
};
