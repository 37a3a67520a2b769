/*
 * Drives a social network client through login and posting against a server on the loopback
 * address. authorize() has a recorded launcher start the opener with the login page's address,
 * followLoginPage() fetches that page in the browser's place, and a recording delegate notes how
 * the login ended. Posts go out through requestWithGraphPath(), and both the delegate's answer and
 * the request the server saw are checked. init() builds server, launcher and client anew for each
 * test. The module loading test must stay first, because it needs a process in which no login has
 * happened.
 */
#include <memory>
#include <optional>

#include <QFile>
#include <QImage>
#include <QTest>
#include <QUrlQuery>

#include "Net/HttpClient.h"
#include "Services/Logger.h"
#include "Services/SocialClient.h"
#include "Services/SocialLoginDelegate.h"
#include "Services/SocialLoginLoader.h"
#include "Services/SocialRequestDelegate.h"
#include "support/LoopbackSocialServer.h"
#include "support/MappedLibraries.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"

namespace {

constexpr int kTimeout = 20000;

// Notes each callback as a word, in order of arrival. Comparing the whole list therefore also
// shows that nothing came twice and nothing else came.
struct RecordingLoginDelegate final : SocialLoginDelegate {
    QStringList calls;
    // False also when no callback came at all, so it has meaning only together with calls.
    bool cancelled = false;
    void socialDidLogIn() override { calls << QStringLiteral("login"); }
    void socialDidNotLogIn(bool wasCancelled) override
    {
        cancelled = wasCancelled;
        calls << QStringLiteral("no login");
    }
    void socialDidExtendToken(const QString &, const QDateTime &) override { calls << QStringLiteral("extended"); }
    void socialDidLogOut() override { calls << QStringLiteral("logout"); }
    void socialSessionInvalidated() override { calls << QStringLiteral("invalidated"); }
};

// Keeps the outcome of one request: the answer if it loaded, the status code if it failed. Tests
// make it a local and wait for a callback before it goes out of scope.
struct RecordingRequestDelegate final : SocialRequestDelegate {
    QStringList calls;
    int status = 0;
    QVariant result;
    void socialRequestDidLoad(const QVariant &answer) override
    {
        result = answer;
        calls << QStringLiteral("loaded");
    }
    void socialRequestDidFail(int statusCode, const QString &) override
    {
        status = statusCode;
        calls << QStringLiteral("failed");
    }
};

// The local addresses of the sockets listening on the port, as the kernel lists them (hex, as in
// /proc/net/tcp and tcp6).
QStringList listeningAddresses(quint16 port)
{
    QStringList addresses;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        // A table that cannot be opened is passed over, as tcp6 is missing where the kernel has no
        // IPv6.
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column titles.
        file.readLine();
        while (!file.atEnd()) {
            // simplified() turns the padding into single spaces, so that field 1 is the local
            // address and field 3 the state. From "0: 0100007F:1F90 00000000:0000 0A", local
            // becomes 0100007F and 1F90, which is port 8080.
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(QLatin1Char(' '));
            const QStringList local = fields.value(1).split(QLatin1Char(':'));
            constexpr auto kListen = "0A";
            // value() gives an empty string where a line is too short, so such a line matches no
            // state and is left out.
            if (fields.value(3) == QLatin1String(kListen) && local.value(1).toUInt(nullptr, 16) == port)
                addresses << local.value(0);
        }
    }
    return addresses;
}

// The photo test looks for this green of 160 in the picture the server received.
QImage testImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(20, 160, 40));
    return image;
}

} // namespace

class tst_SocialClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // First of all: the process has not logged in before.
    void loadsItsModuleOnTheFirstLogin();

    void logsInThroughTheBrowserOnLoopbackOnly();
    void loginOutcomes_data();
    void loginOutcomes();
    void postsEachKindWithTheTokenInAHeader_data();
    void postsEachKindWithTheTokenInAHeader();
    void failedPosts_data();
    void failedPosts();
    void acceptsOnlySafeAddresses_data();
    void acceptsOnlySafeAddresses();
    void loginsThatEndWithoutAnAnswer_data();
    void loginsThatEndWithoutAnAnswer();
    void graphPathsStayOnTheConfiguredHost_data();
    void graphPathsStayOnTheConfiguredHost();
    void aGraphBaseWithoutClosingSlashPostsToItsOwnHost_data();
    void aGraphBaseWithoutClosingSlashPostsToItsOwnHost();

private:
    SocialClient::Settings settings() const;
    // Starts a login and answers the login page as a browser would; the callback's address
    // receives what the page answers, the state replaced when one is given.
    void followLoginPage(const std::optional<QString> &state = std::nullopt);

    std::unique_ptr<LoopbackSocialServer> m_server;
    std::unique_ptr<RecordingLauncher> m_launcher;
    // The client is given this object's address, so init() empties it by assignment and never
    // replaces it. Being declared before m_client, it is also destroyed after it.
    RecordingLoginDelegate m_login;
    std::unique_ptr<SocialClient> m_client;
};

void tst_SocialClient::initTestCase()
{
    // Has to be set before the first login, which is when the module is looked for.
    SocialLoginLoader::setModuleDirectory(TestFolders::modules());
}

void tst_SocialClient::init()
{
    // Secrets registered by an earlier test would otherwise still be masked and could make the
    // redaction check pass for the wrong reason.
    Logger::clearRegisteredSecrets();
    m_server = std::make_unique<LoopbackSocialServer>();
    QVERIFY(m_server->start());
    m_launcher = std::make_unique<RecordingLauncher>();
    m_login = {};
    // Comes after start(), because settings() asks the server for its addresses.
    m_client = std::make_unique<SocialClient>(settings(), &m_login);
}

void tst_SocialClient::cleanup()
{
    // The limit is static, so the 300 ms set by one test would otherwise hold for the logins of
    // all later ones.
    SocialClient::setLoginTimeLimit(SocialClient::kDefaultLoginTimeLimitMs);
    // The client goes first, since a test may end with a login still open that refers to the
    // server.
    m_client.reset();
    m_launcher.reset();
    m_server.reset();
}

SocialClient::Settings tst_SocialClient::settings() const
{
    return {m_server->authorizationUrl(), m_server->tokenUrl(), m_server->graphBaseUrl(), LoopbackSocialServer::kAppId};
}

void tst_SocialClient::followLoginPage(const std::optional<QString> &state)
{
    m_client->authorize({QStringLiteral("publish_stream")});
    // The opener may start only after authorize() has returned, so its start is awaited before the
    // page's address is read.
    QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
    QCOMPARE(m_launcher->starts().first().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
    QUrl page(m_launcher->starts().first().arguments.value(0));
    QCOMPARE(page.adjusted(QUrl::RemoveQuery), m_server->authorizationUrl());
    // The state ties an answer to the login that asked for it. The old one is removed first,
    // because addQueryItem() would only put a second state beside it.
    if (state) {
        QUrlQuery query(page);
        query.removeQueryItem(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), *state);
        page.setQuery(query);
    }
    std::optional<HttpResponse> answer;
    // get() returns before the response is there; the wait that follows runs the event loop which
    // delivers it into answer.
    HttpClient::shared().get(HttpRequest(page), [&](const HttpResponse &response) { answer = response; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeout);
    // Says only that the exchange over HTTP worked. Whether the login was granted is for the
    // caller to check.
    QCOMPARE(answer->error, HttpError::None);
}

// Looks at the libraries mapped into the process before and after a login. The absence checks
// prove something only while no earlier login has loaded the module.
void tst_SocialClient::loadsItsModuleOnTheFirstLogin()
{
    // Qt NetworkAuth comes with the module, which comes with the first login.
    QVERIFY(!MappedLibraries::contains(QStringLiteral("libQt6NetworkAuth")));
    QVERIFY(!MappedLibraries::contains(QStringLiteral("lib") + SocialLoginLoader::kModuleName));
    followLoginPage();
    QTRY_COMPARE_WITH_TIMEOUT(m_login.calls, QStringList{QStringLiteral("login")}, kTimeout);
    // A list of exactly one token also shows that the login asked for no second grant.
    QCOMPARE(m_server->grantedTokens(), QStringList{m_client->accessToken()});
    QVERIFY(MappedLibraries::contains(QStringLiteral("libQt6NetworkAuth")));
    QVERIFY(MappedLibraries::contains(QStringLiteral("lib") + SocialLoginLoader::kModuleName));
}

void tst_SocialClient::logsInThroughTheBrowserOnLoopbackOnly()
{
    followLoginPage();
    QTRY_COMPARE_WITH_TIMEOUT(m_login.calls, QStringList{QStringLiteral("login")}, kTimeout);

    const QHash<QString, QString> asked = m_server->lastAuthorization();
    QCOMPARE(asked.value(QStringLiteral("scope")), QStringLiteral("publish_stream"));
    QCOMPARE(asked.value(QStringLiteral("client_id")), LoopbackSocialServer::kAppId);
    // A missing state would read as an empty string of size 0 and fail here too.
    QVERIFY(asked.value(QStringLiteral("state")).size() >= 8);
    // The address must be the number itself, because a name such as localhost depends on how the
    // machine resolves it.
    QCOMPARE(QUrl(asked.value(QStringLiteral("redirect_uri"))).host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_server->grantedTokens(), QStringList{m_client->accessToken()});
    // The token is a secret from the moment it arrives: no log line shows it.
    QVERIFY(m_client->accessToken().size() >= 4);
    // init() emptied the registered secrets, so a token from an earlier test cannot account for
    // the masking.
    QCOMPARE(Logger::redact(QStringLiteral("token ") + m_client->accessToken()), QStringLiteral("token ***"));
    QVERIFY(m_client->isSessionValid());
    // A lower bound and not an exact date, because the clock moves on while the login runs.
    QVERIFY(m_client->expirationDate() > QDateTime::currentDateTimeUtc().addDays(59));
    QVERIFY(!m_client->isAuthorizing());

    // The listener answered on the loopback address alone, never on every address.
    m_client->authorize({QStringLiteral("publish_stream")});
    // This second login is left unanswered, so its listener is still open when the kernel's tables
    // are read. cleanup() drops it together with the client.
    const quint16 port = quint16(m_client->callbackUrl().port());
    QVERIFY(port > 0);
    QCOMPARE(listeningAddresses(port), QStringList{QStringLiteral("0100007F")});
}

// An empty state leaves the page's own in place, and an empty list of calls means that the
// delegate must hear nothing. Both rows expect no token request, as neither answer may be
// exchanged for a token.
void tst_SocialClient::loginOutcomes_data()
{
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("tokenRequests");

    QTest::newRow("refused") << int(LoopbackSocialServer::Login::Refuse) << QString() << QStringList{"no login"} << true << 0;
    // An answer with a state of another login is someone else's: nothing is granted and nothing ends.
    QTest::newRow("wrong state") << int(LoopbackSocialServer::Login::GrantAtOnce) << QStringLiteral("forged0state")
                                 << QStringList{} << false << 0;
}

void tst_SocialClient::loginOutcomes()
{
    QFETCH(int, login);
    QFETCH(QString, state);
    QFETCH(QStringList, calls);
    QFETCH(bool, cancelled);
    QFETCH(int, tokenRequests);
    // Set before the page is fetched, since the server's answer to that fetch depends on it.
    m_server->setLogin(LoopbackSocialServer::Login(login));

    // The empty string has to become nullopt here: an optional holding an empty string would
    // replace the state with an empty one.
    followLoginPage(state.isEmpty() ? std::nullopt : std::optional<QString>(state));
    if (calls.isEmpty())
        QTest::qWait(300); // nothing is to happen: give a wrong grant the time to show
    else
        QTRY_COMPARE_WITH_TIMEOUT(m_login.calls, calls, kTimeout);

    // For the row without calls this is the check itself, made after the wait; for the other it
    // repeats what the wait has already seen.
    QCOMPARE(m_login.calls, calls);
    QCOMPARE(m_login.cancelled, cancelled);
    QCOMPARE(m_server->tokenRequests(), tokenRequests);
    QVERIFY(m_client->accessToken().isEmpty());
    QVERIFY(!m_client->isSessionValid());
}

void tst_SocialClient::postsEachKindWithTheTokenInAHeader_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("photo") << "me/photos"
                           << QVariantMap{{"source", QVariant::fromValue(testImage())}, {"message", "Sunrise & fog = nice"}}
                           << QByteArray("multipart/form-data");
    // The texts hold characters that separate form fields. Sent unescaped, this message would
    // arrive as "a=1" with a further field b.
    QTest::newRow("status") << "me/feed" << QVariantMap{{"type", "status"}, {"message", "a=1&b=2 ü"}}
                            << QByteArray("application/x-www-form-urlencoded");
    QTest::newRow("link") << "me/feed"
                          << QVariantMap{{"type", "link"}, {"link", "https://example.org/?a=1&b=2"}, {"description", "cam"}}
                          << QByteArray("application/x-www-form-urlencoded");
}

void tst_SocialClient::postsEachKindWithTheTokenInAHeader()
{
    QFETCH(QString, path);
    QFETCH(QVariantMap, parameters);
    QFETCH(QByteArray, contentType);
    const QString token = QStringLiteral("valid-token-123");
    // The token is made known to the server and handed to the client directly, with an expiry a
    // day ahead, so that the post needs no login.
    m_server->addValidToken(token);
    m_client->setAccessToken(token);
    m_client->setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));

    RecordingRequestDelegate request;
    m_client->requestWithGraphPath(path, parameters, QStringLiteral("POST"), &request);
    QTRY_COMPARE_WITH_TIMEOUT(request.calls, QStringList{QStringLiteral("loaded")}, kTimeout);

    QCOMPARE(request.result.toMap().value(QStringLiteral("id")).toString(), QStringLiteral("1"));
    const QList<LoopbackSocialServer::Post> posts = m_server->posts();
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().path, QLatin1Char('/') + path);
    // Only the start is compared, because a multipart type is followed by its boundary.
    QVERIFY(posts.first().contentType.startsWith(contentType));
    // Every parameter must arrive under its own name, "type" included. Text is compared exactly as
    // UTF-8, while a picture is compared by size and by one pixel within a tolerance, as its
    // encoding may shift colours.
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (it.value().typeId() == QMetaType::QImage) {
            const QImage received = posts.first().image();
            QCOMPARE(received.size(), testImage().size());
            QVERIFY(qAbs(received.pixelColor(10, 10).green() - 160) < 8);
        } else {
            QCOMPARE(QString::fromUtf8(posts.first().fields.value(it.key())), it.value().toString());
        }
    }
    const LoopbackHttpServer::Request seen = m_server->http().requests().last();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.header("Authorization"), "Bearer " + token.toUtf8());
    // The token belongs in the header alone. Addresses are commonly written to logs, so a copy
    // there would spread it.
    QVERIFY(!seen.target.contains(token.toUtf8()));
    QVERIFY(seen.query.isEmpty());
}

void tst_SocialClient::failedPosts_data()
{
    QTest::addColumn<bool>("tokenKnown");
    QTest::addColumn<int>("postStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("loginCalls");

    // The server is not told of this token and no status is forced, so the 401 is its own verdict.
    // Only this row expects the session to be reported as invalidated; the 500 and 403 rows must
    // leave the login alone.
    QTest::newRow("token refused") << false << 0 << 401 << QStringList{"invalidated"};
    QTest::newRow("server error") << true << 500 << 500 << QStringList{};
    QTest::newRow("forbidden") << true << 403 << 403 << QStringList{};
}

void tst_SocialClient::failedPosts()
{
    QFETCH(bool, tokenKnown);
    QFETCH(int, postStatus);
    QFETCH(int, status);
    QFETCH(QStringList, loginCalls);
    const QString token = QStringLiteral("some-token");
    if (tokenKnown)
        m_server->addValidToken(token);
    m_server->setPostStatus(postStatus);
    m_client->setAccessToken(token);
    // An expiry this far off keeps the client's own date check from being the cause of the
    // failure.
    m_client->setExpirationDate(QDateTime::currentDateTimeUtc().addYears(100));

    RecordingRequestDelegate request;
    m_client->requestWithGraphPath(QStringLiteral("me/feed"), {{"type", "status"}, {"message", "hi"}},
                                   QStringLiteral("POST"), &request);
    QTRY_COMPARE_WITH_TIMEOUT(request.calls, QStringList{QStringLiteral("failed")}, kTimeout);
    QCOMPARE(request.status, status);
    QCOMPARE(m_login.calls, loginCalls);
    // Holds for all rows: a refused post must not be recorded as received.
    QVERIFY(m_server->posts().isEmpty());
}

void tst_SocialClient::acceptsOnlySafeAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("acceptable");

    // Two kinds pass: https, and plain http to the literal loopback address. The name localhost
    // does not, nor does https with a user and password before the host.
    QTest::newRow("https") << "https://graph.example.net/" << true;
    QTest::newRow("http on loopback") << "http://127.0.0.1:8645/" << true;
    QTest::newRow("http elsewhere") << "http://graph.example.net/" << false;
    QTest::newRow("http on localhost name") << "http://localhost:8645/" << false;
    QTest::newRow("user info") << "https://user:pw@graph.example.net/" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SocialClient::acceptsOnlySafeAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, acceptable);
    QCOMPARE(SocialClient::isAcceptableAddress(QUrl(address)), acceptable);

    // A graph address that is not acceptable never receives the token.
    SocialClient::Settings unsafe = settings();
    unsafe.graphBaseUrl = address;
    SocialClient client(unsafe, &m_login);
    client.setAccessToken(QStringLiteral("never-sent"));
    RecordingRequestDelegate request;
    // Only refused addresses are tried, since an accepted one would send a real request to the
    // host it names.
    if (!acceptable) {
        client.requestWithGraphPath(QStringLiteral("me/feed"), {{"message", "x"}}, QStringLiteral("POST"), &request);
        // The refusal must still reach the delegate as a failure, so that a caller is not left
        // waiting.
        QTRY_COMPARE_WITH_TIMEOUT(request.calls, QStringList{QStringLiteral("failed")}, kTimeout);
        QCOMPARE(m_server->http().requestCount(), 0);
    }
}

void tst_SocialClient::loginsThatEndWithoutAnAnswer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("problem");
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("the opener fails") << "opener fails" << int(SocialClient::LoginProblem::PageNotOpened) << false;
    QTest::newRow("no opener") << "no opener" << int(SocialClient::LoginProblem::PageNotOpened) << false;
    QTest::newRow("no answer in time") << "time limit" << int(SocialClient::LoginProblem::TimedOut) << false;
    // A cancelled login is the one ending here that sets the flag, and it counts as no problem.
    // The other rows are the reverse: a problem is named and the flag stays false.
    QTest::newRow("cancelled") << "cancel" << int(SocialClient::LoginProblem::None) << true;
}

void tst_SocialClient::loginsThatEndWithoutAnAnswer()
{
    QFETCH(QString, how);
    QFETCH(int, problem);
    QFETCH(bool, cancelled);
    // Left alone, the page would be open in a browser for as long as the person likes.
    m_launcher->setHoldEnds(true);
    if (how == QLatin1String("opener fails")) {
        // The opener now ends by itself, and the exit code set next tells the client that the page
        // was not shown.
        m_launcher->setHoldEnds(false);
        m_launcher->setExitCode(3); // xdg-open: no program can show it
    } else if (how == QLatin1String("no opener")) {
        m_launcher->setPrograms({});
    } else if (how == QLatin1String("time limit")) {
        // Short enough for the test to wait out; cleanup() puts the default back.
        SocialClient::setLoginTimeLimit(300);
    }
    m_client->authorize({QStringLiteral("publish_stream")});
    // Without an opener the login may already be over when authorize() returns, so that row is
    // excused.
    QVERIFY(m_client->isAuthorizing() || how == QLatin1String("no opener"));
    if (how == QLatin1String("cancel")) {
        // Waiting for the start makes the cancel meet a login whose page is already open.
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        m_client->cancelAuthorization();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_login.calls, QStringList{QStringLiteral("no login")}, kTimeout);
    QCOMPARE(m_login.cancelled, cancelled);
    QCOMPARE(int(m_client->lastLoginProblem()), problem);
    QVERIFY(!m_client->isAuthorizing());
    // The callback address must go with the login, so that no later answer has a place to arrive.
    QVERIFY(m_client->callbackUrl().isEmpty());
    // An opener ending after its login ended speaks for nothing.
    m_launcher->endHeld(3);
    // Gives the event loop time to bring the late exit to the client, which must add neither a
    // second callback nor a new problem.
    QTest::qWait(50);
    QCOMPARE(m_login.calls, QStringList{QStringLiteral("no login")});
    QCOMPARE(int(m_client->lastLoginProblem()), problem);
}

void tst_SocialClient::graphPathsStayOnTheConfiguredHost_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");

    QTest::newRow("closing slash") << "https://graph.example.net/" << "me/feed" << "https://graph.example.net/me/feed";
    QTest::newRow("no closing slash") << "https://graph.example.net" << "me/feed" << "https://graph.example.net/me/feed";
    QTest::newRow("port, no slash") << "https://graph.example.net:8443" << "me/photos"
                                    << "https://graph.example.net:8443/me/photos";
    QTest::newRow("a path, no slash") << "https://graph.example.net/v2" << "me/feed" << "https://graph.example.net/v2/me/feed";
    // Resolved as a relative reference, a path with two leading slashes would replace the host. It
    // is expected to become plain path segments below the configured one.
    QTest::newRow("a path of another host") << "https://graph.example.net" << "//other.example.org/me"
                                            << "https://graph.example.net/other.example.org/me";
    QTest::newRow("a login before a host") << "https://graph.example.net" << "@other.example.org/me"
                                           << "https://graph.example.net/@other.example.org/me";
    QTest::newRow("loopback, no slash") << "http://127.0.0.1:8645" << "me/feed" << "http://127.0.0.1:8645/me/feed";
    // A base without a host gives an empty address and not a guess, which leaves nothing to send
    // to.
    QTest::newRow("no address") << "" << "me/feed" << "";
    QTest::newRow("no host") << "graph" << "me/feed" << "";
}

void tst_SocialClient::graphPathsStayOnTheConfiguredHost()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, address);
    QCOMPARE(SocialClient::graphAddress(base, path).toString(), address);
}

void tst_SocialClient::aGraphBaseWithoutClosingSlashPostsToItsOwnHost_data()
{
    // basePath is what follows host and port in the base, and postedPath is what the server must
    // then see.
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("postedPath");
    QTest::newRow("host and port only") << "" << "/me/feed";
    QTest::newRow("a path without its slash") << "/graph" << "/graph/me/feed";
}

// The token goes to the configured server alone, wherever the address's slashes stand.
void tst_SocialClient::aGraphBaseWithoutClosingSlashPostsToItsOwnHost()
{
    QFETCH(QString, basePath);
    QFETCH(QString, postedPath);
    LoopbackSocialServer other;
    QVERIFY(other.start());
    const QString token = QStringLiteral("valid-token-9");
    m_server->addValidToken(token);
    SocialClient::Settings withoutSlash = settings();
    // Built from the port by hand to control how the address ends. The check after it keeps a row
    // from silently testing the form with a slash.
    withoutSlash.graphBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_server->http().url().port()) + basePath;
    QVERIFY(!withoutSlash.graphBaseUrl.endsWith(QLatin1Char('/')));
    SocialClient client(withoutSlash, &m_login);
    client.setAccessToken(token);
    client.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));

    RecordingRequestDelegate request;
    client.requestWithGraphPath(QStringLiteral("me/feed"), {{"type", "status"}, {"message", "hi"}}, QStringLiteral("POST"),
                                &request);
    // Accepts either outcome, because the matter here is where the request went and not how it was
    // answered.
    QTRY_VERIFY_WITH_TIMEOUT(!request.calls.isEmpty(), kTimeout);
    const QList<LoopbackHttpServer::Request> seen = m_server->http().requests();
    QCOMPARE(seen.size(), 1);
    // Base "/graph" and path "me/feed" must meet with one slash, as "/graph/me/feed". Joined
    // without one, the first row would run the path into the port number.
    QCOMPARE(seen.first().path, postedPath);
    QCOMPARE(seen.first().header("Authorization"), "Bearer " + token.toUtf8());
    QCOMPARE(other.http().requestCount(), 0);
}

// The guiless main still provides the event loop that the sockets and the polling macros need.
QTEST_GUILESS_MAIN(tst_SocialClient)
#include "tst_SocialClient.moc"
