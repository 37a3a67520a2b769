#pragma once

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Net/HttpClient.h"

// One request at a time to the geographic web service (settings GeoServiceBaseURL, GeoServiceAccount,
// GeoServiceToken) for the weather, local time and article screens: the address, a GET of 5 s of
// inactivity whose redirect is not followed (its own answer ends the load), and the answer read as
// JSON. Sending again, cancel() and the end of the object cancel the running request, whose callback
// then never runs. Main thread.
class GeoServiceRequest final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeoServiceRequest)

public:
    static constexpr int kTimeoutMs = 5000;
    // The whole answer, however steadily it drips.
    static constexpr int kDeadlineMs = 30000;
    // Tests shorten it.
    static void setDeadlineMs(int milliseconds) { s_deadlineMs = milliseconds; }
    // Real answers take a few kilobytes.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    static inline const QString kWeatherMethod = QStringLiteral("findNearByWeatherJSON");
    static inline const QString kTimeMethod = QStringLiteral("timezoneJSON");
    static inline const QString kArticlesMethod = QStringLiteral("findNearbyWikipediaJSON");

    // How a request ended: an answer (of any status, a redirect's included) or a failure. An answer
    // that is no JSON (a proxy's or a load balancer's error page) is a failure too, and so is an
    // error status without an object.
    struct Outcome {
        bool failed = false;
        QString errorText; // the failure's description
        // The answer's JSON object; none when the body is empty, not UTF-8, not JSON, not an object
        // or an object without entries.
        std::optional<QJsonObject> answer;
    };
    using Completion = std::function<void(const Outcome &)>;

    explicit GeoServiceRequest(QObject *parent = nullptr);
    ~GeoServiceRequest() override;

    // The method directly after the base address, then "lat", "lng", the extra pairs, "lang",
    // "token" and "username", every value encoded as a query value.
    static QUrl address(const QString &method, const QString &latitude, const QString &longitude,
                        const QString &language, const QList<QPair<QString, QString>> &extra = {});
    // The position text's latitude and longitude texts, both empty unless it is a position on the earth
    // (WebcamElement::geoPointFromText).
    static QPair<QString, QString> positionParts(const QString &position);
    // The first of the person's preferred languages, unchanged ("de-CH", "en-GB", "de"); "en" for the
    // C locale or when the system names none.
    static QString preferredLanguage();
    // The first of the languages of a locale's uiLanguages(); "en" for none or the C locale's.
    static QString preferredLanguage(const QStringList &uiLanguages);
    // Stands in for the system's choice in preferredLanguage() (tests); empty restores the system's.
    static void overridePreferredLanguage(const QString &language);
    // An answer's body read as JSON, as Outcome::answer says.
    static std::optional<QJsonObject> answerObject(const QByteArray &body);
    // The failure an answer stands for, empty when it is an answer of the service: a redirect (whose
    // body nobody reads), a JSON object, or an empty body of a good status.
    static QString unreadableAnswerText(int statusCode, const QByteArray &body);

    void send(const QUrl &address, Completion completion);
    void cancel();
    bool isRunning() const { return m_handle.isRunning(); }

private:
    static inline int s_deadlineMs = kDeadlineMs;
    HttpClient::Handle m_handle;
    quint64 m_generation = 0;
};
