/*
 * Drives the featured webcam list inside a real window against a loopback directory server, and
 * checks both what the screen shows and how many requests reached the server. Most tests build a
 * FeaturedTab, show it, act on it by clicks, scroll callbacks, reachability changes or
 * notifications, and then wait for the row count. The request queue, the image queue, the
 * reachability status and the user defaults are shared by the whole process, so init() sets a
 * known state and cleanup() drains the queues before undoing it. Answers arrive asynchronously:
 * request counts are compared after a wait, and server delays hold the loading states open long
 * enough to be looked at.
 */
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QFile>
#include <QTest>

#include "support/TestWait.h"

#include "Interface/LoadMoreTableViewCell.h"
#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamDetailsCell.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "CamLists/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/ImageView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Names the server counts requests under. They follow the segment order: new is segment and list
// type 0, recent is 1, popular is 2.
const QString kNew = QStringLiteral("wct.webcams.list_new");
const QString kRecent = QStringLiteral("wct.webcams.list_recent");
const QString kPopular = QStringLiteral("wct.webcams.list_popular");

// The featured tab as the program shows it: the screen at the root of a navigation stack, its tab
// current, the network reachable, the loopback directory configured.
struct FeaturedTab {
    // Wires everything but shows nothing, so a test can still change the server, the defaults or
    // the reachability before show() makes the screen send its first request.
    FeaturedTab()
    {
        // The server runs before its configuration is read, and the configuration is in the
        // defaults before the screen can appear and fetch.
        server.start();
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        delegate.setCurrentViewIndex(MainTabIndexFeatured);
        delegate.setLandscapeNavigation(&pager);
        window.setRootViewController(&navigation);
        // Points the pager at the new list while that list is still empty, which leaves it waiting
        // for content until the first page arrives.
        pager.initControllers(screen.dataStorageNew(), WebcamListTypeNew);
        // The image cache folder, as the program makes it at launch.
        QDir().mkpath(QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
    }
    // Waits for the exposed window and then for the screen's own appearance, so a caller may check
    // the loading state right after it. Returns false if either wait times out.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    WebcamsTableView *table() { return screen.tableView(); }
    // Counts the webcams alone. The load-more row sits in section 1 while it exists, so a full
    // first page gives 25 here and not 26.
    int rows() { return table()->numberOfRowsInSection(0); }
    // Clicks the middle of the segment with a real mouse event, so a tap on the segment that is
    // already selected goes through the control as a user's would.
    void tapSegment(int index)
    {
        SFSegmentedControl *control = screen.sectionSegment();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rectForSegmentAtIndex(index).center());
    }
    // Brings the load-more row into view and ends a scroll there.
    void scrollToTheEnd()
    {
        // The target is the last row of the last section. With 25 webcams there are two sections
        // and it is row 0 of section 1, the load-more row; with 100 there is one section and it is
        // row 99 of section 0.
        const int sections = table()->numberOfSections();
        const int last = sections - 1;
        table()->scrollToRowAtIndexPath(IndexPath(table()->numberOfRowsInSection(last) - 1, last),
                                        TableView::ScrollPositionBottom, false);
        // The jump is not a drag, so the two callbacks that end one are called by hand. The true
        // says that the table still decelerates, which leaves the work done at rest to the second
        // call.
        screen.scrollViewDidEndDragging(table(), true);
        screen.scrollViewDidEndDecelerating(table());
    }
    // Looks among the visible cells alone, so the row has to be scrolled into view first. Returns
    // null when it is off screen or no longer exists.
    LoadMoreTableViewCell *loadMoreRow()
    {
        for (TableViewCell *cell : table()->visibleCells()) {
            if (auto *row = qobject_cast<LoadMoreTableViewCell *>(cell))
                return row;
        }
        return nullptr;
    }

    // The order of these members matters: screen is constructed before navigation takes its
    // address, and destruction runs backwards, from navigation to window.
    Window window;
    DirectoryFixtureServer server;
    LocationsAppDelegate delegate;
    LandscapeNavigation pager;
    WebcamsFeaturedViewController screen;
    NavigationController navigation{&screen};
};

// No request waits in the fetch queue any more; its last outcome may still be on its way to the
// main thread, so what an outcome changes is waited for by itself.
bool settle()
{
    // Polls with the event loop running, for up to 20 seconds. The result is false if something is
    // still loading then, so callers wrap it in QVERIFY.
    return QTest::qWaitFor([] {
        return WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty();
    }, 20000);
}

QString text(const QLabel *label)
{
    return label->text();
}

} // namespace

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around every test
// and every row of a test's data. A slot ending in _data supplies the rows for the test with the
// same name.
class tst_WebcamsFeaturedViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void offlineShowsTheOfflineTextsAndSendsNothing();
    void firstAppearanceFetchesTheFirstPage();
    void pagerNeverShownIsLeftAloneUntilArmed();
    void aListThatDidNotComeSaysWhy_data();
    void aListThatDidNotComeSaysWhy();
    void loadedSegmentSendsNoRequestAndIsRemembered();
    void tappingTheSelectedSegmentRefreshesFromPageOne();
    void refreshRunsUntilItsOwnRequestEnds_data();
    void refreshRunsUntilItsOwnRequestEnds();
    void answerForALeftSegmentLandsInItsOwnList();
    void scrollEndingAtTheLoadMoreRowPagesUpToOneHundred();
    void failedLoadMoreCanBeTriedAgain_data();
    void failedLoadMoreCanBeTriedAgain();
    void failuresOfOtherRequestsChangeNothing();
    void thumbnailsTheDataFolderCannotStoreStopLoading();
    void thumbnailsAreRequestedAtRestOncePerVisibleRow();
    void tapsOpenTheViewerOrTheDetails();
    void wakeUpAndLeavingTheScreen();
    void analyticsEventPerSegment();
    void rendersToPng();

private:
    // Held from init() to cleanup() and made anew for each run, so it outlives the screen and
    // server that a test keeps on its stack.
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsFeaturedViewController::initTestCase()
{
    // Runs before the data functions, one of which already looks up localized texts for its
    // expected values.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsFeaturedViewController::init()
{
    // Animations get no duration, so transitions do not stretch the waits, and the forced status
    // makes the outcome independent of the machine's own network.
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
}

void tst_WebcamsFeaturedViewController::cleanup()
{
    // The test's own objects are gone by now but the shared queues are not. Both are drained
    // before the status, the locations and the paths are reset, so that work left over from one
    // test cannot run on into the next.
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

void tst_WebcamsFeaturedViewController::offlineShowsTheOfflineTextsAndSendsNothing()
{
    FeaturedTab tab;
    // Set after the tab is built but before it is shown, so the screen finds no network on its
    // very first appearance.
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QVERIFY(tab.show());
    QCOMPARE(tab.delegate.isOnline(), 0);
    QVERIFY(tab.screen.blankView()->isVisible());
    QVERIFY(!tab.screen.tableViewContainer()->isVisible());
    QCOMPARE(text(tab.screen.emptyTitle()), Bundle::localizedString("TitleOffline"_tk));
    QCOMPARE(text(tab.screen.emptyText()), Bundle::localizedString("TextOffline"_tk));
    // The count is read once the queue is empty; otherwise a request still waiting there would be
    // missed and zero would prove nothing.
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 0);

    // The network comes back while the screen is shown: the list loads.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaMobile);
    // Nothing is tapped here: the status change alone makes the visible screen fetch. One request
    // in total shows that the offline appearance left none behind to be sent later.
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
    QVERIFY(!tab.screen.blankView()->isVisible());
    QCOMPARE(tab.server.requestCount(kNew), 1);
}

void tst_WebcamsFeaturedViewController::aListThatDidNotComeSaysWhy_data()
{
    // The first column picks how the directory misbehaves, the other two hold the expected texts.
    // The three failures share a title and differ in the text; the empty list is no failure and
    // has a title of its own.
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString failed = Bundle::localizedString("TitleListFailed"_tk);
    QTest::newRow("refuses the connection") << "refusing" << failed << Bundle::localizedString("TextListUnreachable"_tk);
    QTest::newRow("stays silent") << "silent" << failed << Bundle::localizedString("TextListNoAnswer"_tk);
    QTest::newRow("answers with an error") << "failing" << failed << Bundle::localizedString("TextListFailed"_tk);
    QTest::newRow("sends an empty list") << "empty" << Bundle::localizedString("TitleEmptyHighlights"_tk)
                                         << Bundle::localizedString("TextEmptyHighlights"_tk);
}

// A person is told whether the directory could not be reached, did not answer, answered nothing
// usable, or had no webcams: four different things to do about it.
void tst_WebcamsFeaturedViewController::aListThatDidNotComeSaysWhy()
{
    QFETCH(QString, directory);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FeaturedTab tab;
    auto &queue = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    // The queue is shared and outlives this test, so its timeout is put back by a guard, which
    // also runs when a failed check returns early.
    const auto restore = qScopeGuard([&queue] { queue.setTimeoutInterval(WebcamTravelQueueController::kDefaultTimeoutMs); });
    if (directory == QLatin1String("refusing")) {
        // Listening briefly makes the system pick a free port. The port is read while the socket
        // still listens, since it is 0 after close(), and once closed nothing accepts connections
        // there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QVariantMap configuration = tab.server.configuration();
        configuration.insert(QStringLiteral("DirectoryServiceBaseURL"), QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        // Replaces the values stored by the FeaturedTab constructor. This has to happen before
        // show(), which triggers the first request.
        UserDefaults::standardUserDefaults().setArgumentValues(configuration);
    } else if (directory == QLatin1String("silent")) {
        // The queue gives up after 300 ms while the answer is held for 3000 ms, so the timeout
        // comes first by a wide margin.
        queue.setTimeoutInterval(300);
        tab.server.setDelayMs(3000);
    } else if (directory == QLatin1String("failing")) {
        tab.server.setFailureStatus(502);
    } else {
        // A well-formed answer with status ok and no webcams: the request succeeds, so the screen
        // has to tell an empty list from a failed one.
        tab.server.setRawAnswer(QByteArray(R"({"status":"ok","webcams":{"count":0,"page":1,"per_page":25,"webcam":[]}})"));
    }
    QVERIFY(tab.show());
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.blankView()->isVisible(), kTimeout);
    // The local variable named text hides the helper function, so the helper is called with the
    // leading ::.
    QCOMPARE(::text(tab.screen.emptyTitle()), title);
    QCOMPARE(::text(tab.screen.emptyText()), text);
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
}

void tst_WebcamsFeaturedViewController::firstAppearanceFetchesTheFirstPage()
{
    FeaturedTab tab;
    // Holds the answer back for 200 ms, so the checks of the loading state below run before the
    // rows replace it.
    tab.server.setDelayMs(200);
    QVERIFY(tab.show());
    QVERIFY(tab.screen.searchingLabel()->isVisible());
    QVERIFY(tab.screen.searchingActivity()->isAnimating());
    QCOMPARE(text(tab.screen.searchingLabel()), Bundle::localizedString("LoadingActivity"_tk));
    QVERIFY(!tab.screen.blankView()->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
    QVERIFY(!tab.screen.searchingActivity()->isAnimating());
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
    // One section holds the webcams, the other the load-more row, which is there because the list
    // may still grow.
    QCOMPARE(tab.table()->numberOfSections(), 2);
    QCOMPARE(tab.server.requestCount(kNew), 1);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("per_page")), QStringLiteral("25"));
    // The two segments that are not shown are not fetched in advance.
    QCOMPARE(tab.server.requestCount(kRecent) + tab.server.requestCount(kPopular), 0);
    // The waiting landscape pager learns that its list has content.
    QVERIFY(!tab.pager.isWaitingForContent());
}

// Builds the same parts as FeaturedTab by hand, because that constructor calls initControllers()
// and this test needs a pager that has not been given its list yet.
void tst_WebcamsFeaturedViewController::pagerNeverShownIsLeftAloneUntilArmed()
{
    Window window;
    DirectoryFixtureServer server;
    server.start();
    UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    LandscapeNavigation pager;
    delegate.setLandscapeNavigation(&pager);
    WebcamsFeaturedViewController screen;
    NavigationController navigation{&screen};
    window.setRootViewController(&navigation);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WAIT_COMPARE(screen.tableView()->numberOfRowsInSection(0), 25, 20000);
    // The list arriving must not make the pager create its view, although the delegate already
    // knows the pager.
    QVERIFY(!pager.isViewLoaded());

    // Turned to landscape later, it counts the list that came meanwhile; shown once, it follows the
    // list's refreshes.
    pager.initControllers(screen.dataStorageNew(), WebcamListTypeNew);
    // The 25 webcams came before the pager was given the list, so it has nothing to wait for and
    // counts them at once, as 5 pages.
    QVERIFY(!pager.isWaitingForContent());
    QCOMPARE(pager.pageCount(), 5);
    server.setDelayMs(100);
    SFSegmentedControl *control = screen.sectionSegment();
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rectForSegmentAtIndex(0).center());
    // Either sign proves that the refresh has begun. The waiting state can be over between two
    // polls, whereas the second request, after the one of the first appearance, stays counted.
    WAIT_VERIFY(pager.isWaitingForContent() || server.requestCount(kNew) == 2, 20000);
    QVERIFY(settle());
    // Tapping the selected segment empties the list, so 25 rows here mean that the refreshed page
    // has arrived.
    WAIT_COMPARE(screen.tableView()->numberOfRowsInSection(0), 25, 20000);
    QCOMPARE(server.requestCount(kNew), 2);
    QVERIFY(!pager.isWaitingForContent());
    QCOMPARE(pager.pageCount(), 5);
}

void tst_WebcamsFeaturedViewController::loadedSegmentSendsNoRequestAndIsRemembered()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    // Kept to prove later that coming back to this segment shows the same data and not a list
    // fetched again.
    const QString firstNew = tab.screen.dataStorageNew()->getWebcam(0)->webcamtravelid();

    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentRecent);
    QCOMPARE(tab.screen.getCurrentSegment(), 1);
    // The delegate stores the selected segment as the one to start with, and follows every switch:
    // 1 here, 0 again at the end of the test.
    QCOMPARE(tab.delegate.startupFeaturedSegmentIndex(), 1);
    // A lower bound is enough, since the rows are then compared with the list's own count; the
    // test does not depend on how many recent webcams the server has.
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.countForType(1) > 20, 20000);
    QCOMPARE(tab.rows(), tab.screen.countForType(1));
    QCOMPARE(tab.server.requestCount(kRecent), 1);

    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentNew);
    // Checked without any wait: the rows come from the list already in memory.
    QCOMPARE(tab.rows(), 25);
    QVERIFY(tab.screen.tableViewContainer()->isVisible());
    QCOMPARE(qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(0, 0)))->getWebcam()->webcamtravelid(),
             firstNew);
    // A needless request for the new list would be sent by now, and the count below would read 2.
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 1);
    QCOMPARE(tab.delegate.startupFeaturedSegmentIndex(), 0);
}

void tst_WebcamsFeaturedViewController::tappingTheSelectedSegmentRefreshesFromPageOne()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    // Loads a second page first, so the list stands at 50 rows and page 2. The refresh then has to
    // go back to page 1 and not continue with page 3.
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 50, 20000);
    QCOMPARE(tab.server.requestCount(kNew), 2);

    // Keeps the refresh open for 300 ms, long enough for the checks and for the second tap to fall
    // inside it.
    tab.server.setDelayMs(300);
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentNew);
    QVERIFY(tab.screen.isRefreshAction());
    // The old rows are dropped at the tap, not when the answer comes, which is why the loading
    // label takes the table's place.
    QCOMPARE(tab.screen.countForType(0), 0);
    QVERIFY(!tab.screen.tableViewContainer()->isVisible());
    QVERIFY(tab.screen.searchingLabel()->isVisible());
    // A second tap while the refresh runs does nothing.
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentNew);
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    QVERIFY(!tab.screen.isRefreshAction());
    // Page 1, page 2 and one refresh make three; a fourth would come from the second tap.
    QCOMPARE(tab.server.requestCount(kNew), 3);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
}

void tst_WebcamsFeaturedViewController::refreshRunsUntilItsOwnRequestEnds_data()
{
    // Names what ends the running refresh: an error answer, a switch to another segment, or the
    // loss of the network.
    QTest::addColumn<QString>("ending");
    QTest::newRow("its request fails") << "failure";
    QTest::newRow("segment switch") << "switch";
    QTest::newRow("going offline") << "offline";
}

void tst_WebcamsFeaturedViewController::refreshRunsUntilItsOwnRequestEnds()
{
    QFETCH(QString, ending);

    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    // The answer takes 400 ms, so the switch and the loss of the network both happen while the
    // refresh request is still open.
    tab.server.setDelayMs(400);
    if (ending == QLatin1String("failure"))
        tab.server.setFailureStatus(500);
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentNew);
    QVERIFY(tab.screen.isRefreshAction());

    if (ending == QLatin1String("switch"))
        tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentPopular);
    else if (ending == QLatin1String("offline"))
        Reachability::shared().setForcedStatus(Reachability::NotReachable);
    // Switching and going offline end the refresh at once, without waiting for the answer. A
    // failure can end it no sooner than the error answer arrives, so that case has the timed wait
    // below.
    if (ending != QLatin1String("failure"))
        QVERIFY(!tab.screen.isRefreshAction());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.isRefreshAction(), 20000);
    QVERIFY(settle());
    if (ending == QLatin1String("failure")) {
        // An empty queue does not mean that the main thread has handled the failure, so the empty
        // view is waited for by itself.
        QTRY_VERIFY_WITH_TIMEOUT(tab.screen.blankView()->isVisible(), kTimeout);
        QCOMPARE(text(tab.screen.emptyTitle()), Bundle::localizedString("TitleListFailed"_tk));
        QCOMPARE(text(tab.screen.emptyText()), Bundle::localizedString("TextListFailed"_tk));
    }
    // The next tap on the selected segment refreshes again.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    // Drops the delay and the error status, which would otherwise apply to the next refresh as
    // well.
    tab.server.resetBehaviour();
    // After the switch the selected segment is popular, so its count is the one the next tap
    // raises; in the other two cases the new list is still selected.
    const int before = tab.server.requestCount(ending == QLatin1String("switch") ? kPopular : kNew);
    tab.tapSegment(tab.screen.getCurrentSegment());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(ending == QLatin1String("switch") ? kPopular : kNew), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
}

void tst_WebcamsFeaturedViewController::answerForALeftSegmentLandsInItsOwnList()
{
    FeaturedTab tab;
    // The request for the new list is still under way when the tap below moves on to the recent
    // one.
    tab.server.setDelayMs(300);
    QVERIFY(tab.show());
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentRecent);
    // List type 0 fills although segment 1 is on screen: an answer goes to the list that asked for
    // it, not to the one being shown.
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.countForType(0), 25, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.countForType(1) > 20, 20000);
    // The loading mark is cleared on the hidden list too; were it left set, that list would still
    // count as loading when the user comes back to it.
    QVERIFY(!tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
    // Shown is the segment the user is on.
    QCOMPARE(qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(0, 0)))->getWebcam(),
             tab.screen.dataStorageRecent()->getWebcam(0));

    // The answer that arrived in the background is shown at once, and the new list is not
    // requested a second time.
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentNew);
    QCOMPARE(tab.rows(), 25);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 1);
}

void tst_WebcamsFeaturedViewController::scrollEndingAtTheLoadMoreRowPagesUpToOneHundred()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);

    // Tapping the load-more row does nothing.
    tab.table()->scrollToRowAtIndexPath(IndexPath(0, 1), TableView::ScrollPositionBottom, false);
    // Calls the selection handler directly for the only row of section 1. Paging hangs on the end
    // of a scroll, not on a tap, so the count stays at 1.
    tab.screen.didSelectRowAtIndexPath(tab.table(), IndexPath(0, 1));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 1);

    // Goes through 50, 75 and 100 rows. The expected page is rows / 25, so 50 rows follow from
    // page 2 and 100 rows from page 4.
    for (int rows = 50; rows <= 100; rows += 25) {
        tab.server.setDelayMs(200);
        tab.scrollToTheEnd();
        // The mark is set within the scroll callback itself, and it is what makes the second
        // scroll end below send nothing.
        QVERIFY(tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
        QVERIFY(tab.loadMoreRow() && tab.loadMoreRow()->loadingIndicator()->isAnimating());
        // Another scroll end while the page is on its way asks for nothing more.
        tab.scrollToTheEnd();
        QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), rows, 20000);
        QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QString::number(rows / 25));
    }
    // The first page and three more make four requests. At 100 rows the load-more section is gone,
    // so the next scroll ends at an ordinary row and asks for nothing.
    QCOMPARE(tab.server.requestCount(kNew), 4);
    QCOMPARE(tab.table()->numberOfSections(), 1);
    tab.scrollToTheEnd();
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 4);
}

void tst_WebcamsFeaturedViewController::failedLoadMoreCanBeTriedAgain_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("the directory fails") << false;
    QTest::newRow("offline") << true;
}

void tst_WebcamsFeaturedViewController::failedLoadMoreCanBeTriedAgain()
{
    QFETCH(bool, offline);

    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    if (offline) {
        // Without a network the scroll end shows the empty view and must not leave the list marked
        // as loading. When the network returns, the table is back at once with the rows it had.
        Reachability::shared().setForcedStatus(Reachability::NotReachable);
        tab.scrollToTheEnd();
        QVERIFY(tab.screen.blankView()->isVisible());
        QVERIFY(!tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
        Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
        QVERIFY(tab.screen.tableViewContainer()->isVisible());
    } else {
        tab.server.setFailureStatus(503);
        tab.scrollToTheEnd();
        // With the directory failing the request does go out, so the mark is set first and has to
        // be cleared when the error arrives; otherwise the retry would be taken for a page already
        // on its way.
        QVERIFY(tab.screen.dataStorageNew()->isCurrentlyLoadingMore());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.dataStorageNew()->isCurrentlyLoadingMore(), 20000);
    }
    QCOMPARE(tab.rows(), 25);
    // loadMoreRow() sees visible cells alone, so the row is brought into view before its indicator
    // is checked.
    tab.table()->scrollToRowAtIndexPath(IndexPath(0, 1), TableView::ScrollPositionBottom, false);
    QVERIFY(tab.loadMoreRow());
    QVERIFY(!tab.loadMoreRow()->loadingIndicator()->isAnimating());

    tab.server.resetBehaviour();
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 50, 20000);
    // The failed attempt must not advance the page: the retry asks for page 2 again, not for page
    // 3.
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
}

void tst_WebcamsFeaturedViewController::failuresOfOtherRequestsChangeNothing()
{
    FeaturedTab tab;
    // The real answer stays away for 400 ms, so the notifications posted below meet a list that is
    // still loading.
    tab.server.setDelayMs(400);
    QVERIFY(tab.show());
    QVERIFY(tab.screen.searchingLabel()->isVisible());
    // A failure notification carries the address of the request that failed, and the screen
    // compares it with this one to tell its own failure from others.
    const QString own = tab.screen.dataStorageNew()->currentURL();
    auto &center = NotificationCenter::defaultCenter();
    // The first notification names another address, and the second carries a string where a
    // dictionary is expected. Both must leave the loading state as it is.
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, tab.server.baseURL() + QStringLiteral("/rest?x"));
    center.postNotification(WebcamTravelQueueController::kWebcamListAvailable, QStringLiteral("not a dictionary"));
    QVERIFY(tab.screen.searchingLabel()->isVisible());
    QVERIFY(!tab.screen.blankView()->isVisible());

    // Its own failure shows the empty view with the failure's texts.
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, own);
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
    QVERIFY(tab.screen.blankView()->isVisible());
    QCOMPARE(text(tab.screen.emptyTitle()), Bundle::localizedString("TitleListFailed"_tk));
    QCOMPARE(text(tab.screen.emptyText()), Bundle::localizedString("TextListFailed"_tk));
    // The real answer still comes and fills the list.
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    QVERIFY(!tab.screen.blankView()->isVisible());
}

void tst_WebcamsFeaturedViewController::thumbnailsAreRequestedAtRestOncePerVisibleRow()
{
    FeaturedTab tab;
    // The spy is attached before the screen is shown, so it also records the requests made when
    // the first page arrives.
    QSignalSpy requested(tab.table(), &WebcamsTableView::thumbnailRequested);
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    // Collects the ids asked for since the given signal, so the requests after a scroll can be
    // looked at apart from the earlier ones.
    const auto ids = [&requested](int from) {
        QStringList list;
        for (int i = from; i < requested.size(); ++i)
            list << requested.at(i).first().toMap().value(QStringLiteral("webcamtravelid")).toString();
        return list;
    };
    const auto visibleIds = [&tab] {
        QStringList list;
        for (const IndexPath &path : tab.table()->indexPathsForVisibleRows())
            list << tab.screen.dataStorageNew()->getWebcam(path.row())->webcamtravelid();
        return list;
    };
    // Comparing whole lists checks the order and rules out repeats too: a row asked for twice
    // would make the first list longer.
    QCOMPARE(ids(0), visibleIds());

    // Moving rows ask for nothing; the rest after the deceleration asks once per visible row.
    const int before = int(requested.size());
    // Eight row heights put row 8 at the top, which is the value the delegate's scroll position
    // must have at the end.
    tab.table()->setContentOffset(QPointF(0, 8 * WebcamCell::kHeight));
    tab.screen.scrollViewDidEndDragging(tab.table(), true);
    // The drag has ended but the table still decelerates, so no thumbnail may be requested yet.
    QCOMPARE(requested.size(), before);
    tab.screen.scrollViewDidEndDecelerating(tab.table());
    QCOMPARE(ids(before), visibleIds());
    QCOMPARE(tab.delegate.getScrollTo(), 8);
}

void tst_WebcamsFeaturedViewController::tapsOpenTheViewerOrTheDetails()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    auto *cell = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(1, 0)));
    QVERIFY(cell);

    // Where the row is hit decides what opens: x = 50 opens the photo viewer, and x = 200 further
    // down opens the details of the same webcam.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(50, 45));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    // Row 1 was clicked, so the viewer starts at page 1 and browses the very list object the table
    // shows.
    QCOMPARE(viewer->currentPage(), 1);
    QCOMPARE(viewer->dataSource(), tab.screen.dataStorageNew());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeNew));
    QVERIFY(!viewer->loadWebcams()->page);

    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 45));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailViewController *>(tab.navigation.topViewController()), kTimeout);
    auto *details = qobject_cast<DetailViewController *>(tab.navigation.topViewController());
    const auto webcam = tab.screen.dataStorageNew()->getWebcam(1);
    // Row, list and details screen must agree on the webcam: index 1 in the list is the one handed
    // over, and the header cell shows it as well.
    QCOMPARE(details->webcam(), webcam);
    QCOMPARE(details->index(), 1);
    QVERIFY(details->headerCell());
    QCOMPARE(details->headerCell()->webcam(), webcam);
    // The details screen turns rotation and the table-list state off. The latter has to be on
    // again after the way back, which is checked at the end.
    QVERIFY(!tab.delegate.getAllowRotation());
    QVERIFY(!tab.delegate.isTableListView());

    // Back to the list.
    auto *back = qobject_cast<ZRBarButtonItem *>(details->navigationItem()->leftBarButtonItem());
    QVERIFY(back);
    back->button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(tab.navigation.topViewController(), &tab.screen, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.delegate.isTableListView(), kTimeout);
}

void tst_WebcamsFeaturedViewController::wakeUpAndLeavingTheScreen()
{
    FeaturedTab tab;
    QVERIFY(tab.show());
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    // Five row heights put row 5 at the top, the row expected as the remembered position when the
    // screen is left in landscape.
    tab.table()->setContentOffset(QPointF(0, 5 * WebcamCell::kHeight));

    // Back in the foreground: the list is rendered again without a request.
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(Application::WillEnterForegroundNotification));
    QCOMPARE(tab.rows(), 25);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNew), 1);

    // Leaving for landscape keeps the first visible row; leaving in portrait forgets it.
    tab.delegate.setAppOrientation(3);
    // Called by hand, so the screen stays in its window and the same scroll offset serves both
    // orientations. The first call stores 5, the second replaces it with -1.
    tab.screen.viewWillDisappear(false);
    QCOMPARE(tab.delegate.getScrollTo(), 5);
    QVERIFY(!tab.delegate.isTableListView());
    tab.delegate.setAppOrientation(1);
    tab.screen.viewWillDisappear(false);
    QCOMPARE(tab.delegate.getScrollTo(), -1);
}

void tst_WebcamsFeaturedViewController::analyticsEventPerSegment()
{
    // The logger is shared, so the guard takes the sink out again even after a failed check and
    // later tests do not write into it.
    auto log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(log);
    auto guard = qScopeGuard([&log] { Logger::shared().removeSink(log); });
    const auto events = [&log] {
        // Flushed first, so that messages still waiting in the logger are included.
        Logger::shared().flush();
        return log->messagesWithFlag(LogFlag::Event);
    };

    FeaturedTab tab;
    // Chosen before the screen appears: the control follows to index 2, and the first appearance
    // logs and fetches popular instead of new.
    tab.screen.setCurrentSegment(WebcamsFeaturedViewController::FeaturedSegmentPopular);
    QCOMPARE(tab.screen.sectionSegment()->selectedSegmentIndex(), 2);
    QVERIFY(tab.show());
    QCOMPARE(events(), QStringList{"FeaturedPopular"});
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kPopular), 1);

    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentRecent);
    QCOMPARE(events(), (QStringList{"FeaturedPopular", "FeaturedRecent"}));

    // Coming back from a screen that asked for no event sends none, once.
    tab.screen.setSkipLogEvent(true);
    // Two appearances add one event. The first uses up the skip mark and logs nothing; the second
    // logs the current segment, giving the third entry.
    tab.screen.viewDidAppear(false);
    QVERIFY(!tab.screen.skipLogEvent());
    tab.screen.viewDidAppear(false);
    QCOMPARE(events(), (QStringList{"FeaturedPopular", "FeaturedRecent", "FeaturedRecent"}));
}

void tst_WebcamsFeaturedViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/camlists");
    QVERIFY(QDir().mkpath(dir));
    // Returns false when the picture cannot be written, so the QVERIFY around each call also
    // covers the output folder.
    const auto save = [&dir](QWidget *view, const QString &name) {
        return view->grab().save(dir + QStringLiteral("/featured-") + name + QStringLiteral(".png"));
    };

    FeaturedTab tab;
    // One second leaves time to take the loading picture before the rows arrive.
    tab.server.setDelayMs(1000);
    QVERIFY(tab.show());
    QVERIFY(save(&tab.window, QStringLiteral("loading")));
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, 20000);
    // Thumbnails arrive from the directory's image server.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&tab] {
            // The macro evaluates this lambda again at each try. A webcam row without a cached
            // image keeps the wait going; cells of another kind, such as the load-more row, are
            // passed over.
            for (TableViewCell *cell : tab.table()->visibleCells()) {
                auto *row = qobject_cast<WebcamCell *>(cell);
                if (row && row->webcamCellView()->cachedImage().isNull())
                    return false;
            }
            return true;
        }(),
        20000);
    QTest::qWait(300);
    QVERIFY(save(&tab.window, QStringLiteral("rows")));

    // Takes away the one-second delay before the next segment is fetched.
    tab.server.resetBehaviour();
    tab.server.setRawAnswer(QByteArray(R"({"status": "ok", "webcams": {"count": 0, "webcam": []}})"));
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentPopular);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.blankView()->isVisible(), 20000);
    QVERIFY(save(&tab.window, QStringLiteral("empty")));

    // The network goes before the tap, so the recent segment shows the offline view at once and
    // needs no wait.
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    tab.tapSegment(WebcamsFeaturedViewController::FeaturedSegmentRecent);
    QVERIFY(tab.screen.blankView()->isVisible());
    QVERIFY(save(&tab.window, QStringLiteral("offline")));
}

// An unusable data folder (the window says so at start) keeps no pictures: the rows stop waiting
// for theirs and show the placeholder.
void tst_WebcamsFeaturedViewController::thumbnailsTheDataFolderCannotStoreStopLoading()
{
    FeaturedTab tab;
    // The FeaturedTab constructor has just made this folder, so it is removed after that and
    // before show(). A plain file then takes its name, which keeps the folder from being created
    // again.
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    QFile blocker(ImageCacheFiles::folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QVERIFY(tab.show());
    tab.tapSegment(1);
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 2, kTimeout);
    // Gives the titles of the rows not yet at their final state: still animating, or showing
    // something other than the placeholder. Returning titles and not a bool lets a failed
    // comparison print which rows are stuck.
    const auto waiting = [&tab] {
        QStringList rows;
        for (TableViewCell *cell : tab.table()->visibleCells()) {
            auto *row = qobject_cast<WebcamCell *>(cell);
            if (!row)
                continue;
            // Lays the cell out first, so that the indicator and the image are read in their
            // current state.
            row->webcamCellView()->layoutIfNeeded();
            if (row->webcamCellView()->activityView()->isAnimating()
                || row->webcamCellView()->imageView()->image() != WebcamCellView::placeholderThumbnail())
                rows.append(row->getWebcam()->title());
        }
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), QStringList(), kTimeout);
    // With no visible cells the list of waiting rows would be empty as well, so this makes sure
    // the check above looked at something.
    QVERIFY(!tab.table()->visibleCells().isEmpty());
    // The blocking file is still in place, so the placeholders were reached without a usable
    // folder.
    QVERIFY(!QFileInfo(ImageCacheFiles::folder()).isDir());
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included here after it.
QTEST_MAIN(tst_WebcamsFeaturedViewController)
#include "tst_WebcamsFeaturedViewController.moc"
