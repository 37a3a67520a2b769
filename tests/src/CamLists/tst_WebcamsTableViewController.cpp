/*
 * Tests the base list screen through a small subclass that records the hooks it receives. Most
 * tests take the same path: build a data source, show the screen, call showDataSource and
 * updateView, then look at the views, the cells or the requested thumbnails. Notices are mostly
 * posted by hand, and network addresses stay on the local machine. The image queue, the list
 * queue, the locations and the clock are shared across tests, so cleanup drains or resets them.
 * The order of the test slots matters too, because the kept thumbnails are read once a run.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsTableView.h"
#include "CamLists/WebcamsTableViewController.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Interface/EGOGradientView.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/KeptThumbnails.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "support/DirectoryFixtureServer.h"
#include "support/LoopbackCamera.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;

// Serves the given number of webcams with ids counting up from 1300000000. The thumbnail tests
// write files under these ids, so the base number has to match theirs.
class ListStandIn final : public WebcamsDataSource {
public:
    explicit ListStandIn(int count)
    {
        for (int i = 0; i < count; ++i) {
            Webcam webcam = WebcamElement::initNewWebcamTravel(QString::number(1300000000 + i));
            webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
            m_webcamsDictionary << webcam;
        }
    }
    int numberOfRowsInSection(int section) const override { return section == 0 ? count() : 0; }
};

// A list screen as the directory screens build on the base: one data source, hooks recorded.
class ListScreen final : public WebcamsTableViewController {
public:
    // The data source is held as a plain pointer and must outlive the screen, so the tests declare
    // it first. The menu button is installed here for listMenuButtonPopsTheScreen.
    explicit ListScreen(WebcamsDataSource *dataSource, QObject *parent = nullptr)
        : WebcamsTableViewController(parent), m_dataSource(dataSource)
    {
        installListMenuButton();
    }
    WebcamsDataSource *currentDataSource() const override { return m_dataSource; }

    // Holds the URLs the base class passed on as this screen's own failures, in order of arrival.
    QStringList failures;
    int answers = 0;
    int wakeUps = 0;

protected:
    void loadSuccess(const Notification &) override { ++answers; }
    void loadFailed(const QString &url) override { failures << url; }
    void refreshAfterWakeUp() override { ++wakeUps; }

private:
    WebcamsDataSource *m_dataSource;
};

// Plays the part of a container controller, with the appearance calls around show(). They are
// needed because image notices reach the table only between appearing and disappearing.
void showScreen(ListScreen &screen)
{
    screen.view()->resize(320, 416);
    screen.viewWillAppear(false);
    screen.view()->show();
    screen.viewDidAppear(false);
}

} // namespace

class tst_WebcamsTableViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once, ahead of the other slots, which then follow in the order they are
    // declared; init and cleanup run around each of them and around each data row.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    // First: the shared image queue reads the kept thumbnails once a run.
    void rowsShowTheKeptThumbnailsAtTheirFirstPaint();
    void rowsShowNothingAPlantedCacheFileHolds();
    void passesOnOnlyFailuresOfItsOwnRequests();
    void updateViewShowsTheListStates_data();
    void updateViewShowsTheListStates();
    void updateViewScrollsToTheRememberedRow_data();
    void updateViewScrollsToTheRememberedRow();
    void disappearanceCancelsTheDelayedThumbnails();
    void imageNoticesReachTheTableOnlyWhileShown();
    void listMenuButtonPopsTheScreen();
    void refreshRunsUntilItsOwnRequestEnds_data();
    void refreshRunsUntilItsOwnRequestEnds();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
};

void tst_WebcamsTableViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    m_delegate = std::make_unique<LocationsAppDelegate>();
    // Thumbnails of directory webcams go to a closed local port: they fail at once, nothing leaves.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kDirectoryImageBaseURL, QStringLiteral("http://127.0.0.1:1")}});
}

void tst_WebcamsTableViewController::cleanup()
{
    // List requests are drained before image work, and both before the delegate and the paths go,
    // so that nothing from this test runs on into the next.
    QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(),
                             20000);
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_delegate.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    Clock::useSystemTime();
    m_paths.reset();
}

// Writes a kept-thumbnails file for one webcam, lets the image queue read it, and then looks at
// the very first picture of the window. The file has to be complete and the reading finished
// before the screen is built.
void tst_WebcamsTableViewController::rowsShowTheKeptThumbnailsAtTheirFirstPaint()
{
    // The previous run kept the first row's thumbnail; its file went with the cleaning, and the
    // image service refuses every connection.
    const QByteArray jpeg = LoopbackCamera::jpeg(Qt::darkRed, {120, 90});
    QFile kept(KeptThumbnails::defaultPath());
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write(KeptThumbnails::encode({{QStringLiteral("1300000000"), QDateTime::currentDateTimeUtc(), jpeg}}));
    kept.close();
    ImageQueueController::sharedImageQueueController()->prepareKeptThumbnails();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());

    ListStandIn dataSource(3);
    ListScreen screen(&dataSource);
    showScreen(screen);
    screen.showDataSource(&dataSource);
    screen.updateView(false);
    QWidget *window = screen.view()->window();
    // Grabbed straight after updateView, with no wait in the test between them, so a thumbnail
    // that arrived later would not show up.
    const QImage painted = window->grab().toImage();
    // Returns null when the row has no webcam cell, so the check below has to come before any use.
    const auto shown = [&](int row) {
        auto *cell = qobject_cast<WebcamCell *>(screen.tableView()->cellForRowAtIndexPath(IndexPath(row, 0)));
        return cell ? cell->webcamCellView()->imageView() : nullptr;
    };
    QVERIFY(shown(0) && shown(1));
    // The grab covers the whole window, so the centre of the image view is converted to window
    // coordinates.
    const QPoint middle = shown(0)->mapTo(window, shown(0)->rect().center());
    const QColor pixel = painted.pixelColor(middle);
    // JPEG colours are not exact, so a margin is used. Dark red is about (128, 0, 0) and 128 > 0 +
    // 60 holds; in white or grey, red equals blue and the test fails.
    QVERIFY2(pixel.red() > pixel.blue() + 60, qPrintable(pixel.name()));
    QVERIFY(shown(1)->image().isNull());
    // Its request only announces it; the refused download leaves it shown.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    QVERIFY(!shown(0)->image().isNull());
}

// A link planted under a row's cache name (to a picture of the person's own) and a file far larger
// than any picture (which decodes, read whole) leave their rows without a thumbnail.
void tst_WebcamsTableViewController::rowsShowNothingAPlantedCacheFileHolds()
{
    const QByteArray jpeg = LoopbackCamera::jpeg(Qt::darkRed, {120, 90});
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QFile picture(elsewhere.filePath(QStringLiteral("private.jpg")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    QCOMPARE(picture.write(jpeg), jpeg.size());
    picture.close();
    // The cache folder may not exist yet in fresh test paths, and neither the link nor the file
    // could be created without it.
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    QVERIFY(QFile::link(picture.fileName(), ImageCacheFiles::path(0, QStringLiteral("1300000000"))));
    // Begins as a valid JPEG and is then stretched to one byte over the limit. Its content would
    // still decode, so the size alone must rule it out.
    QFile huge(ImageCacheFiles::path(0, QStringLiteral("1300000001")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QCOMPARE(huge.write(jpeg), jpeg.size());
    QVERIFY(huge.resize(ImageCacheFiles::kMaxFileBytes + 1));
    huge.close();

    ListStandIn dataSource(3);
    ListScreen screen(&dataSource);
    showScreen(screen);
    screen.showDataSource(&dataSource);
    screen.updateView(false);
    QWidget *window = screen.view()->window();
    // The person goes down the rows, each one asking for its thumbnail.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Down);
    // Waits for the image work, then lets posted results reach the cells. Without both, a row
    // could look empty merely because its picture had not arrived yet.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    QCoreApplication::processEvents();
    const QImage painted = window->grab().toImage();
    // Rows 0 and 1 have the prepared files; row 2 has none and is not examined.
    for (int row = 0; row < 2; ++row) {
        auto *cell = qobject_cast<WebcamCell *>(screen.tableView()->cellForRowAtIndexPath(IndexPath(row, 0)));
        QVERIFY(cell);
        ImageView *shown = cell->webcamCellView()->imageView();
        const QColor pixel = painted.pixelColor(shown->mapTo(window, shown->rect().center()));
        // The same margin as in the kept-thumbnail test, negated: a clearly red centre would mean
        // that the planted picture was shown.
        QVERIFY2(!(pixel.red() > pixel.blue() + 60), qPrintable(QStringLiteral("row %1: %2").arg(row).arg(pixel.name())));
    }
    // Whatever is done with the link, the picture it points to must still be there.
    QVERIFY(QFileInfo::exists(picture.fileName()));
}

void tst_WebcamsTableViewController::passesOnOnlyFailuresOfItsOwnRequests()
{
    DirectoryFixtureServer server;
    QVERIFY(server.start());
    UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
    // The delay holds back the real answer while the failures are posted by hand, so the request
    // is still the current one during those checks.
    server.setDelayMs(300);
    WebcamsTravelDataSource dataSource;
    dataSource.setDataStorage(WebcamListTypeNew);
    ListScreen screen(&dataSource);
    auto &center = NotificationCenter::defaultCenter();

    WebcamListRequest request;
    request.type = WebcamListTypeNew;
    dataSource.loadWebcams(request);
    const QString own = dataSource.currentURL();
    QVERIFY(!own.isEmpty());
    // Notices reach a screen once its view is loaded.
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, own);
    // A notice posted before the view is loaded is lost; it is not delivered afterwards either, as
    // the empty list after loading shows.
    QVERIFY(screen.failures.isEmpty());

    // Called for its side effect: the first access loads the view, and with it the screen starts
    // to receive notices.
    screen.view();
    // Neither of these two may come through: the first names another URL, and the second wraps the
    // right one in a map, whereas a failure carries the URL as a plain string.
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, server.baseURL() + QStringLiteral("/rest?other"));
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, QVariantMap{{QStringLiteral("url"), own}});
    QVERIFY(screen.failures.isEmpty());
    center.postNotification(WebcamTravelQueueController::kWebcamListFailed, own);
    QCOMPARE(screen.failures, QStringList{own});

    // Every answer reaches every loaded screen; the screen decides what is its own.
    QTRY_COMPARE_WITH_TIMEOUT(screen.answers, 1, 20000);
    center.postNotification(QString::fromLatin1(Application::WillEnterForegroundNotification));
    QCOMPARE(screen.wakeUps, 1);
}

// Exactly one of list, blank and searching is true in each row. Loading matters only when there
// are no rows: 3 rows show the list whether or not more are on the way.
void tst_WebcamsTableViewController::updateViewShowsTheListStates_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("list");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<bool>("searching");

    QTest::newRow("no rows yet, loading") << 0 << true << false << false << true;
    QTest::newRow("no rows after the answer") << 0 << false << false << true << false;
    QTest::newRow("rows") << 3 << false << true << false << false;
    QTest::newRow("rows while loading more") << 3 << true << true << false << false;
}

void tst_WebcamsTableViewController::updateViewShowsTheListStates()
{
    QFETCH(int, rows);
    QFETCH(bool, loading);
    QFETCH(bool, list);
    QFETCH(bool, blank);
    QFETCH(bool, searching);

    ListStandIn dataSource(rows);
    ListScreen screen(&dataSource);
    showScreen(screen);
    screen.showDataSource(&dataSource);
    screen.setEmptyTexts("TitleEmptyHighlights"_tk, "TextEmptyHighlights"_tk);
    // Puts the screen into the searching state first, so the rows that expect no searching views
    // also prove that updateView takes them away.
    screen.showLoadingState();
    screen.updateView(loading);

    QCOMPARE(screen.tableViewContainer()->isVisible(), list);
    QCOMPARE(screen.blankView()->isVisible(), blank);
    QCOMPARE(screen.searchingLabel()->isVisible(), searching);
    QCOMPARE(screen.searchingActivity()->isAnimating(), searching);
    QCOMPARE(screen.tableView()->numberOfRowsInSection(0), rows);
    // The text is compared in every state, including those where the blank view is hidden.
    QCOMPARE(screen.emptyTitle()->text(), Bundle::localizedString("TitleEmptyHighlights"_tk));

    // Offline keeps the searching views as they are and shows its own texts.
    screen.showOfflineState();
    QVERIFY(!screen.tableViewContainer()->isVisible());
    QVERIFY(screen.blankView()->isVisible());
    // In the first data row the searching label therefore stays visible together with the blank
    // view.
    QCOMPARE(screen.searchingLabel()->isVisible(), searching);
    QCOMPARE(screen.emptyTitle()->text(), Bundle::localizedString("TitleOffline"_tk));
    QCOMPARE(screen.emptyText()->text(), Bundle::localizedString("TextOffline"_tk));
}

// "later" says whether the thumbnails wait for the delay. Row 12 has to be scrolled to, so its
// requests come late; row 2 is already visible, and row 40 does not exist among 25, so neither
// scrolls and the requests go out at once.
void tst_WebcamsTableViewController::updateViewScrollsToTheRememberedRow_data()
{
    QTest::addColumn<int>("remembered");
    QTest::addColumn<int>("firstVisible");
    QTest::addColumn<bool>("later");

    QTest::newRow("none") << -1 << 0 << false;
    QTest::newRow("already in view") << 2 << 0 << false;
    QTest::newRow("out of view") << 12 << 12 << true;
    QTest::newRow("beyond the loaded rows") << 40 << 0 << false;
}

void tst_WebcamsTableViewController::updateViewScrollsToTheRememberedRow()
{
    QFETCH(int, remembered);
    QFETCH(int, firstVisible);
    QFETCH(bool, later);

    Clock::setFixedSeconds(1'800'000'000);
    ListStandIn dataSource(25);
    ListScreen screen(&dataSource);
    showScreen(screen);
    screen.showDataSource(&dataSource);
    QSignalSpy requested(screen.tableView(), &WebcamsTableView::thumbnailRequested);
    // Has to be set before updateView, which uses the value up: it is back at -1 afterwards in all
    // four cases, even when the row could not be reached.
    m_delegate->setScrollTo(remembered);
    screen.updateView(false);

    QCOMPARE(screen.tableView()->indexPathsForVisibleRows().first().row(), firstVisible);
    QCOMPARE(m_delegate->getScrollTo(), -1);
    const int visible = screen.tableView()->visibleCells().size();
    // The spy was attached before updateView, so it sees the requests sent at once, one for each
    // visible row.
    QCOMPARE(requested.size(), later ? 0 : visible);
    // Goes just past the delay. The total must equal the visible rows in each case, so a list that
    // did not scroll may not send a second batch.
    Clock::advance(WebcamsTableViewController::kCacheUpdateDelay + 0.001);
    QCOMPARE(requested.size(), visible);
    // Requests start at the top visible row: after scrolling to row 12 the first id is 1300000012.
    QCOMPARE(requested.first().first().toMap().value(QStringLiteral("webcamtravelid")).toString(),
             dataSource.getWebcam(firstVisible)->webcamtravelid());
}

void tst_WebcamsTableViewController::disappearanceCancelsTheDelayedThumbnails()
{
    Clock::setFixedSeconds(1'800'000'000);
    ListStandIn dataSource(25);
    ListScreen screen(&dataSource);
    showScreen(screen);
    screen.showDataSource(&dataSource);
    QSignalSpy requested(screen.tableView(), &WebcamsTableView::thumbnailRequested);
    // Row 20 of 25 is out of view, so updateView scrolls and leaves the thumbnail update as one
    // pending call on the screen.
    m_delegate->setScrollTo(20);
    screen.updateView(false);
    QCOMPARE(DelayedCall::pendingCount(&screen), 1);

    screen.viewWillDisappear(false);
    screen.viewDidDisappear(false);
    // The pending call must be gone as soon as the screen has disappeared; moving the clock then
    // confirms that no request is sent.
    QCOMPARE(DelayedCall::pendingCount(&screen), 0);
    Clock::advance(1);
    QCOMPARE(requested.size(), 0);
}

void tst_WebcamsTableViewController::imageNoticesReachTheTableOnlyWhileShown()
{
    ListStandIn dataSource(3);
    ListScreen screen(&dataSource);
    // showScreen is not used here on purpose: the view is visible, but the appearance calls have
    // not been made, which is the first state to test.
    screen.view()->resize(320, 416);
    screen.view()->show();
    screen.showDataSource(&dataSource);
    screen.updateView(false);
    auto *cell = qobject_cast<WebcamCell *>(screen.tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    const QVariantMap request = WebcamsTableView::thumbnailRequest(*dataSource.getWebcam(0));
    // Posts through the notification centre instead of calling the table, since the screen's own
    // subscription is what is being tested.
    const auto postFailure = [&] {
        NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ImageQueueController::kImageFailed),
                                                             request);
    };

    postFailure();
    QVERIFY(cell->webcamCellView()->isSuccess());
    screen.viewWillAppear(false);
    screen.viewDidAppear(false);
    postFailure();
    QVERIFY(!cell->webcamCellView()->isSuccess());

    // The failure above cleared the flag. Setting it again lets the last check tell whether
    // another notice got through.
    cell->webcamCellView()->setSuccess(true);
    screen.viewWillDisappear(false);
    screen.viewDidDisappear(false);
    postFailure();
    QVERIFY(cell->webcamCellView()->isSuccess());
}

void tst_WebcamsTableViewController::listMenuButtonPopsTheScreen()
{
    ListStandIn dataSource(0);
    // A plain controller as the root, to have something to return to when the list screen is
    // popped.
    ViewController menu;
    ListScreen screen(&dataSource);
    // Declared after both controllers, so it is destroyed before them.
    NavigationController navigation(&menu);
    navigation.view()->resize(320, 480);
    navigation.view()->show();
    navigation.pushViewController(&screen, false);
    QTRY_COMPARE_WITH_TIMEOUT(navigation.topViewController(), &screen, kTimeout);

    // The button comes from installListMenuButton in the ListScreen constructor; the cast gives
    // null if another kind of item is there.
    auto *button = qobject_cast<ZRBarButtonItem *>(screen.navigationItem()->leftBarButtonItem());
    QVERIFY(button);
    QVERIFY(!button->button()->image().isNull());
    button->button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(navigation.topViewController(), &menu, kTimeout);
}

// "sent" is the URL of the refresh request, and "running" holds the expected state after each
// step, so both lists need the same length. In the first row the end of page=2 changes nothing,
// page=1 stops the refresh, and a repeated page=1 finds it already stopped.
void tst_WebcamsTableViewController::refreshRunsUntilItsOwnRequestEnds_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("running");

    const QString own = QStringLiteral("http://127.0.0.1:1/rest?page=1");
    const QString other = QStringLiteral("http://127.0.0.1:1/rest?page=2");
    QTest::newRow("another request ends, then its own")
        << own << QStringList{"ended " + other, "ended " + own, "ended " + own} << QList<bool>{true, false, false};
    QTest::newRow("no request went out") << QString() << QStringList{} << QList<bool>{};
    // Once endRefresh was called, the late end of the old request must not count as ending a
    // refresh.
    QTest::newRow("ended by a segment switch") << own << QStringList{"end", "ended " + own} << QList<bool>{false, false};
}

void tst_WebcamsTableViewController::refreshRunsUntilItsOwnRequestEnds()
{
    QFETCH(QString, sent);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, running);

    ListStandIn dataSource(0);
    ListScreen screen(&dataSource);
    QVERIFY(!screen.isRefreshAction());
    screen.beginRefresh();
    QVERIFY(screen.isRefreshAction());
    screen.refreshRequestSent(sent);
    // An empty URL means that no request went out, so the refresh that beginRefresh started is
    // over at once.
    QCOMPARE(screen.isRefreshAction(), !sent.isEmpty());
    for (int i = 0; i < steps.size(); ++i) {
        // The state before the step is needed for the return value: refreshRequestEnded gives true
        // only for the step that stops the refresh. With running {true, false, false} the results
        // are false, true, false. The prefix "ended " is six characters long, and mid(6) leaves
        // the URL.
        const bool wasRunning = screen.isRefreshAction();
        if (steps[i] == QLatin1String("end"))
            screen.endRefresh();
        else
            QCOMPARE(screen.refreshRequestEnded(steps[i].mid(6)), wasRunning && !running[i]);
        QCOMPARE(screen.isRefreshAction(), running[i]);
    }
}

QTEST_MAIN(tst_WebcamsTableViewController)
#include "tst_WebcamsTableViewController.moc"
