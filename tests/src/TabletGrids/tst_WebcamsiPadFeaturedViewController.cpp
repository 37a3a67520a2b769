/*
 * Drives the featured webcams screen of the tablet layout through a local test server and checks
 * its lists, tiles, paging, error panels and the way to the photo viewer. A test builds a
 * FeaturedTab, sets the server's delay or failure status, shows the screen, then taps, scrolls or
 * posts notifications and waits for the tile count to settle. Request counts and the last query
 * prove what was asked of the server, while the screen and grid prove what was made of the answer.
 * Device, reachability, animation and location state is shared by the whole process, so init sets
 * it up before a test and cleanup puts it back. Delays must be set before the action that sends
 * the request, because they hold the answer back long enough to check the loading state.
 */
#include <memory>

#include <QFile>
#include <QTest>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/SFSegmentedControl.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "TabletGrids/WebcamsiPadFeaturedViewController.h"
#include "UI/Animator.h"
#include "UI/NavigationItem.h"
#include "support/TestPaths.h"
#include "GridTab.h"

using namespace gridtab;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
// These strings are the keys under which the test server counts requests, one for each segment's
// list.
const QString kNew = QStringLiteral("wct.webcams.list_new");
const QString kRecent = QStringLiteral("wct.webcams.list_recent");
const QString kPopular = QStringLiteral("wct.webcams.list_popular");

// Binds the shared grid fixture to the featured screen and its main tab index. The tests reach the
// screen, server and delegate through it.
struct FeaturedTab : GridTab<WebcamsiPadFeaturedViewController> {
    FeaturedTab() : GridTab(MainTabIndexFeatured) {}
    // Clicks the middle of the segment with a real mouse event, so the control's own handling
    // runs. That matters for taps on the segment already selected, which change no index and yet
    // must reload.
    void tapSegment(int index)
    {
        SFSegmentedControl *control = screen.sectionSegment();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rectForSegmentAtIndex(index).center());
    }
};

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around every test function and every data
// row, so the rows of the failure test do not share state.
class tst_WebcamsiPadFeaturedViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstAppearanceShowsTheFirstPageAsTiles();
    void segmentsKeepTheirListsAndTheSelectedOneReloads();
    void answerForALeftSegmentLandsInItsOwnList();
    void loadMoreTileLoadsEachPageOnceUpToOneHundred();
    void failureClearsTheLoadingFlagAndSaysItFailed_data();
    void failureClearsTheLoadingFlagAndSaysItFailed();
    void failuresOfOtherRequestsChangeNothing();
    void tapOpensTheViewerAndTheReturnScrollsToItsWebcam();
    void thumbnailsTheDataFolderCannotStoreStopLoading();
    void rendersToPng();

private:
    // Made anew in init and released as the last step of cleanup, so it outlives the fixture,
    // which is a local of the test function.
    std::unique_ptr<TestPaths> m_paths;
};

// A failed check here makes Qt Test skip the test functions. The expected texts are looked up by
// key, so the translations must be installed first.
void tst_WebcamsiPadFeaturedViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadFeaturedViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // With zero durations, a visibility check right after a tap or scroll does not meet a
    // half-finished animation.
    Animator::setDurationsZero(true);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    // Creates the folder that holds a webcam's cached picture. The id 1 merely serves to get a
    // path, from which absolutePath drops the file name.
    QDir().mkpath(QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
}

// Order matters: outstanding requests and image work must end before the shared state is reset and
// the test paths go away, or late work could still run against them.
void tst_WebcamsiPadFeaturedViewController::cleanup()
{
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // An empty optional takes the forced status away again, so that a test which went offline does
    // not affect the next one.
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationsList::sharedLocationsList()->resetForTesting();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_paths.reset();
}

void tst_WebcamsiPadFeaturedViewController::firstAppearanceShowsTheFirstPageAsTiles()
{
    FeaturedTab tab;
    // The delay keeps the first answer out while the loading state is checked. Without it the
    // tiles could already be there.
    tab.server.setDelayMs(200);
    QVERIFY(tab.show());
    QVERIFY(tab.loading());
    QCOMPARE(tab.screen.searchingLabel()->text(), Bundle::localizedString("LoadingActivity"_tk));
    QCOMPARE(tab.screen.title(), Bundle::localizedString("TitleHighlightsTab"_tk));
    QCOMPARE(tab.screen.navigationItem()->titleView(), tab.screen.sectionSegment());

    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    QVERIFY(tab.grid()->isVisible());
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
    QVERIFY(!tab.screen.blankView()->isVisible());
    // The load-more tile stands after the 25 webcams.
    QCOMPARE(tab.grid()->numberOfItems(), 26);
    QCOMPARE(tab.tile(0)->getWebcam(), tab.screen.dataStorageNew()->getWebcam(0));
    QCOMPARE(tab.server.requestCount(kNew), 1);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
    // Counts cannot be negative, so a sum of 0 shows that neither of the other two lists was asked
    // for.
    QCOMPARE(tab.server.requestCount(kRecent) + tab.server.requestCount(kPopular), 0);
    QVERIFY(tab.delegate.isTableListView());
    QTRY_VERIFY_WITH_TIMEOUT(tab.thumbnailsShown(), kTimeout);
}

void tst_WebcamsiPadFeaturedViewController::segmentsKeepTheirListsAndTheSelectedOneReloads()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    // Kept to compare by pointer later: the same object in the first tile proves that the list was
    // kept and not fetched again with equal content.
    const Webcam firstNew = tab.screen.dataStorageNew()->getWebcam(0);

    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentPopular);
    QCOMPARE(tab.screen.getCurrentSegment(), 2);
    QCOMPARE(tab.delegate.startupFeaturedSegmentIndex(), 2);
    // The exact size of this list is left open. The next line ties the tiles to whatever number
    // the list holds.
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.countForType(2) > 20, kTimeout);
    QCOMPARE(tab.tiles(), tab.screen.countForType(2));
    // The touch that changed the segment did not reload it as well.
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kPopular), 1);

    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentNew);
    // Compared without waiting, since the kept list must be on show as soon as the tap returns.
    QCOMPARE(tab.tiles(), 25);
    QCOMPARE(tab.tile(0)->getWebcam(), firstNew);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 1);

    // A tap on the selected segment reloads it from page 1; a second one meanwhile does nothing.
    tab.server.setDelayMs(300);
    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentNew);
    QVERIFY(tab.screen.isRefreshAction());
    QVERIFY(tab.loading());
    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentNew);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.isRefreshAction(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    QVERIFY(settle());
    // Two requests: the first appearance and one reload. The second tap during the reload added
    // none.
    QCOMPARE(tab.server.requestCount(kNew), 2);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
}

void tst_WebcamsiPadFeaturedViewController::answerForALeftSegmentLandsInItsOwnList()
{
    FeaturedTab tab;
    // The answer for the first segment must still be on its way when the next line but one leaves
    // that segment.
    tab.server.setDelayMs(300);
    QVERIFY(tab.show());
    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentRecent);
    // The list of type 0 fills although type 1 is now selected, so an answer is filed by the list
    // it belongs to and not by the current segment.
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.countForType(0), 25, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.countForType(1) > 20, kTimeout);
    // Shown is the segment the user is on.
    QTRY_COMPARE_WITH_TIMEOUT(tab.tile(0)->getWebcam(), tab.screen.dataStorageRecent()->getWebcam(0), kTimeout);

    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentNew);
    QCOMPARE(tab.tiles(), 25);
    QVERIFY(settle());
    // Still one request: the answer that came while the segment was out of sight counts as its
    // load.
    QCOMPARE(tab.server.requestCount(kNew), 1);
}

void tst_WebcamsiPadFeaturedViewController::loadMoreTileLoadsEachPageOnceUpToOneHundred()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);

    // The loop value is the count expected after the pass: 50, 75 and 100 stand for pages 2, 3 and
    // 4. As page 1 came with the first appearance, the number of requests equals the page number,
    // for example 75 / 25 = 3.
    for (int tiles = 50; tiles <= 100; tiles += 25) {
        tab.server.setDelayMs(300);
        tab.scrollToTheEnd();
        // The flag is checked straight after the scroll, so it must be set when the request starts
        // and not when the answer comes.
        QVERIFY(tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
        QVERIFY(tab.loadMoreTile());
        // Style 0 while a page is loading; the failure test expects 1 once the tile can be used
        // again.
        QCOMPARE(int(tab.loadMoreTile()->selectionStyle()), 0);
        // Another scroll end, and a tap on the tile, while the page is on its way ask nothing more.
        tab.scrollToTheEnd();
        // Indices start at 0, so the tile count is the index of the load-more tile: 25 in the
        // first pass. The missing viewer on the next line shows that it is not taken for a webcam.
        tab.screen.didSelectItemAtIndex(tab.grid(), tab.tiles());
        QVERIFY(!tab.delegate.photoViewController());
        QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), tiles, kTimeout);
        QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QString::number(tiles / 25));
        QCOMPARE(tab.server.requestCount(kNew), tiles / 25);
    }
    // A hundred: no load-more tile, nothing more asked.
    QCOMPARE(tab.grid()->numberOfItems(), 100);
    tab.scrollToTheEnd();
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 4);
}

// The rows differ in when the failure strikes. The value "more" is not compared in the test; it
// takes the branch left over after "first" and "offline".
void tst_WebcamsiPadFeaturedViewController::failureClearsTheLoadingFlagAndSaysItFailed_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("the next page fails") << "more";
    QTest::newRow("the next page while offline") << "offline";
    QTest::newRow("the first page fails") << "first";
}

void tst_WebcamsiPadFeaturedViewController::failureClearsTheLoadingFlagAndSaysItFailed()
{
    QFETCH(QString, when);

    FeaturedTab tab;
    // Must come before show, which sends the request for the first page.
    if (when == QLatin1String("first"))
        tab.server.setFailureStatus(500);
    QVERIFY(tab.show());
    if (when == QLatin1String("first")) {
        QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleListFailed"_tk, "TextListFailed"_tk), kTimeout);
        // A tap on the selected segment asks again; the list comes.
        tab.server.resetBehaviour();
        tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentNew);
        QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
        // Without a first page there is no load-more tile, so the paging checks below do not apply
        // to this row.
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    if (when == QLatin1String("offline")) {
        Reachability::shared().setForcedStatus(Reachability::NotReachable);
        tab.scrollToTheEnd();
        // No wait is needed: offline, the panel is up as soon as the scroll returns, and the
        // loading flag is already clear.
        QVERIFY(tab.blank("TitleOffline"_tk, "TextOffline"_tk));
        QVERIFY(!tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
        Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
        // The grid is visible once the connection is back, without a tap or scroll in between.
        QVERIFY(tab.grid()->isVisible());
    } else {
        tab.server.setFailureStatus(503);
        tab.scrollToTheEnd();
        QVERIFY(tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.dataStorageNew()->isCurrentlyLoadingMore(), kTimeout);
        // The loaded tiles stay.
        QVERIFY(tab.grid()->isVisible());
    }
    QCOMPARE(tab.tiles(), 25);
    // Item 25 follows the webcams 0 to 24, so this brings the load-more tile into view, where its
    // style can be read.
    tab.grid()->scrollToItemAtIndex(25, GridView::ScrollPosition::Top, false);
    QVERIFY(tab.loadMoreTile());
    QCOMPARE(int(tab.loadMoreTile()->selectionStyle()), 1);

    tab.server.resetBehaviour();
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 50, kTimeout);
    // The retry asks for page 2 again and not page 3: a failed attempt must not move the page
    // number on, or 25 webcams would be missing from the list.
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
}

void tst_WebcamsiPadFeaturedViewController::failuresOfOtherRequestsChangeNothing()
{
    FeaturedTab tab;
    tab.server.setDelayMs(400);
    QVERIFY(tab.show());
    QVERIFY(tab.loading());
    auto &center = NotificationCenter::defaultCenter();
    // Three notifications that must leave the loading state alone: a failure for another address,
    // an answer that is not a map, and a map with the right address but no list in it. The real
    // answer, held back by the delay, must still fill the grid afterwards.
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, tab.server.baseURL() + QStringLiteral("/rest?x"));
    center.postNotification(WebcamTravelQueueController::kWebcamListAvailable, QStringLiteral("not a dictionary"));
    center.postNotification(WebcamTravelQueueController::kWebcamListAvailable,
                            QVariantMap{{QStringLiteral("url"), tab.screen.dataStorageNew()->currentURL()}});
    QVERIFY(tab.loading());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
}

void tst_WebcamsiPadFeaturedViewController::tapOpensTheViewerAndTheReturnScrollsToItsWebcam()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    // A second page is needed because the return below goes to webcam 40, which the first 25 do
    // not include.
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 50, kTimeout);
    tab.grid()->setContentOffset(QPointF(0, 0));

    QTest::mouseClick(tab.tile(4), Qt::LeftButton, {}, QPoint(100, 70));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 4);
    QCOMPARE(viewer->dataSource(), tab.screen.dataStorageNew());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeNew));
    // The viewer is handed the list type with no page set.
    QVERIFY(!viewer->loadWebcams()->page);
    // The selection is cleared after the tap, so no tile stays marked on return.
    QCOMPARE(tab.grid()->indexOfSelectedItem(), GridView::NotFound);

    // Back at webcam 40, out of view: the grid brings it to the top, once.
    tab.delegate.setScrollTo(40);
    tab.screen.renderSegment();
    // The value -1 means that no scroll is wanted. The screen resets it after use, so a later
    // render does not move the grid again.
    QTRY_COMPARE_WITH_TIMEOUT(tab.delegate.getScrollTo(), -1, kTimeout);
    // As near the top as the end of the content allows (the load-more tile then in view may bring
    // a further page).
    QVERIFY(tab.grid()->visibleCellIndices().contains(40));
    // An offset beyond the bottom edge of item 33 proves that the grid really moved down, which
    // mere visibility of item 40 would not.
    QVERIFY(tab.grid()->contentOffset().y() > tab.grid()->rectForItemAtIndex(33).bottom());
    // Back at a webcam in view: nothing moves.
    const QPointF offset = tab.grid()->contentOffset();
    tab.delegate.setScrollTo(41);
    tab.screen.renderSegment();
    // The wish is used up even when the grid has no need to move.
    QTRY_COMPARE_WITH_TIMEOUT(tab.delegate.getScrollTo(), -1, kTimeout);
    QCOMPARE(tab.grid()->contentOffset(), offset);
}

// An unusable data folder (the window says so at start) keeps no pictures: the tiles stop waiting
// for theirs and show the placeholder.
void tst_WebcamsiPadFeaturedViewController::thumbnailsTheDataFolderCannotStoreStopLoading()
{
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    // A plain file now takes the folder's name, so the folder cannot be created again while the
    // test runs.
    QFile blocker(ImageCacheFiles::folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    FeaturedTab tab;
    QVERIFY(tab.show());
    tab.tapSegment(1);
    QTRY_VERIFY_WITH_TIMEOUT(tab.tiles() > 2, kTimeout);
    // Returns the titles of visible tiles that still spin or have no picture, so a failed
    // comparison names them. Tiles outside the view are skipped.
    const auto waiting = [&tab] {
        QStringList tiles;
        for (int index = 0; index < tab.tiles(); ++index) {
            WebcamiPadCell *tile = tab.tile(index);
            if (!tile || !tile->isVisible())
                continue;
            // Pending layout is done first, so that the spinner and picture are read in their
            // current state.
            tile->webcamCellView()->layoutIfNeeded();
            if (tile->webcamCellView()->activityView()->isAnimating()
                || tile->webcamCellView()->imageView()->image().isNull())
                tiles.append(tile->getWebcam()->title());
        }
        return tiles;
    };
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), QStringList(), kTimeout);
    // Makes sure a tile was in view, as the empty list above would also result from having none to
    // look at.
    QVERIFY(tab.tile(0) && tab.tile(0)->isVisible());
}

void tst_WebcamsiPadFeaturedViewController::rendersToPng()
{
    FeaturedTab tab;
    // A long delay, so that both loading pictures are taken before their answers arrive.
    tab.server.setDelayMs(1000);
    QVERIFY(tab.show());
    QVERIFY(tab.savePngs(QStringLiteral("featured-loading")));
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.thumbnailsShown(), kTimeout);
    QVERIFY(tab.savePngs(QStringLiteral("featured-tiles")));
    tab.scrollToTheEnd();
    QVERIFY(tab.savePngs(QStringLiteral("featured-loading-more")));

    // The reset has to come before the failure status, since it clears a failure set earlier, as
    // the failure test relies on.
    tab.server.resetBehaviour();
    tab.server.setFailureStatus(500);
    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentPopular);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.blankView()->isVisible(), kTimeout);
    QVERIFY(tab.savePngs(QStringLiteral("featured-failed")));

    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    // This segment has not been loaded yet, so selecting it needs the network and brings up the
    // offline panel.
    tab.tapSegment(WebcamsiPadFeaturedViewController::FeaturedSegmentRecent);
    QVERIFY(tab.blank("TitleOffline"_tk, "TextOffline"_tk));
    QVERIFY(tab.savePngs(QStringLiteral("featured-offline")));
}

// Supplies main. The class is declared in a source file and not in a header, so its generated
// meta-object code is included below it.
QTEST_MAIN(tst_WebcamsiPadFeaturedViewController)
#include "tst_WebcamsiPadFeaturedViewController.moc"
