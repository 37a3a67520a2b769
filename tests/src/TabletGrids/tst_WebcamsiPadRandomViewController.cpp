/*
 * Drives the tablet screen of random webcams against a test server and checks what it shows and
 * how many list requests it sends. A RandomTab, local to the test function, holds screen, server
 * and delegate. init() forces a tablet, zero animation time and a Wi-Fi status on shared objects;
 * cleanup() first lets running work end and then puts them back. The tests act by click, key or
 * shake, read the state at once where a step must take effect within the call, and wait with a
 * timeout where an answer has to arrive.
 */
#include <memory>

#include <QTest>
#include <QUrlQuery>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "TabletGrids/WebcamsiPadRandomViewController.h"
#include "UI/Animator.h"
#include "UI/NavigationItem.h"
#include "support/TestPaths.h"
#include "GridTab.h"

using namespace gridtab;

namespace {

const QString kRandom = QStringLiteral("wct.webcams.list_random");

// The screen is handed to the delegate before it is shown, because these tests reach shakes, the
// remembered segment and the viewer through the delegate.
struct RandomTab : GridTab<WebcamsiPadRandomViewController> {
    RandomTab() : GridTab(MainTabIndexRandom) { delegate.setRandomiPadViewController(&screen); }
    void tapSegment(int index)
    {
        SFSegmentedControl *control = screen.sectionSegment();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rectForSegmentAtIndex(index).center());
    }
    bool spinning()
    {
        // The button may have no activity view, and that counts as not spinning.
        ActivityIndicatorView *spinner = screen.refreshButton()->activityView();
        return spinner && spinner->isAnimating();
    }
    // Reads the ids from the list in display, in tile order. The tile count bounds the loop, so an
    // index past the webcams shown is not asked for. Two results are unequal when the ids or their
    // order differ.
    QStringList shownIds()
    {
        QStringList ids;
        for (int i = 0; i < tiles(); ++i)
            ids << screen.currentDataSource()->getWebcam(i)->webcamtravelid();
        return ids;
    }
};

} // namespace

class tst_WebcamsiPadRandomViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void showsTenTilesAndNeverALoadMoreTile();
    void refreshButtonAndShakeFetchANewSetOnce_data();
    void refreshButtonAndShakeFetchANewSetOnce();
    void segmentsKeepTheirListsAndLeftAnswersLandInTheirOwn();
    void noRefreshUnderTheViewer();
    void ownFailureEndsTheRefreshAndSaysItFailed();
    void offlineAndBackOnline();
    void rendersToPng();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsiPadRandomViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadRandomViewController::init()
{
    // Comes first, so the cache folder made at the end of init() is looked up with the test's
    // paths in place. The webcam with id 1 is needed there for its file name alone, from which the
    // folder is taken.
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Animator::setDurationsZero(true);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    QDir().mkpath(QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
}

void tst_WebcamsiPadRandomViewController::cleanup()
{
    // Requests and image work have to end before the shared state is reset and the paths go;
    // otherwise a late answer could reach the next test.
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationsList::sharedLocationsList()->resetForTesting();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_paths.reset();
}

void tst_WebcamsiPadRandomViewController::showsTenTilesAndNeverALoadMoreTile()
{
    RandomTab tab;
    // The directory says there are many more than the ten it sent.
    tab.server.setReportedCount(500);
    QVERIFY(!tab.screen.refreshButton()->isEnabled());
    QCOMPARE(tab.screen.navigationItem()->leftBarButtonItem(), tab.screen.refreshButton());
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
    QCOMPARE(tab.grid()->numberOfItems(), 10);
    QVERIFY(!tab.loadMoreTile());
    QVERIFY(tab.screen.refreshButton()->isEnabled());
    tab.scrollToTheEnd();
    QVERIFY(settle());
    // One request from the first load; reaching the end of the grid has added none.
    QCOMPARE(tab.server.requestCount(kRandom), 1);
    QVERIFY(!tab.server.lastQuery().hasQueryItem(QStringLiteral("page")));

    // The viewer opened on it asks for nothing more either, even at the last webcam.
    QTest::mouseClick(tab.tile(9), Qt::LeftButton, {}, QPoint(100, 70));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 9);
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeRandom));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kRandom), 1);
}

void tst_WebcamsiPadRandomViewController::refreshButtonAndShakeFetchANewSetOnce_data()
{
    QTest::addColumn<bool>("shake");
    QTest::newRow("refresh button") << false;
    QTest::newRow("shake") << true;
}

// The first refresh is held open by the server's delay of 400 ms, and the second falls into that
// time. The total has to be 2: one request from the first load and one for both refreshes
// together.
void tst_WebcamsiPadRandomViewController::refreshButtonAndShakeFetchANewSetOnce()
{
    QFETCH(bool, shake);

    RandomTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
    const QStringList before = tab.shownIds();

    tab.server.setDelayMs(400);
    const auto refresh = [&] {
        if (shake)
            tab.delegate.simulateShake();
        else
            tab.screen.refreshButton()->button()->click();
    };
    refresh();
    // Checked without running the event loop, so the flag and the spinner have to be set within
    // the call itself.
    QVERIFY(tab.screen.isRefreshAction());
    QVERIFY(tab.spinning());
    // The old set stays until the new one comes.
    QCOMPARE(tab.shownIds(), before);
    // Again while it runs: nothing more goes out.
    refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.isRefreshAction(), kTimeout);
    QVERIFY(!tab.spinning());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kRandom), 2);
    QVERIFY(!tab.server.lastQuery().hasQueryItem(QStringLiteral("page")));
    QVERIFY(tab.shownIds() != before);
}

void tst_WebcamsiPadRandomViewController::noRefreshUnderTheViewer()
{
    RandomTab tab;
    tab.delegate.setWindow(&tab.window);
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
    QApplication::setActiveWindow(&tab.window);
    QVERIFY(QTest::qWaitForWindowActive(&tab.window));
    QTest::mouseClick(tab.window.windowHandle(), Qt::LeftButton, {}, tab.tile(2)->mapTo(&tab.window, QPoint(100, 70)));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), kTimeout);
    const QStringList before = tab.shownIds();

    // F5 and a shake both ask for a refresh. The flag is read at once and the request count after
    // settle(), so a refresh that starts late would be noticed too.
    QTest::keyClick(tab.window.windowHandle(), Qt::Key_F5);
    tab.delegate.simulateShake();
    QVERIFY(!tab.screen.isRefreshAction());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kRandom), 1);
    QCOMPARE(tab.shownIds(), before);

    // The wait covers two things, the screen appearing and the viewer no longer being presented.
    // F5 then works again, which shows that the viewer was what held the refresh back.
    tab.delegate.switchToMainList(2);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.isAppeared() && !tab.navigation.presentedViewController(), kTimeout);
    QTest::keyClick(tab.window.windowHandle(), Qt::Key_F5);
    QVERIFY(tab.screen.isRefreshAction());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.isRefreshAction(), kTimeout);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kRandom), 2);
}

// Leaves the random segment while its request is still held by the 300 ms delay, then checks that
// both lists fill, 0 for random and 2 for video, and that going back shows the kept list without a
// third request.
void tst_WebcamsiPadRandomViewController::segmentsKeepTheirListsAndLeftAnswersLandInTheirOwn()
{
    RandomTab tab;
    tab.server.setDelayMs(300);
    QVERIFY(tab.show());
    tab.tapSegment(WebcamsiPadRandomViewController::RandomSegmentVideo);
    QCOMPARE(tab.delegate.startupRandomSegmentIndex(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.countForType(0) > 0, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.countForType(2) > 0, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(tab.tile(0)->getWebcam(), tab.screen.videoDataSource()->getWebcam(0), kTimeout);
    // The two requests run side by side, so the server may take either last: each list says what
    // it asked for.
    const auto typeAsked = [](WebcamsTravelDataSource *list) {
        return QUrlQuery(QUrl(list->currentURL())).queryItemValue(QStringLiteral("type"));
    };
    QCOMPARE(typeAsked(tab.screen.videoDataSource()), QStringLiteral("mjpeg"));
    QCOMPARE(typeAsked(tab.screen.randomDataSource()), QString());

    tab.tapSegment(WebcamsiPadRandomViewController::RandomSegmentRandom);
    // No wait after the tap: the random list is already filled, so its first webcam has to be in
    // the first tile at once.
    QCOMPARE(tab.tile(0)->getWebcam(), tab.screen.randomDataSource()->getWebcam(0));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kRandom), 2);
}

void tst_WebcamsiPadRandomViewController::ownFailureEndsTheRefreshAndSaysItFailed()
{
    RandomTab tab;
    tab.server.setFailureStatus(500);
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleListFailed"_tk, "TextListFailed"_tk), kTimeout);
    QVERIFY(tab.screen.refreshButton()->isEnabled());

    // Another screen's failure changes nothing while the refresh runs.
    tab.server.setDelayMs(400);
    tab.screen.refreshButton()->button()->click();
    QVERIFY(tab.spinning());
    // The URL posted with the failure is not one this screen asked for, and by that the screen
    // tells it from its own.
    NotificationCenter::defaultCenter().postNotification(WebcamTravelQueueController::kWebcamListFailed,
                                                         tab.server.baseURL() + QStringLiteral("/rest?other"));
    QVERIFY(tab.spinning());
    QVERIFY(tab.loading());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.spinning(), kTimeout);
    QVERIFY(!tab.screen.isRefreshAction());
    QVERIFY(tab.blank("TitleListFailed"_tk, "TextListFailed"_tk));

    tab.server.resetBehaviour();
    tab.screen.refreshButton()->button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
}

void tst_WebcamsiPadRandomViewController::offlineAndBackOnline()
{
    RandomTab tab;
    // Set before show(), so that the first load already finds the device offline and sends
    // nothing.
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QVERIFY(tab.show());
    QVERIFY(tab.blank("TitleOffline"_tk, "TextOffline"_tk));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kRandom), 0);
    // The change of status alone has to start the load; the test presses nothing.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaMobile);
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
    QCOMPARE(tab.server.requestCount(kRandom), 1);
}

void tst_WebcamsiPadRandomViewController::rendersToPng()
{
    RandomTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 10, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.thumbnailsShown(), kTimeout);
    QVERIFY(tab.savePngs(QStringLiteral("random-tiles")));
    // A second of delay keeps the refresh running while the second set of pictures is taken.
    tab.server.setDelayMs(1000);
    tab.screen.refreshButton()->button()->click();
    QVERIFY(tab.savePngs(QStringLiteral("random-refreshing")));
}

// The class declares Q_OBJECT in a source file, so moc's output is included below for its
// meta-object to be compiled.
QTEST_MAIN(tst_WebcamsiPadRandomViewController)
#include "tst_WebcamsiPadRandomViewController.moc"
