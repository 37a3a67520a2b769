/*
 * Tests the landscape pager, which shows a webcam list as pages of six tiles, and the turn of the
 * phone that brings it up and takes it away. Some tests drive the pager alone over a list in
 * memory, calling its appear and disappear methods by hand; others build window, navigation, list
 * screen and delegate and turn them with Ctrl+R. The delegate carries the row between list and
 * pager, and both read the same data source, so what one loads the other shows. Requests go to a
 * loopback server, and tests of delayed calls fix the clock and advance it themselves.
 */
#include <cmath>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include "CamLists/WebcamsBookmarksDataSource.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/LandscapeBookmarkPageView.h"
#include "ImageBrowsing/LandscapeImageView.h"
#include "CamLists/LandscapeNavigation.h"
#include "UI/PageControl.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/TWLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// The directory method whose requests the featured test counts.
const QString kNew = QStringLiteral("wct.webcams.list_new");

// A list held in memory, as the bookmarks or an answered directory list hold theirs.
class MemoryList final : public WebcamsDataSource {
public:
    // Tops the list up to count and never shrinks it: fill(8) and then fill(13) adds indices 8 to
    // 12. Webcam i gets the id 1400000000 + i and the title "Webcam i", which the tests rely on.
    // It tells nobody about the change, so a test must call updateContentSize itself or let a poll
    // find it.
    void fill(int count)
    {
        for (int i = m_webcamsDictionary.size(); i < count; ++i) {
            auto webcam = WebcamElement::initNewWebcamTravel(QString::number(1400000000 + i));
            webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
            m_webcamsDictionary << webcam;
        }
    }
};

// A list screen that records what the pager asks of it.
class ListScreen final : public ViewController {
    Q_OBJECT

public:
    // Q_INVOKABLE lets these methods be called by name at run time, where a changed name or
    // signature would not show up as a compile error.
    Q_INVOKABLE void searchNearby(bool more) { nearby << more; }
    Q_INVOKABLE QString searchText() const { return QStringLiteral("alps"); }
    Q_INVOKABLE void doSearch(const QVariantList &command) { searches << command; }

    // One entry per call, so the size tells how often the screen was asked and the entry with
    // what.
    QList<bool> nearby;
    QList<QVariantList> searches;
};

// The pager in landscape on its own, over a list in memory; images come from the loopback
// directory.
struct Pager {
    // The server starts before its configuration is read into the settings. The cache folder is
    // found through a throwaway webcam's file name and made here, because a test saves a thumbnail
    // straight into it. The width of 480 is the page width that offsets are computed from.
    Pager()
    {
        server.start();
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        QDir().mkpath(QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
        delegate.setLandscapeNavigation(&pager);
        delegate.setLandscape(true);
        pager.view()->resize(480, 320);
    }
    // Makes the calls a container would make, in their order. A row to open on must be set on the
    // delegate before this, as the pager uses it up while appearing.
    void open(int storageIndex)
    {
        pager.initControllers(&list, storageIndex);
        pager.viewWillAppear(false);
        pager.viewDidAppear(false);
    }
    // The list indices the tiles of a page view show, -1 for a hidden tile.
    static QList<int> shown(LandscapeBookmarkPageView *page)
    {
        QList<int> indices;
        for (int slot = 0; slot < LandscapeBookmarkPageView::kTiles; ++slot) {
            // isVisibleTo asks whether the tile would show if its page did, so it works although
            // this pager is never put in a shown window.
            LandscapeImageView *tile = page->imageView(slot);
            indices << (tile->isVisibleTo(page) ? tile->index() : -1);
        }
        return indices;
    }
    // The indices a page should show, six to a page and -1 past the end: page 4 of 26 webcams
    // gives 24, 25, -1, -1, -1, -1.
    static QList<int> expected(int page, int count)
    {
        QList<int> indices;
        for (int slot = 0; slot < 6; ++slot)
            indices << (page * 6 + slot < count ? page * 6 + slot : -1);
        return indices;
    }

    // Members are destroyed in reverse order, so the pager goes before the list, delegate and
    // server it works with. Keep it last.
    DirectoryFixtureServer server;
    LocationsAppDelegate delegate;
    MemoryList list;
    LandscapeNavigation pager;
};

// The phone as the program builds it: the featured list at the root of the reveal navigation, the
// pager made once, the loopback directory configured.
struct Phone {
    // Puts the featured list in front, in portrait. The pager is made but not presented; the
    // delegate does that when the phone turns.
    Phone()
    {
        server.start();
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        delegate.setCurrentViewIndex(MainTabIndexFeatured);
        delegate.setFeaturedViewController(&screen);
        delegate.setRevealNavigationController(&navigation);
        delegate.setLandscapeNavigation(&pager);
        window.setRootViewController(&navigation);
        QDir().mkpath(QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
    }
    // Waits for an active window first, since the turn is made by a key press, then for the list
    // to have appeared. False means one of the two waits ran out.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    // Each press toggles: the first turns portrait to landscape, the next turns back. It takes the
    // same way as a person's key press.
    void turn()
    {
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    }
    int rows() { return screen.tableView()->numberOfRowsInSection(0); }
    // Every tile shows its cached thumbnail, a removed webcam's the empty one.
    bool thumbnailsShown(LandscapeBookmarkPageView *page)
    {
        for (int slot = 0; slot < LandscapeBookmarkPageView::kTiles; ++slot) {
            // A hidden tile is passed over before its webcam is read. For a visible one the two
            // flags must agree: empty picture and removed, or real picture and not removed.
            LandscapeImageView *tile = page->imageView(slot);
            if (tile->isVisibleTo(page) && tile->showsEmptyThumbnail() != tile->webcam()->isRemoved())
                return false;
        }
        return true;
    }

    // The order matters. The navigation is built from the screen's address and so comes last,
    // which also destroys it before the screen; the window comes first and outlives its root
    // controller.
    Window window;
    DirectoryFixtureServer server;
    LocationsAppDelegate delegate;
    LandscapeNavigation pager;
    WebcamsFeaturedViewController screen;
    NavigationController navigation{&screen};
};

// Waits until no directory request is under way, false after 20 seconds. It does not cover image
// loading, which cleanup waits for separately.
bool settle()
{
    return QTest::qWaitFor([] {
        return WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty();
    }, 20000);
}

} // namespace

class tst_LandscapeNavigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageFormulas_data();
    void pageFormulas();
    void titlePerListType_data();
    void titlePerListType();
    void waitingFlagFollowsTheList();
    void twoPageViewsCarryEveryPage();
    void imagesWhileDraggingWaitForRest();
    void emptySearchOrNearbyListAsksItsScreenOnce_data();
    void emptySearchOrNearbyListAsksItsScreenOnce();
    void bookmarksPollClearsItsLoadingMark();
    void turningTheFeaturedListShowsItsPagerAndBack();
    void turningTheFilteredBookmarksShowsTheWebcamsListed();
    void viewerOpenedOnThePagerReturnsToIt();
    void turningWithoutASwitch_data();
    void turningWithoutASwitch();
    void rendersToPng();

private:
    std::unique_ptr<TestPaths> m_paths;
};

// The titles and the empty text are compared as translated, so the translations must be in place
// before the first data function looks them up.
void tst_LandscapeNavigation::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

// Animations take no time and the network counts as WiFi, so the results depend neither on timing
// nor on the connection of the machine.
void tst_LandscapeNavigation::init()
{
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    Device::currentDevice().reset();
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
}

// Requests and image work must end before the test folders go, or a late answer could still write
// into them. The clock, network state, device and model are shared by the tests, so each is put
// back for the next one.
void tst_LandscapeNavigation::cleanup()
{
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    Clock::useSystemTime();
    Reachability::shared().setForcedStatus(std::nullopt);
    Device::currentDevice().reset();
    Application::sharedApplication().setStatusBarHidden(false);
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

// The opening page is the row divided by six, rounded down. If that lies past the last page, the
// pager steps back by one page and no further. The row handed back on leaving is the first of the
// page left: page 3 gives 18.
void tst_LandscapeNavigation::pageFormulas_data()
{
    QTest::addColumn<int>("webcams");
    QTest::addColumn<int>("scrollRow");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("leavingPage");
    QTest::addColumn<int>("rowHandedBack");

    QTest::newRow("no row: page 0") << 26 << -1 << 0 << 0 << 0;
    QTest::newRow("row 0") << 26 << 0 << 0 << 0 << 0;
    QTest::newRow("row 5, last of page 0") << 26 << 5 << 0 << 1 << 6;
    QTest::newRow("row 6, first of page 1") << 26 << 6 << 1 << 1 << 6;
    QTest::newRow("row 11") << 26 << 11 << 1 << 3 << 18;
    QTest::newRow("row 25 on the last page") << 26 << 25 << 4 << 4 << 24;
    // 26 webcams fill pages 0 to 4. Row 30 gives 30 / 6 = 5, one too many, so the pager opens on
    // 4.
    QTest::newRow("row 30 past the content: one back") << 26 << 30 << 4 << 2 << 12;
    // 36 / 6 = 6 goes back to 5, which is still past the last page, 4. That page therefore opens
    // with its six tiles hidden.
    QTest::newRow("row 36: one page back only") << 26 << 36 << 5 << 0 << 0;
    QTest::newRow("exactly full pages") << 24 << 23 << 3 << 3 << 18;
    // 24 webcams end exactly with page 3, so row 24 gives page 4 and steps back to 3.
    QTest::newRow("row 24 after 24 webcams") << 24 << 24 << 3 << 0 << 0;
}

void tst_LandscapeNavigation::pageFormulas()
{
    QFETCH(int, webcams);
    QFETCH(int, scrollRow);
    QFETCH(int, firstPage);
    QFETCH(int, leavingPage);
    QFETCH(int, rowHandedBack);

    Pager p;
    p.list.fill(webcams);
    p.delegate.setScrollTo(scrollRow);
    p.open(WebcamListTypeBookmarks);
    const qreal width = p.pager.scrollView()->width();
    QCOMPARE(width, 480.0);
    // Adding five before dividing rounds up: 26 webcams give 31 / 6 = 5 pages, 24 give 29 / 6 = 4.
    QCOMPARE(p.pager.pageCount(), (webcams + 5) / 6);
    QCOMPARE(p.pager.scrollView()->contentSize(), QSizeF(width * p.pager.pageCount(), p.pager.scrollView()->height()));
    QCOMPARE(p.pager.leftPageToLoad(), firstPage);
    QCOMPARE(p.pager.currentPageView()->pageIndex(), firstPage);
    // The second view is set one page ahead even where no content follows: opening on page 4 of 26
    // webcams leaves it on page 5.
    QCOMPARE(p.pager.nextPageView()->pageIndex(), firstPage + 1);
    QCOMPARE(p.pager.scrollView()->contentOffset().x(), width * firstPage);
    QCOMPARE(Pager::shown(p.pager.currentPageView()), Pager::expected(firstPage, webcams));
    QCOMPARE(p.pager.currentPageView()->x(), int(width) * firstPage);
    // The row is forgotten once the pager has appeared.
    QCOMPARE(p.delegate.getScrollTo(), -1);

    // Moves without animation, so the offset is final when leaving turns it into a row.
    p.pager.scrollToAccountViewAtIndex(leavingPage, false);
    p.pager.viewWillDisappear(false);
    QCOMPARE(p.delegate.getScrollTo(), rowHandedBack);
    // A part of a page counts as the page nearest to the offset.
    p.pager.scrollView()->setContentOffset(QPointF(width * leavingPage + width * 0.4, 0));
    // For page 1 the offset is 480 + 192 = 672, or 1.4 pages, which rounds to 1 and hands back row
    // 6 as before.
    p.pager.viewWillDisappear(false);
    QCOMPARE(p.delegate.getScrollTo(), rowHandedBack);
}

// The storage index names the list, while listType counts within a group: 4, 5 and 6 give 0, 1 and
// 2, and so do 8, 9 and 10. Of these rows, index 0 alone counts as bookmarks.
void tst_LandscapeNavigation::titlePerListType_data()
{
    QTest::addColumn<int>("storageIndex");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("listType");
    QTest::addColumn<bool>("bookmarks");

    QTest::newRow("bookmarks") << 0 << Bundle::localizedString("TitleBookmarksTab"_tk) << 0 << true;
    QTest::newRow("search") << 1 << Bundle::localizedString("TitleSearchTab"_tk) << 0 << false;
    QTest::newRow("nearby") << 2 << Bundle::localizedString("TitleNearbyTab"_tk) << 0 << false;
    QTest::newRow("nearby map") << 3 << Bundle::localizedString("TitleNearbyTabMap"_tk) << 1 << false;
    QTest::newRow("new") << 4 << Bundle::localizedString("New"_tk) << 0 << false;
    QTest::newRow("recent") << 5 << Bundle::localizedString("Recent"_tk) << 1 << false;
    QTest::newRow("popular") << 6 << Bundle::localizedString("Popular"_tk) << 2 << false;
    QTest::newRow("random") << 8 << Bundle::localizedString("TitleRandomTab"_tk) << 0 << false;
    QTest::newRow("random live") << 9 << Bundle::localizedString("Direct"_tk) << 1 << false;
    QTest::newRow("random video") << 10 << Bundle::localizedString("Video"_tk) << 2 << false;
}

void tst_LandscapeNavigation::titlePerListType()
{
    QFETCH(int, storageIndex);
    QFETCH(QString, title);
    QFETCH(int, listType);
    QFETCH(bool, bookmarks);

    Pager p;
    p.list.fill(3);
    p.open(storageIndex);
    // An empty title on both sides would compare equal, so a missing text has to fail here first.
    QVERIFY(!title.isEmpty());
    QCOMPARE(p.pager.titleText()->title(), title);
    QCOMPARE(p.pager.listType(), listType);
    QCOMPARE(p.pager.isBookmarkTable(), bookmarks);

    // A type outside the table keeps what the pager had.
    p.pager.initControllers(&p.list, WebcamListTypeCountry);
    p.pager.viewWillAppear(false);
    QCOMPARE(p.pager.titleText()->title(), title);
    QCOMPARE(p.pager.listType(), listType);
}

// Follows one pager from an empty list to 19 webcams. The pager does not watch the list: the
// waiting flag, the content width and the tiles change when updateContentSize is called.
void tst_LandscapeNavigation::waitingFlagFollowsTheList()
{
    Pager p;
    p.open(WebcamListTypeNew);
    QVERIFY(p.pager.isWaitingForContent());
    QVERIFY(p.pager.emptyLabel()->isVisibleTo(p.pager.view()));
    QCOMPARE(p.pager.emptyLabel()->text(), Bundle::localizedString("EmptyList"_tk));
    // Guards against a missing translation, where the key itself would appear on screen.
    QVERIFY(p.pager.emptyLabel()->text() != QStringLiteral("EmptyList"));
    QCOMPARE(p.pager.scrollView()->contentSize().width(), 0.0);

    // Content arrives: the list screens ask, then recount, then show the pager again.
    p.list.fill(8);
    QVERIFY(p.pager.isWaitingForContent());
    p.pager.updateContentSize();
    QVERIFY(!p.pager.isWaitingForContent());
    QVERIFY(!p.pager.emptyLabel()->isVisibleTo(p.pager.view()));
    // Eight webcams need two pages of 480, the second with two tiles.
    QCOMPARE(p.pager.scrollView()->contentSize().width(), 2 * 480.0);
    p.pager.viewWillAppear(false);
    p.pager.viewDidAppear(false);
    QCOMPARE(Pager::shown(p.pager.currentPageView()), Pager::expected(0, 8));
    QCOMPARE(Pager::shown(p.pager.nextPageView()), Pager::expected(1, 8));

    // More content on more pages refills both pages where they stand.
    p.list.fill(13);
    p.pager.updateContentSize();
    // The thirteenth webcam belongs to page 2, but page 1 had four hidden tiles and must now show
    // indices 6 to 11.
    QCOMPARE(Pager::shown(p.pager.nextPageView()), Pager::expected(1, 13));
    for (int slot = 0; slot < 6; ++slot) {
        TWLabel *label = p.pager.nextPageView()->label(slot);
        QCOMPARE(label->text(), QStringLiteral("Webcam %1").arg(6 + slot));
        QVERIFY(label->isVisibleTo(p.pager.nextPageView()));
        QCOMPARE(label->verticalTextAlignment(), int(TWLabel::Top));
        QVERIFY(label->wordWrap());
    }
    // A webcam the directory has not described shows its id, not an empty label.
    p.list.getWebcam(7)->setTitle(QString());
    p.list.fill(19);
    p.pager.updateContentSize();
    // Slot 1 of page 1 is index 6 + 1 = 7, the webcam whose title was just removed, so its id
    // appears instead.
    QCOMPARE(p.pager.nextPageView()->label(1)->text(), QStringLiteral("1400000007"));
}

// Walks through 17 pages and back to show that the pager reuses the same two page views, moving
// and refilling them rather than making one per page.
void tst_LandscapeNavigation::twoPageViewsCarryEveryPage()
{
    Pager p;
    p.list.fill(100);
    p.open(WebcamListTypeBookmarks);
    // These two pointers are kept for the whole walk; a view made later would match neither.
    LandscapeBookmarkPageView *const first = p.pager.currentPageView();
    LandscapeBookmarkPageView *const second = p.pager.nextPageView();
    const QList<LandscapeBookmarkPageView *> pages =
        p.pager.scrollView()->contentView()->findChildren<LandscapeBookmarkPageView *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(pages.size(), 2);

    // 100 webcams give (100 + 5) / 6 = 17 pages, so the last index is 16.
    const int lastPage = 16;
    // Forth to the end and back again, one page at a time.
    QList<int> route;
    for (int page = 1; page <= lastPage; ++page)
        route << page;
    for (int page = lastPage - 1; page >= 0; --page)
        route << page;
    for (const int page : route) {
        p.pager.scrollToAccountViewAtIndex(page, false);
        LandscapeBookmarkPageView *current = p.pager.currentPageView();
        // The two views trade places as the pager moves, so either may be the current one. What
        // counts is that it sits at its page's offset with that page's webcams.
        QVERIFY(current == first || current == second);
        QCOMPARE(current->pageIndex(), page);
        QCOMPARE(current->x(), 480 * page);
        QCOMPARE(Pager::shown(current), Pager::expected(page, 100));
        QCOMPARE(current->label(0)->text(), QStringLiteral("Webcam %1").arg(page * 6));
        QVERIFY(!p.pager.isScrolling());
        // The dots below say which of the pages shows.
        QCOMPARE(p.pager.pageControl()->numberOfPages(), lastPage + 1);
        QCOMPARE(p.pager.pageControl()->currentPage(), page);
    }
    PageControl *dots = p.pager.pageControl();
    QVERIFY(!dots->isHidden());
    // QRect::bottom() is top + height - 1, hence the - 1 for a control that ends at the view's
    // lower edge.
    QCOMPARE(dots->geometry().bottom(), p.pager.view()->height() - 1);
    QCOMPARE(dots->width(), p.pager.view()->width());
    // Above the pages, below every title of the page.
    for (int tile = 0; tile < 6; ++tile) {
        QLabel *title = p.pager.currentPageView()->label(tile);
        const QRect shown(title->mapTo(p.pager.view(), QPoint(0, 0)), title->size());
        // Measures the wrapped title in a rectangle 1000 high, so the text's real height counts
        // even where the label would cut it off.
        const QRect text = title->fontMetrics().boundingRect(QRect(shown.topLeft(), QSize(shown.width(), 1000)),
                                                             Qt::TextWordWrap | title->alignment(), title->text());
        // The dots are taken as centred in their control: with a control 20 high and dots of 6
        // they would start 7 below its top. The text must end above that line.
        QVERIFY2(text.bottom() < dots->y() + (dots->height() - PageControl::DotSize) / 2, qPrintable(title->text()));
    }
    // Qt paints later children over earlier ones, so the last child lies on top of the pages.
    QCOMPARE(dots->parentWidget()->children().last(), dots);
    QCOMPARE(p.pager.scrollView()->contentView()->findChildren<LandscapeBookmarkPageView *>().size(), 2);
    // The last page holds the four webcams left; a bookmarks list never spins for more.
    p.pager.scrollToAccountViewAtIndex(lastPage, false);
    // Page 16 starts at 16 * 6 = 96, which leaves 96 to 99 and two hidden tiles.
    QCOMPARE(Pager::shown(p.pager.currentPageView()), (QList<int>{96, 97, 98, 99, -1, -1}));
    QVERIFY(!p.pager.currentPageView()->activityIndicatorView()->isAnimating());
}

// A thumbnail that arrives during a drag must wait until the pages rest. The clock is fixed, so a
// retry runs when the test advances it and its effect can be checked at each step.
void tst_LandscapeNavigation::imagesWhileDraggingWaitForRest()
{
    Clock::setFixedSeconds(1400000000);
    Pager p;
    p.list.fill(6);
    p.open(WebcamListTypeBookmarks);
    LandscapeImageView *tile = p.pager.currentPageView()->imageView(2);
    QVERIFY(tile->showsEmptyThumbnail());

    // The thumbnail lands in the cache while the user drags.
    const std::shared_ptr<WebcamElement> webcam = p.list.getWebcam(2);
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The file goes where the cache will look for it. Nothing changes on screen yet, because the
    // pager learns of it through the announcement.
    QVERIFY(picture.save(webcam->getCacheFilename(0), "PNG"));
    p.pager.scrollViewWillBeginDragging(p.pager.scrollView());
    QVERIFY(p.pager.isScrolling());
    const QVariantMap announcement = WebcamsTableView::thumbnailRequest(*webcam);
    // Posted twice with the same content, to show that a repeat does not queue a second retry.
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ImageQueueController::kImageAvailable),
                                                         announcement);
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ImageQueueController::kImageAvailable),
                                                         announcement);
    QVERIFY(tile->showsEmptyThumbnail());
    // One retry per announcement, however often it came.
    QCOMPARE(DelayedCall::pendingCount(&p.pager), 1);
    // Long enough for the retry to come due. The user is still dragging, so the tile has to stay
    // empty.
    Clock::advance(0.2);
    QVERIFY(tile->showsEmptyThumbnail());

    // The end of the deceleration ends the scrolling, and the next retry may load the picture.
    p.pager.scrollViewDidEndDecelerating(p.pager.scrollView());
    Clock::advance(0.2);
    // The cache reads the file and announces it; the tile then shows it.
    QTRY_VERIFY_WITH_TIMEOUT((Clock::advance(0.05), !tile->showsEmptyThumbnail()), kTimeout);
    // The picture is 120 by 90 and of one colour, so its centre, read back from the PNG, must be
    // exactly the colour that was filled in.
    QCOMPARE(tile->thumbnailView()->image().pixelColor(60, 45), QColor(Qt::darkCyan));
}

void tst_LandscapeNavigation::emptySearchOrNearbyListAsksItsScreenOnce_data()
{
    QTest::addColumn<int>("storageIndex");
    QTest::newRow("nearby") << int(WebcamListTypeNearby);
    QTest::newRow("search") << int(WebcamListTypeNearPlace);
}

// An empty nearby or search list makes the pager ask the list's screen for content, once. If it
// asked again after an empty answer, it would go on asking for as long as the list stays empty.
void tst_LandscapeNavigation::emptySearchOrNearbyListAsksItsScreenOnce()
{
    QFETCH(int, storageIndex);
    Clock::setFixedSeconds(1400000000);
    Pager p;
    // One recorder takes both roles, so a call to the wrong screen is recorded too.
    ListScreen screen;
    p.delegate.setNearbyViewController(&screen);
    p.delegate.setSearchViewController(&screen);
    p.open(storageIndex);
    // Adds both kinds of call, so asking twice or asking both screens gives 2 and fails.
    const int asked = screen.nearby.size() + screen.searches.size();
    QCOMPARE(asked, 1);
    if (storageIndex == WebcamListTypeNearby)
        QCOMPARE(screen.nearby, QList<bool>{true});
    else
        QCOMPARE(screen.searches.first(), (QVariantList{QStringLiteral("alps"), QString(), true}));
    // The mark stays set after the question. Whoever answers has to clear it, as the test does
    // next.
    QVERIFY(p.list.isCurrentlyLoadingMore());

    // The answer is empty: the parser clears the mark; the pager shows its empty page and asks
    // nothing more, however long it waits.
    p.list.setCurrentlyLoadingMore(false);
    p.pager.updateContentSize();
    p.pager.viewWillAppear(false);
    p.pager.viewDidAppear(false);
    p.pager.loadNew();
    Clock::advance(5);
    QCOMPARE(screen.nearby.size() + screen.searches.size(), 1);
    QCOMPARE(DelayedCall::pendingCount(&p.pager), 0);
    QVERIFY(p.pager.emptyLabel()->isVisibleTo(p.pager.view()));

    // Webcams later: the pager shows them and pages on through the screen.
    p.list.fill(3);
    p.pager.updateContentSize();
    QVERIFY(!p.pager.isWaitingForContent());
    // With content in the list, loadNew means the next page, so the screen may be asked a second
    // time.
    p.pager.loadNew();
    QCOMPARE(screen.nearby.size() + screen.searches.size(), 2);
}

// An empty bookmarks list has no screen to ask; the pager looks again after a delay and marks the
// list as loading while it does. The mark must go both when webcams turn up and when the pager is
// left, or the list would seem to be loading for good.
void tst_LandscapeNavigation::bookmarksPollClearsItsLoadingMark()
{
    Clock::setFixedSeconds(1400000000);
    Pager p;
    p.open(WebcamListTypeBookmarks);
    // Opening on the empty list has scheduled the first look, which runs when the clock moves.
    QCOMPARE(DelayedCall::pendingCount(&p.pager), 1);
    Clock::advance(0.25);
    // Polling: the list counts as loading so that nothing else asks for it meanwhile.
    QVERIFY(p.list.isCurrentlyLoadingMore());
    // Polling goes on through further rounds while the list stays empty.
    Clock::advance(1.0);
    QVERIFY(p.pager.isWaitingForContent());

    p.list.fill(2);
    // The poll finds the new webcams by itself; updateContentSize is not called here.
    Clock::advance(0.25);
    QVERIFY(!p.pager.isWaitingForContent());
    QCOMPARE(DelayedCall::pendingCount(&p.pager), 0);
    QVERIFY(!p.list.isCurrentlyLoadingMore());
    QCOMPARE(Pager::shown(p.pager.currentPageView()), Pager::expected(0, 2));

    // Leaving while it polls ends the poll and the mark with it.
    MemoryList empty;
    // Starts a second poll on another empty list, this time to be cut short by leaving.
    p.pager.initControllers(&empty, WebcamListTypeBookmarks);
    Clock::advance(0.25);
    QVERIFY(empty.isCurrentlyLoadingMore());
    p.pager.viewWillDisappear(false);
    p.pager.viewDidDisappear(false);
    QVERIFY(!empty.isCurrentlyLoadingMore());
    QCOMPARE(DelayedCall::pendingCount(&p.pager), 0);
}

// The full path on a phone: load the list, turn, page to the end of what is loaded, let the next
// directory page arrive, turn back and turn once more. Pager and list share one data source, so
// webcams loaded in landscape are in the portrait list afterwards.
void tst_LandscapeNavigation::turningTheFeaturedListShowsItsPagerAndBack()
{
    Phone phone;
    phone.server.setReportedCount(100);
    QVERIFY(phone.show());
    // The first directory page brings 25 of the 100 webcams reported.
    QTRY_COMPARE_WITH_TIMEOUT(phone.rows(), 25, 20000);
    QVERIFY(phone.delegate.isTableListView());
    // The list shows row 8 at its top: the pager opens on its page.
    phone.screen.tableView()->setContentOffset(QPointF(0, 8 * 90));

    phone.turn();
    QCOMPARE(Device::currentDevice().orientation(), InterfaceOrientation::LandscapeRight);
    QVERIFY(phone.delegate.isLandscape());
    QCOMPARE(phone.delegate.appOrientation(), 3);
    // The pager counts as presented at once, while its appearing and the window's new shape follow
    // later and are polled for.
    QCOMPARE(phone.navigation.presentedViewController(), &phone.pager);
    QCOMPARE(phone.pager.dataSource(), phone.screen.dataStorageNew());
    QCOMPARE(phone.pager.titleText()->title(), Bundle::localizedString("New"_tk));
    QTRY_VERIFY_WITH_TIMEOUT(phone.pager.isAppeared(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(phone.window.width() > phone.window.height(), kTimeout);
    QVERIFY(Application::sharedApplication().isStatusBarHidden());
    // Row 8 lies on page 8 / 6 = 1, whose first tile is index 6.
    QCOMPARE(phone.pager.currentPageView()->pageIndex(), 1);
    QCOMPARE(Pager::shown(phone.pager.currentPageView()), Pager::expected(1, 25));
    QCOMPARE(phone.pager.currentPageView()->label(0)->text(), phone.screen.dataStorageNew()->getWebcam(6)->title());
    // The list's name reads clearly on the light bar: its colour stands well apart from the bar's.
    {
        NavigationBar *bar = phone.pager.titleBar();
        const QImage drawn = bar->grab().toImage();
        // A point near the left edge at half height, taken as plain bar without title text.
        const QColor behind = drawn.pixelColor(4, bar->height() / 2);
        const QColor text = bar->titleLabel()->palette().color(QPalette::WindowText);
        // Relative luminance as the web accessibility guidelines define it: each channel is made
        // linear, then weighted, with green counting most.
        const auto luminance = [](const QColor &colour) {
            const auto channel = [](qreal value) {
                return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
        };
        // The ratio runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black on
        // white. 4.5 is the guidelines' minimum for normal text.
        const qreal contrast = (std::max(luminance(text), luminance(behind)) + 0.05)
                               / (std::min(luminance(text), luminance(behind)) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
    // Thumbnails come from the directory's image server and the cache.
    QTRY_VERIFY_WITH_TIMEOUT(phone.thumbnailsShown(phone.pager.currentPageView()), 20000);

    // The page after the 25 loaded shows one webcam and spins while the screen loads page 2.
    phone.pager.scrollToAccountViewAtIndex(4, false);
    // 25 webcams end with index 24, the first tile of page 4. Reaching this page is what starts
    // the next load.
    LandscapeBookmarkPageView *last = phone.pager.currentPageView();
    QCOMPARE(Pager::shown(last), (QList<int>{24, -1, -1, -1, -1, -1}));
    QVERIFY(last->activityIndicatorView()->isAnimating());
    QTRY_COMPARE_WITH_TIMEOUT(phone.screen.dataStorageNew()->count(), 50, 20000);
    QCOMPARE(phone.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
    // The view that was spinning is filled in place: page 4 now shows 24 to 29 without another
    // scroll.
    QTRY_COMPARE_WITH_TIMEOUT(Pager::shown(last), Pager::expected(4, 50), kTimeout);
    QVERIFY(!last->activityIndicatorView()->isAnimating());
    // (50 + 5) / 6 = 9, up from 5.
    QCOMPARE(phone.pager.pageCount(), 9);
    QVERIFY(settle());
    // One request for each directory page. Requests still under way are awaited first, so a third
    // one could not slip in after the count.
    QCOMPARE(phone.server.requestCount(kNew), 2);

    phone.turn();
    QCOMPARE(Device::currentDevice().orientation(), InterfaceOrientation::Portrait);
    QVERIFY(!phone.delegate.isLandscape());
    QCOMPARE(phone.navigation.presentedViewController(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(phone.screen.isAppeared(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(phone.window.width() < phone.window.height(), kTimeout);
    QVERIFY(phone.navigation.view()->isVisible());
    QVERIFY(!Application::sharedApplication().isStatusBarHidden());
    QTRY_VERIFY_WITH_TIMEOUT(phone.delegate.isTableListView(), kTimeout);
    // The 25 webcams fetched from the pager are in the list as well.
    QCOMPARE(phone.rows(), 50);

    // And to landscape again, on the same list.
    phone.turn();
    QCOMPARE(phone.navigation.presentedViewController(), &phone.pager);
    QCOMPARE(phone.pager.dataSource(), phone.screen.dataStorageNew());
    QTRY_VERIFY_WITH_TIMEOUT(phone.pager.isAppeared(), kTimeout);
}

// The pager has to open on the filtered bookmarks the screen shows, not on the five in the model.
void tst_LandscapeNavigation::turningTheFilteredBookmarksShowsTheWebcamsListed()
{
    // Five bookmarks, three of them with a live image, the bookmarks shown under the Live filter.
    LocationsList &model = *LocationsList::sharedLocationsList();
    for (int i = 1; i <= 5; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel(QString::number(1234500000 + i));
        webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
        // Webcams 1, 3 and 5 get a live image address and an update interval and so pass the Live
        // filter; 2 and 4 do not.
        if (i % 2 == 1) {
            webcam->setUrl(QStringLiteral("http://127.0.0.1:9/live/%1.jpg").arg(i));
            webcam->setUpdateInterval(60);
        }
        QVERIFY(model.addLocation(webcam));
    }
    // Set before the screen is made, so that it comes up filtered.
    model.setBookmarksCollectionType(BookmarkCollectionLive);

    Window window;
    DirectoryFixtureServer server;
    server.start();
    UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
    LocationsAppDelegate delegate;
    LandscapeNavigation pager;
    WebcamsBookmarksViewController screen;
    NavigationController navigation{&screen};
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);
    delegate.setBookmarksController(&screen);
    delegate.setRevealNavigationController(&navigation);
    delegate.setLandscapeNavigation(&pager);
    window.setRootViewController(&navigation);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY_WITH_TIMEOUT(screen.isAppeared(), kTimeout);
    // Turning sooner could open the pager on a list that is not filled yet.
    QTRY_COMPARE_WITH_TIMEOUT(screen.dataStorage()->count(), 3, kTimeout);

    // Ctrl+R, as a person turns the phone: the pager shows the three the list shows.
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(delegate.isLandscape());
    QCOMPARE(navigation.presentedViewController(), &pager);
    QTRY_VERIFY_WITH_TIMEOUT(pager.isAppeared(), kTimeout);
    QCOMPARE(pager.dataSource(), screen.dataStorage());
    QCOMPARE(pager.titleText()->title(), Bundle::localizedString("TitleBookmarksTab"_tk));
    QCOMPARE(Pager::shown(pager.currentPageView()), Pager::expected(0, 3));
    // The filtered list holds webcams 1, 3 and 5, so its second tile is Webcam 3; unfiltered it
    // would be Webcam 2.
    QCOMPARE(pager.currentPageView()->label(1)->text(), QStringLiteral("Webcam 3"));
    QVERIFY(!pager.isWaitingForContent());
    QVERIFY(!pager.emptyLabel()->isVisible());
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(!delegate.isLandscape());
    // The navigation was made after the window and is destroyed before it, so the window lets go
    // of it here.
    window.setRootViewController(nullptr);
}

// Opens the viewer from the pager and closes it while the phone is still in landscape. The pager
// must stay presented underneath, and the portrait list must not come back until the phone turns.
void tst_LandscapeNavigation::viewerOpenedOnThePagerReturnsToIt()
{
    Phone phone;
    QVERIFY(phone.show());
    QTRY_COMPARE_WITH_TIMEOUT(phone.rows(), 25, 20000);
    phone.turn();
    QTRY_VERIFY_WITH_TIMEOUT(phone.pager.isAppeared(), kTimeout);

    phone.delegate.switchToScrollImages(13, phone.screen.dataStorageNew());
    PhotoViewController *viewer = phone.delegate.photoViewController();
    QVERIFY(viewer);
    // The viewer is presented by the pager, not by the navigation, so closing it uncovers the
    // pager.
    QTRY_COMPARE_WITH_TIMEOUT(phone.pager.presentedViewController(), viewer, kTimeout);

    // Done while the phone is held in landscape: back to the pager, on the page of the last webcam.
    phone.delegate.switchToMainList(13);
    QTRY_COMPARE_WITH_TIMEOUT(phone.pager.presentedViewController(), nullptr, kTimeout);
    QCOMPARE(phone.navigation.presentedViewController(), &phone.pager);
    QVERIFY(phone.delegate.isLandscape());
    QTRY_VERIFY_WITH_TIMEOUT(phone.pager.isAppeared(), kTimeout);
    // Index 13 lies on page 13 / 6 = 2, although the pager had opened on an earlier page.
    QTRY_COMPARE_WITH_TIMEOUT(phone.pager.currentPageView()->pageIndex(), 2, kTimeout);

    phone.turn();
    QTRY_COMPARE_WITH_TIMEOUT(phone.navigation.presentedViewController(), nullptr, kTimeout);
}

// The numbers are orientations: 1 portrait, 2 upside down, 3 and 4 the two landscapes.
// appOrientation is what the delegate should report after the turn: the tablet and upside down
// stay at 1, while the held and the covered phone take the new value without showing a pager.
void tst_LandscapeNavigation::turningWithoutASwitch_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("appOrientation");

    QTest::newRow("tablet") << "tablet" << 3 << 1;
    QTest::newRow("rotation held") << "held" << 3 << 3;
    QTest::newRow("another screen in front") << "covered" << 4 << 4;
    QTest::newRow("upside down") << "none" << 2 << 1;
}

// Turns the phone in situations where the pager must not open, then lifts the obstacle in the two
// that have one.
void tst_LandscapeNavigation::turningWithoutASwitch()
{
    QFETCH(QString, situation);
    QFETCH(int, orientation);
    QFETCH(int, appOrientation);

    Phone phone;
    QVERIFY(phone.show());
    QVERIFY(phone.delegate.isTableListView());
    // The row named "none" matches no branch: there the orientation alone is the reason for not
    // switching.
    if (situation == QStringLiteral("tablet"))
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    else if (situation == QStringLiteral("held"))
        phone.delegate.setAllowRotation(false);
    else if (situation == QStringLiteral("covered"))
        phone.delegate.setTableListView(false);
    // Sets the orientation directly, because the key toggles between portrait and landscape and
    // cannot reach upside down.
    Device::currentDevice().setOrientation(InterfaceOrientation(orientation));
    QCOMPARE(phone.navigation.presentedViewController(), nullptr);
    QVERIFY(!phone.delegate.isLandscape());
    QCOMPARE(phone.delegate.appOrientation(), appOrientation);
    QVERIFY(phone.navigation.view()->isVisible());

    // Once the way is free, only a turn to portrait and back opens the pager.
    if (situation != QStringLiteral("held") && situation != QStringLiteral("covered"))
        return;
    phone.delegate.setAllowRotation(true);
    phone.delegate.setTableListView(true);
    // Freeing the way does not open the pager by itself; a new change to landscape is needed, so
    // the phone goes through portrait first.
    Device::currentDevice().setOrientation(InterfaceOrientation::Portrait);
    QCOMPARE(phone.delegate.appOrientation(), 1);
    Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
    QCOMPARE(phone.navigation.presentedViewController(), &phone.pager);
    QCOMPARE(phone.delegate.appOrientation(), 4);
}

// Saves pictures of the pager for a person to look at. It checks that each state is reached and
// each file written, and compares no pixels.
void tst_LandscapeNavigation::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
    QVERIFY(QDir().mkpath(dir));
    const auto save = [&dir](QWidget *view, const QString &name) {
        return view->grab().save(dir + QStringLiteral("/pager-") + name + QStringLiteral(".png"));
    };

    Phone phone;
    phone.server.setReportedCount(100);
    QVERIFY(phone.show());
    QTRY_COMPARE_WITH_TIMEOUT(phone.rows(), 25, 20000);
    phone.turn();
    QTRY_VERIFY_WITH_TIMEOUT(phone.pager.isAppeared(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(phone.window.width() > phone.window.height(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(phone.thumbnailsShown(phone.pager.currentPageView()), 20000);
    QTest::qWait(600);
    QVERIFY(save(&phone.window, QStringLiteral("first-page")));

    // With answers held back for three seconds, a picture taken 100 ms after the scroll still
    // shows the page spinning.
    phone.server.setDelayMs(3000);
    phone.pager.scrollToAccountViewAtIndex(4, false);
    QTest::qWait(100);
    QVERIFY(save(&phone.window, QStringLiteral("loading-more")));
    // Waits for the delayed answer, so no request is left under way when the next pager is set up.
    QVERIFY(settle());

    // Declared before the pager that points to it, so it is destroyed after it.
    MemoryList nothing;
    LandscapeNavigation empty;
    empty.view()->resize(480, 320);
    empty.initControllers(&nothing, WebcamListTypeNearby);
    empty.viewWillAppear(false);
    empty.viewDidAppear(false);
    QVERIFY(empty.view()->grab().save(dir + QStringLiteral("/pager-empty.png")));
}

QTEST_MAIN(tst_LandscapeNavigation)
#include "tst_LandscapeNavigation.moc"
