#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

#include "DirectoryFixtures.h"
#include "LoopbackHttpServer.h"

// The webcam directory, its image servers and the geographic place service on 127.0.0.1, answering
// from DirectoryFixtures: the `wct.*` methods under "/rest", images under "/thumbnail/<devid>/",
// "/webcam/", "/icon/", "/live/", "/original/", "/protected/" (with the referer it asks for) and
// "/daylight/", one-frame motion-JPEG streams under "/mjpeg/", and place search at "/searchJSON".
// Answers can be made slow, failing, empty or gzip-encoded; the HTTP server counts concurrent
// requests. All calls are thread-safe.
class DirectoryFixtureServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryFixtureServer)

public:
    static inline const QString kDeveloperID = QStringLiteral("fedcba9876543210fedcba9876543210");
    static inline const QString kGeoAccount = QStringLiteral("loopback");
    static inline const QString kGeoToken = QStringLiteral("t0ken-for-tests");

    explicit DirectoryFixtureServer(QObject *parent = nullptr);
    ~DirectoryFixtureServer() override;

    bool start(LoopbackHttpServer::Mode mode = LoopbackHttpServer::Mode::CallerThread, quint16 port = 0);
    void stop();
    LoopbackHttpServer &http() { return m_http; }
    // http://127.0.0.1:<port>
    QString baseURL() const;
    // The configuration keys and values that point the program at this server.
    QVariantMap configuration() const;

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

private:
    using Route = LoopbackHttpServer::Route;
    using Request = LoopbackHttpServer::Request;
    using Cameras = QList<DirectoryFixtures::Camera>;

    template <class T> void store(T &field, const T &value);
    Route answer(const Request &request);
    Route restAnswer(const QUrlQuery &query);
    Route placeAnswer(const QUrlQuery &query);
    Route imageAnswer(const Request &request) const;
    QByteArray listAnswer(const QString &method, const QUrlQuery &query);
    QByteArray pagedAnswer(const Cameras &matches, const QUrlQuery &query) const;
    QByteArray pageOf(const Cameras &matches, int perPage, int page) const;
    Route withBehaviour(Route route) const;
    static QByteArray failAnswer(const QString &message);

    LoopbackHttpServer m_http;
    mutable QMutex m_mutex;
    QString m_base;
    int m_delayMs = 0;
    int m_failureStatus = 0;
    bool m_closeWithoutAnswer = false;
    bool m_emptyAnswers = false;
    bool m_gzip = false;
    std::optional<QByteArray> m_rawAnswer;
    std::optional<qint64> m_reportedCount;
    int m_pageOverlap = 0;
    int m_randomTurn = 0;
    QHash<QString, int> m_placeDelays;
    QHash<QString, int> m_methodCounts;
    QUrlQuery m_lastQuery;
};
