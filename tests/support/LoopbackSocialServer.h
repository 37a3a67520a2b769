#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Net/LoopbackHttpServer.h"

// A social network on 127.0.0.1: a login page that grants an authorization code (on a click, or at
// once), a token endpoint that trades the code for a token, and "me/feed" and "me/photos" that keep
// what they receive from a holder of a token it gave. Refusals and failures can be scripted. "/"
// shows the posts received, images included.
class LoopbackSocialServer final {
public:
    static inline const QString kAppId = QStringLiteral("4242424242");

    struct Post {
        QString path;                      // "/me/feed" or "/me/photos"
        QHash<QString, QByteArray> fields; // form fields and multipart parts by name
        QByteArray contentType;
        QImage image() const { return QImage::fromData(fields.value(QStringLiteral("source"))); }
    };

    enum class Login { GrantAtOnce, AskOnPage, Refuse };

    LoopbackSocialServer();

    bool start(LoopbackHttpServer::Mode mode = LoopbackHttpServer::Mode::CallerThread, quint16 port = 0);
    LoopbackHttpServer &http() { return m_http; }

    QUrl authorizationUrl() const { return m_http.url(QStringLiteral("/dialog/oauth")); }
    QUrl tokenUrl() const { return m_http.url(QStringLiteral("/oauth/access_token")); }
    QString graphBaseUrl() const { return m_http.url(QStringLiteral("/")).toString(); }
    // "Key=Value" settings that point the program at this server.
    QStringList settings() const;

    void setLogin(Login login);
    // Valid for this many seconds from the grant.
    void setTokenLifetime(qint64 seconds);
    // The next posts answer with this status (0: as usual) until changed.
    void setPostStatus(int status);
    // A token this server takes as its own, as though granted earlier.
    void addValidToken(const QString &token);
    void revokeTokens();

    QList<Post> posts() const;
    QStringList grantedTokens() const;
    int tokenRequests() const;
    // The parameters of the last authorization page asked for.
    QHash<QString, QString> lastAuthorization() const;

private:
    LoopbackHttpServer::Route handle(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Route authorize(const QHash<QString, QString> &query, bool decided, bool allow);
    LoopbackHttpServer::Route token(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Route post(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Route page() const;

    LoopbackHttpServer m_http;
    mutable QMutex m_mutex;
    Login m_login = Login::GrantAtOnce;
    qint64 m_tokenLifetime = 60 * 24 * 3600;
    int m_postStatus = 0;
    QHash<QString, QString> m_codes; // code → redirect address it was given for
    QStringList m_tokens;
    int m_tokenRequests = 0;
    QHash<QString, QString> m_lastAuthorization;
    QList<Post> m_posts;
    int m_nextId = 1;
};
