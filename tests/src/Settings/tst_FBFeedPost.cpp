/*
 * Posts photos, status messages and links to a server on this machine and checks which requests,
 * logins and stored values result. init() gives a test its own server and launcher and empties the
 * two keychain items; the test then stores values, publishes with a RecordingPoster as delegate
 * and, where a login is wanted, fetches the page the launcher was asked to open. The outcome is
 * read from the delegate's calls, the requests the server counted, and what is left in the
 * keychain and the settings store. Other tests cover moving a token out of the settings store,
 * hiding it in log text, and the settings that posting needs.
 */
#include <memory>
#include <optional>

#include <QImage>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "App/ProgramLaunchServices.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Net/HttpClient.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"
#include "Settings/FBFeedPost.h"
#include "Settings/FBFeedPostDelegate.h"
#include "Settings/FBRequestWrapper.h"
#include "Services/SocialLoginLoader.h"
#include "support/LoopbackSocialServer.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

namespace {

// Milliseconds. A QTRY wait ends as soon as its condition holds, so the full 20 s are spent only
// by a test that fails.
constexpr int kTimeout = 20000;

// Notes the delegate calls in order as words. Comparing the whole list with a single word shows
// that the wanted outcome came and that no other call preceded it; a call that comes later needs a
// wait of its own.
class RecordingPoster final : public QObject, public FBFeedPostDelegate {
public:
    QStringList calls;
    void failedToPublishPost(FBFeedPost *) override { calls << QStringLiteral("failed"); }
    void finishedPublishingPost(FBFeedPost *) override { calls << QStringLiteral("finished"); }
    void cancelLogin() override { calls << QStringLiteral("cancel login"); }
};

// One flat colour, so that encoding the picture for the request hardly shifts the middle pixel,
// which postsOneRequestPerSend() compares with red 200.
QImage webcamImage()
{
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 30));
    return image;
}

// Puts one keychain item into the state a test wants. A failed QVERIFY returns from this helper
// alone: the test is marked as failed, but the caller runs on.
void storeItem(const QString &account, const QString &value)
{
    // Null means "no such item", as the QString() entries of the data tables do. init() deletes
    // items that are usually absent already, so deletePassword() has to report success for those
    // too.
    if (value.isNull())
        QVERIFY(Keychain::deletePassword(FBRequestWrapper::kKeychainService, account));
    else
        QVERIFY(Keychain::storePassword(value, FBRequestWrapper::kKeychainService, account));
}

} // namespace

class tst_FBFeedPost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row, not once per function, so rows share
    // no server, launcher or stored token.
    void init();
    void cleanup();

    void storedValuesDecideTheLogin_data();
    void storedValuesDecideTheLogin();
    void postsOneRequestPerSend_data();
    void postsOneRequestPerSend();
    void refusedLoginCancelsAndStoresNothing();
    void tokenLeavesTheSettingsStoreOnce_data();
    void tokenLeavesTheSettingsStoreOnce();
    void storedTokenIsASecretOnceRead();
    void resetSwitchAtStartForgetsTheToken();
    void settingsDecideWhetherPostingIsOffered_data();
    void settingsDecideWhetherPostingIsOffered();

private:
    // Answers the login page the launcher was asked to open, as a browser would.
    void followLoginPage();

    // The three helpers are created in this order by init() and released in the opposite order by
    // cleanup().
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LoopbackSocialServer> m_server;
    std::unique_ptr<RecordingLauncher> m_launcher;
};

// The server has to be running before its settings are handed to Configuration, and the keychain
// is asked before anything is built.
void tst_FBFeedPost::init()
{
    SocialLoginLoader::setModuleDirectory(TestFolders::modules());
    // Without a secret store the tests are skipped rather than failed. QSKIP returns at once, so
    // nothing below is created.
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run inside scripts/keyring-session");
    m_paths = std::make_unique<TestPaths>();
    m_server = std::make_unique<LoopbackSocialServer>();
    QVERIFY(m_server->start());
    QVERIFY(Configuration::setup(m_server->settings()));
    m_launcher = std::make_unique<RecordingLauncher>();
    // Keychain items outlive the process. A token left by an aborted run would otherwise turn the
    // "nothing stored" row into a post without a login.
    storeItem(FBRequestWrapper::kAccessTokenKey, QString());
    storeItem(FBRequestWrapper::kExpirationDateKey, QString());
}

// The request manager is shared by the whole process, so it is reset first, while the server and
// launcher it may have used still exist. The results of the deletions are not checked here, since
// init() checks its own.
void tst_FBFeedPost::cleanup()
{
    FBRequestWrapper::resetDefaultManager();
    Keychain::deletePassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kAccessTokenKey);
    Keychain::deletePassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kExpirationDateKey);
    m_launcher.reset();
    m_server.reset();
    m_paths.reset();
}

// Waits until exactly one program start was recorded, takes its first argument as the page address
// and fetches it. The content of the response is not looked at; the tests judge the login by what
// the delegate hears and what is stored.
void tst_FBFeedPost::followLoginPage()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
    const QUrl page(m_launcher->starts().first().arguments.value(0));
    // Stays empty until the callback runs, which needs the event loop that the QTRY wait below
    // keeps turning.
    std::optional<HttpResponse> answer;
    HttpClient::shared().get(HttpRequest(page), [&](const HttpResponse &response) { answer = response; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeout);
}

// A login is expected when the token is missing or too short, or when it has no date. A date in
// the past does not ask for one: that token is still sent, and the server's refusal decides.
void tst_FBFeedPost::storedValuesDecideTheLogin_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("login");

    // Thirty days to either side, so that neither the running time of the test nor the
    // milliseconds lost in ISO text can carry a date across the present.
    const QString future = QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate);
    const QString past = QDateTime::currentDateTimeUtc().addDays(-30).toString(Qt::ISODate);
    QTest::newRow("nothing stored") << QString() << QString() << true;
    QTest::newRow("two characters with a date") << "ab" << future << true;
    QTest::newRow("a token without a date") << "stored-token-1" << QString() << true;
    QTest::newRow("a token with a past date") << "stored-token-1" << past << false;
}

// Tells two outcomes apart. Either the post waits behind a login page, with no request sent and no
// delegate call, or it goes out at once with the stored token and is refused.
void tst_FBFeedPost::storedValuesDecideTheLogin()
{
    QFETCH(QString, token);
    QFETCH(QString, expiry);
    QFETCH(bool, login);
    storeItem(FBRequestWrapper::kAccessTokenKey, token);
    storeItem(FBRequestWrapper::kExpirationDateKey, expiry);
    // The server no longer takes the stored token: it expired.

    RecordingPoster poster;
    FBFeedPost::initWithPhoto(webcamImage(), QStringLiteral("caption"))->publishPostWithDelegate(&poster);

    if (login) {
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        QVERIFY(!FBRequestWrapper::defaultManager()->isLoggedIn());
        // The count is zero even for the login page, because this test does not call
        // followLoginPage(); the post simply stays waiting.
        QCOMPARE(m_server->http().requestCount(), 0);
        QVERIFY(poster.calls.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(poster.calls, QStringList{QStringLiteral("failed")}, kTimeout);
        QVERIFY(m_launcher->starts().isEmpty());
        QCOMPARE(m_server->http().requestCount(QStringLiteral("/me/photos")), 1);
        // For the token "stored-token-1" the header has to read "Bearer stored-token-1".
        QCOMPARE(m_server->http().requests().first().header("Authorization"), "Bearer " + token.toUtf8());
        // The refused token is forgotten: the next post logs in again.
        QTRY_VERIFY_WITH_TIMEOUT(!FBRequestWrapper::defaultManager()->isLoggedIn(), kTimeout);
        QVERIFY(FBRequestWrapper::storedAccessToken().isEmpty());
    }
}

// Two ways to get a token times three kinds of post give six rows. The text and the link contain
// spaces, "&", "=" and "?": left unescaped in a form body, "Fog & sun = 1" would break apart at
// the "&" and the server would see a shortened message.
void tst_FBFeedPost::postsOneRequestPerSend_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("loginFirst");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("fields");

    for (const bool loginFirst : {false, true}) {
        const char *suffix = loginFirst ? " after a login" : " with a stored token";
        QTest::addRow("photo%s", suffix) << int(FBFeedPost::Photo) << loginFirst << "/me/photos"
                                         << QVariantMap{{"message", "Fog & sun = 1"}};
        QTest::addRow("status%s", suffix) << int(FBFeedPost::Status) << loginFirst << "/me/feed"
                                          << QVariantMap{{"type", "status"}, {"message", "Fog & sun = 1"}};
        QTest::addRow("link%s", suffix) << int(FBFeedPost::Link) << loginFirst << "/me/feed"
                                        << QVariantMap{{"type", "link"},
                                                       {"link", "https://example.org/cam?a=1&b=2"},
                                                       {"description", "Fog & sun = 1"}};
    }
}

// Publishes one post and checks from the server's side that a single request arrived with the
// right path and fields, whether or not a login came first.
void tst_FBFeedPost::postsOneRequestPerSend()
{
    QFETCH(int, kind);
    QFETCH(bool, loginFirst);
    QFETCH(QString, path);
    QFETCH(QVariantMap, fields);
    if (!loginFirst) {
        // The server has to know the token as well; otherwise it would refuse the post, as it does
        // in storedValuesDecideTheLogin().
        m_server->addValidToken(QStringLiteral("kept-token-42"));
        storeItem(FBRequestWrapper::kAccessTokenKey, QStringLiteral("kept-token-42"));
        storeItem(FBRequestWrapper::kExpirationDateKey, QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODate));
    }
    // The compose screen listens for the end of a login; a post that waits for one is still the only
    // one to send.
    int loginsFinished = 0;
    // Declared after the counter, and so destroyed before the counter that the callback writes to.
    QObject listener;
    NotificationCenter::defaultCenter().addObserver(&listener, FBRequestWrapper::kFacebookNotification,
                                                    [&](const auto &) { ++loginsFinished; });

    const QString text = QStringLiteral("Fog & sun = 1");
    // The table holds the kind as an int. A value that is neither Photo nor Status builds the link
    // post.
    FBFeedPost *post = kind == FBFeedPost::Photo    ? FBFeedPost::initWithPhoto(webcamImage(), text)
                       : kind == FBFeedPost::Status ? FBFeedPost::initWithPostMessage(text)
                                                    : FBFeedPost::initWithLinkPath(QStringLiteral("https://example.org/cam?a=1&b=2"), text);
    RecordingPoster poster;
    post->publishPostWithDelegate(&poster);
    if (loginFirst)
        followLoginPage();
    QTRY_COMPARE_WITH_TIMEOUT(poster.calls, QStringList{QStringLiteral("finished")}, kTimeout);
    QTest::qWait(200); // a second request would be under way by now

    const QList<LoopbackSocialServer::Post> posts = m_server->posts();
    QCOMPARE(posts.size(), 1);
    // Both paths are added up, so a second request to the other path would be noticed too.
    QCOMPARE(m_server->http().requestCount(QStringLiteral("/me/photos")) + m_server->http().requestCount(QStringLiteral("/me/feed")), 1);
    QCOMPARE(posts.first().path, path);
    // Checks the fields named by the row. A missing field reads as empty and fails; additional
    // fields are accepted.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        QCOMPARE(QString::fromUtf8(posts.first().fields.value(it.key())), it.value().toString());
    if (kind == FBFeedPost::Photo) {
        // The size has to match exactly, while the red value may lie between 193 and 207 to allow
        // for loss in encoding.
        const QImage received = posts.first().image();
        QCOMPARE(received.size(), webcamImage().size());
        QVERIFY(qAbs(received.pixelColor(40, 30).red() - 200) < 8);
    }
    QCOMPARE(loginsFinished, loginFirst ? 1 : 0);
    QCOMPARE(m_launcher->starts().size(), loginFirst ? 1 : 0);
    // The token of the login lands in the keychain, and nowhere in the settings store.
    const QString token = FBRequestWrapper::storedAccessToken();
    // Holds for both kinds of row, so a token given to addValidToken() counts as granted too.
    QVERIFY(m_server->grantedTokens().contains(token));
    QVERIFY(FBRequestWrapper::storedExpirationDate() > QDateTime::currentDateTimeUtc());
    QVERIFY(!UserDefaults::standardUserDefaults().hasStoredValue(FBRequestWrapper::kAccessTokenKey));
}

// A refusal on the login page reaches the delegate as "cancel login", not as "failed", and the
// waiting post is dropped without a request.
void tst_FBFeedPost::refusedLoginCancelsAndStoresNothing()
{
    // Set before publishing, so that the page fetched for this post is already the refusing one.
    m_server->setLogin(LoopbackSocialServer::Login::Refuse);
    RecordingPoster poster;
    FBFeedPost::initWithPhoto(webcamImage(), QStringLiteral("x"))->publishPostWithDelegate(&poster);
    followLoginPage();
    QTRY_COMPARE_WITH_TIMEOUT(poster.calls, QStringList{QStringLiteral("cancel login")}, kTimeout);
    QVERIFY(!FBRequestWrapper::defaultManager()->isLoggedIn());
    QVERIFY(FBRequestWrapper::storedAccessToken().isEmpty());
    QVERIFY(m_server->posts().isEmpty());
}

// Covers an expiry kept as a date, as text, not at all, and as text that is no date. An invalid
// movedExpiry means that no valid date may come out of the move.
void tst_FBFeedPost::tokenLeavesTheSettingsStoreOnce_data()
{
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(10);
    QTest::addColumn<QVariant>("storedExpiry");
    QTest::addColumn<QDateTime>("movedExpiry");
    QTest::newRow("expiry as a date") << QVariant(expiry) << expiry;
    QTest::newRow("expiry as text") << QVariant(expiry.toString(Qt::ISODate)) << expiry;
    // The token moves without one, and is just as secret.
    QTest::newRow("no expiry") << QVariant() << QDateTime();
    QTest::newRow("unreadable expiry") << QVariant(QStringLiteral("next week")) << QDateTime();
}

// Goes through three stages on the same stores: the first move, a second move with newly planted
// values, and an application start with another planted token.
void tst_FBFeedPost::tokenLeavesTheSettingsStoreOnce()
{
    QFETCH(QVariant, storedExpiry);
    QFETCH(QDateTime, movedExpiry);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("old-install-token"), FBRequestWrapper::kAccessTokenKey);
    if (storedExpiry.isValid())
        defaults.setObject(storedExpiry, FBRequestWrapper::kExpirationDateKey);

    // Emptied first, so that the masking checked next can only come from moveStoredToken() itself.
    Logger::clearRegisteredSecrets();
    FBRequestWrapper::moveStoredToken();
    // A secret from the move on, before anything reads it back.
    QCOMPARE(Logger::redact(QStringLiteral("old-install-token")), QStringLiteral("***"));
    QCOMPARE(FBRequestWrapper::storedAccessToken(), QStringLiteral("old-install-token"));
    QCOMPARE(FBRequestWrapper::storedExpirationDate().isValid(), movedExpiry.isValid());
    // Compared in whole seconds, because the row that keeps the date as ISO text loses its
    // milliseconds.
    if (movedExpiry.isValid())
        QCOMPARE(FBRequestWrapper::storedExpirationDate().toSecsSinceEpoch(), movedExpiry.toSecsSinceEpoch());
    QVERIFY(!defaults.hasStoredValue(FBRequestWrapper::kAccessTokenKey));
    QVERIFY(!defaults.hasStoredValue(FBRequestWrapper::kExpirationDateKey));

    // Values planted there later are removed unread: the keychain keeps what it had.
    defaults.setObject(QStringLiteral("planted-token"), FBRequestWrapper::kAccessTokenKey);
    defaults.setObject(QDateTime::currentDateTimeUtc().addYears(5), FBRequestWrapper::kExpirationDateKey);
    FBRequestWrapper::moveStoredToken();
    QCOMPARE(FBRequestWrapper::storedAccessToken(), QStringLiteral("old-install-token"));
    QVERIFY(!defaults.hasStoredValue(FBRequestWrapper::kAccessTokenKey));
    QVERIFY(!defaults.hasStoredValue(FBRequestWrapper::kExpirationDateKey));

    // The start removes them too.
    defaults.setObject(QStringLiteral("planted-again"), FBRequestWrapper::kAccessTokenKey);
    LocationsAppDelegate delegate;
    // The delegate gets its launch services before reloadSettings(), the step of the start that
    // has to remove the planted token.
    delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
    delegate.reloadSettings();
    QVERIFY(!defaults.hasStoredValue(FBRequestWrapper::kAccessTokenKey));
    QCOMPARE(FBRequestWrapper::storedAccessToken(), QStringLiteral("old-install-token"));
}

// A token kept by an earlier run is a secret as soon as it is read: a log line never shows it.
void tst_FBFeedPost::storedTokenIsASecretOnceRead()
{
    storeItem(FBRequestWrapper::kAccessTokenKey, QStringLiteral("kept-token-42"));
    // Cleared after the item was stored, so that only the read on the next line can have
    // registered the token as a secret.
    Logger::clearRegisteredSecrets();
    QCOMPARE(FBRequestWrapper::storedAccessToken(), QStringLiteral("kept-token-42"));
    QCOMPARE(Logger::redact(QStringLiteral("Bearer kept-token-42")), QStringLiteral("Bearer ***"));
}

// The stored token has three days left, so it is the switch and not the expiry that makes the
// start delete both items.
void tst_FBFeedPost::resetSwitchAtStartForgetsTheToken()
{
    storeItem(FBRequestWrapper::kAccessTokenKey, QStringLiteral("kept-token-42"));
    storeItem(FBRequestWrapper::kExpirationDateKey, QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODate));
    // Has to be set before reloadSettings(), which acts on it.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("FacebookReset"));
    LocationsList::sharedLocationsList()->resetForTesting();

    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
    delegate.reloadSettings();

    // Asks the keychain itself instead of the wrapper: the items have to be gone, not merely read
    // as empty.
    QVERIFY(!Keychain::readPassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kAccessTokenKey));
    QVERIFY(!Keychain::readPassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kExpirationDateKey));
    QVERIFY(!FBRequestWrapper::defaultManager()->isLoggedIn());
}

// Each row but the first blanks one setting and leaves the others filled, which shows that a
// single missing value is enough to withdraw the offer.
void tst_FBFeedPost::settingsDecideWhetherPostingIsOffered_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<bool>("offered");

    QTest::newRow("all set") << QString() << true;
    QTest::newRow("no application id") << "FacebookAppID=" << false;
    QTest::newRow("no graph address") << "SocialGraphBaseURL=" << false;
    QTest::newRow("no token address") << "SocialTokenURL=" << false;
    QTest::newRow("no login page") << "SocialAuthorizationURL=" << false;
}

void tst_FBFeedPost::settingsDecideWhetherPostingIsOffered()
{
    QFETCH(QString, assignment);
    QFETCH(bool, offered);
    // A copy of the server's complete list. The row's assignment goes at the end and replaces the
    // earlier value of the same name, so "FacebookAppID=" leaves that setting empty.
    QStringList settings = m_server->settings();
    if (!assignment.isEmpty())
        settings << assignment;
    QVERIFY(Configuration::setup(settings));
    QCOMPARE(FBRequestWrapper::hasSettings(), offered);
    // Nothing is set by default.
    QVERIFY(Configuration::setup({}));
    QVERIFY(!FBRequestWrapper::hasSettings());
    // A plain-http address elsewhere is refused as a setting.
    QString error;
    QVERIFY(!Configuration::setup({QStringLiteral("SocialTokenURL=http://graph.example.net/token")}, &error));
    // The message has to name the setting, so that whoever reads it can find the refused entry.
    QVERIFY(error.contains(QStringLiteral("SocialTokenURL")));
}

// Supplies main(). The .moc file is included below it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(tst_FBFeedPost)
#include "tst_FBFeedPost.moc"
