/*
 * Drives the nearby-webcams grid of the tablet from a scripted position and a scripted directory
 * server, and checks which tiles or blank texts appear and how many list requests were made. A
 * test first installs a position source, then builds a tab, sets the server's delay or failure,
 * shows the tab and polls until the screen reaches the expected state. The position source, the
 * forced network status, the device and the shared locations list are process-wide, so they are
 * put back after each run. Request counts are read only after pending work has settled, so that a
 * late extra request would still be counted.
 */
#include <memory>

#include <QTest>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "Location/LocationManager.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "TabletGrids/WebcamsiPadNearbyViewController.h"
#include "UI/Animator.h"
#include "UI/NavigationItem.h"
#include "support/FakePositionSource.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"
#include "GridTab.h"

using namespace gridtab;

namespace {

const QString kNearby = QStringLiteral("wct.webcams.list_nearby");
const QString kLocationFixtures = TestFolders::fixtures() + QStringLiteral("/location/");

// Installs a factory rather than a source, so the position is made when the location code asks for
// one. The coordinates are captured by value because the factory runs after this function has
// returned. Calling it again while a tab is alive replaces the position that the next detection
// finds.
void useFix(double latitude, double longitude)
{
    LocationManager::useSourceFactory([latitude, longitude](QObject *parent) {
        return FakePositionSource::fixing(FakePositionSource::fix(latitude, longitude, 3000), parent);
    });
}

void useFailure(QGeoPositionInfoSource::Error error)
{
    LocationManager::useSourceFactory([error](QObject *parent) { return FakePositionSource::failing(error, parent); });
}

// The base class has already built the screen and the delegate when this constructor body runs, so
// the delegate can be given the screen's address here.
struct NearbyTab : GridTab<WebcamsiPadNearbyViewController> {
    NearbyTab() : GridTab(MainTabIndexNearby) { delegate.setNearbyiPadViewController(&screen); }
    bool spinning()
    {
        // The refresh button can be without an activity view; that counts as not spinning.
        ActivityIndicatorView *spinner = screen.refreshButton()->activityView();
        return spinner && spinner->isAnimating();
    }
};

} // namespace

// MyCLController's failure mark stays set for the whole run, as the program's does: the position
// without accuracy (which needs it unset) comes first.
class tst_WebcamsiPadNearbyViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order they are declared and the rows in the order they are
    // added, so this test has to stay first here.
    void locatingEndsWhenNothingCanComeOrTheRequestEnded_data();
    void locatingEndsWhenNothingCanComeOrTheRequestEnded();
    void foundPositionShowsTilesAndPagesOnce();
    void noPositionSaysWhyAndAsksNothing_data();
    void noPositionSaysWhyAndAsksNothing();
    void refreshForgetsThePositionAndDetectsItAgain();

private:
    std::unique_ptr<TestPaths> m_paths;
};

// Runs once, before the first data function, which matters because one of those looks up localized
// texts.
void tst_WebcamsiPadNearbyViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadNearbyViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Animator::setDurationsZero(true);
    // A forced status makes the outcome independent of the network of the machine that runs the
    // test.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    // No desktop settings page.
    qputenv("XDG_CURRENT_DESKTOP", "");
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
}

void tst_WebcamsiPadNearbyViewController::cleanup()
{
    // Outstanding work ends before the shared state is put back and the test paths go, which are
    // released last.
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationManager::useDesktopSource();
    LocationsList::sharedLocationsList()->resetForTesting();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_paths.reset();
}

void tst_WebcamsiPadNearbyViewController::locatingEndsWhenNothingCanComeOrTheRequestEnded_data()
{
    QTest::addColumn<QString>("situation");
    // The exact number of nearby requests expected by the end: 0 when none may be sent, 1 when a
    // single one was answered with nothing or with an error.
    QTest::addColumn<int>("requests");

    // Must remain the first row, since it needs the failure mark still unset.
    QTest::newRow("position without accuracy: nothing can be asked") << "without accuracy" << 0;
    QTest::newRow("no webcam around the position") << "empty" << 1;
    QTest::newRow("the directory fails") << "failed" << 1;
}

void tst_WebcamsiPadNearbyViewController::locatingEndsWhenNothingCanComeOrTheRequestEnded()
{
    QFETCH(QString, situation);
    QFETCH(int, requests);

    if (situation == QLatin1String("without accuracy"))
        LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich-rmc-only.nmea"));
    else if (situation == QLatin1String("empty"))
        useFix(0.0, -140.0); // the open Pacific
    else
        useFix(47.37689, 8.54169);
    NearbyTab tab;
    // Set before the tab is shown, so that the first request already meets the error.
    if (situation == QLatin1String("failed"))
        tab.server.setFailureStatus(500);
    QVERIFY(tab.show());
    if (situation == QLatin1String("failed"))
        QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleListFailed"_tk, "TextListFailed"_tk), kTimeout);
    else
        QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleEmptyNearby"_tk, "TextEmptyNearby"_tk), kTimeout);
    // Locating is over in all three situations: the spinner has stopped and the button can be
    // pressed for another try.
    QVERIFY(!tab.spinning());
    QVERIFY(!tab.screen.nearbySettingsButton()->isVisible());
    QVERIFY(tab.screen.refreshButton()->isEnabled());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), requests);
    if (situation == QLatin1String("empty"))
        QVERIFY(tab.savePngs(QStringLiteral("nearby-empty")));
}

void tst_WebcamsiPadNearbyViewController::foundPositionShowsTilesAndPagesOnce()
{
    // 28 webcams of the directory lie within 200 km of this point.
    useFix(47.2, 9.6);
    NearbyTab tab;
    // The slow answer leaves time to check and picture the locating state before tiles replace it.
    tab.server.setDelayMs(1000);
    QCOMPARE(tab.screen.navigationItem()->leftBarButtonItem(), tab.screen.refreshButton());
    QVERIFY(tab.show());
    QVERIFY(tab.loading());
    QCOMPARE(tab.screen.searchingLabel()->text(), Bundle::localizedString("LocatingActivity"_tk));
    QVERIFY(tab.savePngs(QStringLiteral("nearby-locating")));

    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    // 25 webcams of the first page plus the load-more tile make 26 items.
    QCOMPARE(tab.grid()->numberOfItems(), 26);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("lat")), QStringLiteral("47.2000"));
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
    QVERIFY(tab.grid()->isVisible());
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(tab.thumbnailsShown(), kTimeout);
    QVERIFY(tab.savePngs(QStringLiteral("nearby-tiles")));

    // The load-more tile asks for page 2 once, however often it is seen before the answer.
    tab.server.setDelayMs(300);
    tab.scrollToTheEnd();
    QVERIFY(tab.screen.dataSource()->isCurrentlyLoadingMore());
    tab.scrollToTheEnd();
    // With 25 webcams at indices 0 to 24, index 25 is the load-more tile; tapping it while page 2
    // is on its way must neither open the viewer nor send another request.
    tab.screen.didSelectItemAtIndex(tab.grid(), tab.tiles());
    QVERIFY(!tab.delegate.photoViewController());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 28, kTimeout);
    // Page 2 brings the remaining 3 webcams, 25 + 3 = 28, and the load-more tile is gone because
    // nothing is left to fetch.
    QCOMPARE(tab.grid()->numberOfItems(), 28);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), 2);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("2"));

    // A tile opens the viewer with the nearby request for further pages.
    tab.grid()->setContentOffset(QPointF(0, 0));
    QTest::mouseClick(tab.tile(2), Qt::LeftButton, {}, QPoint(100, 70));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 2);
    QCOMPARE(viewer->dataSource(), tab.screen.dataSource());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeNearby));
}

// Qt Test calls this before init(), so the rows rely only on the translations that initTestCase()
// installed.
void tst_WebcamsiPadNearbyViewController::noPositionSaysWhyAndAsksNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString empty = Bundle::localizedString("TitleEmptyNearby"_tk);
    QTest::newRow("refused") << "denied" << empty << Bundle::localizedString("TextDeactivatedNearby"_tk);
    QTest::newRow("not found") << "notfound" << empty << Bundle::localizedString("TextNotFoundNearby"_tk);
    QTest::newRow("location services off") << "off" << empty << Bundle::localizedString("TextNotFoundNearby"_tk);
    QTest::newRow("offline") << "offline" << Bundle::localizedString("TitleOffline"_tk)
                             << Bundle::localizedString("TextOffline"_tk);
}

void tst_WebcamsiPadNearbyViewController::noPositionSaysWhyAndAsksNothing()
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
    // This row has a valid position, so the missing network alone must keep the request back.
    if (situation == QLatin1String("offline"))
        Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QVERIFY(tab.show());
    // All conditions are tested together in one poll, so a passing mixture of old and new state
    // does not count.
    const auto shows = [&] {
        return tab.screen.blankView()->isVisible() && !tab.grid()->isVisible()
               && !tab.screen.searchingActivity()->isAnimating() && tab.screen.emptyTitle()->text() == title
               && tab.screen.emptyText()->text() == text;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shows(), kTimeout);
    // Without a settings page on this desktop there is no button, even when access was refused.
    QVERIFY(!tab.screen.nearbySettingsButton()->isVisible());
    QVERIFY(!tab.spinning());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), 0);
    QVERIFY(tab.savePngs(QStringLiteral("nearby-") + situation));

    if (situation == QLatin1String("offline")) {
        // The return of the network is enough to load the list, without a tap, and it costs
        // exactly one request.
        Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
        QTRY_VERIFY_WITH_TIMEOUT(tab.tiles() > 0, kTimeout);
        QCOMPARE(tab.server.requestCount(kNearby), 1);
    }
}

void tst_WebcamsiPadNearbyViewController::refreshForgetsThePositionAndDetectsItAgain()
{
    useFix(47.37689, 8.54169);
    NearbyTab tab;
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.tiles() > 0, kTimeout);

    // Moved to Zermatt; the answer comes slowly.
    useFix(46.0207, 7.7491);
    // The delay keeps the emptied list and the spinner observable; the three checks after the
    // click run before the answer can arrive.
    tab.server.setDelayMs(600);
    tab.screen.refreshButton()->button()->click();
    QVERIFY(tab.spinning());
    QCOMPARE(tab.screen.dataSource()->count(), 0);
    QVERIFY(tab.loading());
    // Until the new request goes out, the last query still holds the first position's latitude, so
    // this has to be polled.
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.lastQuery().queryItemValue(QStringLiteral("lat")), QStringLiteral("46.0207"),
                              kTimeout);
    // The list was empty after the click, so tiles seen now belong to the new position.
    QTRY_VERIFY_WITH_TIMEOUT(tab.tiles() > 0, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.spinning(), kTimeout);
    QVERIFY(tab.screen.dataSource()->getWebcam(0)->city().contains(QStringLiteral("Zermatt")));
}

QTEST_MAIN(tst_WebcamsiPadNearbyViewController)
#include "tst_WebcamsiPadNearbyViewController.moc"
