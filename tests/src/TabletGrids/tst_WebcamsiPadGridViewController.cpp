#include <memory>

#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "TabletGrids/WebcamiPadCell.h"
#include "TabletGrids/WebcamiPadCellView.h"
#include "TabletGrids/WebcamiPadLoadMoreCell.h"
#include "TabletGrids/WebcamsGridView.h"
#include "TabletGrids/WebcamsiPadGridViewController.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/DeviceFrame.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;

// Cameras on a closed port: their thumbnails fail at once and never leave the machine.
Webcam directoryWebcam(int index)
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(QString::number(1200000000 + index));
    webcam->setTitle(QStringLiteral("Webcam %1").arg(index));
    webcam->setCity(QStringLiteral("Norway: Bergen"));
    webcam->setUrl(QStringLiteral("http://127.0.0.1:1/cam%1.jpg").arg(index));
    return webcam;
}

// A directory list of so many webcams, with a load-more tile after them when asked.
class ListStandIn final : public WebcamsDataSource {
public:
    ListStandIn(int count, bool loadMore) : m_loadMore(loadMore)
    {
        for (int i = 0; i < count; ++i)
            m_webcamsDictionary << directoryWebcam(i);
        setDataStorage(WebcamListTypeNew);
    }
    int numberOfItemsInGridView() const override { return count() + (m_loadMore ? 1 : 0); }
    bool isLoadMoreItem(int index) const override { return m_loadMore && index == count(); }

private:
    bool m_loadMore;
};

// A grid screen as the directory screens build on the base: one list, the load-more hook counted.
class GridScreen final : public WebcamsiPadGridViewController {
public:
    explicit GridScreen(WebcamsDataSource *list) : m_list(list) {}
    WebcamsDataSource *currentDataSource() const override { return m_list; }
    void processLoadMore(WebcamiPadLoadMoreCell *cell) override
    {
        ++loadMoreCalls;
        lastLoadMoreTile = cell;
    }
    void didSelectItemAtIndex(GridView *, int index) override
    {
        WebcamListRequest request;
        request.type = WebcamListTypeNew;
        openTile(index, m_list, request);
    }

    int loadMoreCalls = 0;
    WebcamiPadLoadMoreCell *lastLoadMoreTile = nullptr;

protected:
    void viewDidLoad() override
    {
        WebcamsiPadGridViewController::viewDidLoad();
        showDataSource(m_list);
        updateView(false);
    }

private:
    WebcamsDataSource *m_list;
};

// The screen in a tablet window of its own, at the root of a navigation stack.
struct ShownGrid {
    ShownGrid(int count, bool loadMore) : list(count, loadMore), screen(&list)
    {
        window.setRootViewController(&navigation);
        window.show();
        fitScreen();
        exposed = QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    // The whole tablet screen, which the small offscreen display cannot hold.
    void fitScreen()
    {
        window.resize(DeviceFrame::screenSize(UserInterfaceIdiom::Pad, Device::currentDevice().statusBarOrientation()));
    }
    WebcamsGridView *grid() { return screen.gridView(); }
    // The thumbnail requests a shown grid makes a moment after it appears have gone out, and what
    // the image queue answered has come back.
    bool settled()
    {
        return DelayedCall::pendingCount(grid()) == 0 && DelayedCall::pendingCount(&screen) == 0
            && ImageQueueController::sharedImageQueueController()->waitForPendingWork();
    }
    WebcamiPadCell *tile(int index) { return qobject_cast<WebcamiPadCell *>(grid()->cellForItemAtIndex(index)); }
    // Scrolls so far down, as a drag that ends without momentum would.
    void scrollTo(qreal y)
    {
        grid()->setContentOffset(QPointF(0, y));
        screen.scrollViewDidScroll(grid());
    }

    ListStandIn list;
    GridScreen screen;
    NavigationController navigation{&screen};
    Window window;
    bool exposed = false;
};

QStringList ids(const QSignalSpy &requested, qsizetype from = 0)
{
    QStringList list;
    for (qsizetype i = from; i < requested.size(); ++i)
        list << requested.at(i).first().toMap().value(QStringLiteral("webcamtravelid")).toString();
    return list;
}

QStringList visibleIds(ShownGrid &shown)
{
    QStringList list;
    for (int index : shown.grid()->visibleCellIndices()) {
        if (const Webcam webcam = shown.list.getWebcam(index))
            list << webcam->webcamtravelid();
    }
    return list;
}

} // namespace

class tst_WebcamsiPadGridViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void slotsAndHitTests_data();
    void slotsAndHitTests();
    void tilesAreReusedWhileScrolling();
    void thumbnailsAreRequestedOnlyAtRest();
    void loadMoreTileAsksOncePerAppearanceAndScrollEnd();
    void tapsOpenTheViewerOrLoadMore();
    void imageNoticesRedrawOnlyTheirTilesWhileShown();
    void handsEachBookmarkToTheRefreshOnce();
    void headerAndTilesFollowRotation();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
};

void tst_WebcamsiPadGridViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadGridViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Animator::setDurationsZero(true);
    m_delegate = std::make_unique<LocationsAppDelegate>();
}

void tst_WebcamsiPadGridViewController::cleanup()
{
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_delegate.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_paths.reset();
}

void tst_WebcamsiPadGridViewController::slotsAndHitTests_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("index");

    const int none = GridView::NotFound;
    // Portrait: three columns of 256 points below the 20-point header, rows of 210; a tile stands
    // in the middle of its slot, so the gutters around it belong to the slot.
    QTest::newRow("first tile") << false << QPointF(128, 125) << 0;
    QTest::newRow("gutter left of the second tile") << false << QPointF(270, 100) << 1;
    QTest::newRow("gutter right of the first tile") << false << QPointF(250, 100) << 0;
    QTest::newRow("gutter under the first row") << false << QPointF(128, 228) << 0;
    QTest::newRow("gutter above the second row") << false << QPointF(128, 232) << 3;
    QTest::newRow("last column") << false << QPointF(700, 330) << 5;
    QTest::newRow("header") << false << QPointF(128, 10) << none;
    QTest::newRow("header's last point") << false << QPointF(600, 19) << none;
    QTest::newRow("beside the last tile") << false << QPointF(400, 20 + 3 * 210 + 100) << none;
    QTest::newRow("below the last row") << false << QPointF(128, 20 + 4 * 210 + 5) << none;
    // Landscape: four columns of 256 points.
    QTest::newRow("landscape fourth column") << true << QPointF(900, 125) << 3;
    QTest::newRow("landscape second row") << true << QPointF(128, 335) << 4;
    QTest::newRow("landscape last tile") << true << QPointF(300, 545) << 9;
    QTest::newRow("landscape after the last tile") << true << QPointF(600, 545) << none;
}

void tst_WebcamsiPadGridViewController::slotsAndHitTests()
{
    QFETCH(bool, landscape);
    QFETCH(QPointF, point);
    QFETCH(int, index);

    ShownGrid shown(10, false);
    QVERIFY(shown.exposed);
    if (landscape) {
        Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
        QTRY_VERIFY_WITH_TIMEOUT(shown.window.width() > shown.window.height(), kTimeout);
        shown.fitScreen();
    }
    QCOMPARE(shown.grid()->width(), landscape ? 1024 : 768);
    QCOMPARE(shown.grid()->gridHeaderView()->height(), 20);
    QCOMPARE(shown.grid()->indexForItemAtPoint(point), index);
    QCOMPARE(shown.grid()->cellForItemAtPoint(point), index == GridView::NotFound ? nullptr : shown.grid()->cellForItemAtIndex(index));
    if (index == GridView::NotFound)
        return;
    const int columns = landscape ? 4 : 3;
    const QRect slot(index % columns * 256, 20 + index / columns * 210, 256, 210);
    QCOMPARE(shown.grid()->rectForItemAtIndex(index), slot);
    // The 200-point tile in the middle of its slot, showing that item's webcam.
    WebcamiPadCell *tile = shown.tile(index);
    QVERIFY(tile);
    QCOMPARE(tile->geometry(), QRect(slot.x() + 28, slot.y() + 5, 200, 200));
    QCOMPARE(tile->getWebcam(), shown.list.getWebcam(index));
}

void tst_WebcamsiPadGridViewController::tilesAreReusedWhileScrolling()
{
    ShownGrid shown(100, true);
    QVERIFY(shown.exposed);
    const auto tilesMade = [&shown] { return shown.grid()->contentView()->findChildren<WebcamiPadCell *>().size(); };
    const qsizetype firstScreen = tilesMade();
    QCOMPARE(firstScreen, qsizetype(shown.grid()->visibleCells().size()));

    // Down through the whole grid a third of a row at a time, and back up.
    const qreal end = shown.grid()->maximumContentOffset().y();
    QVERIFY(end > 25 * 210);
    for (qreal y = 0; y <= end; y += 70) {
        shown.scrollTo(y);
        for (int index : shown.grid()->visibleCellIndices()) {
            if (WebcamiPadCell *tile = shown.tile(index))
                QCOMPARE(tile->getWebcam(), shown.list.getWebcam(index));
        }
    }
    for (qreal y = end; y >= 0; y -= 350)
        shown.scrollTo(y);
    // One row more than fits is all that was ever made.
    QVERIFY2(tilesMade() <= firstScreen + 3, qPrintable(QString::number(tilesMade())));
    QCOMPARE(shown.grid()->contentView()->findChildren<WebcamiPadLoadMoreCell *>().size(), 1);
}

void tst_WebcamsiPadGridViewController::thumbnailsAreRequestedOnlyAtRest()
{
    // The clock stands still until the spy listens: on a busy machine showing the window can take
    // longer than the moment the render waits.
    Clock::setFixedSeconds(1'700'000'000);
    const auto realTime = qScopeGuard([] { Clock::useSystemTime(); });
    ShownGrid shown(60, false);
    QVERIFY(shown.exposed);
    QSignalSpy requested(shown.grid(), &WebcamsGridView::thumbnailRequested);
    QVERIFY(requested.isEmpty());
    // The render asks a moment later, once per visible tile.
    Clock::advance(WebcamsiPadGridViewController::kThumbnailDelay);
    QTRY_COMPARE_WITH_TIMEOUT(ids(requested), visibleIds(shown), kTimeout);

    // Tiles moving into view ask nothing, nor does a drag end with momentum.
    qsizetype before = requested.size();
    shown.scrollTo(5 * 210);
    shown.scrollTo(20 + 8 * 210);
    shown.screen.scrollViewDidEndDragging(shown.grid(), true);
    QCOMPARE(requested.size(), before);
    // At rest: once per visible tile, and the first visible tile is remembered.
    shown.screen.scrollViewDidEndDecelerating(shown.grid());
    QCOMPARE(ids(requested, before), visibleIds(shown));
    QCOMPARE(m_delegate->getScrollTo(), 8 * 3);

    // A drag that ends at rest refreshes at once; the deceleration end that follows does not again.
    before = requested.size();
    shown.scrollTo(20 + 12 * 210);
    shown.screen.scrollViewDidEndDragging(shown.grid(), false);
    QCOMPARE(ids(requested, before), visibleIds(shown));
    QVERIFY(shown.grid()->isThumbnailDrawn());
    before = requested.size();
    shown.screen.scrollViewDidEndDecelerating(shown.grid());
    QCOMPARE(requested.size(), before);
    QVERIFY(!shown.grid()->isThumbnailDrawn());
    QCOMPARE(m_delegate->getScrollTo(), 12 * 3);

    // The scroll to the top refreshes.
    before = requested.size();
    shown.grid()->setContentOffset(QPointF(0, 0));
    shown.screen.scrollViewDidScrollToTop(shown.grid());
    QCOMPARE(ids(requested, before), visibleIds(shown));
    QCOMPARE(m_delegate->getScrollTo(), 0);
}

void tst_WebcamsiPadGridViewController::loadMoreTileAsksOncePerAppearanceAndScrollEnd()
{
    // Two webcams and the load-more tile: it is in view as the screen appears.
    ShownGrid shown(2, true);
    QVERIFY(shown.exposed);
    QCOMPARE(shown.screen.loadMoreCalls, 1);
    QVERIFY(shown.screen.lastLoadMoreTile);
    QCOMPARE(shown.screen.lastLoadMoreTile, shown.grid()->cellForItemAtIndex(2));
    shown.screen.scrollViewDidScroll(shown.grid());
    QCOMPARE(shown.screen.loadMoreCalls, 1);
    shown.screen.scrollViewDidEndDragging(shown.grid(), true);
    QCOMPARE(shown.screen.loadMoreCalls, 2);
    shown.screen.scrollViewDidEndDecelerating(shown.grid());
    QCOMPARE(shown.screen.loadMoreCalls, 3);

    // Out of view, scroll ends ask nothing.
    ShownGrid longer(60, true);
    QVERIFY(longer.exposed);
    const int calls = longer.screen.loadMoreCalls;
    longer.screen.scrollViewDidEndDragging(longer.grid(), false);
    longer.screen.scrollViewDidEndDecelerating(longer.grid());
    QCOMPARE(longer.screen.loadMoreCalls, calls);
}

void tst_WebcamsiPadGridViewController::tapsOpenTheViewerOrLoadMore()
{
    ShownGrid shown(5, true);
    QVERIFY(shown.exposed);
    const int calls = shown.screen.loadMoreCalls;
    auto *loadMore = qobject_cast<WebcamiPadLoadMoreCell *>(shown.grid()->cellForItemAtIndex(5));
    QVERIFY(loadMore);
    loadMore->showLoadMore();
    QTest::mouseClick(loadMore, Qt::LeftButton, {}, QPoint(100, 100));
    // The tap one past the last webcam loads more and opens nothing.
    QCOMPARE(shown.screen.loadMoreCalls, calls + 1);
    QVERIFY(!m_delegate->photoViewController());
    QCOMPARE(shown.grid()->indexOfSelectedItem(), GridView::NotFound);

    QTest::mouseClick(shown.tile(3), Qt::LeftButton, {}, QPoint(100, 60));
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 3);
    QCOMPARE(viewer->dataSource(), &shown.list);
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeNew));
    QVERIFY(!viewer->loadWebcams()->page);
    QCOMPARE(shown.screen.loadMoreCalls, calls + 1);
}

void tst_WebcamsiPadGridViewController::imageNoticesRedrawOnlyTheirTilesWhileShown()
{
    ShownGrid shown(6, false);
    QVERIFY(shown.exposed);
    // What the grid asked for fails on the closed port; the views start again from success.
    QTRY_VERIFY_WITH_TIMEOUT(shown.settled(), kTimeout);
    for (int i = 0; i < 6; ++i)
        shown.tile(i)->webcamCellView()->setSuccess(true);
    const auto successes = [&shown] {
        QList<bool> list;
        for (int i = 0; i < 6; ++i)
            list << shown.tile(i)->webcamCellView()->isSuccess();
        return list;
    };
    auto &center = NotificationCenter::defaultCenter();
    const QString failed = QString::fromLatin1(ImageQueueController::kImageFailed);
    const QVariantMap thumbnailOf2{{QStringLiteral("webcamtravelid"), shown.list.getWebcam(2)->webcamtravelid()},
                                   {QStringLiteral("url"), shown.list.getWebcam(2)->getImageURL(0, false)},
                                   {QStringLiteral("size"), 0}};
    QVariantMap fullOf3 = thumbnailOf2;
    fullOf3.insert(QStringLiteral("webcamtravelid"), shown.list.getWebcam(3)->webcamtravelid());
    fullOf3.insert(QStringLiteral("url"), shown.list.getWebcam(3)->getImageURL(1, false));
    fullOf3.insert(QStringLiteral("size"), 1);

    center.postNotification(failed, QStringLiteral("not a request"));
    center.postNotification(failed, fullOf3);
    QCOMPARE(successes(), QList<bool>(6, true));
    center.postNotification(failed, thumbnailOf2);
    QCOMPARE(successes(), (QList<bool>{true, true, false, true, true, true}));

    // Off screen the grid hears nothing.
    shown.tile(2)->webcamCellView()->setSuccess(true);
    shown.screen.viewWillDisappear(false);
    shown.screen.viewDidDisappear(false);
    center.postNotification(failed, thumbnailOf2);
    QCOMPARE(successes(), QList<bool>(6, true));
}

void tst_WebcamsiPadGridViewController::handsEachBookmarkToTheRefreshOnce()
{
    QMutex mutex;
    QStringList refreshed;
    m_delegate->setUpdateListElements([&](const LocationsAppDelegate::Bookmarks &bookmarks) {
        QMutexLocker locker(&mutex);
        for (const auto &bookmark : bookmarks)
            refreshed << bookmark->webcamtravelid();
    });
    ShownGrid shown(4, false);
    QVERIFY(shown.exposed);
    auto *list = LocationsList::sharedLocationsList();
    QVERIFY(list->addLocationAtGivenPosition(shown.list.getWebcam(1), false));
    QVERIFY(list->addLocationAtGivenPosition(shown.list.getWebcam(3), false));

    // Not the bookmarks grid: nothing is handed over.
    shown.grid()->updateCaches();
    shown.grid()->setBookmarkGrid(true);
    shown.grid()->updateCaches();
    shown.screen.scrollViewDidEndDragging(shown.grid(), false);
    shown.grid()->updateCaches();

    m_delegate->bookmarkUpdateOperationQueue().waitUntilAllOperationsAreFinished();
    QCOMPARE(refreshed, (QStringList{shown.list.getWebcam(1)->webcamtravelid(), shown.list.getWebcam(3)->webcamtravelid()}));
    QVERIFY(!shown.list.getWebcam(0)->serverUpdateDone());
}

void tst_WebcamsiPadGridViewController::headerAndTilesFollowRotation()
{
    ShownGrid shown(20, false);
    QVERIFY(shown.exposed);
    QCOMPARE(shown.grid()->visibleCells().size(), 15);
    QTRY_VERIFY_WITH_TIMEOUT(shown.settled(), kTimeout);
    QSignalSpy requested(shown.grid(), &WebcamsGridView::thumbnailRequested);
    Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeRight);
    QTRY_VERIFY_WITH_TIMEOUT(shown.window.width() > shown.window.height(), kTimeout);
    shown.fitScreen();
    QTRY_COMPARE_WITH_TIMEOUT(shown.grid()->width(), 1024, kTimeout);
    QCOMPARE(shown.grid()->gridHeaderView()->width(), 1024);
    QCOMPARE(shown.tile(4)->geometry().topLeft(), QPoint(28, 20 + 210 + 5));
    // The tiles the turn brought into view ask for their thumbnails, as after a scroll.
    QTRY_VERIFY_WITH_TIMEOUT(!requested.isEmpty(), kTimeout);
    QCOMPARE(ids(requested), visibleIds(shown));
    QVERIFY(shown.screen.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
}

QTEST_MAIN(tst_WebcamsiPadGridViewController)
#include "tst_WebcamsiPadGridViewController.moc"
