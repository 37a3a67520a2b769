/*
 * Logs a person in to a social network through the browser and sends graph requests with the token
 * that login yields. authorize builds the flow on first use, opens its listener and starts a
 * timer; the answer, an error, the time limit or a cancel then ends in onGranted or onLoginError,
 * where m_authorizing lets only the first through. Each ending stops the timer, closes the
 * listener, tells the login delegate and then emits loginFinished. Requests need a token and an
 * acceptable address; success, failure and refusal alike pass through finishRequest.
 */
#include "SocialClient.h"

#include <atomic>

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include "Services/AppLinks.h"
#include "Services/Logger.h"
#include "Services/SocialLoginDelegate.h"
#include "Services/SocialLoginFlow.h"
#include "Services/SocialLoginLoader.h"
#include "Services/SocialRequestDelegate.h"

namespace {

LogLevel s_socialClientLog{"SocialClient"};

// Shared by all clients and read when a login starts, so a change leaves a login already waiting
// with its old limit.
std::atomic<int> s_loginTimeLimitMs{SocialClient::kDefaultLoginTimeLimitMs};

QByteArray valueBytes(const QVariant &value)
{
    return value.toString().toUtf8();
}

bool isImage(const QVariant &value)
{
    return value.typeId() == QMetaType::QImage;
}

QByteArray jpegData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return data;
}

// A field name as it may stand in quotes of a part's header.
QByteArray quotedName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // Backslashes go first: done after the quotes, they would double the ones just added. A name
    // a"b\c becomes a\"b\\c. Line breaks turn into spaces, since one would end the header line
    // early.
    bytes.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

} // namespace

SocialClient::SocialClient(const Settings &settings, SocialLoginDelegate *loginDelegate, QObject *parent)
    : QObject(parent), m_settings(settings), m_loginDelegate(loginDelegate)
{
}

SocialClient::~SocialClient() = default;

bool SocialClient::isAcceptableAddress(const QUrl &address)
{
    // An address with a user or password part is refused whatever its scheme.
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && address.host() == QLatin1String("127.0.0.1"));
}

bool SocialClient::hasUsableSettings() const
{
    return !m_settings.appId.isEmpty() && isAcceptableAddress(m_settings.authorizationUrl)
        && isAcceptableAddress(m_settings.tokenUrl) && isAcceptableAddress(QUrl(m_settings.graphBaseUrl));
}

void SocialClient::setLoginTimeLimit(int milliseconds)
{
    s_loginTimeLimitMs = milliseconds;
}

int SocialClient::loginTimeLimit()
{
    return s_loginTimeLimitMs;
}

// Joins by path and then checks that scheme, host and port are still the base's, since the bearer
// token goes wherever the result points. A base path /v2 with the path //me/feed gives
// /v2/me/feed.
QUrl SocialClient::graphAddress(const QString &baseUrl, const QString &path)
{
    const QUrl base(baseUrl.trimmed(), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return {};
    // Put right after the text, a path would run into the host name (or the port) of a base
    // without a closing "/", and the token would go where that name leads.
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    QString relative = path;
    // Leading slashes go, because the base's path already ends in one and a doubled slash would
    // name another path.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    QUrl address = base;
    address.setPath(joined + relative, QUrl::TolerantMode);
    if (!address.isValid() || address.scheme() != base.scheme() || address.host() != base.host()
        || address.port() != base.port() || !address.userInfo().isEmpty())
        return {};
    return address;
}

void SocialClient::setAccessToken(const QString &token)
{
    // The logger learns the secret before the token can be read from this object.
    Logger::registerSecret(token);
    m_accessToken = token;
}

// A token without an expiration date counts as invalid, and so does one that expires at this very
// moment.
bool SocialClient::isSessionValid() const
{
    return !m_accessToken.isEmpty() && m_expirationDate.isValid()
        && m_expirationDate > QDateTime::currentDateTimeUtc();
}

QUrl SocialClient::callbackUrl() const
{
    return m_authorizing && m_flow ? m_flow->callback() : QUrl();
}

bool SocialClient::makeFlow()
{
    // The flow, its callbacks and the timer are made once and serve every later login, so the
    // callbacks must not assume which login they belong to.
    if (m_flow)
        return true;
    // Qt NetworkAuth comes with the first login, not with every start.
    SocialLoginFlowFactory *factory = SocialLoginLoader::factory();
    if (!factory)
        return false;
    m_flow = factory->createFlow({m_settings.authorizationUrl, m_settings.tokenUrl, m_settings.appId,
                                  QStringLiteral("Dederu+ received the answer; you may close this page.")});
    // Login 1 may time out and login 2 begin before the opener reports on page 1; its captured 1
    // then differs from the count 2, and login 2 goes on undisturbed.
    m_flow->openPage = [this](const QUrl &url) {
        // The opener may end long after its login did; it speaks only for its own.
        AppLinks::openURL(url, this, [this, login = m_loginCount](const QString &problem) {
            if (login == m_loginCount)
                onLoginError(QStringLiteral("no program could open the login page: ") + problem,
                             LoginProblem::PageNotOpened);
        });
    };
    m_loginTimer = new QTimer(this);
    m_loginTimer->setSingleShot(true);
    connect(m_loginTimer, &QTimer::timeout, this,
            [this] { onLoginError(QStringLiteral("no answer within the time limit"), LoginProblem::TimedOut); });
    m_flow->granted = [this] { onGranted(); };
    // The person's own refusal on the page is no problem to report.
    m_flow->failed = [this](const QString &error) {
        onLoginError(error, error == QLatin1String("access_denied") ? LoginProblem::None : LoginProblem::Failed);
    };
    return true;
}

void SocialClient::authorize(const QStringList &permissions)
{
    // Checked before the flow is made, because the flow takes its addresses from these settings
    // once and keeps them.
    if (!hasUsableSettings()) {
        DDLogWarn(s_socialClientLog, QStringLiteral("Social login: the settings name no usable service"));
        m_lastLoginProblem = LoginProblem::Failed;
        if (m_loginDelegate)
            m_loginDelegate->socialDidNotLogIn(false);
        return;
    }
    // A new flow's listener already stands, while one used before was closed when its login ended
    // and has to listen again. Without a listener the browser's answer would have nowhere to go.
    if (!makeFlow() || (!m_flow->isListening() && !m_flow->listen())) {
        m_lastLoginProblem = LoginProblem::Failed;
        if (m_loginDelegate)
            m_loginDelegate->socialDidNotLogIn(false);
        return;
    }
    // The state is set before grant, because the flow may ask for the page or report an error from
    // within that call, and onLoginError ignores errors while no login waits.
    m_authorizing = true;
    ++m_loginCount;
    m_lastLoginProblem = LoginProblem::None;
    m_loginTimer->start(loginTimeLimit());
    m_flow->grant(permissions.join(QLatin1Char(' ')));
}

void SocialClient::cancelAuthorization()
{
    // The problem None makes onLoginError report the login as cancelled; with no login waiting,
    // nothing happens.
    onLoginError(QStringLiteral("cancelled"), LoginProblem::None);
}

void SocialClient::onGranted()
{
    if (!m_authorizing)
        return;
    // Cleared before anything else, so that a late error, timeout or cancel finds no login to end.
    m_authorizing = false;
    m_loginTimer->stop();
    m_flow->close();
    // Read before the new token replaces the old one; it decides below between an extended token
    // and a first login.
    const bool hadToken = !m_accessToken.isEmpty();
    setAccessToken(m_flow->token());
    // An answer that names no expiry is taken to last 60 days, since isSessionValid would reject a
    // token without a date.
    m_expirationDate = m_flow->expiration().isValid() ? m_flow->expiration() : QDateTime::currentDateTimeUtc().addDays(60);
    const bool loggedIn = !m_accessToken.isEmpty();
    if (m_loginDelegate) {
        if (!loggedIn)
            m_loginDelegate->socialDidNotLogIn(false);
        else if (hadToken && isSessionValid())
            m_loginDelegate->socialDidExtendToken(m_accessToken, m_expirationDate);
        else
            m_loginDelegate->socialDidLogIn();
    }
    Q_EMIT loginFinished(loggedIn);
}

void SocialClient::onLoginError(const QString &error, LoginProblem problem)
{
    // One failure can be reported more than once, and the timer may fire as well; the first report
    // ends the login and the rest stop here. Past this point the flow and the timer exist, as
    // authorize sets the flag only after makeFlow succeeded.
    if (!m_authorizing)
        return;
    m_authorizing = false;
    m_lastLoginProblem = problem;
    m_loginTimer->stop();
    m_flow->close();
    DDLogInfo(s_socialClientLog, QStringLiteral("Social login ended without a token: %1").arg(error));
    // Only None counts as the person's own doing: access_denied and cancelAuthorization give true,
    // a timeout or an unopened page false.
    if (m_loginDelegate)
        m_loginDelegate->socialDidNotLogIn(problem == LoginProblem::None);
    Q_EMIT loginFinished(false);
}

void SocialClient::logout(SocialLoginDelegate *delegate)
{
    m_accessToken.clear();
    m_expirationDate = QDateTime();
    // The flow holds its own copy of the token and a refresh token, which would otherwise outlive
    // the logout.
    if (m_flow)
        m_flow->forgetTokens();
    if (delegate)
        delegate->socialDidLogOut();
}

QByteArray SocialClient::formBody(const Parameters &parameters)
{
    QUrlQuery query;
    // Keys and values are encoded before they enter the query, because QUrlQuery leaves a plus
    // sign alone and a form reader takes it for a space. The value a+b&c is sent as a%2Bb%26c.
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())),
                           QString::fromLatin1(QUrl::toPercentEncoding(it.value().toString())));
    return query.toString(QUrl::FullyEncoded).toLatin1();
}

// Each part is a boundary line, its headers, an empty line and the data; the last boundary carries
// two closing hyphens. The boundary must not occur in any value, or the receiver would cut the
// part there.
QPair<QByteArray, QByteArray> SocialClient::multipartBody(const Parameters &parameters, const QByteArray &boundary)
{
    QByteArray body;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        body += "--" + boundary + "\r\n";
        if (isImage(it.value())) {
            body += "Content-Disposition: form-data; name=\"" + quotedName(it.key()) + "\"; filename=\""
                  + quotedName(it.key()) + ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
            body += jpegData(it.value().value<QImage>());
        } else {
            body += "Content-Disposition: form-data; name=\"" + quotedName(it.key())
                  + "\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
            body += valueBytes(it.value());
        }
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return {body, "multipart/form-data; boundary=" + boundary};
}

// The delegate is kept as a bare pointer until the outcome arrives, so it must live that long;
// null is allowed and drops the outcome.
void SocialClient::requestWithGraphPath(const QString &path, const Parameters &parameters, const QString &method,
                                        SocialRequestDelegate *delegate)
{
    const QUrl address = graphAddress(m_settings.graphBaseUrl, path);
    HttpResponse refused;
    if (m_accessToken.isEmpty())
        refused.errorText = QStringLiteral("Not logged in");
    else if (!isAcceptableAddress(address) || !isAcceptableAddress(QUrl(m_settings.graphBaseUrl)))
        refused.errorText = QStringLiteral("The graph address is neither https nor on 127.0.0.1");
    if (!refused.errorText.isEmpty()) {
        refused.error = HttpError::Network;
        // Queued, so the delegate is not called before this method returns, just as with a request
        // that is really sent.
        QMetaObject::invokeMethod(this, [this, delegate, refused] { finishRequest(delegate, refused); },
                                  Qt::QueuedConnection);
        return;
    }
    HttpRequest request(address);
    request.timeoutMs = 30000;
    request.setHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    // GET is matched in either case and puts the parameters in the address; any other method is
    // sent as a POST.
    if (method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
        QUrlQuery query;
        for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
            query.addQueryItem(it.key(), it.value().toString());
        QUrl withQuery = address;
        withQuery.setQuery(query);
        request.url = withQuery;
    } else {
        request.method = HttpMethod::Post;
        // A single image makes the whole post multipart, since a plain form would carry only its
        // text conversion.
        const bool multipart = std::any_of(parameters.constBegin(), parameters.constEnd(), isImage);
        if (multipart) {
            // A random 64-bit number in hexadecimal makes it very unlikely that a value contains
            // the boundary.
            const QByteArray boundary = "dederu" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            const auto [body, type] = multipartBody(parameters, boundary);
            request.body = body;
            request.contentType = type;
        } else {
            request.body = formBody(parameters);
            request.contentType = "application/x-www-form-urlencoded";
        }
    }
    HttpClient::shared().get(request, [this, delegate](const HttpResponse &response) { finishRequest(delegate, response); },
                             this);
}

void SocialClient::finishRequest(SocialRequestDelegate *delegate, const HttpResponse &response)
{
    // Both must hold: the exchange itself worked and the status is from 200 to 299. A 404 that
    // arrived intact is still a failure.
    const bool loaded = response.error == HttpError::None && response.statusCode >= 200 && response.statusCode < 300;
    if (!loaded) {
        DDLogWarn(s_socialClientLog, QStringLiteral("Social request failed: %1 %2")
                         .arg(response.statusCode)
                         .arg(response.errorText));
        // The transport's own text comes first; without one, the first 200 bytes of the answer
        // serve as the reason.
        if (delegate)
            delegate->socialRequestDidFail(response.statusCode, response.errorText.isEmpty()
                                                                    ? QString::fromUtf8(response.body.left(200))
                                                                    : response.errorText);
        // A 401 also concerns the session, so the login delegate hears of it after the request's
        // own delegate. The token stays stored.
        if (response.statusCode == 401 && m_loginDelegate)
            m_loginDelegate->socialSessionInvalidated();
        return;
    }
    // A body that is not JSON arrives as an invalid QVariant, still reported as loaded.
    if (delegate)
        delegate->socialRequestDidLoad(QJsonDocument::fromJson(response.body).toVariant());
}
