/*
 * Answers a login, a token trade and posts over a loopback HTTP server; requests go through
 * handle, which picks the answer by path and method. A granted login stores a code in m_codes, the
 * token request trades that code for an entry in m_tokens, and a post that shows such a token
 * lands in m_posts, which the page and the image addresses read back. The handlers share this
 * state with the setters and getters a test calls, under m_mutex. That mutex is not recursive, so
 * code that holds it must not call posts() or another method that locks.
 */
#include "LoopbackSocialServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "Net/MultipartReader.h"

namespace {

using Route = LoopbackHttpServer::Route;

// Decodes both the query of an address and a form body. A key given twice keeps its last value.
QHash<QString, QString> queryItems(const QString &query)
{
    QHash<QString, QString> items;
    // A plus sign means a space in form encoding, but QUrlQuery leaves it as it is. The swap has
    // to come before the decoding: that way "a+b" becomes "a b", while "a%2Bb" still becomes
    // "a+b".
    const QUrlQuery parsed(QString(query).replace(QLatin1Char('+'), QLatin1Char(' ')));
    for (const auto &[key, value] : parsed.queryItems(QUrl::FullyDecoded))
        items.insert(key, value);
    return items;
}

QString randomText()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

Route json(const QJsonObject &object, int status = 200)
{
    Route route = Route::text(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
    route.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))};
    return route;
}

Route html(const QString &body)
{
    Route route = Route::text(body.toUtf8());
    route.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8"))};
    return route;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Name and bytes of each part of a multipart/form-data body.
QHash<QString, QByteArray> formParts(const QByteArray &body, const QByteArray &contentType)
{
    QHash<QString, QByteArray> fields;
    const QByteArray boundary = MultipartReader::boundaryOf(contentType);
    if (boundary.isEmpty())
        return fields;
    // The content type gives the bare boundary, while in the body two dashes stand before it.
    MultipartReader reader("--" + boundary);
    QString name;
    for (const MultipartReader::Event &event : reader.feed(body)) {
        if (event.kind == MultipartReader::Event::Kind::PartBegan) {
            name.clear();
            for (const auto &[header, value] : event.headers) {
                if (header.compare("Content-Disposition", Qt::CaseInsensitive) != 0)
                    continue;
                // In form-data; name="source"; filename="a.jpg" the first match is at 11, so the
                // value runs from 17 up to the quote at 23: six characters, "source".
                const qsizetype start = value.indexOf("name=\"");
                const qsizetype end = start < 0 ? -1 : value.indexOf('"', start + 6);
                if (end > start)
                    name = QString::fromUtf8(value.mid(start + 6, end - start - 6));
            }
            // Entered before its data comes, so a part without data still shows up as an empty
            // field. The data events then append, since a part may come in several pieces.
            fields.insert(name, {});
        } else if (event.kind == MultipartReader::Event::Kind::PartData) {
            fields[name] += event.data;
        }
    }
    return fields;
}

} // namespace

LoopbackSocialServer::LoopbackSocialServer()
{
    m_http.setMaxRequestBytes(32 * 1024 * 1024);
    m_http.setFallbackHandler([this](const LoopbackHttpServer::Request &request) { return handle(request); });
}

bool LoopbackSocialServer::start(LoopbackHttpServer::Mode mode, quint16 port)
{
    return m_http.start(mode, port);
}

QStringList LoopbackSocialServer::settings() const
{
    return {QStringLiteral("SocialAuthorizationURL=") + authorizationUrl().toString(),
            QStringLiteral("SocialTokenURL=") + tokenUrl().toString(),
            QStringLiteral("SocialGraphBaseURL=") + graphBaseUrl(), QStringLiteral("FacebookAppID=") + kAppId};
}

void LoopbackSocialServer::setLogin(Login login)
{
    QMutexLocker locker(&m_mutex);
    m_login = login;
}

// Goes out as expires_in with tokens granted from now on; a token stays accepted until
// revokeTokens clears the list.
void LoopbackSocialServer::setTokenLifetime(qint64 seconds)
{
    QMutexLocker locker(&m_mutex);
    m_tokenLifetime = seconds;
}

void LoopbackSocialServer::setPostStatus(int status)
{
    QMutexLocker locker(&m_mutex);
    m_postStatus = status;
}

void LoopbackSocialServer::addValidToken(const QString &token)
{
    QMutexLocker locker(&m_mutex);
    m_tokens.append(token);
}

// Posts get a 401 after this until a token is granted or added again. Codes not yet traded stay
// good.
void LoopbackSocialServer::revokeTokens()
{
    QMutexLocker locker(&m_mutex);
    m_tokens.clear();
}

QList<LoopbackSocialServer::Post> LoopbackSocialServer::posts() const
{
    QMutexLocker locker(&m_mutex);
    return m_posts;
}

QStringList LoopbackSocialServer::grantedTokens() const
{
    QMutexLocker locker(&m_mutex);
    return m_tokens;
}

// Counts refused requests as well as granted ones.
int LoopbackSocialServer::tokenRequests() const
{
    QMutexLocker locker(&m_mutex);
    return m_tokenRequests;
}

QHash<QString, QString> LoopbackSocialServer::lastAuthorization() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastAuthorization;
}

Route LoopbackSocialServer::handle(const LoopbackHttpServer::Request &request)
{
    const QString path = request.path;
    if (path == QLatin1String("/dialog/oauth") && request.method == "GET")
        return authorize(queryItems(request.query), false, false);
    if (path == QLatin1String("/dialog/decide") && request.method == "GET") {
        const QHash<QString, QString> query = queryItems(request.query);
        return authorize(query, true, query.value(QStringLiteral("allow")) == QLatin1String("1"));
    }
    if (path == QLatin1String("/oauth/access_token") && request.method == "POST")
        return token(request);
    if ((path == QLatin1String("/me/feed") || path == QLatin1String("/me/photos")) && request.method == "POST")
        return post(request);
    if (path == QLatin1String("/") && request.method == "GET")
        return page();
    if (path.startsWith(QLatin1String("/image/"))) {
        const int index = path.mid(7).toInt();
        // Works on a copy, so the range check and the lookups see the same list even if a post is
        // added meanwhile.
        const QList<Post> all = posts();
        if (index >= 0 && index < all.size() && all.at(index).fields.contains(QStringLiteral("source"))) {
            Route route = Route::text(all.at(index).fields.value(QStringLiteral("source")));
            route.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))};
            return route;
        }
    }
    return Route::text("Not Found", 404);
}

Route LoopbackSocialServer::authorize(const QHash<QString, QString> &query, bool decided, bool allow)
{
    const QUrl redirect(query.value(QStringLiteral("redirect_uri")));
    Login login;
    {
        // The lock must end with this block, because the grant further down takes it again.
        QMutexLocker locker(&m_mutex);
        // The links on the page bring back only the carried parameters, so the record stays that
        // of the client's own request.
        if (!decided)
            m_lastAuthorization = query;
        login = m_login;
    }
    // Only a listener on this machine ever receives a code.
    if (query.value(QStringLiteral("client_id")) != kAppId || redirect.scheme() != QLatin1String("http")
        || redirect.host() != QLatin1String("127.0.0.1"))
        return Route::text("Unknown application or return address", 400);
    if (!decided && login == Login::AskOnPage) {
        QUrlQuery carried;
        // addQueryItem expects text that is already encoded. Without this step an "&" inside the
        // state would split it in two, and a plus sign would come back from queryItems as a space.
        for (const QString &key : {QStringLiteral("redirect_uri"), QStringLiteral("state"), QStringLiteral("client_id")})
            carried.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(query.value(key))));
        const QString base = QStringLiteral("/dialog/decide?") + carried.toString(QUrl::FullyEncoded);
        // Both values go into one arg call, which fills the markers in a single pass. With two
        // chained calls, a "%2F" from the encoded return address could be taken for the marker %2.
        return html(QStringLiteral("<!doctype html><html><head><title>Log in</title></head><body>"
                                   "<h1>Loopback social network</h1><p>Dederu+ asks to post for you (%1).</p>"
                                   "<p><a href=\"%2&amp;allow=1\">Allow</a> &nbsp; <a href=\"%2&amp;allow=0\">Refuse</a></p>"
                                   "</body></html>")
                        .arg(escaped(query.value(QStringLiteral("scope"))), escaped(base)));
    }
    // After the page, the link that was clicked decides. Before it, AskOnPage has already returned
    // above, so GrantAtOnce grants and Refuse denies.
    const bool grants = decided ? allow : login == Login::GrantAtOnce;
    QUrlQuery answer;
    if (grants) {
        const QString code = randomText();
        QMutexLocker locker(&m_mutex);
        // Kept with its return address, which the token request must repeat exactly.
        m_codes.insert(code, redirect.toString());
        answer.addQueryItem(QStringLiteral("code"), code);
    } else {
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    }
    answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(query.value(QStringLiteral("state")))));
    QUrl target = redirect;
    target.setQuery(answer.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    return Route::redirect(target.toEncoded());
}

Route LoopbackSocialServer::token(const LoopbackHttpServer::Request &request)
{
    const QHash<QString, QString> form = queryItems(QString::fromLatin1(request.body));
    QMutexLocker locker(&m_mutex);
    ++m_tokenRequests;
    const QString code = form.value(QStringLiteral("code"));
    // The contains check is needed: an unknown code would yield an empty address, equal to that of
    // a form without redirect_uri. A refused request leaves the code in place, so it can still be
    // traded.
    if (!m_codes.contains(code) || m_codes.value(code) != form.value(QStringLiteral("redirect_uri"))
        || form.value(QStringLiteral("client_id")) != kAppId)
        return json({{QStringLiteral("error"), QStringLiteral("invalid_grant")}}, 400);
    m_codes.remove(code); // a code serves once
    const QString token = QStringLiteral("tok") + randomText() + randomText();
    m_tokens.append(token);
    return json({{QStringLiteral("access_token"), token},
                 {QStringLiteral("token_type"), QStringLiteral("bearer")},
                 {QStringLiteral("expires_in"), m_tokenLifetime}});
}

Route LoopbackSocialServer::post(const LoopbackHttpServer::Request &request)
{
    const QByteArray authorization = request.header("Authorization");
    QMutexLocker locker(&m_mutex);
    // Checked before the scripted status, so a bad token gets 401 even while failures are
    // scripted.
    if (!authorization.startsWith("Bearer ") || !m_tokens.contains(QString::fromUtf8(authorization.mid(7))))
        return json({{QStringLiteral("error"), QStringLiteral("invalid_token")}}, 401);
    // Only a status outside 200 to 299 is sent as scripted, and such a post is not kept. With 0
    // or, say, 201 the post is stored and answered as usual.
    if (m_postStatus != 0 && (m_postStatus < 200 || m_postStatus >= 300))
        return json({{QStringLiteral("error"), QStringLiteral("scripted failure")}}, m_postStatus);
    Post post;
    post.path = request.path;
    post.contentType = request.header("Content-Type");
    if (post.contentType.startsWith("multipart/form-data")) {
        post.fields = formParts(request.body, post.contentType);
    } else {
        for (const auto &[key, value] : queryItems(QString::fromLatin1(request.body)).asKeyValueRange())
            post.fields.insert(key, value.toUtf8());
    }
    m_posts.append(post);
    return json({{QStringLiteral("id"), QString::number(m_nextId++)}});
}

Route LoopbackSocialServer::page() const
{
    const QList<Post> all = posts();
    QString body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Posts</title>"
                                  "<meta http-equiv=\"refresh\" content=\"5\"></head><body><h1>Posts received: %1</h1>")
                       .arg(all.size());
    // Newest first, while i remains the index in m_posts that "/image/" expects: three posts are
    // listed as 2, 1, 0. Posts are only ever appended, so these addresses stay right as more
    // arrive.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const Post &post = all.at(i);
        body += QStringLiteral("<div style=\"border:1px solid #888;margin:8px;padding:8px\"><b>%1</b><br>")
                    .arg(escaped(post.path));
        for (auto it = post.fields.constBegin(); it != post.fields.constEnd(); ++it) {
            if (it.key() == QLatin1String("source"))
                body += QStringLiteral("<img src=\"/image/%1\" style=\"max-width:480px\"><br>").arg(i);
            else
                body += QStringLiteral("%1: %2<br>").arg(escaped(it.key()), escaped(QString::fromUtf8(it.value())));
        }
        body += QStringLiteral("</div>");
    }
    return html(body + QStringLiteral("</body></html>"));
}
