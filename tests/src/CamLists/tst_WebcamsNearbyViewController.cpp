/*
 * Exercises the nearby webcam list end to end: a replaced position source supplies or refuses a
 * position, the screen reacts inside a window and navigation stack, and a loopback directory
 * answers and counts its requests. A test picks the position source, builds a NearbyTab, and then
 * polls what the screen displays until it matches or the time runs out. Request counts are as
 * important as the visible result, since several tests show that nothing was asked or nothing was
 * asked twice. Position source, reachability, webcam list and logger are shared by the whole
 * process, so init() and cleanup() set them up and put them back around the tests.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "Interface/LoadMoreTableViewCell.h"
#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsNearbyViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "CamLists/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/EGOGradientView.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "Location/LocationManager.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/Logger.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/FakePositionSource.h"
#include "support/RecordingLogSink.h"
#include "support/RowThumbnailsShown.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

// The key under which the fixture server counts list requests, so the expected counts below cover
// this call alone.
const QString kNearby = QStringLiteral("wct.webcams.list_nearby");
// Ends in a slash because the tests append bare file names to it.
const QString kLocationFixtures = TestFolders::fixtures() + QStringLiteral("/location/");
// Upper limit in milliseconds for the polling waits; they go on as soon as their condition holds,
// so a large value costs time only when a test fails.
constexpr int kTimeout = 20000;

// The coordinates are captured by value because the factory is called later, after this function
// has returned. A test can call this again while its tab exists, and the next refresh then detects
// the new position.
void useFix(double latitude, double longitude)
{
    LocationManager::useSourceFactory([latitude, longitude](QObject *parent) {
        return FakePositionSource::fixing(FakePositionSource::fix(latitude, longitude, 3000), parent);
    });
}

// Counterpart of useFix(): the source made by this factory reports the error instead of a
// position.
void useFailure(QGeoPositionInfoSource::Error error)
{
    LocationManager::useSourceFactory([error](QObject *parent) { return FakePositionSource::failing(error, parent); });
}

// The nearby tab as the program shows it: the screen at the root of a navigation stack, its tab
// current, the loopback directory configured, the screen known to the delegate so that a position
// that arrives reaches it.
struct NearbyTab {
    // The members below are already constructed when this body runs, so the server's address
    // settings count for later requests and not for anything the constructors do. The server has
    // to be started before its configuration is read.
    NearbyTab()
    {
        server.start();
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        delegate.setCurrentViewIndex(MainTabIndexNearby);
        delegate.setNearbyViewController(&screen);
        window.setRootViewController(&navigation);
    }
    // Members are destroyed in reverse order, the navigation controller first and the window last.
    // Without this call the window would outlive its root controller while still pointing to it.
    ~NearbyTab() { window.setRootViewController(nullptr); }
    // Waits for two separate things: the window being exposed by the platform, and the screen
    // having been told that it appeared. Returns false if either takes too long, so callers wrap
    // it in QVERIFY.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    WebcamsTableView *table() { return screen.tableView(); }
    // Section 0 holds the webcams; the row for loading more sits in a section of its own and is
    // not counted here.
    int rows() { return table()->numberOfRowsInSection(0); }
    // The button may have no activity view at all, which counts as not spinning.
    bool spinning()
    {
        ActivityIndicatorView *spinner = screen.refreshButton()->activityView();
        return spinner && spinner->isAnimating();
    }
    // The views exclude one another, so the check also demands that the blank view and the table
    // are hidden, not just that the search is shown.
    bool locating()
    {
        return screen.searchingLabel()->isVisible() && screen.searchingActivity()->isAnimating()
               && !screen.blankView()->isVisible() && !screen.tableViewContainer()->isVisible();
    }
    // The blank view with these texts, and nothing turning.
    bool blank(TextKey title, TextKey text) { return blank(Bundle::localizedString(title), Bundle::localizedString(text)); }
    bool blank(const QString &title, const QString &text)
    {
        return screen.blankView()->isVisible() && !screen.tableViewContainer()->isVisible()
               && !screen.searchingLabel()->isVisible() && !screen.searchingActivity()->isAnimating()
               && screen.emptyTitle()->text() == title && screen.emptyText()->text() == text;
    }
    // Takes the last row of the last section, which is the load-more row when there is one. The
    // two scroll callbacks are then called by hand in the order of a real drag: finger lifted with
    // the list still moving, then the list at rest. The table must have rows, since an empty last
    // section would give row -1.
    void scrollToTheEnd()
    {
        const int last = table()->numberOfSections() - 1;
        table()->scrollToRowAtIndexPath(IndexPath(table()->numberOfRowsInSection(last) - 1, last),
                                        TableView::ScrollPositionBottom, false);
        screen.scrollViewDidEndDragging(table(), true);
        screen.scrollViewDidEndDecelerating(table());
    }
    // Every visible row shows its thumbnail.
    bool thumbnailsShown() { return rowThumbnailsShown(table()); }
    // The pictures are for looking at and decide nothing: the results of creating the folder and
    // saving are not checked.
    void savePng(const QString &name)
    {
        const QString dir = TestFolders::output() + QStringLiteral("/camlists");
        QDir().mkpath(dir);
        window.grab().save(dir + QStringLiteral("/nearby-") + name + QStringLiteral(".png"));
    }

    // The declaration order matters: navigation is initialised with the address of screen and
    // therefore has to come after it.
    Window window;
    DirectoryFixtureServer server;
    LocationsAppDelegate delegate;
    WebcamsNearbyViewController screen;
    NavigationController navigation{&screen};
};

// Waits until the directory queue has no request under way. Tests call it before comparing request
// counts, so that a request still running is not missed. Returns false on timeout.
bool settle()
{
    return QTest::qWaitFor([] {
        return WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty();
    }, kTimeout);
}

// A desktop whose settings program has a location page: a stand-in that writes down how it was
// started.
struct DesktopWithLocationSettings {
    QTemporaryDir dir;
    QString started = dir.filePath(QStringLiteral("started.txt"));

    DesktopWithLocationSettings()
    {
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("share/applications"));
        QFile program(dir.filePath(QStringLiteral("bin/gnome-control-center")));
        program.open(QIODevice::WriteOnly);
        // The script writes its arguments one to a line, so a start with the single argument
        // "location" leaves the text "location" and a newline.
        program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started.toUtf8() + "'\n");
        program.close();
        // A file created through QFile is not executable by default, and the system would refuse
        // to start it without this bit.
        program.setPermissions(program.permissions() | QFile::ExeOwner);
        QFile panel(dir.filePath(QStringLiteral("share/applications/gnome-location-panel.desktop")));
        // Opening for writing is enough to create the file; it stays empty.
        panel.open(QIODevice::WriteOnly);
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        // PATH is replaced and not extended, so a real settings program on the test machine cannot
        // be started by mistake. The script still runs, because it names /bin/sh by its full path
        // and printf is built into the usual shells.
        qputenv("PATH", dir.filePath(QStringLiteral("bin")).toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("share")).toUtf8());
        qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("share")).toUtf8());
    }
    ~DesktopWithLocationSettings() { qputenv("XDG_CURRENT_DESKTOP", ""); }
    // Gives an empty list both before the program has started and while its file is still empty,
    // so callers can poll it. Skipping empty parts drops the piece after the final newline:
    // "location\n" becomes one entry, not two.
    QStringList startedWith() const
    {
        QFile file(started);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

} // namespace

// MyCLController's failure mark stays set for the whole run, as the program's does: the position
// without accuracy (which needs it unset) comes first.
class tst_WebcamsNearbyViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order of declaration, and the first data row here is the
    // position without accuracy. This test therefore has to stay ahead of the ones that make a
    // detection fail.
    void knownPositionWithoutWebcamsEndsTheLocating_data();
    void knownPositionWithoutWebcamsEndsTheLocating();
    void foundPositionShowsTheWebcamsAroundIt();
    void noPositionSaysWhyAndAsksNothing_data();
    void noPositionSaysWhyAndAsksNothing();
    void settingsButtonOpensTheDesktopsLocationSettings();
    void refreshForgetsThePositionAndDetectsItAgain();
    void refreshOnlyOnceEnabledAndInFront();
    void scrollEndingAtTheLoadMoreRowAsksForTheNextPage();
    void tapsOpenTheViewerWithTheNearbyRequest();
    void landscapePagerFillsItselfThroughTheScreen();
    void locatingRendersToPng();

private:
    std::unique_ptr<TestPaths> m_paths;
    // Made anew in init(), so the events counted in a test are its own.
    std::shared_ptr<RecordingLogSink> m_log;
};

// Qt Test calls this before the data functions, which already look up localized texts for their
// expected values.
void tst_WebcamsNearbyViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsNearbyViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    // With no animation time, views reach their final state without the waits having to allow for
    // transitions.
    Animator::setDurationsZero(true);
    // Forcing the status keeps the results independent of the network of the machine that runs the
    // tests.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    // No desktop settings page unless a test makes one.
    qputenv("XDG_CURRENT_DESKTOP", "");
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

// Runs after the test function has returned, so its NearbyTab is already gone. The order follows
// the work: directory requests end first, then pending image work, then the log is flushed while
// the sink is still registered. The test paths are dropped last, when nothing above needs them any
// more.
void tst_WebcamsNearbyViewController::cleanup()
{
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    // An empty value ends the forcing, as opposed to forcing some default status.
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationManager::useDesktopSource();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

void tst_WebcamsNearbyViewController::knownPositionWithoutWebcamsEndsTheLocating_data()
{
    QTest::addColumn<QString>("situation");
    // The number of list requests expected: 0 if the position is not good enough to ask with, 1 if
    // the directory was asked, whatever it answered.
    QTest::addColumn<int>("requests");

    QTest::newRow("position without accuracy") << "without accuracy" << 0;
    QTest::newRow("no webcam around the position") << "empty" << 1;
    QTest::newRow("the directory fails") << "failed" << 1;
}

void tst_WebcamsNearbyViewController::knownPositionWithoutWebcamsEndsTheLocating()
{
    QFETCH(QString, situation);
    QFETCH(int, requests);

    // RMC sentences in NMEA data carry a position but no accuracy figure, which gives the
    // situation this row needs.
    if (situation == QLatin1String("without accuracy"))
        LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich-rmc-only.nmea"));
    else if (situation == QLatin1String("empty"))
        useFix(0.0, -140.0); // the open Pacific
    else
        useFix(47.37689, 8.54169);
    NearbyTab tab;
    // The server is already running, but the screen has not been shown yet, so the failure applies
    // to its very first request.
    if (situation == QLatin1String("failed"))
        tab.server.setFailureStatus(500);
    QVERIFY(tab.show());
    // The spinner never stays for ever: the blank view with the empty texts, or the failure's.
    if (situation == QLatin1String("failed"))
        QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleListFailed"_tk, "TextListFailed"_tk), kTimeout);
    else
        QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleEmptyNearby"_tk, "TextEmptyNearby"_tk), kTimeout);
    QVERIFY(!tab.spinning());
    QVERIFY(!tab.screen.nearbySettingsButton()->isVisible());
    // Settling before the comparison means that a repeated request after an empty or failed answer
    // would show up in the count.
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), requests);
    if (situation == QLatin1String("empty"))
        tab.savePng(QStringLiteral("empty"));
}

void tst_WebcamsNearbyViewController::foundPositionShowsTheWebcamsAroundIt()
{
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich.nmea"));
    NearbyTab tab;
    QVERIFY(tab.show());
    // Checked straight after showing, before the position from the log file has led to any rows.
    QVERIFY(tab.locating());
    QCOMPARE(tab.screen.searchingLabel()->text(), Bundle::localizedString("LocatingActivity"_tk));
    QVERIFY(!tab.screen.refreshButton()->isEnabled() || !tab.spinning());

    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    QCOMPARE(tab.delegate.currentLocation(), QStringLiteral("47.3769 8.5417"));
    const QUrlQuery query = tab.server.lastQuery();
    QCOMPARE(query.queryItemValue(QStringLiteral("lat")), QStringLiteral("47.3769"));
    QCOMPARE(query.queryItemValue(QStringLiteral("lng")), QStringLiteral("8.5417"));
    QCOMPARE(query.queryItemValue(QStringLiteral("unit")), QStringLiteral("km"));
    QCOMPARE(query.queryItemValue(QStringLiteral("radius")), QStringLiteral("200"));
    // The page size that the paging test relies on: 28 webcams split into 25 and 3.
    QCOMPARE(query.queryItemValue(QStringLiteral("per_page")), QStringLiteral("25"));
    QCOMPARE(query.queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
    // The offline directory answers nearest first.
    QVERIFY(tab.screen.travelDataStorage()->getWebcam(0)->city().contains(QStringLiteral("Zurich")));
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.screen.refreshButton()->isEnabled());
    QVERIFY(tab.delegate.isTableListView());
    QTRY_VERIFY_WITH_TIMEOUT(tab.thumbnailsShown(), kTimeout);
    tab.savePng(QStringLiteral("found"));

    // Appearing again, waking up and coming back online show the kept rows and ask nothing.
    const int rows = tab.rows();
    // Plays leaving and returning by calling the four appearance methods in their usual order; the
    // window itself stays as it is.
    tab.screen.viewWillDisappear(false);
    tab.screen.viewDidDisappear(false);
    tab.screen.viewWillAppear(false);
    tab.screen.viewDidAppear(false);
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(Application::WillEnterForegroundNotification));
    // Moves from one online status to another, so listeners hear of a change although the list was
    // never offline.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaMobile);
    QVERIFY(settle());
    QCOMPARE(tab.rows(), rows);
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
    QCOMPARE(tab.server.requestCount(kNearby), 1);
    // Flushed first so that messages still waiting in the logger are in the sink when they are
    // counted. Two events are expected because the screen appeared twice, once in show() and once
    // through the calls above.
    Logger::shared().flush();
    QCOMPARE(m_log->messagesWithFlag(LogFlag::Event).count(QStringLiteral("Nearby")), 2);
}

void tst_WebcamsNearbyViewController::noPositionSaysWhyAndAsksNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // Three of the four rows share this title and differ at most in the text below it; only the
    // offline row has its own title.
    const QString empty = Bundle::localizedString("TitleEmptyNearby"_tk);
    QTest::newRow("refused") << "denied" << empty << Bundle::localizedString("TextDeactivatedNearby"_tk);
    QTest::newRow("not found") << "notfound" << empty << Bundle::localizedString("TextNotFoundNearby"_tk);
    QTest::newRow("location services off") << "off" << empty << Bundle::localizedString("TextNotFoundNearby"_tk);
    QTest::newRow("offline") << "offline" << Bundle::localizedString("TitleOffline"_tk)
                             << Bundle::localizedString("TextOffline"_tk);
}

void tst_WebcamsNearbyViewController::noPositionSaysWhyAndAsksNothing()
{
    QFETCH(QString, situation);
    QFETCH(QString, title);
    QFETCH(QString, text);

    if (situation == QLatin1String("denied"))
        useFailure(QGeoPositionInfoSource::AccessError);
    else if (situation == QLatin1String("notfound"))
        useFailure(QGeoPositionInfoSource::UpdateTimeoutError);
    else if (situation == QLatin1String("off"))
        LocationManager::useNoSource();
    else
        useFix(47.37689, 8.54169);
    NearbyTab tab;
    // The offline case uses a position source that works, so the blank view there comes from the
    // missing network alone. The same source lets the list load later in this test, once the
    // network is back.
    if (situation == QLatin1String("offline"))
        Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.blank(title, text), kTimeout);
    // Without a settings page on this desktop there is no button, even when access was refused.
    QVERIFY(!tab.screen.nearbySettingsButton()->isVisible());
    QVERIFY(!tab.spinning());
    QVERIFY(tab.screen.refreshButton()->isEnabled());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), 0);
    // The situation doubles as the file name, so its values have to stay usable as one.
    tab.savePng(situation);

    if (situation == QLatin1String("offline")) {
        // The network back while the screen shows: the list loads.
        Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
        // No refresh is tapped here: the change of status by itself has to start the loading, with
        // exactly one request.
        QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
        QCOMPARE(tab.server.requestCount(kNearby), 1);
    }
}

void tst_WebcamsNearbyViewController::settingsButtonOpensTheDesktopsLocationSettings()
{
    // Has to exist before the screen is shown, because init() has set an empty desktop name and
    // the button appears only where a settings page is found.
    DesktopWithLocationSettings desktop;
    useFailure(QGeoPositionInfoSource::AccessError);
    NearbyTab tab;
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleEmptyNearby"_tk, "TextDeactivatedNearby"_tk), kTimeout);
    ZRButton *settings = tab.screen.nearbySettingsButton();
    QTRY_VERIFY_WITH_TIMEOUT(settings->isVisible(), kTimeout);
    QCOMPARE(settings->text(), Bundle::localizedString("Settings"_tk));
    tab.savePng(QStringLiteral("denied-settings"));
    settings->click();
    // The program runs as a separate process and writes its file some time after the click, hence
    // the polling.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.startedWith(), QStringList{QStringLiteral("location")}, kTimeout);

    // Allowed now: the refresh finds the position, and the button goes.
    useFix(47.37689, 8.54169);
    tab.screen.refreshButton()->button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    QVERIFY(!settings->isVisible());
    // The refusal from the first detection must be cleared by the later success, or the delegate
    // would go on reporting it.
    QVERIFY(!tab.delegate.getCurrentLocationDenied());
}

void tst_WebcamsNearbyViewController::refreshForgetsThePositionAndDetectsItAgain()
{
    useFix(47.37689, 8.54169);
    NearbyTab tab;
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);

    // Moved to Zermatt; the answer comes slowly.
    useFix(46.0207, 7.7491);
    // The delay holds the answer back long enough for the checks below to see the screen while it
    // is still loading.
    tab.server.setDelayMs(600);
    tab.screen.refreshButton()->button()->click();
    QVERIFY(tab.spinning());
    // No events are processed between the click and these checks, so the click itself has to empty
    // the list and switch to locating.
    QCOMPARE(tab.screen.travelDataStorage()->count(), 0);
    QVERIFY(tab.locating());
    // While it spins the button takes a second tap (another refresh).
    QVERIFY(tab.screen.refreshButton()->isEnabled());
    // The new latitude shows that the request has reached the server. Its answer is still delayed,
    // so the spinner has to be turning in the next check.
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.lastQuery().queryItemValue(QStringLiteral("lat")), QStringLiteral("46.0207"),
                              kTimeout);
    QVERIFY(tab.spinning());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.spinning(), kTimeout);
    QVERIFY(tab.rows() > 0);
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
    QVERIFY(tab.screen.travelDataStorage()->getWebcam(0)->city().contains(QStringLiteral("Zermatt")));

    // A refresh that finds no position ends with the button still, not spinning on.
    tab.server.setDelayMs(0);
    useFailure(QGeoPositionInfoSource::UpdateTimeoutError);
    tab.screen.refreshButton()->button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleEmptyNearby"_tk, "TextNotFoundNearby"_tk), kTimeout);
    QVERIFY(!tab.spinning());
    // A detection that failed leaves the text "none", which differs from the null string before
    // any detection.
    QCOMPARE(tab.delegate.currentLocation(), QStringLiteral("none"));
}

void tst_WebcamsNearbyViewController::refreshOnlyOnceEnabledAndInFront()
{
    useFix(47.37689, 8.54169);
    NearbyTab tab;
    // Until the screen first decides what to show, its button does nothing.
    tab.screen.view();
    QVERIFY(!tab.screen.refreshButton()->isEnabled());
    // Calls what a refresh would do directly, since a disabled button would not pass on a click.
    // The null location afterwards shows that no detection was started.
    tab.screen.reloadList();
    QVERIFY(!tab.spinning());
    QVERIFY(tab.delegate.currentLocation().isNull());

    // A position that arrives while another tab is current waits for the screen's next showing.
    tab.delegate.setCurrentViewIndex(MainTabIndexFeatured);
    tab.delegate.startupLocationDetection();
    // The position is kept as text rounded to four decimals: 47.37689 becomes 47.3769 and 8.54169
    // becomes 8.5417. Cutting off the digits would give 47.3768 and 8.5416.
    QTRY_COMPARE_WITH_TIMEOUT(tab.delegate.currentLocation(), QStringLiteral("47.3769 8.5417"), kTimeout);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), 0);
    // Set before showing, so that the screen is the current tab when it appears and may use the
    // position that is already known.
    tab.delegate.setCurrentViewIndex(MainTabIndexNearby);
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    QCOMPARE(tab.server.requestCount(kNearby), 1);

    // With another screen pushed over the list the button does nothing.
    ViewController details;
    tab.navigation.pushViewController(&details, false);
    QTRY_COMPARE_WITH_TIMEOUT(tab.navigation.visibleViewController(), &details, kTimeout);
    // Had the call been accepted, the list would have been emptied as by any refresh; the rows
    // still being there shows that it was ignored.
    tab.screen.reloadList();
    QVERIFY(!tab.spinning());
    QVERIFY(tab.rows() > 0);
    // details is declared after tab and so is destroyed first; popping it keeps the navigation
    // stack from holding a controller that is gone.
    tab.navigation.popViewController(false);
}

void tst_WebcamsNearbyViewController::scrollEndingAtTheLoadMoreRowAsksForTheNextPage()
{
    // 28 webcams of the directory lie within 200 km of this point.
    useFix(47.2, 9.6);
    NearbyTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, kTimeout);
    // The second section is the load-more row, present because 3 of the 28 webcams are still to
    // come.
    QCOMPARE(tab.table()->numberOfSections(), 2);
    // Keeps the second page under way while the list is scrolled again.
    tab.server.setDelayMs(300);
    tab.scrollToTheEnd();
    QVERIFY(tab.screen.travelDataStorage()->isCurrentlyLoadingMore());
    // Another scroll end while the page is on its way asks for nothing more.
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 28, kTimeout);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
    // One request for each of the two pages: the second scroll end came during loading and added
    // none.
    QCOMPARE(tab.server.requestCount(kNearby), 2);
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
}

void tst_WebcamsNearbyViewController::tapsOpenTheViewerWithTheNearbyRequest()
{
    useFix(47.37689, 8.54169);
    NearbyTab tab;
    QVERIFY(tab.show());
    // The test taps row 2, so at least three rows are needed.
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 2, kTimeout);
    auto *cell = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(2, 0)));
    QVERIFY(cell);
    // The point is measured from the cell's own top left corner, not the window's.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(50, 45));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 2);
    // The viewer works on the screen's own list, not on a copy, so its page 2 is the same webcam
    // as row 2.
    QCOMPARE(viewer->dataSource(), tab.screen.dataStorage());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeNearby));
    QVERIFY(!viewer->loadWebcams()->page);
    tab.delegate.switchToMainList(2);
}

void tst_WebcamsNearbyViewController::landscapePagerFillsItselfThroughTheScreen()
{
    useFix(47.37689, 8.54169);
    NearbyTab tab;
    LandscapeNavigation pager;
    tab.delegate.setLandscapeNavigation(&pager);
    // The delegate finds the list by name.
    WebcamsDataSource *list = nullptr;
    // Looking the method up by name works only while it is known to the meta-object system and its
    // return type is spelled the same. A rename would still compile and fail only here. A return
    // value also requires the direct connection.
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "dataStorage", Qt::DirectConnection,
                                      Q_RETURN_ARG(WebcamsDataSource *, list)));
    QCOMPARE(list, tab.screen.dataStorage());

    // Opened on the empty list before any position: it asks the screen, which has the position
    // detected and then asks the directory.
    pager.initControllers(list, WebcamListTypeNearby);
    QVERIFY(pager.isWaitingForContent());
    QTRY_VERIFY_WITH_TIMEOUT(!pager.isWaitingForContent(), kTimeout);
    QVERIFY(tab.screen.travelDataStorage()->count() > 0);
    QCOMPARE(tab.server.requestCount(kNearby), 1);
    // pager is destroyed before tab, so the delegate has to let go of it first.
    tab.delegate.setLandscapeNavigation(nullptr);
}

void tst_WebcamsNearbyViewController::locatingRendersToPng()
{
    // A service that has not answered yet.
    LocationManager::useSourceFactory([](QObject *parent) { return new FakePositionSource(parent); });
    NearbyTab tab;
    QVERIFY(tab.show());
    // The source stays silent, so the locating state holds still for the picture instead of
    // passing after a moment.
    QTRY_VERIFY_WITH_TIMEOUT(tab.locating(), kTimeout);
    tab.savePng(QStringLiteral("locating"));
}

// The test class is declared in a source file, so the generated moc code has to be included after
// it; otherwise its meta-object would be missing when linking.
QTEST_MAIN(tst_WebcamsNearbyViewController)
#include "tst_WebcamsNearbyViewController.moc"
