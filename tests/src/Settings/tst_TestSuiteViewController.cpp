/*
 * Runs the diagnostic test suite screen against a loopback server and checks its requests, its
 * result texts, its cancelling and the mail it sends. A test starts a server, points the settings
 * at it with configure, then shows and pushes a SuiteScreen, which sets the run of fourteen
 * requests going. Each answer becomes a result text, empty for a pass, that appears both in the
 * results map and in a table row. The server, the settings and any signal connection must be in
 * place before push. The last test puts the bundled offline directory in the place of the
 * hand-made routes.
 */
#include <memory>

#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Net/HttpClient.h"
#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "Services/DesktopLauncher.h"
#include "Services/Logger.h"
#include "Services/MailComposer.h"
#include "Settings/TestSuiteViewController.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/LoopbackCamera.h"
#include "support/RecordingLauncher.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Route = LoopbackHttpServer::Route;

// Secrets long and odd enough that no other text holds them by chance.
const QString kDeveloperID = QStringLiteral("devid7secret0123456789");
const QString kGeocodingKey = QStringLiteral("geokey9secret9876543210");
const QString kSupport = QStringLiteral("support@dederu.example");

// The order is that of the run, and rows, result keys and requests are compared by index against
// it. Neighbours form pairs that ask for the same target: indexes 0 and 1 load the list, 2 and 3
// search, and so on, the odd one with the desktop user agent.
const QStringList kNames = {
    QStringLiteral("Load list 1"),        QStringLiteral("Load list 2"),        QStringLiteral("Search Place 1"),
    QStringLiteral("Search Place 2"),     QStringLiteral("Cache Thumbnail 1"),  QStringLiteral("Cache Thumbnail 2"),
    QStringLiteral("Cache Fullscreen 1"), QStringLiteral("Cache Fullscreen 2"), QStringLiteral("Live Image 1"),
    QStringLiteral("Live Image 2"),       QStringLiteral("Live Image 3"),       QStringLiteral("Live Image 4"),
    QStringLiteral("Live Image 5"),       QStringLiteral("Live Image 6")};

// The first four names expect JSON, the rest expect a picture. Index 3, "Search Place 2", gives
// false and index 4, "Cache Thumbnail 1", gives true. The limit has to move if names are put in
// before the thumbnails.
bool isImageTest(int index)
{
    return index >= 4;
}

// Works on its own copy of the route and replaces the whole header list, so headers set earlier
// are lost.
Route withType(Route route, const QByteArray &type)
{
    route.headers = {{"Content-Type", type}};
    return route;
}

// The smallest answer that the list and search rows accept as a pass.
Route jsonOK()
{
    return withType(Route::text(R"({"status":"ok"})"), "application/json");
}

// A real, decodable JPEG, because a body that is no picture makes an image row report "invalid".
Route imageOK()
{
    return withType(Route::text(LoopbackCamera::jpeg(Qt::darkCyan, QSize(16, 12))), "image/jpeg");
}

// Every setting the screen reads, pointing at `base` (given with a closing "/", as people write it),
// with the secrets registered as the program's start registers them.
QStringList settingsFor(const QString &base, int timeoutSeconds)
{
    // The camera addresses are joined by plain concatenation, so base has to end in a slash.
    // Without it, a base ending in port 8080 would give "8080cam/one.jpg".
    return {QStringLiteral("DirectoryServiceBaseURL=") + base,
            QStringLiteral("DirectoryDeveloperID=") + kDeveloperID,
            QStringLiteral("DirectoryImageBaseURL=") + base,
            QStringLiteral("TestGeocodingBaseURL=") + base,
            QStringLiteral("TestGeocodingAPIKey=") + kGeocodingKey,
            QStringLiteral("TestLiveImageURL1=") + base + QStringLiteral("cam/one.jpg"),
            QStringLiteral("TestLiveImageURL2=") + base + QStringLiteral("cam/two.jpg"),
            QStringLiteral("TestLiveImageURL3=") + base + QStringLiteral("cam/three.jpg"),
            QStringLiteral("TestSuiteRequestTimeout=%1").arg(timeoutSeconds),
            QStringLiteral("SupportMailAddress=") + kSupport};
}

// The screen pushed on a stack in a window, as the settings screen pushes it.
struct SuiteScreen {
    // The tested screen is not pushed here, so a test can still connect to its signals after show
    // and before the run starts.
    SuiteScreen() { window.setRootViewController(&navigation); }
    // Both waits use Qt's default time limit of five seconds. The root must have appeared before
    // anything is pushed over it.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return root.isAppeared(); });
    }
    // Call show first. A listener for resultArrived has to be connected before this call, or it
    // may miss the first results.
    bool push()
    {
        navigation.pushViewController(&screen, false);
        return QTest::qWaitFor([this] { return screen.isAppeared(); }, kTimeout);
    }
    bool waitDone() { return QTest::qWaitFor([this] { return screen.testDone(); }, kTimeout); }
    // The row's detail as the cell shows it, and whether it is red.
    QLabel *detail(int row)
    {
        // The row is scrolled to the middle before its cell is asked for, since fourteen rows need
        // not all be on screen at once. Null means there was no cell even then.
        TableView *table = screen.tableView();
        table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionMiddle, false);
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, 0));
        return cell ? cell->detailTextLabel() : nullptr;
    }
    QString rowName(int row)
    {
        // Called for its scrolling alone; the label it returns is not needed.
        detail(row);
        TableViewCell *cell = screen.tableView()->cellForRowAtIndexPath(IndexPath(row, 0));
        return cell ? cell->textLabel()->text() : QString();
    }

    // root and screen are plain members that navigation refers to. root has to be declared before
    // navigation, which takes its address while it is being built.
    Window window;
    ViewController root;
    NavigationController navigation{&root};
    TestSuiteViewController screen;
};

// Reads the palette role that a QLabel paints its text with, so the tests see the colour in use
// and not a flag of the screen.
QColor shownColour(QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Lets a Route travel through the QVariant of a test data column, for addColumn and QFETCH. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)

class tst_TestSuiteViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void addressesJoinWithOneSlash_data();
    void addressesJoinWithOneSlash();
    void resultPerAnswer_data();
    void resultPerAnswer();
    void errorTextsKeepSecretsOut_data();
    void errorTextsKeepSecretsOut();
    void requestsOneAtATimeInOrder();
    void leavingMidRunCancels_data();
    void leavingMidRunCancels();
    void sendMailsTheResults_data();
    void sendMailsTheResults();
    void offlineDirectoryPassesEveryTest();

private:
    // The time-out is that of a single request, in seconds. The default leaves room for the
    // delayed routes used here, and the test of the time-out itself passes 1.
    bool configure(const QString &base, int timeoutSeconds = 10);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
};

void tst_TestSuiteViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

// Each data row gets new folders and a new delegate. The delegate also owns the path to the HUD
// that the tests look at.
void tst_TestSuiteViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    m_delegate = std::make_unique<LocationsAppDelegate>();
}

// The delegate goes before the folders. Registered secrets are shared by the process, so they are
// cleared to keep one test's values out of the next.
void tst_TestSuiteViewController::cleanup()
{
    m_delegate.reset();
    Logger::clearRegisteredSecrets();
    m_paths.reset();
    // The HTTP client is shared too and outlives the test. Waiting for zero running requests keeps
    // a late one from reaching into the next test.
    QTRY_COMPARE_WITH_TIMEOUT(HttpClient::shared().runningCount(), 0, kTimeout);
}

bool tst_TestSuiteViewController::configure(const QString &base, int timeoutSeconds)
{
    QString error;
    const bool done = Configuration::setup(settingsFor(base, timeoutSeconds), &error);
    // The callers check only the returned bool, so the reason for a refused setting is printed
    // here or it would be lost.
    if (!done)
        qWarning() << error;
    return done;
}

// Covers a slash missing on both sides, present on one side, and several on both. In the last row
// two trailing and two leading slashes shrink to a single one, while the slashes inside the path
// and the query stay as they are.
void tst_TestSuiteViewController::addressesJoinWithOneSlash_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("joined");
    QTest::newRow("neither") << "http://h:1" << "rest?a=1" << "http://h:1/rest?a=1";
    QTest::newRow("base") << "http://h:1/" << "rest?a=1" << "http://h:1/rest?a=1";
    QTest::newRow("path") << "http://h:1" << "/rest?a=1" << "http://h:1/rest?a=1";
    QTest::newRow("both, doubled") << "http://h:1/api//" << "//x/y.jpg" << "http://h:1/api/x/y.jpg";
}

void tst_TestSuiteViewController::addressesJoinWithOneSlash()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, joined);
    // joinedAddress is static, so no screen, server or settings are needed.
    QCOMPARE(TestSuiteViewController::joinedAddress(base, path), joined);
}

// Each row gives one answer for the list and search requests and one for the pictures, with the
// result expected of each. An empty pattern stands for a pass, since an anchored empty pattern
// matches nothing but an empty result.
void tst_TestSuiteViewController::resultPerAnswer_data()
{
    QTest::addColumn<Route>("listRoute");
    QTest::addColumn<Route>("imageRoute");
    QTest::addColumn<bool>("closedPort");
    // Anchored patterns of the list and search rows, and of the image rows.
    QTest::addColumn<QString>("listResult");
    QTest::addColumn<QString>("imageResult");

    Route slow = jsonOK();
    // Three times the one second that the test sets as time-out, so the request gives up long
    // before the answer is sent. The message names the same limit as 1000 ms.
    slow.delayMs = 3000;
    Route html = withType(Route::text("<html><body>Not a picture</body></html>"), "text/html");
    QTest::newRow("200 JSON and pictures") << jsonOK() << imageOK() << false << "" << "";
    // The picture body is "gone" while the expected result is "404", which shows that the text
    // comes from the status and not from the body.
    QTest::newRow("404 with a body") << Route::text("404", 404) << Route::text("gone", 404) << false << "404" << "404";
    // The status is 200 here, so the image rows must judge the content. The list rows get valid
    // JSON and still pass.
    QTest::newRow("HTML for a picture") << jsonOK() << html << false << "" << "invalid";
    QTest::newRow("empty 200") << Route::text("") << Route::text("") << false << "empty 200, error: none"
                               << "empty 200, error: none";
    QTest::newRow("empty 404") << Route::text("", 404) << Route::text("", 404) << false << "empty 404, error: none"
                               << "empty 404, error: none";
    // The routes are placeholders, as the server is stopped before the run. The error wording
    // comes from the network layer, so any text will do as long as it is not empty.
    QTest::newRow("closed port") << Route() << Route() << true << "empty 0, error: .+" << "empty 0, error: .+";
    QTest::newRow("slow past the time-out") << slow << slow << false << "empty 0, error: No data for 1000 ms"
                                            << "empty 0, error: No data for 1000 ms";
}

void tst_TestSuiteViewController::resultPerAnswer()
{
    QFETCH(Route, listRoute);
    QFETCH(Route, imageRoute);
    QFETCH(bool, closedPort);
    QFETCH(QString, listResult);
    QFETCH(QString, imageResult);

    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    // The server answers from its own thread, so the handler holds copies of both routes and no
    // references to the test's locals.
    server.setFallbackHandler([=](const LoopbackHttpServer::Request &request) {
        // The search path carries the service key in front, which is why it is matched by its
        // ending. Everything that is neither list nor search counts as a picture.
        const bool list = request.path == QLatin1String("/rest") || request.path.endsWith(QLatin1String("/find.js"));
        return list ? listRoute : imageRoute;
    });
    // The address is read while the server still listens. Stopping it afterwards leaves an address
    // with a port that nobody answers on.
    const QString base = server.url().toString();
    if (closedPort)
        server.stop();
    QVERIFY(configure(base, 1));

    SuiteScreen suite;
    QVERIFY(suite.show());
    QVERIFY(suite.push());
    QVERIFY(suite.waitDone());

    // Compares names and order in one go, so a failed request neither drops its row nor stops the
    // run.
    QCOMPARE(suite.screen.resultKeys(), kNames);
    for (int row = 0; row < kNames.size(); ++row) {
        const QString pattern = isImageTest(row) ? imageResult : listResult;
        const QString result = suite.screen.results().value(kNames.at(row));
        // Anchoring matters: unanchored, the pattern "404" would also accept "empty 404, error:
        // none", and the empty pattern would accept anything.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(result).hasMatch(),
                 qPrintable(kNames.at(row) + QStringLiteral(": ") + result));
        QCOMPARE(suite.rowName(row), kNames.at(row));
        QLabel *detail = suite.detail(row);
        QVERIFY(detail);
        // A pass is stored as an empty text and shown as "OK", while a failure is shown as stored.
        // The red colour has to follow the same condition.
        QCOMPARE(detail->text(), result.isEmpty() ? QStringLiteral("OK") : result);
        QCOMPARE(shownColour(detail) == QColor(Qt::red), !result.isEmpty());
        // Checked for each kind of answer, because an error text may quote the address, and the
        // addresses carry the developer id or the service key.
        QVERIFY2(!detail->text().contains(kDeveloperID) && !detail->text().contains(kGeocodingKey),
                 qPrintable(detail->text()));
    }
}

// One case for each place where a secret sits in an address: the developer id at the end of a
// query and the service key as a path segment. The kept column is the tail that must survive.
void tst_TestSuiteViewController::errorTextsKeepSecretsOut_data()
{
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("kept");
    // Error texts of the network layer may name the address they failed on.
    QTest::newRow("developer id in the query")
        << QStringLiteral("Error transferring http://127.0.0.1:9/rest?method=wct.webcams.list_popular&format=json&devid=")
               + kDeveloperID + QStringLiteral(" - server replied: Bad Gateway")
        << QStringLiteral("server replied: Bad Gateway");
    QTest::newRow("service key in the path")
        << QStringLiteral("Error transferring http://127.0.0.1:9/") + kGeocodingKey
               + QStringLiteral("/geocoding/v2/find.js - connection reset")
        << QStringLiteral("/geocoding/v2/find.js - connection reset");
}

void tst_TestSuiteViewController::errorTextsKeepSecretsOut()
{
    QFETCH(QString, errorText);
    QFETCH(QString, kept);
    // The settings with both secrets have to be loaded before resultText is called, or it would
    // have no values to look for. No request is sent in this test.
    QVERIFY(configure(QStringLiteral("http://127.0.0.1:9/")));
    HttpResponse response;
    // Only the error and its text are filled in. The untouched status shows up as the 0 in the
    // expected "empty 0".
    response.error = HttpError::Network;
    response.errorText = errorText;
    const QString result = TestSuiteViewController::resultText(response, false);
    // Checking the beginning and the end as well as the missing secret proves that just the secret
    // was taken out. Dropping the whole error text would pass the third check but not these two.
    QVERIFY2(result.startsWith(QStringLiteral("empty 0, error: Error transferring http://127.0.0.1:9/")), qPrintable(result));
    QVERIFY2(result.endsWith(kept), qPrintable(result));
    QVERIFY2(!result.contains(kDeveloperID) && !result.contains(kGeocodingKey), qPrintable(result));
}

// Follows one full run from the outside: what the screen shows at each result, what the server
// received, and that returning to the screen does not start it over.
void tst_TestSuiteViewController::requestsOneAtATimeInOrder()
{
    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Route list = jsonOK();
    Route image = imageOK();
    // Slow enough that a second request sent alongside would be seen waiting beside the first.
    list.delayMs = image.delayMs = 100;
    server.setFallbackHandler([=](const LoopbackHttpServer::Request &request) {
        const bool isList = request.path == QLatin1String("/rest") || request.path.endsWith(QLatin1String("/find.js"));
        return isList ? list : image;
    });
    QVERIFY(configure(server.url().toString()));

    SuiteScreen suite;
    QVERIFY(suite.show());
    QList<int> rowsAtResult;
    QList<bool> hudAtResult;
    QList<bool> sendAtResult;
    // Connected before push, so the first result is seen as well. The lambda takes a snapshot at
    // each signal, and the lists are compared after the run, because a failed check in here would
    // return from the lambda alone.
    connect(&suite.screen, &TestSuiteViewController::resultArrived, this, [&](const QString &name) {
        rowsAtResult.append(suite.screen.tableView()->numberOfRowsInSection(0));
        // The result must already be stored under its name when the signal goes out.
        QCOMPARE(suite.screen.resultKeys().last(), name);
        SPTwitterStatusActivityIndicatorWindow *hud = m_delegate->hudView();
        hudAtResult.append(hud && hud->isVisible() && !hud->isHiding()
                           && hud->statusText() == QStringLiteral("Testing ..."));
        sendAtResult.append(suite.screen.sendItem() && suite.screen.sendItem()->isEnabled());
    });
    QVERIFY(suite.push());
    QVERIFY(suite.waitDone());

    // Rows fill as the results come, under the HUD, and Send waits for the last.
    QCOMPARE(rowsAtResult, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    QCOMPARE(hudAtResult, QList<bool>(14, true));
    QCOMPARE(sendAtResult, QList<bool>(14, false));
    // The HUD may fade out or be removed after the last result, so missing, invisible and hiding
    // all count as gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->hudView() || !m_delegate->hudView()->isVisible() || m_delegate->hudView()->isHiding(),
                             kTimeout);
    QVERIFY(suite.screen.sendItem()->isEnabled());
    QCOMPARE(suite.screen.navigationItem()->rightBarButtonItem(), suite.screen.sendItem());
    QCOMPARE(suite.screen.sendItem()->title(), QStringLiteral("Send"));
    QCOMPARE(suite.screen.title(), QStringLiteral("Test Suite"));

    const QList<LoopbackHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 14);
    // With each answer held back 100 ms, two requests under way together would raise this to 2.
    QCOMPARE(server.maxConcurrentRequests(), 1);
    const QString devid = QStringLiteral("devid=") + kDeveloperID;
    const QStringList targets = {
        QStringLiteral("/rest?method=wct.webcams.list_popular&format=json&") + devid,
        QStringLiteral("/%1/geocoding/v2/find.js?return_location=true&query=Paris").arg(kGeocodingKey),
        QStringLiteral("/thumbnail/1170680540.jpg"),
        QStringLiteral("/webcam/1170680540.jpg"),
        QStringLiteral("/cam/one.jpg"),
        QStringLiteral("/cam/two.jpg"),
        QStringLiteral("/cam/three.jpg")};
    for (int i = 0; i < requests.size(); ++i) {
        // Two requests share each target, hence the halved index: requests 6 and 7 both map to
        // entry 3, the full-size picture, and 12 and 13 to entry 6, the last camera.
        QCOMPARE(QString::fromLatin1(requests.at(i).target), targets.at(i / 2));
        // The desktop browser's user agent on every second request only.
        const bool desktop = requests.at(i).header("User-Agent") == TestSuiteViewController::kDesktopUserAgent.toLatin1();
        // Even indexes go out without the desktop agent and odd ones with it, so each target is
        // asked for once in each way.
        QCOMPARE(desktop, i % 2 == 1);
    }

    // Coming back shows the same results without asking again.
    ViewController other;
    suite.navigation.pushViewController(&other, false);
    QTRY_VERIFY_WITH_TIMEOUT(other.isAppeared(), kTimeout);
    suite.navigation.popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(suite.screen.isAppeared(), kTimeout);
    QCOMPARE(suite.screen.tableView()->numberOfRowsInSection(0), 14);
    // Still 14: appearing a second time must not start a new run when the results are there.
    QCOMPARE(server.requestCount(), 14);
    QVERIFY(suite.screen.sendItem()->isEnabled());
}

void tst_TestSuiteViewController::leavingMidRunCancels_data()
{
    QTest::addColumn<bool>("backItem");
    QTest::newRow("the stack pops") << false;
    // A person's click, which the box over the whole window lets through.
    QTest::newRow("a click on the back item") << true;
}

// Leaves the screen while its first request is still open and checks that the run ends there: no
// result, no second request, no HUD and no finished state.
void tst_TestSuiteViewController::leavingMidRunCancels()
{
    QFETCH(bool, backItem);
    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Route slow = jsonOK();
    // Long enough to leave the screen while the server still holds back its first answer.
    slow.delayMs = 1500;
    server.setFallbackHandler([=](const LoopbackHttpServer::Request &) { return slow; });
    QVERIFY(configure(server.url().toString()));

    SuiteScreen suite;
    QVERIFY(suite.show());
    int arrived = 0;
    connect(&suite.screen, &TestSuiteViewController::resultArrived, this, [&] { ++arrived; });
    QVERIFY(suite.push());
    // Waits until the server has the request, so the screen is left in the middle of it and not
    // before it was sent.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, kTimeout);

    if (backItem) {
        SPTwitterStatusActivityIndicatorWindow *hud = m_delegate->hudView();
        QVERIFY(hud && hud->isVisible());
        QToolButton *back = suite.navigation.navigationBar()->backButton();
        QVERIFY(back && back->isVisible());
        const QPoint onBack = back->mapTo(&suite.window, back->rect().center());
        // The geometry of the HUD is in its parent's coordinates, so the point is mapped there
        // first. This proves that the HUD really covers the button; otherwise the click below
        // would show nothing about clicks passing through.
        QVERIFY(hud->geometry().contains(hud->parentWidget()->mapFrom(&suite.window, onBack)));
        // The click goes to the native window and not to the button, so Qt itself finds the widget
        // under the point. A click sent straight to the button would skip the HUD in front of it.
        QTest::mouseClick(suite.window.windowHandle(), Qt::LeftButton, {}, onBack);
    } else {
        suite.navigation.popViewController(false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(suite.root.isAppeared(), kTimeout);
    QVERIFY(!suite.screen.isRunning());
    QCOMPARE(HttpClient::shared().runningCount(), 0);
    QVERIFY(!m_delegate->hudView() || !m_delegate->hudView()->isVisible() || m_delegate->hudView()->isHiding());
    // The delayed answer goes out to nobody; after it, still nothing arrives and no request follows.
    QTRY_COMPARE_WITH_TIMEOUT(server.concurrentRequests(), 0, kTimeout);
    QCoreApplication::processEvents();
    QCOMPARE(arrived, 0);
    QVERIFY(suite.screen.results().isEmpty());
    QCOMPARE(server.requestCount(), 1);
    // A cancelled run is neither running nor done.
    QVERIFY(!suite.screen.testDone());
}

void tst_TestSuiteViewController::sendMailsTheResults_data()
{
    QTest::addColumn<bool>("mailProgram");
    QTest::newRow("mail program") << true;
    QTest::newRow("none: an alert") << false;
}

// Compares the mail with the results of a mixed run, in which the live images fail and the others
// pass. Without a mail program an alert has to come instead.
void tst_TestSuiteViewController::sendMailsTheResults()
{
    QFETCH(bool, mailProgram);

    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    Route gate = jsonOK();
    server.setFallbackHandler([=](const LoopbackHttpServer::Request &request) {
        if (request.path == QLatin1String("/rest"))
            return gate;
        // Gives the six live image rows an empty 404. The thumbnails and full-size pictures have
        // other paths and still get a JPEG.
        if (request.path.startsWith(QLatin1String("/cam/")))
            return Route::text("", 404);
        return request.path.endsWith(QLatin1String("/find.js")) ? jsonOK() : imageOK();
    });
    QVERIFY(configure(server.url().toString()));
    // The set names the programs that the launcher claims to have. An empty set plays a desktop
    // without a mail program.
    RecordingLauncher launcher(mailProgram ? QSet<QString>{QStringLiteral("xdg-email")} : QSet<QString>{});
    DesktopLauncher::setShared(&launcher);
    // The launcher is a local, so the shared pointer has to be cleared before it goes. Being
    // declared after it, the guard runs first, on an early return too.
    const auto restore = qScopeGuard([] { DesktopLauncher::setShared(nullptr); });

    SuiteScreen suite;
    QVERIFY(suite.show());
    QVERIFY(suite.push());
    QVERIFY(suite.waitDone());

    const QStringList failing = {QStringLiteral("Live Image 1"), QStringLiteral("Live Image 2"),
                                 QStringLiteral("Live Image 3"), QStringLiteral("Live Image 4"),
                                 QStringLiteral("Live Image 5"), QStringLiteral("Live Image 6")};
    QString expected = QStringLiteral("Please add your environment in here:\n Are you on WiFi or 3G?\n Which Mobile Carrier?\n\n");
    // One line per test in the order of the run, such as "Search Place 1: OK" or "Live Image 1:
    // empty 404, error: none".
    for (const QString &name : kNames)
        expected += name + (failing.contains(name) ? QStringLiteral(": empty 404, error: none\n") : QStringLiteral(": OK\n"));

    QTest::mouseClick(suite.screen.sendItem()->barWidget(), Qt::LeftButton);
    if (!mailProgram) {
        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
        AlertView *alert = AlertView::visibleAlertViews().first();
        QCOMPARE(alert->title(), Bundle::localizedString("PromoteMailFailed"_tk));
        QVERIFY(!alert->message().isEmpty());
        // Closes the alert so that it does not stay up after this test.
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        QVERIFY(launcher.starts().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    const QStringList arguments = launcher.starts().first().arguments;
    // The value is the argument right after its flag. If the flag were missing, indexOf would give
    // -1 and the first argument would be compared, which fails with a readable text and no access
    // out of range.
    QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("Test Suite"));
    QCOMPARE(arguments.last(), kSupport);
    const QString body = arguments.value(arguments.indexOf(QStringLiteral("--body")) + 1);
    QCOMPARE(body, expected);
    // All arguments are joined so that a secret is found wherever it stands, in the body, the
    // subject or elsewhere.
    QVERIFY(!arguments.join(QLatin1Char(' ')).contains(kDeveloperID));
    QVERIFY(!arguments.join(QLatin1Char(' ')).contains(kGeocodingKey));
}

// Runs the same screen against the directory that comes with the program and expects fourteen
// passes.
void tst_TestSuiteViewController::offlineDirectoryPassesEveryTest()
{
    OfflineDirectoryServer directory;
    QVERIFY(directory.start(LoopbackHttpServer::Mode::OwnThread));
    QVERIFY(Configuration::setup());
    // Laid over the settings loaded by setup, so it has to come second. It points the run at the
    // server started above.
    Configuration::setForThisRun(directory.configuration());

    SuiteScreen suite;
    QVERIFY(suite.show());
    QVERIFY(suite.push());
    QVERIFY(suite.waitDone());
    QCOMPARE(suite.screen.resultKeys(), kNames);
    // An empty result is a pass. The name and the text go into the message, so a failure tells
    // which test it was.
    for (const QString &name : kNames)
        QVERIFY2(suite.screen.results().value(name).isEmpty(), qPrintable(name + QStringLiteral(": ")
                                                                             + suite.screen.results().value(name)));
    // The test picture is no webcam of the lists.
    for (const OfflineDirectory::Camera &camera : OfflineDirectory::cameras())
        QVERIFY(camera.id != TestSuiteViewController::kTestImageId);
}

// QTEST_MAIN supplies main with an application object, and the include after it brings in the
// meta-object code for the class defined in this source file.
QTEST_MAIN(tst_TestSuiteViewController)
#include "tst_TestSuiteViewController.moc"
