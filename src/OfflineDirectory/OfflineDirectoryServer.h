#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory.h"

// The webcam directory, its image servers and the geographic place service on 127.0.0.1, answering
// from OfflineDirectory: the `wct.*` methods under "/rest", images under "/thumbnail/<devid>/",
// "/toenail/", "/webcam/", "/icon/", "/live/", "/original/", "/protected/" (with the referer it asks
// for) and "/daylight/", endless motion-JPEG streams under "/mjpeg/" (five frames a second, their clock
// running), and place search at
// "/searchJSON", weather, local time and nearby articles (OfflineDirectoryGeoAnswers), time-lapse
// movies under "/timelapse/", a protected
// camera picture at kPrivateCameraPath, and the HTML pages of OfflineDirectoryPages. Pictures are
// drawn when asked
// for. All calls are thread-safe.
class OfflineDirectoryServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OfflineDirectoryServer)

public:
    static inline const QString kDeveloperID = QStringLiteral("fedcba9876543210fedcba9876543210");
    static inline const QString kGeoAccount = QStringLiteral("dederu-offline-account");
    static inline const QString kGeoToken = QStringLiteral("0ff1ine-directory-t0ken");
    // A camera of one's own to try the editor with: one picture behind Basic authentication, on
    // 127.0.0.1 only. The name and password protect nothing; they are there to be typed.
    static inline const QString kPrivateCameraPath = QStringLiteral("/private/camera.jpg");
    static inline const QString kPrivateCameraUser = QStringLiteral("viewer");
    static inline const QString kPrivateCameraPassword = QStringLiteral("loopback");
    // What the diagnostic test screen asks for beside the directory: the place search's key, and
    // the picture of the image server's tests, which is no webcam of the lists.
    static inline const QString kTestGeocodingKey = QStringLiteral("offline-geocoding-key");
    static inline const QString kTestImageId = QStringLiteral("1170680540");

    explicit OfflineDirectoryServer(QObject *parent = nullptr);
    ~OfflineDirectoryServer() override;

    bool start(LoopbackHttpServer::Mode mode = LoopbackHttpServer::Mode::CallerThread, quint16 port = 0);
    void stop();
    LoopbackHttpServer &http() { return m_http; }
    // http://127.0.0.1:<port>
    QString baseURL() const;
    // The configuration keys and values that point the program at this server.
    QVariantMap configuration() const;
    // The browser's allowed hosts of the default file with "127.0.0.1" joined, so that the pages
    // served here open in the program.
    static QString browserHostSuffixes();

    // The developer id, place account and token that requests must carry; by default the ones of
    // configuration().
    void setCredentials(const QString &developerID, const QString &geoAccount, const QString &geoToken);
    // The newest webcam image is this old (seconds since 1970); the others follow at their recorded
    // distance. By default the recorded times.
    void setNewestUpdate(double secondsSince1970);

protected:
    using Route = LoopbackHttpServer::Route;
    using Request = LoopbackHttpServer::Request;
    using Camera = OfflineDirectory::Camera;
    using Cameras = QList<Camera>;

    // What a subclass may change of the served directory.
    virtual const Cameras &cameras() const;
    virtual QJsonObject webcamObject(const Camera &camera) const;
    // The "count" a list answer reports for its matching webcams.
    virtual qint64 reportedCount(qint64 matches) const { return matches; }
    // Pages after the first begin this many webcams early.
    virtual int pageOverlap() const { return 0; }
    // Applied to every answer of "/rest" and "/searchJSON".
    virtual Route shaped(Route route) const { return route; }
    virtual Route restAnswer(const QUrlQuery &query);
    virtual Route placeAnswer(const QUrlQuery &query);
    virtual int placeDelay(const QString &) const { return 0; }

    static QString value(const QUrlQuery &query, const char *key);
    static Route jsonRoute(const QByteArray &body);
    QByteArray answer(const Cameras &cameras, qint64 count) const;

private:
    Route answer(const Request &request);
    Route imageAnswer(const Request &request) const;
    Route privateCameraAnswer() const;
    // The time-lapse movie of a webcam marked as having one.
    Route movieAnswer(const Request &request) const;
    // Weather, local time and nearby articles, and the articles' thumbnails.
    Route geoAnswer(const Request &request) const;
    QByteArray listAnswer(const QString &method, const QUrlQuery &query);
    QByteArray pagedAnswer(const Cameras &matches, const QUrlQuery &query) const;
    const Camera *cameraWithId(const QString &id) const;
    // The test screen's picture and place search; nullopt for any other request.
    std::optional<Route> testAnswer(const Request &request) const;
    double updateShift() const;
    static QByteArray failAnswer(const QString &message);

    LoopbackHttpServer m_http;
    mutable QMutex m_mutex;
    QString m_base;
    QString m_developerID = kDeveloperID;
    QString m_geoAccount = kGeoAccount;
    QString m_geoToken = kGeoToken;
    double m_updateShift = 0;
};
