#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrlQuery>

#include "DirectoryFixtures.h"
#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"

// The program's offline directory serving DirectoryFixtures, with its quirky webcam objects, and
// answers that can be made slow, failing, empty or gzip-encoded; the HTTP server counts requests and
// concurrent requests. All calls are thread-safe.
class DirectoryFixtureServer final : public OfflineDirectoryServer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryFixtureServer)

public:
    explicit DirectoryFixtureServer(QObject *parent = nullptr);
    ~DirectoryFixtureServer() override;

    // How the next answers of "/rest" and "/searchJSON" go out.
    void setDelayMs(int milliseconds);
    void setFailureStatus(int status); // 0: answer normally
    void setCloseWithoutAnswer(bool close);
    void setEmptyAnswers(bool empty);  // status 200, no body
    void setGzipAnswers(bool gzip);
    // The body every "/rest" and "/searchJSON" request gets, whatever it asks; nothing: the real
    // answers.
    void setRawAnswer(const std::optional<QByteArray> &body);
    // The "count" the list answers report; nothing: the number of matching webcams.
    void setReportedCount(std::optional<qint64> count);
    // Pages after the first begin this many webcams early, as a directory whose list moved does.
    void setPageOverlap(int webcams);
    // Place searches for this text answer after the delay.
    void setPlaceDelay(const QString &query, int milliseconds);
    void resetBehaviour();

    // Requests of "/rest" with this method so far.
    int requestCount(const QString &method) const;
    // The decoded query items of the last "/rest" request.
    QUrlQuery lastQuery() const;

protected:
    const Cameras &cameras() const override;
    QJsonObject webcamObject(const Camera &camera) const override;
    qint64 reportedCount(qint64 matches) const override;
    int pageOverlap() const override;
    Route shaped(Route route) const override;
    Route restAnswer(const QUrlQuery &query) override;
    Route placeAnswer(const QUrlQuery &query) override;
    int placeDelay(const QString &query) const override;

private:
    template <class T> void store(T &field, const T &value);

    mutable QMutex m_mutex;
    int m_delayMs = 0;
    int m_failureStatus = 0;
    bool m_closeWithoutAnswer = false;
    bool m_emptyAnswers = false;
    bool m_gzip = false;
    std::optional<QByteArray> m_rawAnswer;
    std::optional<qint64> m_reportedCount;
    int m_pageOverlap = 0;
    QHash<QString, int> m_placeDelays;
    QHash<QString, int> m_methodCounts;
    QUrlQuery m_lastQuery;
};
