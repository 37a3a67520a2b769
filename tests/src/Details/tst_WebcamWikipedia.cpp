/*
 * Drives the screen of articles near a webcam from request to drawn rows, with a loopback HTTP
 * server standing in for the article service and the picture hosts. A test lays down routes, opens
 * the screen by pushing it or from the photo viewer's popover, and then waits on its state, its
 * cells and the server's request log. The fixture builds paths, launcher, server, settings,
 * delegate and window in that order before a test and takes them down afterwards, with the server
 * outliving requests still on their way. Much of what it touches is process-wide, so whatever a
 * test overrides has to be put back before the next one runs.
 */
#include <algorithm>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "Interface/LoadMoreTableViewCell.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamScreens.h"
#include "Details/WebcamWikipedia.h"
#include "Details/WebcamWikipediaTableViewCell.h"
#include "Networking/ImageRequest.h"
#include "Details/WebcamWikipediaEntry.h"
#include "Details/WebcamWikipediaImageTableViewCell.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/GeoServiceRequest.h"
#include "Networking/ImageQueueController.h"
#include "Services/NetworkIndicator.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/Popover.h"
#include "UI/Window.h"
#include "support/MarkupLabels.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
using Route = LoopbackHttpServer::Route;
using Entry = std::shared_ptr<WebcamWikipediaEntry>;

// Lets a test fill a data source by hand: the storage is chosen by list type and webcams go
// straight into the inherited container, without any loading.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// The position is latitude and longitude with a space between them: "60.39 5.32" has to come out
// as lat=60.39&lng=5.32 in the request.
Webcam webcamAt(const QString &position)
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(QStringLiteral("900001"));
    webcam->setTitle(QStringLiteral("Bergen harbour"));
    webcam->setGeoRSSPoint(position);
    webcam->setType(2);
    return webcam;
}

// The delay holds the answer back on the server, which gives a test time to look at the screen
// while it is still loading.
Route json(const QJsonObject &object, int delayMs = 0)
{
    Route route = Route::text(QJsonDocument(object).toJson(QJsonDocument::Compact));
    route.headers = {{"Content-Type", "application/json"}};
    route.delayMs = delayMs;
    return route;
}

QJsonObject article(int i, const QString &thumbnail = QString())
{
    QJsonObject object{{QStringLiteral("title"), QStringLiteral("Article %1").arg(i)},
                       {QStringLiteral("summary"), QStringLiteral("About place %1 (...)").arg(i)},
                       {QStringLiteral("distance"), QStringLiteral("%1.2345").arg(i)},
                       {QStringLiteral("wikipediaUrl"), QStringLiteral("en.wikipedia.example/wiki/Article_%1").arg(i)}};
    // A null string leaves the key out altogether, which is how an article without a picture is
    // made; an empty but non-null string would still be inserted.
    if (!thumbnail.isNull())
        object.insert(QStringLiteral("thumbnailImg"), thumbnail);
    return object;
}

// With an empty array the key is still there, so the answer is well formed and merely holds no
// articles, unlike an error page or a dropped connection.
QJsonObject answer(const QJsonArray &geonames)
{
    return {{QStringLiteral("geonames"), geonames}};
}

// Articles whose titles and summaries are longer than a row shows.
QJsonArray longArticles(int count, int summaryRepeats = 1)
{
    QJsonArray articles;
    for (int i = 0; i < count; ++i) {
        QJsonObject entry = article(i);
        entry.insert(QStringLiteral("title"), QStringLiteral("Bergenhus Fortress and the Rosenkrantz Tower %1").arg(i));
        const QString summary = QStringLiteral("Bergenhus Fortress is a fortress located in Bergen, Norway. It is one of the "
                                               "oldest and best preserved castles in Norway, with buildings from the 1240s. ");
        // The text ends in a space so that repeats join up cleanly; trimming removes the one left
        // over after the last repeat.
        entry.insert(QStringLiteral("summary"), summary.repeated(summaryRepeats).trimmed());
        articles.append(entry);
    }
    return articles;
}

// Without a picture of its own the route serves a plain 64 by 48 one. Its format has no alpha, so
// transparency seen in a thumbnail later cannot come from here.
Route jpegRoute(int delayMs = 0, const QImage &picture = QImage())
{
    QImage image = picture;
    if (image.isNull()) {
        image = QImage(64, 48, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
    }
    QByteArray data;
    // The buffer writes into the byte array it points to, so the encoded picture is complete in
    // that array once save returns.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    Route route = Route::text(data);
    route.headers = {{"Content-Type", "image/jpeg"}};
    route.delayMs = delayMs;
    return route;
}

// Stands in for the program's browser page and keeps what it was made with, so a test can check
// which address was opened and whether it was marked as an article.
class FakePage final : public ViewController {
public:
    FakePage(QUrl address, bool article) : address(std::move(address)), article(article) {}
    QUrl address;
    bool article;
};

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around every one of them and
// around every data row, so no row sees the server, window or screens of another. The unique
// pointers own the fixture, but cleanup releases them by hand because their order matters.
class tst_WebcamWikipedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Needed once for the whole run: several tests compare row texts with localized strings,
        // one of them with the literal wording.
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // The pictures for a person go there; run alone, no other test has made it.
        QVERIFY(QDir().mkpath(TestFolders::output() + QStringLiteral("/details")));
    }
    void init();
    void cleanup();

    void cutsTheDistance_data();
    void cutsTheDistance();
    void rowsOfTheArticlesInTheirOrder();
    void anEmptyAnswerAsksOnceMoreInEnglish_data();
    void anEmptyAnswerAsksOnceMoreInEnglish();
    void threeThumbnailsAmongTwentyFiveAreFetchedOnceEach();
    void aFailingThumbnailIsFetchedAtMostTwice();
    void thumbnailsOutsideTheWebOrTooLargeAreRefused();
    void aFailureOffersARetryThatLoadsAgain();
    void tappingTheLoadingRowWhileLoadingDoesNothing();
    void anErrorPageOffersARetry();
    void outsideTextShowsAsItStands();
    void closingWhileAThumbnailIsOnItsWay();
    void anArticleOpensOnAPhone();
    void anArticleFromTheViewersPopover_data();
    void anArticleFromTheViewersPopover();
    void rendersToPng();
    void fillsThePhoneOverTheViewer();
    void theTabletsPopoverShowsRowsWithinItsFrame();

private:
    // Returns null when the maker yields another kind of screen or the screen does not appear in
    // time, so callers check the result before going on.
    WebcamWikipedia *push(const Webcam &webcam);
    // The viewer over a list of one webcam near Bergen, once it is on screen.
    PhotoViewController *showViewer(const Webcam &webcam = nullptr);
    // Needs a viewer already on screen and the tablet idiom set beforehand. Null means that the
    // popover did not open or holds something else.
    WebcamWikipedia *openArticlesPopover(PhotoViewController *viewer);
    void drawEveryRow(WebcamWikipedia *screen);
    void tapRow(WebcamWikipedia *screen, int row);
    // Works only after init has started the server. Routes are set by path, while articles and
    // settings need this full address.
    QString url(const QString &path) const { return m_server->url(path).toString(); }

    std::unique_ptr<TestPaths> m_paths;
    // The shared launcher is a plain pointer to this object, so it must be unset before this is
    // released.
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
    // The viewer is handed a plain pointer to this list, so it lives here rather than in the
    // helper that fills it, and it is released after the delegate.
    std::unique_ptr<MadeList> m_list;
};

void tst_WebcamWikipedia::init()
{
    // First to be made and last to be released, so that everything set up below lives within it.
    m_paths = std::make_unique<TestPaths>();
    m_launcher = std::make_unique<RecordingLauncher>();
    DesktopLauncher::setShared(m_launcher.get());
    // Without durations, screen changes need no time to play out. The test that wants a real
    // transition turns them on again itself.
    Animator::setDurationsZero(true);
    QVERIFY(Configuration::setup());
    m_server = std::make_unique<LoopbackHttpServer>();
    // The server has to be running before the settings below are written, because the base address
    // is taken from it.
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    // The base ends in "/geo/", so the article request arrives at "/geo/findNearbyWikipediaJSON",
    // the path the tests set routes for. Account and token come back in the query as username and
    // token.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kGeoServiceBaseURL, url(QStringLiteral("/geo/"))},
         {Configuration::kGeoServiceAccount, QStringLiteral("dederu")},
         {Configuration::kGeoServiceToken, QStringLiteral("t0k")}});
    // Pins the language whatever the machine's locale is. With "en" an empty answer is final;
    // another language would bring a second request and upset the request counts.
    GeoServiceRequest::overridePreferredLanguage(QStringLiteral("en"));
    m_delegate = std::make_unique<LocationsAppDelegate>();
    ProgramScreens::install();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    // Clicks and grabbed pictures need a window that is really shown, so no test starts before
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Takes things down from the screen inwards: first what is shown, then pending work, then the
// objects, then the server, and last the process-wide settings. Moving a step up can leave running
// work with a pointer to something already gone.
void tst_WebcamWikipedia::cleanup()
{
    // A test may end with the viewer still up. It is left through the delegate while the delegate,
    // its window and the list behind the viewer all still exist.
    if (PhotoViewController *viewer = m_delegate->photoViewController(); viewer && viewer->isAppeared())
        m_delegate->switchToMainList(0);
    WebcamScreens::setMaker({});
    // A page maker may hold a reference to a local variable of the test that has just returned, so
    // it must not outlive this point.
    WebcamScreens::setPageMaker({});
    m_window->hide();
    m_navigation->popToRootViewController(false);
    // Image work still queued has to end before the delegate and the screens go.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    // Only now, since the viewer shown through the delegate worked on this list by plain pointer.
    m_list.reset();
    // The shared list outlives the fixture, so it is emptied by hand to keep one test's webcams
    // out of the next.
    LocationsList::sharedLocationsList()->resetForTesting();
    // Doubles as a check on every test: each request that raised the indicator must have lowered
    // it again, including those whose screen was closed early. The server stays up until then so
    // that open requests can finish.
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
    m_server.reset();
    UserDefaults::standardUserDefaults().setArgumentValues({});
    GeoServiceRequest::overridePreferredLanguage({});
    // Unset before the release on the next line, so the shared pointer never points to a deleted
    // launcher.
    DesktopLauncher::setShared(nullptr);
    m_launcher.reset();
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
    m_paths.reset();
}

WebcamWikipedia *tst_WebcamWikipedia::push(const Webcam &webcam)
{
    // The screen is made through the same factory the program uses, and the cast turns any other
    // kind of screen into null.
    auto *screen = qobject_cast<WebcamWikipedia *>(
        WebcamScreens::make(WebcamScreens::Kind::Articles, webcam, WebcamScreens::Place::Pushed));
    if (!screen)
        return nullptr;
    // Gives the screen an owner: one that has been popped but not deleted goes with m_root at the
    // latest.
    screen->setParent(m_root.get());
    m_navigation->pushViewController(screen, false);
    if (!QTest::qWaitFor([screen] { return screen->isAppeared(); }, kTimeout))
        return nullptr;
    return screen;
}

PhotoViewController *tst_WebcamWikipedia::showViewer(const Webcam &webcam)
{
    // A fresh list for each call; the webcam passed in takes the place of the default one near
    // Bergen.
    m_list = std::make_unique<MadeList>(WebcamListTypeNew);
    m_list->add(webcam ? webcam : webcamAt(QStringLiteral("60.39 5.32")));
    m_delegate->switchToScrollImages(0, m_list.get());
    PhotoViewController *viewer = m_delegate->photoViewController();
    const bool shown = viewer && QTest::qWaitFor(
                                     [viewer] {
                                         // Calls that have fallen due are run at each poll, so an
                                         // appearance that hangs on a delayed call is not held up
                                         // while the test waits.
                                         DelayedCall::runDue();
                                         return viewer->isAppeared();
                                     },
                                     kTimeout);
    return shown ? viewer : nullptr;
}

// The viewer's articles popover, opened from its bar.
WebcamWikipedia *tst_WebcamWikipedia::openArticlesPopover(PhotoViewController *viewer)
{
    viewer->onWikipedia();
    if (!viewer->popOverWikipediaVisible())
        return nullptr;
    // The popover does not hold the articles directly but a navigation controller with them on
    // top, hence the two casts.
    auto *navigation = qobject_cast<NavigationController *>(viewer->popOverWikipedia()->contentViewController());
    return navigation ? qobject_cast<WebcamWikipedia *>(navigation->topViewController()) : nullptr;
}

// Scrolls row by row so that rows outside the window get drawn too, then returns to the top so
// that the next pass starts from the same place.
void tst_WebcamWikipedia::drawEveryRow(WebcamWikipedia *screen)
{
    TableView *table = screen->tableView();
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row)
        table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionNone, false);
    table->scrollToRowAtIndexPath(IndexPath(0, 0), TableView::ScrollPositionTop, false);
}

// Sends the click straight to the cell, 40 pixels in and halfway down. The row is scrolled into
// view first, so that there is a cell to click. A failed check here leaves only this helper: the
// test is marked as failed, but its caller runs on.
void tst_WebcamWikipedia::tapRow(WebcamWikipedia *screen, int row)
{
    TableView *table = screen->tableView();
    table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionNone, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, 0));
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(40, cell->height() / 2));
}

void tst_WebcamWikipedia::cutsTheDistance_data()
{
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cut, not rounded") << "0.4235" << "0.4 km";
    QTest::newRow("one digit") << "12.5" << "12.5 km";
    QTest::newRow("whole") << "3" << "3 km";
    // Cutting after one digit gives 49.9 where rounding would give 50.0.
    QTest::newRow("nine nine") << "49.99" << "49.9 km";
}

void tst_WebcamWikipedia::cutsTheDistance()
{
    QFETCH(QString, distance);
    // Compares with the "shown" column of the current data row.
    QTEST(WebcamWikipediaEntry::distanceText(distance), "shown");
}

void tst_WebcamWikipedia::rowsOfTheArticlesInTheirOrder()
{
    // Four entries go in and three rows come out: the one with nothing but a distance is dropped,
    // while the one with only a summary stays. The order of the rest is kept, so the summary-only
    // entry lands in row 1 and article 2 in row 2.
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"),
                       json(answer({article(1),
                                    QJsonObject{{QStringLiteral("summary"), QStringLiteral("Only a summary")},
                                                {QStringLiteral("distance"), QStringLiteral("0.4235")},
                                                {QStringLiteral("wikipediaUrl"), QStringLiteral("x.example/wiki/S")}},
                                    QJsonObject{{QStringLiteral("distance"), QStringLiteral("1")}}, article(2)})));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);

    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 3, kTimeout);
    const QUrlQuery query(m_server->requests().constFirst().query);
    // Compares the raw query, so the order of the parameters counts as well as their values.
    QCOMPARE(m_server->requests().constFirst().query,
             QStringLiteral("lat=60.39&lng=5.32&radius=50&maxRows=25&lang=en&token=t0k&username=dederu"));
    TableView *table = screen->tableView();
    QCOMPARE(table->numberOfRowsInSection(0), 3);
    auto *second = qobject_cast<WebcamWikipediaTableViewCell *>(table->cellForRowAtIndexPath(IndexPath(1, 0)));
    QVERIFY(second);
    // A missing title leaves the label empty; no placeholder or neighbouring text may take its
    // place.
    QCOMPARE(second->title()->text(), QString());
    QCOMPARE(second->summary()->text(), QStringLiteral("Only a summary"));
    QCOMPARE(second->distance()->text(), QStringLiteral("0.4 km"));
    QCOMPARE(second->accessoryType(), TableViewCell::AccessoryDisclosureIndicator);
    // The service gave "x.example/wiki/S" without a scheme; the entry must hold an address that
    // can be opened.
    QCOMPARE(screen->wikipediaDictionary().at(1)->wikipediaURL, QStringLiteral("http://x.example/wiki/S"));
    QCOMPARE(table->rectForRowAtIndexPath(IndexPath(2, 0)).height(), 90.0);
}

void tst_WebcamWikipedia::anEmptyAnswerAsksOnceMoreInEnglish_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("German") << "de" << QStringList{QStringLiteral("de"), QStringLiteral("en")};
    QTest::newRow("English") << "en" << QStringList{QStringLiteral("en")};
    // Only plain "en" counts as English already asked for. "en-GB" differs from it, so an empty
    // answer still leads to a second request in "en".
    QTest::newRow("British English") << "en-GB" << QStringList{QStringLiteral("en-GB"), QStringLiteral("en")};
}

void tst_WebcamWikipedia::anEmptyAnswerAsksOnceMoreInEnglish()
{
    QFETCH(QString, language);
    QFETCH(QStringList, asked);
    GeoServiceRequest::overridePreferredLanguage(language);
    // The same empty answer serves both requests, so the second one also ends without articles and
    // a third would show up in the log.
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({})));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);

    // The count alone is met as soon as the last expected request arrives. Waiting for the screen
    // to stop running as well lets that answer be handled, so a request too many would be seen in
    // the list of languages.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(), asked.size(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRunning(), kTimeout);
    QStringList languages;
    for (const LoopbackHttpServer::Request &request : m_server->requests())
        languages << QUrlQuery(request.query).queryItemValue(QStringLiteral("lang"));
    QCOMPARE(languages, asked);
    // The single row keeps its first look.
    auto *cell = qobject_cast<LoadMoreTableViewCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    QVERIFY(cell->loadingText()->isVisible());
}

void tst_WebcamWikipedia::threeThumbnailsAmongTwentyFiveAreFetchedOnceEach()
{
    QJsonArray articles;
    // Of 0 to 24, the numbers that leave 3 when divided by 8 are 3, 11 and 19, the same three that
    // get picture routes below.
    for (int i = 0; i < 25; ++i)
        articles.append(article(i, i % 8 == 3 ? url(QStringLiteral("/thumb/%1.jpg").arg(i)) : QString()));
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer(articles)));
    for (int i : {3, 11, 19})
        m_server->setRoute(QStringLiteral("/thumb/%1.jpg").arg(i), jpegRoute());
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 25, kTimeout);

    // Three passes over all rows: the first may fetch, the later ones must find the pictures
    // already there. Row 19 is the last row with a picture, and once it is loaded the wait is met
    // at once.
    for (int round = 0; round < 3; ++round) {
        drawEveryRow(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->wikipediaDictionary().at(19)->thumbnail.isNull(), kTimeout);
    }

    for (int i : {3, 11, 19}) {
        QCOMPARE(m_server->requestCount(QStringLiteral("/thumb/%1.jpg").arg(i)), 1);
        const QImage thumbnail = screen->wikipediaDictionary().at(i)->thumbnail;
        QCOMPARE(thumbnail.size(), QSize(64, 48));
        // The served JPEG is opaque, so a transparent corner shows that the rounding was applied
        // to the stored thumbnail.
        QCOMPARE(thumbnail.pixelColor(0, 0).alpha(), 0); // rounded corners
    }
    // One request for the articles and three for the pictures; anything above 4 is a repeated or
    // needless fetch.
    QCOMPARE(m_server->requestCount(), 4);
    int imageRows = 0;
    TableView *table = screen->tableView();
    for (int row = 0; row < 25; ++row) {
        table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionNone, false);
        auto *cell = qobject_cast<WebcamWikipediaImageTableViewCell *>(table->cellForRowAtIndexPath(IndexPath(row, 0)));
        // The cast gives null for the 22 rows without a picture, which use another kind of cell.
        if (cell) {
            ++imageRows;
            QCOMPARE(cell->image()->image(), screen->wikipediaDictionary().at(row)->thumbnail);
        }
    }
    QCOMPARE(imageRows, 3);
}

void tst_WebcamWikipedia::aFailingThumbnailIsFetchedAtMostTwice()
{
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"),
                       json(answer({article(0, url(QStringLiteral("/thumb/missing.jpg"))),
                                    article(1, url(QStringLiteral("/thumb/broken.jpg"))),
                                    article(2, url(QStringLiteral("/thumb/good.jpg")))})));
    // Two kinds of failure: an error status, and an answer that arrives but cannot be decoded as a
    // picture. Both must count as failed attempts, while the good picture beside them loads as
    // usual.
    m_server->setRoute(QStringLiteral("/thumb/missing.jpg"), Route::text("Not Found", 404));
    m_server->setRoute(QStringLiteral("/thumb/broken.jpg"), Route::text("not a picture"));
    m_server->setRoute(QStringLiteral("/thumb/good.jpg"), jpegRoute());
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 3, kTimeout);

    QTRY_VERIFY_WITH_TIMEOUT(!screen->wikipediaDictionary().at(2)->thumbnail.isNull(), kTimeout);
    // Each reload gives the screen another chance to fetch. Four rounds are more than the two
    // attempts allowed, so a missing limit would show in the counts below.
    for (int round = 0; round < 4; ++round) {
        screen->tableView()->reloadData();
        // A round must not begin while a fetch is still open, or the reload would find the entry
        // busy and the round would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(screen->wikipediaDictionary().cbegin(), screen->wikipediaDictionary().cend(),
                                              [](const Entry &entry) { return entry->isLoading; }),
                                 kTimeout);
    }

    // Exactly 2 means one retry and then no more, however often the table reloads.
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb/missing.jpg")), 2);
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb/broken.jpg")), 2);
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb/good.jpg")), 1);
    QVERIFY(screen->wikipediaDictionary().at(0)->thumbnail.isNull());
    QVERIFY(screen->wikipediaDictionary().at(1)->thumbnail.isNull());
}

void tst_WebcamWikipedia::thumbnailsOutsideTheWebOrTooLargeAreRefused()
{
    const QString file = m_paths->root() + QStringLiteral("/secret.jpg");
    {
        // The block closes the file before the screen is opened, so its bytes are written out by
        // then. It is a valid JPEG: if it is refused, the reason is the file address and not the
        // content.
        QFile picture(file);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(jpegRoute().body);
    }
    Route huge = jpegRoute();
    // A real picture followed by as many zero bytes as the limit allows, so the body exceeds the
    // limit by the size of the picture itself. The leading bytes are still a JPEG, which leaves
    // the size as the reason to refuse it.
    huge.body += QByteArray(WebcamWikipedia::kMaxThumbnailBytes, '\0');
    m_server->setRoute(QStringLiteral("/thumb/huge.jpg"), huge);
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"),
                       json(answer({article(0, QUrl::fromLocalFile(file).toString()),
                                    article(1, url(QStringLiteral("/thumb/huge.jpg")))})));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 2, kTimeout);

    // The test reloads nothing itself, yet both entries must end with their attempts used up,
    // which is what keeps them from being tried again.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(screen->wikipediaDictionary().cbegin(), screen->wikipediaDictionary().cend(),
                                         [](const Entry &entry) {
                                             return entry->failedFetches == WebcamWikipediaEntry::kMaxThumbnailAttempts;
                                         }),
                             kTimeout);
    for (const Entry &entry : screen->wikipediaDictionary()) {
        QVERIFY(entry->thumbnail.isNull());
        QVERIFY(!entry->isLoading);
    }
}

void tst_WebcamWikipedia::aFailureOffersARetryThatLoadsAgain()
{
    Route dropped;
    // The connection closes with no answer at all, which must end as a network error and not as an
    // empty list.
    dropped.closeWithoutAnswer = true;
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), dropped);
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->networkError(), kTimeout);
    auto *cell = qobject_cast<LoadMoreTableViewCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    QVERIFY(cell->loadMoreButtonText()->isVisible());
    QCOMPARE(cell->loadMoreButtonText()->text(), Bundle::localizedString("Retry"_tk));
    QVERIFY(cell->loadMoreButtonText()->wordWrap());

    // The route is changed before the tap, so the retry meets a working service. The 300 ms leave
    // time to see the loading text before the article replaces the row.
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({article(1)}), 300));
    // Counted from here, so that only the request caused by the tap matters and not those made
    // before it.
    const int asked = m_server->requestCount(QStringLiteral("/geo/findNearbyWikipediaJSON"));
    tapRow(screen, 0);
    // This is the cell looked up before the tap: the row changes its look in place when the retry
    // starts.
    QVERIFY(cell->loadingMoreText()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 1, kTimeout);
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/findNearbyWikipediaJSON")), asked + 1);
}

void tst_WebcamWikipedia::anErrorPageOffersARetry()
{
    // Not English: an error page is a failure, not an empty answer to ask again in English.
    GeoServiceRequest::overridePreferredLanguage(QStringLiteral("de"));
    Route unavailable = Route::text("<html><body><h1>503 Service Unavailable</h1></body></html>", 503);
    unavailable.headers = {{"Content-Type", "text/html"}};
    // The delay keeps the first request open long enough to check the row's loading look.
    unavailable.delayMs = 300;
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), unavailable);
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    auto *cell = qobject_cast<LoadMoreTableViewCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    // Loading says what loads.
    QVERIFY(cell->loadingText()->isVisible());
    QCOMPARE(cell->loadingText()->text(), Bundle::localizedString("ArticlesLoading"_tk));
    // The line above would also hold if the key had no text, since both sides could then show the
    // same key. This pins the actual wording.
    QCOMPARE(Bundle::localizedString("ArticlesLoading"_tk), QStringLiteral("Loading articles…"));

    QTRY_VERIFY_WITH_TIMEOUT(screen->networkError(), kTimeout);
    // Still one request although the language is German: only an empty answer is asked again in
    // English.
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/findNearbyWikipediaJSON")), 1);
    // Looked up again, because the row may have been given another cell when the load failed.
    cell = qobject_cast<LoadMoreTableViewCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell && cell->loadMoreButtonText()->isVisible());
    QCOMPARE(cell->loadMoreButtonText()->text(), Bundle::localizedString("Retry"_tk));

    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({article(1)}), 300));
    // Goes through the window at the cell's centre rather than to the cell itself, so the click
    // has to find its way as a person's would; anything lying over the row would catch it.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, cell->mapTo(m_window.get(), cell->rect().center()));
    QVERIFY(cell->loadingMoreText()->isVisible());
    QCOMPARE(cell->loadingMoreText()->text(), Bundle::localizedString("ArticlesLoading"_tk));
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 1, kTimeout);
    // The failed request and the one retry.
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/findNearbyWikipediaJSON")), 2);
}

void tst_WebcamWikipedia::outsideTextShowsAsItStands()
{
    QJsonObject withMarkup = article(1);
    withMarkup.insert(QStringLiteral("title"), kMarkupText);
    withMarkup.insert(QStringLiteral("summary"), kMarkupText);
    QJsonObject withPicture = article(2, url(QStringLiteral("/thumb/2.jpg")));
    withPicture.insert(QStringLiteral("title"), kMarkupText);
    m_server->setRoute(QStringLiteral("/thumb/2.jpg"), jpegRoute());
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({withMarkup, withPicture})));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 2, kTimeout);

    const LabelsShowing shown = labelsShowing(screen->view(), kMarkupText);
    // The title and summary of the first article and the title of the second; the second keeps its
    // ordinary summary. Finding all three shows that the markup was neither stripped nor altered.
    QCOMPARE(shown.count, 3);
    QVERIFY2(shown.rich.isEmpty(), qPrintable(shown.rich.join(QStringLiteral(", "))));
}

void tst_WebcamWikipedia::tappingTheLoadingRowWhileLoadingDoesNothing()
{
    // The long delay makes both taps fall while the first request is still open.
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({article(1)}), 1500));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QVERIFY(screen->isRunning());

    tapRow(screen, 0);
    tapRow(screen, 0);

    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 1, kTimeout);
    // Had a tap started another load, the server would have counted it.
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/findNearbyWikipediaJSON")), 1);
}

void tst_WebcamWikipedia::closingWhileAThumbnailIsOnItsWay()
{
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"),
                       json(answer({article(0, url(QStringLiteral("/thumb/slow.jpg"))),
                                    article(1, url(QStringLiteral("/thumb/next.jpg")))})));
    m_server->setRoute(QStringLiteral("/thumb/slow.jpg"), jpegRoute(1000));
    m_server->setRoute(QStringLiteral("/thumb/next.jpg"), jpegRoute(1000));
    // A guarded pointer, because the test deletes the screen itself further down.
    QPointer<WebcamWikipedia> screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    // One picture on its way, the other waiting for it.
    QTRY_VERIFY_WITH_TIMEOUT(screen->wikipediaDictionary().size() == 2 && m_server->concurrentRequests() == 1, kTimeout);

    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);
    // Deleted well within the second the picture takes, so its answer comes when the screen no
    // longer exists. The parent set by push forgets the screen by itself.
    delete screen.data();

    // The indicator must come down even though the screen that raised it is gone.
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTimeout);
    // Lets events that were queued for the late answer be delivered, so that one reaching for the
    // deleted screen would do so inside this test.
    QCoreApplication::processEvents();
    // The sum leaves open which picture was asked for first. What counts is that the waiting one
    // was never requested once the screen was gone.
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb/slow.jpg")) + m_server->requestCount(QStringLiteral("/thumb/next.jpg")), 1);
}

void tst_WebcamWikipedia::anArticleOpensOnAPhone()
{
    // Guarded, since the navigation may delete the page once it is popped, and null until the
    // maker has run. The maker writes to it by reference, so it must be unset before this
    // function's locals are gone for long.
    QPointer<FakePage> page;
    WebcamScreens::setPageMaker([&page](const QUrl &address, const QString &, bool article, WebcamScreens::Place place) {
        auto *made = new FakePage(address, article);
        page = made;
        // Gives a page only for a pushed place, so the wait below also proves that on a phone the
        // article is pushed and not presented.
        return place == WebcamScreens::Place::Pushed ? made : nullptr;
    });
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({article(1), article(2)})));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 2, kTimeout);

    tapRow(screen, 1);

    QTRY_VERIFY_WITH_TIMEOUT(page && m_navigation->topViewController() == page, kTimeout);
    QCOMPARE(page->address, QUrl(QStringLiteral("http://en.wikipedia.example/wiki/Article_2")));
    QVERIFY(page->article);
    // Without the program's browser the article opens in the desktop's.
    m_navigation->popViewController(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), screen, kTimeout);
    // With no maker there is no page to push, so the next tap has to go to the launcher.
    WebcamScreens::setPageMaker({});
    tapRow(screen, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
    // The address is the only argument and already carries its scheme.
    QCOMPARE(m_launcher->starts().constFirst().arguments,
             QStringList{QStringLiteral("http://en.wikipedia.example/wiki/Article_1")});
}

void tst_WebcamWikipedia::anArticleFromTheViewersPopover_data()
{
    QTest::addColumn<bool>("browser");
    QTest::newRow("in the program's browser") << true;
    QTest::newRow("in the desktop's browser") << false;
}

void tst_WebcamWikipedia::anArticleFromTheViewersPopover()
{
    QFETCH(bool, browser);
    if (browser) {
        // Answers only for a presented place: from a popover the article must come up over the
        // viewer instead of being pushed inside the small frame.
        WebcamScreens::setPageMaker([](const QUrl &address, const QString &, bool article, WebcamScreens::Place place) {
            return place == WebcamScreens::Place::Presented ? new FakePage(address, article) : nullptr;
        });
    }
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({article(1)})));
    // Set before the viewer is made, so that it comes up in its tablet form with a popover.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    PhotoViewController *viewer = showViewer();
    QVERIFY(viewer);
    WebcamWikipedia *screen = openArticlesPopover(viewer);
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 1, kTimeout);
    // Turned on so that the later check means something: opening the article has to turn it off
    // again.
    viewer->activateAutoRefresh();

    tapRow(screen, 0);

    if (browser) {
        // Checked without waiting, since with zero durations the page is expected right after the
        // tap. It comes wrapped in a navigation controller of its own.
        auto *presented = qobject_cast<NavigationController *>(viewer->presentedViewController());
        QVERIFY(presented);
        auto *page = dynamic_cast<FakePage *>(presented->topViewController());
        QVERIFY(page);
        QCOMPARE(page->address, QUrl(QStringLiteral("http://en.wikipedia.example/wiki/Article_1")));
        QVERIFY(page->article);
        QVERIFY(!viewer->manualAutoRefresh());
        QVERIFY(!viewer->popOverWikipediaVisible());
        // The viewer is freed of the page here, so that cleanup meets it with nothing presented
        // over it.
        viewer->dismissViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        QVERIFY(!viewer->presentedViewController());
    }
}

// Saves three looks of the screen for a person to judge: filled, loading and failed. The checks
// only make sure that each look has been reached before its picture is taken.
void tst_WebcamWikipedia::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QJsonArray articles;
    for (int i = 0; i < 6; ++i)
        articles.append(article(i, i % 2 ? url(QStringLiteral("/thumb/%1.jpg").arg(i)) : QString()));
    for (int i : {1, 3, 5})
        m_server->setRoute(QStringLiteral("/thumb/%1.jpg").arg(i), jpegRoute());
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer(articles)));
    WebcamWikipedia *screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    // Waits for a thumbnail as well as for the articles, so that the saved picture shows a row
    // with its image in place.
    QTRY_VERIFY_WITH_TIMEOUT(screen->wikipediaDictionary().size() == 6
                                 && !screen->wikipediaDictionary().at(3)->thumbnail.isNull(),
                             kTimeout);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/articles.png")));
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    // Held back for three seconds so that the picture is taken while the row still says it is
    // loading; the screen is popped without waiting for the answer.
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer({}), 3000));
    screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen && screen->isRunning());
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/articles-loading.png")));
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    Route dropped;
    dropped.closeWithoutAnswer = true;
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), dropped);
    screen = push(webcamAt(QStringLiteral("60.39 5.32")));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->networkError(), kTimeout);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/articles-retry.png")));
}

void tst_WebcamWikipedia::fillsThePhoneOverTheViewer()
{
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer(longArticles(2))));
    PhotoViewController *viewer = showViewer();
    QVERIFY(viewer);
    viewer->onInfo();
    DetailViewController *details = viewer->detailViewController();
    QVERIFY(details);
    QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
    NavigationController *navigation = details->navigationController();
    QVERIFY(navigation);
    // Turned on for this push alone, to check the screen as it stands after a real transition.
    // Cleanup sets the same value, so nothing needs restoring here.
    Animator::setDurationsZero(false);
    navigation->pushViewController(
        WebcamScreens::make(WebcamScreens::Kind::Articles, m_list->getWebcam(0), WebcamScreens::Place::Pushed), true);
    auto *screen = qobject_cast<WebcamWikipedia *>(navigation->topViewController());
    QVERIFY(screen);
    screen->setParent(details);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared() && screen->wikipediaDictionary().size() == 2, kTimeout);
    // Rows may still be moving in when the articles arrive; the extra 100 ms let the animation end
    // before the picture is taken.
    QTest::qWait(TableView::RowAnimationMs + 100);
    const QImage shown = m_window->grab().toImage();
    QVERIFY(shown.save(TestFolders::output() + QStringLiteral("/details/articles-over-viewer.png")));
    // Below the last row the screen goes on to the bottom: nothing of the viewer shows through.
    const QColor fill = screen->tableView()->palette().color(QPalette::Window);
    // Two rows of 90 take up 180 in height, so all three points lie below them, the last one 5
    // pixels above the bottom edge. Each must have the table's own background colour.
    for (int y : {300, 440, shown.height() - 5})
        QCOMPARE(shown.pixelColor(160, y), fill);
}

// On the tablet the articles stand in the viewer's popover: each row's title, distance and summary
// lie within what the popover shows, the title clear of the distance beside it.
void tst_WebcamWikipedia::theTabletsPopoverShowsRowsWithinItsFrame()
{
    // Three repeats make the summary longer than its room, which the whole-lines check at the end
    // depends on.
    m_server->setRoute(QStringLiteral("/geo/findNearbyWikipediaJSON"), json(answer(longArticles(3, 3))));
    // The camera's picture, so the popover is seen over it as a person sees it.
    QImage picture(768, 576, QImage::Format_RGB32);
    // A gradient rather than one colour, running from 60 to 155 in red and from 110 to 181 in
    // green, so that the picture is easy to tell from a plain background.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(60 + x / 8, 110 + y / 8, 180));
    m_server->setRoute(QStringLiteral("/camera.jpg"), jpegRoute(0, picture));
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    Webcam webcam = webcamAt(QStringLiteral("60.39 5.32"));
    webcam->setUrl(url(QStringLiteral("/camera.jpg")));
    // The picture is also put where the viewer's full-screen cache keeps it. The folder has to be
    // made first, because saving does not create it.
    const QString cached = webcam->getCacheFilename(ImageCacheFullscreen);
    QVERIFY(QDir().mkpath(QFileInfo(cached).path()));
    QVERIFY(picture.save(cached, "JPEG"));
    PhotoViewController *viewer = showViewer(webcam);
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading(), kTimeout);
    WebcamWikipedia *screen = openArticlesPopover(viewer);
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->wikipediaDictionary().size(), 3, kTimeout);
    QTest::qWait(TableView::RowAnimationMs + 100);
    QWidget *frame = viewer->popOverWikipedia()->popoverWidget();
    QVERIFY(frame);
    const QImage seen = m_window->grab().toImage();
    QVERIFY(seen.save(TestFolders::output() + QStringLiteral("/details/articles-popover-tablet.png")));

    QWidget *content = screen->view();
    const QRect shown = content->rect();
    // The whole popover must lie inside the window; otherwise the row checks below could pass for
    // parts nobody sees.
    QVERIFY(QRect(QPoint(0, 0), m_window->size()).contains(QRect(frame->mapTo(m_window.get(), QPoint(0, 0)), frame->size())));
    for (int row = 0; row < 3; ++row) {
        auto *cell = qobject_cast<WebcamWikipediaTableViewCell *>(
            screen->tableView()->cellForRowAtIndexPath(IndexPath(row, 0)));
        QVERIFY(cell);
        // Brings labels from different depths into the coordinates of the popover's content, so
        // that their edges can be compared.
        const auto within = [&](QWidget *label) { return QRect(label->mapTo(content, QPoint(0, 0)), label->size()); };
        const QRect title = within(cell->title());
        const QRect distance = within(cell->distance());
        const QRect summary = within(cell->summary());
        // Rules out labels squeezed to almost nothing, which would meet the edge checks below
        // without being readable.
        QVERIFY2(title.width() > 100 && summary.height() >= 2 * cell->summary()->fontMetrics().lineSpacing(),
                 qPrintable(QStringLiteral("row %1").arg(row)));
        // The right edge of a QRect is its last pixel column, so this asks that title and distance
        // share no column at all.
        QVERIFY2(title.right() < distance.left(), qPrintable(QStringLiteral("row %1").arg(row)));
        QVERIFY2(shown.left() <= title.left() && distance.right() <= shown.right() && summary.right() <= shown.right(),
                 qPrintable(QStringLiteral("row %1").arg(row)));
        // A summary longer than its room shows whole lines only: below the last line that fits, the
        // row is as bare as in its margin beside the summary.
        const QRect onScreen(cell->summary()->mapTo(m_window.get(), QPoint(0, 0)), cell->summary()->size());
        const int lineSpacing = cell->summary()->fontMetrics().lineSpacing();
        // Taken 3 pixels left of the summary, where no text is drawn, as the colour an empty part
        // of this row should have.
        const QColor bare = seen.pixelColor(onScreen.left() - 3, onScreen.bottom());
        // Starts one pixel past the last whole line. With a height of 50 and a spacing of 16,
        // three lines fill 48 and only the row at top + 49 is checked; with a height of exactly 48
        // there is nothing left to check.
        for (int y = onScreen.top() + (onScreen.height() / lineSpacing) * lineSpacing + 1; y <= onScreen.bottom(); ++y) {
            for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                QVERIFY2(seen.pixelColor(x, y) == bare, qPrintable(QStringLiteral("row %1 at %2,%3").arg(row).arg(x).arg(y)));
        }
    }
}

// Makes an application object and runs the slots above. The include after it brings in the
// generated meta-object code, needed here because the class is declared in a source file and not
// in a header.
QTEST_MAIN(tst_WebcamWikipedia)
#include "tst_WebcamWikipedia.moc"
