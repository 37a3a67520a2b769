/*
 * Runs the webcam search screen, with its suggestion panel, result list and map, against a server
 * that plays both the webcam directory and the place search. Most tests build a SearchTab, show
 * it, and drive the screen by keys, clicks or its own commands; they then compare what is shown
 * with the requests the server has counted. The clock is fixed in init, so delayed work falls due
 * only when a test advances it, while answers still arrive in real time and are awaited with
 * settle or a QTRY macro. The search history and the list are shared through LocationsList and are
 * reset after each test. A few tests also save pictures of the screen.
 */
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CamLists/LocationsSearchSuggestDataSource.h"
#include "CamLists/LocationsSearchTableViewCell.h"
#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamsSearchViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamListType.h"
#include "Details/DetailViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "CamLists/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamListRequest.h"
#include "Details/CalloutMapAnnotationView.h"
#include "Details/MapInternalViewController.h"
#include "Details/MyMapAnnotationView.h"
#include "Maps/MapProjection.h"
#include "Maps/PinAnnotationView.h"
#include "Services/NetworkIndicator.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/TextField.h"
#include "UI/Window.h"
#include "support/CommaDecimalLocale.h"
#include "support/DirectoryFixtureServer.h"
#include "support/MarkerImagesShown.h"
#include "support/RowThumbnailsShown.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"
#include "support/TestShard.h"

namespace {

// A search command ends in one of these four directory methods. directoryRequests adds their
// counts up, so a sum of 1 means that exactly one search went out.
const QString kSearchWebcams = QStringLiteral("wct.search.webcams");
const QString kDetails = QStringLiteral("wct.webcams.get_details_multiple");
const QString kNearby = QStringLiteral("wct.webcams.list_nearby");
const QString kCountry = QStringLiteral("wct.webcams.list_by_country");
// Place searches go to the same server under a path of their own and are counted by that path.
const QString kPlacePath = QStringLiteral("/searchJSON");
constexpr int kTimeout = 20000;
// How long a search that should not happen gets to show up at the loopback server.
constexpr int kQuietMs = 300;

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// A place of the history as the place search keeps it, in its own country.
std::shared_ptr<SearchLocationElement> place(const QString &name, const QString &country, const QString &coordinates,
                                             const QString &countryCode = QString())
{
    auto element = std::make_shared<SearchLocationElement>();
    element->setName(name);
    element->setCountry(country);
    // Longitude comes first: "8.55,47.36667" is 47.36667 north and 8.55 east. The bar and the
    // position texts use the other order.
    element->setCoordinates(coordinates);
    // The code decides what choosing the entry does: with one, such as "CH", the country is
    // searched; without one, the surroundings of the coordinates.
    element->setCountryCode(countryCode);
    element->setTextSearch(SearchLocationElement::KindPlace);
    return element;
}

// A typed text of the history: no country, no position.
std::shared_ptr<SearchLocationElement> typed(const QString &text)
{
    auto element = std::make_shared<SearchLocationElement>();
    element->setName(text);
    element->setCountry(QStringLiteral(""));
    element->setCoordinates(QStringLiteral(""));
    element->setTextSearch(SearchLocationElement::KindText);
    return element;
}

// Lets the event loop run until the shared queue has no directory request in flight, and returns
// false if that takes longer than kTimeout. Images have a queue and a wait of their own.
bool settle()
{
    return QTest::qWaitFor([] {
        return WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty();
    }, kTimeout);
}

// The search tab as the program shows it: the screen at the root of a navigation stack, its tab
// current, the loopback directory and place service configured.
struct SearchTab {
    // The members are already built when this body runs. What matters is that the server's
    // settings and the current tab are in place before show brings the screen up and it starts to
    // ask.
    SearchTab()
    {
        server.start();
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        delegate.setCurrentViewIndex(MainTabIndexSearch);
        delegate.setSearchViewController(&screen);
        window.setRootViewController(&navigation);
    }
    // The root goes first, then running requests are waited for while the server, the delegate and
    // the screen still exist; the members are destroyed only after this body.
    ~SearchTab()
    {
        window.setRootViewController(nullptr);
        settle();
    }
    bool show()
    {
        window.show();
        // True once the window is exposed and the screen has been told that it appeared. Both
        // waits use Qt's default limit of five seconds.
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    WebcamsTableView *table() { return screen.tableView(); }
    // Counts the webcams in the screen's store, not the rows of the table, so it also works while
    // the map or the suggestion panel is in front.
    int rows() { return screen.travelDataStorage()->count(); }
    TextField *field() { return screen.searchBar()->searchField(); }
    // Label and spinner have to agree: one without the other is not a running search.
    bool searching() { return screen.searchingLabel()->isVisible() && screen.searchingActivity()->isAnimating(); }
    // Three things at once: the table is in front, no search is running, and there is something to
    // show.
    bool resultsShown() { return screen.tableViewContainer()->isVisible() && !searching() && rows() > 0; }
    // With the texts of a search that found nothing, or of one whose request failed.
    bool noResultShown(bool failed = false)
    {
        // One view serves both outcomes, and its title tells a search without results from a
        // failed request. The caller says which one it expects.
        return screen.noResultView()->isVisible() && !screen.tableViewContainer()->isVisible() && !searching()
               && screen.noResultTitle()->text()
                      == (failed ? Bundle::localizedString("TitleListFailed"_tk)
                                 : Bundle::localizedString("TitleNoResultsSearch"_tk));
    }
    bool blank(TextKey title, TextKey text)
    {
        // searching() is already false when the label alone is hidden, so the spinner is asked
        // about separately: one still turning behind the blank view counts as wrong.
        return screen.blankView()->isVisible() && !screen.tableViewContainer()->isVisible() && !searching()
               && !screen.searchingActivity()->isAnimating()
               && screen.emptyTitle()->text() == Bundle::localizedString(title)
               && screen.emptyText()->text() == Bundle::localizedString(text);
    }
    int placeSearches() { return server.http().requestCount(kPlacePath); }
    int directoryRequests()
    {
        // Area searches of the map are left out, because the map starts those by itself when it
        // moves.
        return server.requestCount(kSearchWebcams) + server.requestCount(kDetails) + server.requestCount(kNearby)
               + server.requestCount(kCountry);
    }
    // Reads the last directory request the server received, so a test has to let its own request
    // arrive first. Decoding is complete, so "%26" compares as "&".
    QString sent(const char *key) { return server.lastQuery().queryItemValue(QLatin1String(key), QUrl::FullyDecoded); }
    // Starts editing and types the text key by key.
    void type(const QString &text)
    {
        // The field must be in editing before keys are sent. Each key is a text change of its own,
        // which is what restarts the delay of the suggestions; a single setText would not show
        // that.
        screen.searchBar()->becomeFirstResponder();
        QTest::keyClicks(field(), text);
    }
    void chooseMode(int mode)
    {
        // Mode 0 searches places, mode 1 webcams. The index is set from code, so the action that a
        // tap would run is called by hand.
        screen.searchSegmentedControl()->setSelectedSegmentIndex(mode);
        screen.toggleSearchSegment();
    }
    void pressSearch() { QTest::keyClick(field(), Qt::Key_Return); }
    void scrollToTheEnd()
    {
        // While more webcams can be loaded, the load-more row is a second section, so the end of
        // the list is the last row of the last section.
        const int last = table()->numberOfSections() - 1;
        table()->scrollToRowAtIndexPath(IndexPath(table()->numberOfRowsInSection(last) - 1, last),
                                        TableView::ScrollPositionBottom, false);
        // The screen is told of the scroll's end as after a real drag: first the finger leaves
        // with the table still gliding (true), then the gliding stops.
        screen.scrollViewDidEndDragging(table(), true);
        screen.scrollViewDidEndDecelerating(table());
    }
    void showList()
    {
        // As with chooseMode, the action has to be called by hand after the index is set.
        screen.sectionSegment()->setSelectedSegmentIndex(WebcamsSearchViewController::SearchSegmentList);
        screen.toggleSegment();
    }
    bool savePng(const QString &name, const std::function<bool()> &loaded = {})
    {
        return screenpicture::save(&window, TestFolders::output() + QStringLiteral("/camlists/search-") + name + QStringLiteral(".png"),
                                   loaded);
    }

    // The order counts: navigation takes the address of screen and comes last. Destruction runs
    // upwards, so the navigation and the screen go before the delegate, the server and the window.
    Window window;
    DirectoryFixtureServer server;
    LocationsAppDelegate delegate;
    WebcamsSearchViewController screen;
    NavigationController navigation{&screen};
};

// Counts the detail buttons pressed, by row.
struct RecordingSuggestDelegate final : LocationsSearchSuggestDelegate {
    explicit RecordingSuggestDelegate(TableView *table) : table(table) {}
    void accessoryButtonTapped(QAbstractButton *button) override
    {
        // The button does not know its row. Its centre is taken through global coordinates into
        // the table's content view, and the table is asked which row lies there.
        const QPoint centre = table->contentView()->mapFromGlobal(button->mapToGlobal(button->rect().center()));
        rows.append(table->indexPathForRowAtPoint(centre).row());
    }
    // Not owned; the table has to outlive the delegate.
    TableView *table;
    QList<int> rows;
};

// Kept apart from the four search methods: the tests of the map compare this count on its own.
const QString kMapArea = QStringLiteral("wct.map.get_webcams_ex");

// Counts the markers that stand for a webcam. The dropped pin has no webcam and falls out by that;
// the callout does have one, so it is left out by name.
int webcamMarkers(WebcamsSearchViewController &screen)
{
    int count = 0;
    for (const auto &annotation : screen.mapView()->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        count += marker && marker->webcam() && marker != screen.calloutAnnotation() ? 1 : 0;
    }
    return count;
}

// The corners a map-area request must carry for the map as it stands.
struct Corners {
    double north, west, south, east;
};

// Map points grow to the right and downwards, so the origin is the north-west corner and (maxX,
// maxY) the south-east one. Nothing is clamped here: a view taller than the world needs its
// latitudes limited by the caller.
Corners cornersOf(MapView *map)
{
    const MapRect visible = map->visibleMapRect();
    const LocationCoordinate topLeft = MapProjection::coordinateForMapPoint(visible.origin);
    const LocationCoordinate bottomRight = MapProjection::coordinateForMapPoint({visible.maxX(), visible.maxY()});
    return {topLeft.latitude, topLeft.longitude, bottomRight.latitude, bottomRight.longitude};
}

// QString::number uses the C locale whatever the system's is, so 46.5 becomes "46.500000" with a
// point, as the requests carry it.
QString sixDecimals(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace

// The private slots run as tests, each with init before and cleanup after it, and once per row
// where a _data slot exists. The tests share nothing but the fixture's folders and the
// process-wide objects that cleanup resets.
class tst_WebcamsSearchViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void suggestionRowsByKind();
    void eachCommandSendsItsRequest_data();
    void eachCommandSendsItsRequest();
    void searchButtonByModeAndText_data();
    void searchButtonByModeAndText();
    void pagingFollowsTheLoadedWebcams();
    void pagingGoesOnPastDroppedRecords();
    void outcomeShownPerSegment_data();
    void outcomeShownPerSegment();
    void answerWhileChoosingWaitsForTheChoice();
    void placeSuggestionsWaitForTheLastKeystroke();
    void cancelPutsTheShownSearchBackAndSkipsOneChange();
    void placeSearchThatFindsNothingSaysSoAndCancelShowsTheMap();
    void historyKeepsTheLatestTenOfEachKind();
    void typedCoordinatesAreNoMissingPlace();
    void choosingAPlaceFindsWebcamsNearItAndTheyStay();
    void choosingACountryThenAPlace();
    void linkStartsASearch();
    void positionTextsInTheCLocale();
    void placesOffTheEarthSearchAndMapNothing_data();
    void placesOffTheEarthSearchAndMapNothing();
    void offlineSendsNothingAndReconnectingRepeats();
    void failureOfAnotherListLeavesTheSearchRunning();
    void searchScreenRendersToPng();
    void mapAreaSearchAsksForTheVisibleCorners_data();
    void mapAreaSearchAsksForTheVisibleCorners();
    void mapAreaSearchWaitsForTheMapToRest();
    void hiddenMapReportsTheRegionItWouldShow();
    void longPressDropsAPinAndSearchesNearIt();
    void longPressWhereNoWebcamIsSaysNoneWasFound();
    void typedCoordinatesSearchAroundThem_data();
    void typedCoordinatesSearchAroundThem();
    void resultsFitWithEveryMarkerWhole_data();
    void resultsFitWithEveryMarkerWhole();
    void calloutNamesItsWebcam();
    void markersFollowTheListOnePerPlaceAndTitle_data();
    void markersFollowTheListOnePerPlaceAndTitle();
    void mapAreaAnswerPrunesWhatLeftTheViewFromMapAndList();
    void olderAreaAnswerLeavesALaterTextSearchWhole();
    void searchIntoAnEmptiedBarKeepsItsResultsOnTheMap_data();
    void searchIntoAnEmptiedBarKeepsItsResultsOnTheMap();
    void calloutOpensTheViewerAtItsWebcam();
    void mapCountsItsOwnTileLoading();
    void tapOnThePinOfAPinSearchReturnsToTheArea();
    void landscapePagerFillsItselfThroughTheScreen();
    void searchMapRendersToPng();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsSearchViewController::initTestCase()
{
    // Texts on the screen are compared with the localized strings, so these have to be installed
    // before any test builds a view.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsSearchViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    // Delays (suggestions, the map's area search) fall due only as a test moves the clock, so that
    // a slow machine never sees a search the test did not start.
    Clock::setFixedSeconds(1700000000);
    // Transitions take no time, which matters here because the clock stands still unless a test
    // moves it.
    Animator::setDurationsZero(true);
    // Forced online, so that the result does not depend on the network of the machine that runs
    // the test.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    // The image cache expects its folder, and in a test no program start has made it.
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    // The test's parts share the functions and rows.
    if (!TestShard::takesNext())
        QSKIP("another part of this test runs it");
}

void tst_WebcamsSearchViewController::cleanup()
{
    // Requests have to end before the shared list is reset; an answer arriving later would fill
    // the list of the next test.
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // The tests count the visible alerts, so one left open would be counted by the next test as
    // well.
    for (AlertView *alert : AlertView::visibleAlertViews())
        alert->dismissWithClickedButtonIndex(0, false);
    // Back to real time for whatever runs between the tests; init fixes the clock again.
    Clock::useSystemTime();
    Reachability::shared().setForcedStatus(std::nullopt);
    // Forgets the search history and the suggestions, which the tests fill through the shared
    // list.
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

// Uses the data source with a bare table and no search screen. The shared history feeds it:
// setHistorySearchLocations picks the entries of one kind, and reloadData shows them.
void tst_WebcamsSearchViewController::suggestionRowsByKind()
{
    TableView table;
    table.resize(320, 400);
    LocationsSearchSuggestDataSource rows;
    RecordingSuggestDelegate detail(&table);
    rows.setDelegate(&detail);
    table.setDataSource(&rows);
    table.show();
    // Cells are asked for and clicked below, so the table has to be on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    // No results: one section, no rows.
    table.reloadData();
    QCOMPARE(table.numberOfSections(), 1);
    QCOMPARE(table.numberOfRowsInSection(0), 0);

    // Each place in a country of its own, so that a row showing another row's country shows.
    model().addSearchHistoryElement(place(QStringLiteral("Zurich"), QStringLiteral("Switzerland, Zurich"), QStringLiteral("8.55,47.36667")));
    model().addSearchHistoryElement(place(QStringLiteral("Innsbruck"), QStringLiteral("Austria, Tyrol"), QStringLiteral("11.39454,47.26266")));
    model().addSearchHistoryElement(place(QStringLiteral("Annecy"), QStringLiteral("France"), QStringLiteral("6.12565,45.89960")));
    model().addSearchHistoryElement(typed(QStringLiteral("harbour")));
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    table.reloadData();
    // Four entries are in the history, but the typed text is of the other kind, so three rows are
    // left.
    QCOMPARE(table.numberOfRowsInSection(0), 3);
    // The newest first.
    const QList<QStringList> shown{{"Annecy", "France"}, {"Innsbruck", "Austria, Tyrol"}, {"Zurich", "Switzerland, Zurich"}};
    for (int row = 0; row < 3; ++row) {
        auto *cell = qobject_cast<LocationsSearchTableViewCell *>(table.cellForRowAtIndexPath(IndexPath(row, 0)));
        QVERIFY(cell);
        // Name and country are compared as a pair, which would show a country drawn in the wrong
        // row.
        QCOMPARE((QStringList{cell->locationName()->text(), cell->locationCountry()->text()}), shown.at(row));
        QCOMPARE(cell->accessoryType(), TableViewCell::AccessoryDetailDisclosureButton);
        QVERIFY(qobject_cast<QAbstractButton *>(cell->accessoryView()));
    }
    // The entry of a row, as the rows show it; none past them. The list is a plain table.
    QCOMPARE(rows.locationsSearchForIndexPath(IndexPath(1, 0))->name(), QStringLiteral("Innsbruck"));
    // Row 3 is one past the last of three rows: the answer is null and not the nearest entry.
    QVERIFY(!rows.locationsSearchForIndexPath(IndexPath(3, 0)));
    QCOMPARE(LocationsSearchSuggestDataSource::tableViewStyle(), TableView::StylePlain);
    // A reloaded row gets a new button that still reaches the delegate with its row.
    table.reloadData();
    auto *button = qobject_cast<QAbstractButton *>(table.cellForRowAtIndexPath(IndexPath(1, 0))->accessoryView());
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one call with row 1. A button connected twice after the reload would give two.
    QCOMPARE(detail.rows, QList<int>{1});

    // The text history: one-line rows without accessory.
    model().setHistorySearchLocations(SearchLocationElement::KindText);
    table.reloadData();
    QCOMPARE(table.numberOfRowsInSection(0), 1);
    TableViewCell *text = table.cellForRowAtIndexPath(IndexPath(0, 0));
    // Text entries use the plain cell class and not the one with a name and a country.
    QVERIFY(!qobject_cast<LocationsSearchTableViewCell *>(text));
    QCOMPARE(text->textLabel()->text(), QStringLiteral("harbour"));
    QCOMPARE(text->accessoryType(), TableViewCell::AccessoryNone);
    QVERIFY(!text->accessoryView());
}

void tst_WebcamsSearchViewController::eachCommandSendsItsRequest_data()
{
    QTest::addColumn<int>("kind"); // WebcamListType
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Short local names for the table below; the test function turns the kind into the command to
    // call.
    const int text = WebcamListTypeSearch, place = WebcamListTypeNearPlace, country = WebcamListTypeCountry;
    // The characters &, + and # have a meaning in a URL. Each of these texts has to come back from
    // the query as it was typed.
    QTest::newRow("text with &") << text << "Old town & lake" << kSearchWebcams << "query" << "Old town & lake";
    QTest::newRow("text with +") << text << "a+b" << kSearchWebcams << "query" << "a+b";
    QTest::newRow("text with #") << text << "#1 view=x" << kSearchWebcams << "query" << "#1 view=x";
    // Ten digits are taken as a webcam id and go to the details method, under another key than a
    // text.
    QTest::newRow("ten-digit id") << text << "1234500037" << kDetails << "webcamids" << "1234500037";
    // Only ten digits name a webcam, as the request builder reads them.
    QTest::newRow("five digits, five letters") << text << "12345abcde" << kSearchWebcams << "query" << "12345abcde";
    QTest::newRow("eleven digits") << text << "12345000370" << kSearchWebcams << "query" << "12345000370";
    QTest::newRow("nine digits") << text << "123450003" << kSearchWebcams << "query" << "123450003";
    // Ten characters that a number parser would accept, yet the sign is not a digit, so it stays a
    // text.
    QTest::newRow("minus and nine digits") << text << "-123450003" << kSearchWebcams << "query" << "-123450003";
    // The coordinates hold longitude first, so the latitude the request must carry is the second
    // part.
    QTest::newRow("place") << place << "8.55,47.36667" << kNearby << "lat" << "47.36667";
    QTest::newRow("country") << country << "CH" << kCountry << "country" << "CH";
}

void tst_WebcamsSearchViewController::eachCommandSendsItsRequest()
{
    QFETCH(int, kind);
    QFETCH(QString, query);
    QFETCH(QString, method);
    QFETCH(QString, key);
    QFETCH(QString, value);

    SearchTab tab;
    QVERIFY(tab.show());
    // A command is a list of three: the query, the name that goes with it, and whether more of the
    // same list is to be loaded.
    const QVariantList command{query, query, false};
    if (kind == WebcamListTypeSearch)
        tab.screen.doSearch(command);
    else if (kind == WebcamListTypeNearPlace)
        tab.screen.doNearbySearch(command);
    else
        tab.screen.doCountrySearch(command);
    QVERIFY(settle());
    // The sum over all methods is 1 and so is the count of the expected one, so no other search
    // went out beside it.
    QCOMPARE(tab.directoryRequests(), 1);
    QCOMPARE(tab.server.requestCount(method), 1);
    QCOMPARE(tab.sent(key.toLatin1().constData()), value);
    // The details request names its webcam by id, so no page is looked for there.
    if (method != kDetails)
        QCOMPARE(tab.sent("page"), QStringLiteral("1"));
    QCOMPARE(tab.screen.searchText(), query);
    // A text names the list the viewer pages on by itself; places and countries are named when they
    // are chosen.
    if (kind == WebcamListTypeSearch) {
        QCOMPARE(tab.screen.viewerRequest().type, kind);
        QCOMPARE(*tab.screen.viewerRequest().queryString, query);
    }
    // A place search drops the pin on the place.
    if (kind == WebcamListTypeNearPlace) {
        QVERIFY(tab.screen.mapPin());
        // "8.55,47.36667" was split the right way round: the second number is the latitude.
        QCOMPARE(tab.screen.mapPin()->coordinate().latitude, 47.36667);
        QCOMPARE(tab.screen.mapPin()->coordinate().longitude, 8.55);
    } else {
        QVERIFY(!tab.screen.mapPin());
    }
}

void tst_WebcamsSearchViewController::searchButtonByModeAndText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("method"); // "" nothing sent to the directory
    QTest::addColumn<int>("textHistory");
    QTest::addColumn<bool>("choosing");

    // Each row gives mode, text, expected method, text entries in the history afterwards, and
    // whether the suggestion panel is still open.
    QTest::newRow("webcams mode, text") << 1 << "harbour" << kSearchWebcams << 1 << false;
    QTest::newRow("webcams mode, id") << 1 << "1234500037" << kDetails << 0 << false;
    QTest::newRow("places mode, text") << 0 << "Zurich" << "" << 0 << true;
    // An id is searched at once even in places mode, and in neither mode does it enter the text
    // history.
    QTest::newRow("places mode, id") << 0 << "1234500037" << kDetails << 0 << false;
}

void tst_WebcamsSearchViewController::searchButtonByModeAndText()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, method);
    QFETCH(int, textHistory);
    QFETCH(bool, choosing);

    SearchTab tab;
    QVERIFY(tab.show());
    // The results are judged by the table, so the list segment has to be in front.
    tab.showList();
    tab.screen.searchBar()->becomeFirstResponder();
    tab.chooseMode(mode);
    tab.screen.searchBar()->setText(text);
    tab.pressSearch();
    // Moves just past the delay that Return gives the place search. In the rows that expect a
    // directory search this also proves that no place search was scheduled beside it.
    Clock::advance(WebcamsSearchViewController::kSearchButtonSuggestionDelay + 0.01);
    QVERIFY(settle());
    if (method.isEmpty()) {
        // The places found for the text replace the searching label; nothing is searched yet.
        QTRY_COMPARE_WITH_TIMEOUT(tab.placeSearches(), 1, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(tab.screen.searchLocationsView()->isVisible() && !tab.searching(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 1, kTimeout);
        QCOMPARE(tab.directoryRequests(), 0);
    } else {
        // The directory search is the only request: one in all, and no place search.
        QCOMPARE(tab.server.requestCount(method), 1);
        QCOMPARE(tab.directoryRequests(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
        QCOMPARE(tab.placeSearches(), 0);
    }
    QCOMPARE(tab.screen.searchModeActive(), choosing);
    // Counts the entries of the text kind only, so that an entry of another kind could not hide a
    // missing or extra text.
    int texts = 0;
    for (const auto &old : model().searchHistory())
        texts += old->kind() == SearchLocationElement::KindText ? 1 : 0;
    QCOMPARE(texts, textHistory);
}

// Loads the list page by page through scroll ends and notes the page number of each request. A
// page has 25 webcams: 25, 50, 75, and then the rest.
void tst_WebcamsSearchViewController::pagingFollowsTheLoadedWebcams()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    // 93 webcams of the directory have an "n" in their title.
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 25, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
    QStringList pages{tab.sent("page")};
    for (int expected : {50, 75}) {
        tab.scrollToTheEnd();
        QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), expected, kTimeout);
        pages.append(tab.sent("page"));
    }
    tab.scrollToTheEnd();
    // Not compared with an exact number: the last page holds a webcam without a usable id, which
    // is dropped.
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 75, kTimeout);
    pages.append(tab.sent("page"));
    QCOMPARE(pages, (QStringList{"1", "2", "3", "4"}));
    // Every webcam is loaded: no load-more row, and a scroll end asks nothing more.
    QCOMPARE(tab.table()->numberOfSections(), 1);
    tab.scrollToTheEnd();
    QVERIFY(settle());
    // Four pages, four requests: no scroll end asked twice, and the one at the full list asked
    // nothing.
    QCOMPARE(tab.server.requestCount(kSearchWebcams), 4);

    // A load-more command on a list of fewer than 25 webcams asks for page 1 again and keeps the
    // rows meanwhile.
    tab.screen.doSearch({QStringLiteral("Zurich"), QStringLiteral("Zurich"), false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown() && tab.rows() < 25, kTimeout);
    const int rows = tab.rows();
    // Holds the answer back, so that the rows can be looked at while the load-more request is
    // running.
    tab.server.setDelayMs(300);
    tab.screen.doSearch({QStringLiteral("Zurich"), QString(), true});
    QCOMPARE(tab.sent("page"), QStringLiteral("1"));
    QCOMPARE(tab.rows(), rows);
    QVERIFY(tab.resultsShown());
}

// A directory whose list moved between two pages answers some webcams again; they are dropped, and
// the next page is still the one after the last asked, until the list's end.
void tst_WebcamsSearchViewController::pagingGoesOnPastDroppedRecords()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    // The server repeats three webcams at a page change, as if its list had moved between two
    // requests.
    tab.server.setPageOverlap(3);
    // 93 webcams of the directory have an "n" in their title.
    tab.screen.searchBar()->becomeFirstResponder();
    tab.chooseMode(1);
    tab.type(QStringLiteral("n"));
    tab.pressSearch();
    // Return in webcams mode needs no delay; the clock is moved so that anything typing had
    // scheduled falls due here and not later.
    Clock::advance(WebcamsSearchViewController::kSearchButtonSuggestionDelay + 0.01);
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown() && tab.rows() == 25, kTimeout);
    QStringList pages{tab.sent("page")};
    // The person scrolls to the end of the list with the End key; the list loads more where the
    // scroll comes to rest.
    for (int expected : {47, 72, 0}) {
        // 47 is 25 plus 22, because three of the second page's 25 are repeats. The third page
        // brings 25 new ones, which makes 72. The 0 stands for the last page, whose size is not
        // fixed.
        tab.table()->setFocus();
        QTest::keyClick(tab.table(), Qt::Key_End);
        // The clock stands still by itself; a second is added so that whatever waits for the end
        // of the scroll falls due.
        Clock::advance(1.0);
        // The last page holds a webcam without a usable id, dropped too.
        if (expected == 0)
            QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 90 && tab.table()->numberOfSections() == 1, kTimeout);
        else
            QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), expected, kTimeout);
        pages.append(tab.sent("page"));
    }
    // The pages cannot come from the number of rows: with 47 rows, 47 / 25 + 1 would be 2 and the
    // second page would be asked for again.
    QCOMPARE(pages, (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(tab.server.requestCount(kSearchWebcams), 4);
}

void tst_WebcamsSearchViewController::outcomeShownPerSegment_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("segment");

    // Four outcomes in two segments make eight rows. The map and the list announce the same
    // outcome in different ways.
    for (const char *outcome : {"results", "none", "failed", "nothing sent"}) {
        QTest::addRow("%s, list", outcome) << outcome << int(WebcamsSearchViewController::SearchSegmentList);
        QTest::addRow("%s, map", outcome) << outcome << int(WebcamsSearchViewController::SearchSegmentMap);
    }
}

void tst_WebcamsSearchViewController::outcomeShownPerSegment()
{
    QFETCH(QString, outcome);
    QFETCH(int, segment);

    SearchTab tab;
    QVERIFY(tab.show());
    // The screen opens on the map, so only the list rows have to switch.
    if (segment == WebcamsSearchViewController::SearchSegmentList)
        tab.showList();
    if (outcome == QLatin1String("failed"))
        tab.server.setFailureStatus(500);
    const QString query = outcome == QLatin1String("none") ? QStringLiteral("nowhere at all") : QStringLiteral("Zurich");
    // This country code leads to no request at all, yet the search has to end and say so like one
    // that found nothing.
    if (outcome == QLatin1String("nothing sent"))
        tab.screen.doCountrySearch({QStringLiteral("X1"), QStringLiteral("Nowhere"), false});
    else
        tab.screen.doSearch({query, query, false});
    QVERIFY(settle());
    const bool results = outcome == QLatin1String("results");
    const bool failed = outcome == QLatin1String("failed");
    QTRY_VERIFY_WITH_TIMEOUT(!tab.searching(), kTimeout);
    QCOMPARE(tab.directoryRequests(), outcome == QLatin1String("nothing sent") ? 0 : 1);
    if (segment == WebcamsSearchViewController::SearchSegmentList) {
        // On the list, the result or the no-result view takes the place of the searching views,
        // and no alert comes on top. "Nothing sent" counts as nothing found, not as failed.
        QCOMPARE(tab.resultsShown(), results);
        QCOMPARE(tab.noResultShown(failed), !results);
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
    } else {
        QVERIFY(tab.screen.mapSectionView()->isVisible());
        // The map stays visible whatever happens, so an alert has to tell of a missing result:
        // exactly one, and none when there are results.
        QCOMPARE(AlertView::visibleAlertViews().size(), results ? 0 : 1);
        // A failed search says it failed, not that nothing was found.
        if (!results) {
            QCOMPARE(AlertView::visibleAlertViews().first()->title(),
                     failed ? Bundle::localizedString("TitleListFailed"_tk) : Bundle::localizedString("TitleNoResultsSearch"_tk));
            QCOMPARE(AlertView::visibleAlertViews().first()->message(),
                     failed ? Bundle::localizedString("TextListFailed"_tk) : Bundle::localizedString("TextNoResultsSearch"_tk));
        }
    }
    QCOMPARE(tab.rows() > 0, results);
}

void tst_WebcamsSearchViewController::answerWhileChoosingWaitsForTheChoice()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    // Leaves time to start editing before the answer arrives.
    tab.server.setDelayMs(300);
    tab.screen.doSearch({QStringLiteral("Zurich"), QStringLiteral("Zurich"), false});
    tab.screen.searchBar()->becomeFirstResponder();
    // The search is still running, but editing has opened the choice: from here on the suggestion
    // panel has the screen.
    QVERIFY(tab.screen.searchModeActive());
    QVERIFY(settle());
    // The rows are in, but the suggestion panel stays in front.
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    QVERIFY(tab.screen.searchLocationsView()->isVisible());
    QVERIFY(!tab.screen.tableViewContainer()->isVisible());
    // Cancel ends the choice. The rows that came in meanwhile are shown at once, without a new
    // request.
    tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());
    QVERIFY(tab.resultsShown());
    QVERIFY(!tab.screen.searchLocationsView()->isVisible());
}

void tst_WebcamsSearchViewController::placeSuggestionsWaitForTheLastKeystroke()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.searchBar()->becomeFirstResponder();
    QVERIFY(tab.screen.searchModeActive());
    QVERIFY(tab.screen.searchLocationsView()->isVisible());
    // Each key comes sooner after the one before than the delay, the whole word much later than the
    // first key plus the delay: a search for a part of the word would go out while typing.
    const double gap = WebcamsSearchViewController::kSuggestionDelay * 0.6;
    for (const QChar key : QStringLiteral("Zuric")) {
        QTest::keyClicks(tab.field(), QString(key));
        Clock::advance(gap);
        // qWaitFor returns true if a search does arrive within the 300 ms of real time, so false
        // is the good answer. The test clock does not move meanwhile.
        QVERIFY2(!QTest::qWaitFor([&tab] { return tab.placeSearches() > 0; }, kQuietMs),
                 qPrintable(QStringLiteral("a place search went out while typing, after \"%1\"").arg(tab.field()->text())));
    }
    // One gap has already passed since the last key. This brings the wait to 0.05 s before its
    // end, and the 0.1 s that follow carry it over.
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay - gap - 0.05);
    QVERIFY(!QTest::qWaitFor([&tab] { return tab.placeSearches() > 0; }, kQuietMs));
    Clock::advance(0.1);
    QTRY_COMPARE_WITH_TIMEOUT(tab.placeSearches(), 1, kTimeout);
    QCOMPARE(tab.server.http().requests().last().query.contains("q=Zuric"), true);
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 1, kTimeout);
    auto *cell = qobject_cast<LocationsSearchTableViewCell *>(tab.screen.searchLocations()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    QCOMPARE(cell->locationName()->text(), QStringLiteral("Zurich"));
    // Suggestions come from the place service alone; the directory is not asked until a choice is
    // made.
    QCOMPARE(tab.directoryRequests(), 0);

    // Emptying the text shows the place history at once, without a search.
    model().addSearchHistoryElement(place(QStringLiteral("Bern"), QStringLiteral("Switzerland"), QStringLiteral("7.4,46.9")));
    tab.field()->clear();
    // The change is reported by hand, with an empty text, as the bar reports it to its delegate.
    tab.screen.textDidChange(tab.screen.searchBar(), QString());
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 1);
    Clock::advance(1);
    // Real time for a request that should not exist to reach the server. The count stays at the
    // one search for the typed word.
    QTest::qWait(50);
    QCOMPARE(tab.placeSearches(), 1);
}

// After a search has been shown, typing and then cancelling must restore its text and its rows,
// and drop what the typing had scheduled.
void tst_WebcamsSearchViewController::cancelPutsTheShownSearchBackAndSkipsOneChange()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    tab.screen.doSearch({QStringLiteral("Zurich"), QStringLiteral("Zurich"), false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
    // The text of the last search that brought results is kept apart from what is in the bar;
    // cancel goes back to it.
    QCOMPARE(tab.screen.successfullSearchText(), QStringLiteral("Zurich"));

    // Changes the text of the bar and schedules a place search, which the cancel below has to make
    // void.
    tab.type(QStringLiteral("x"));
    tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());
    QCOMPARE(tab.screen.searchText(), QStringLiteral("Zurich"));
    QVERIFY(tab.resultsShown());
    QVERIFY(tab.screen.revealButton() == tab.screen.navigationItem()->leftBarButtonItem());
    // What typing scheduled falls due without effect: nobody is choosing.
    Clock::advance(1);
    QTest::qWait(50);
    QCOMPARE(tab.placeSearches(), 0);
    // The next change schedules no place search, the one after it does.
    tab.screen.textDidChange(tab.screen.searchBar(), QStringLiteral("Zug"));
    // The pending calls are counted directly, so neither the clock nor the server is needed to see
    // whether the change scheduled one.
    QCOMPARE(DelayedCall::pendingCount(&tab.screen, QStringLiteral("searchSuggestions")), 0);
    tab.screen.textDidChange(tab.screen.searchBar(), QStringLiteral("Zugx"));
    QCOMPARE(DelayedCall::pendingCount(&tab.screen, QStringLiteral("searchSuggestions")), 1);

    // With an empty list, cancel clears the bar.
    WebcamsSearchViewController empty;
    // A screen outside any tab and window. Its view has to be made before the bar can be used.
    empty.view();
    empty.searchBar()->setText(QStringLiteral("typed"));
    empty.searchBarCancelButtonClicked(empty.searchBar());
    QCOMPARE(empty.searchText(), QStringLiteral(""));
}

// The visible note of the suggestion panel that names the text, if any.
static QLabel *visibleNoteNaming(WebcamsSearchViewController &screen, const QString &text)
{
    // Looks through all labels inside the panel, however deeply nested, and returns the first
    // visible one that contains the text, or null.
    for (QLabel *label : screen.searchLocationsView()->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(text))
            return label;
    }
    return nullptr;
}

// Walks through a place search without a match, by mouse and keys: the note that names the text,
// the way back to the map by cancel, and a second choice that must not show the old note.
void tst_WebcamsSearchViewController::placeSearchThatFindsNothingSaysSoAndCancelShowsTheMap()
{
    SearchTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.screen.currentSegment(), int(WebcamsSearchViewController::SearchSegmentMap));
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.mapSectionView()->isVisible(), kTimeout);
    tab.window.activateWindow();
    // Clicks and keys go through the real field here, so the window has to be active.
    QVERIFY(QTest::qWaitForWindowActive(&tab.window));
    // As a person does it: a click into the bar, the keys, Return; the switch stays on places.
    QTest::mouseClick(tab.field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.searchModeActive(), kTimeout);
    QTest::keyClicks(tab.field(), QStringLiteral("Harbour"));
    tab.pressSearch();
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.01);
    // Both the typing and Return ask for suggestions, but one search is sent for them together.
    QTRY_COMPARE_WITH_TIMEOUT(tab.placeSearches(), 1, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(visibleNoteNaming(tab.screen, QStringLiteral("Harbour")), kTimeout);
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 0);
    QVERIFY(!tab.searching());
    QVERIFY(tab.savePng(QStringLiteral("no-place-found")));

    // Cancel, straight after Return, ends the choosing: the map and its Map/List control come back.
    QTest::mouseClick(tab.screen.searchBar()->cancelButton(), Qt::LeftButton);
    // Checked without waiting: one cancel is enough, although Return came just before it.
    QVERIFY(!tab.screen.searchModeActive());
    QCOMPARE(tab.screen.searchText(), QStringLiteral(""));
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.searchLocationsView()->isVisible(), kTimeout);
    QVERIFY(tab.screen.mapSectionView()->isVisible());
    QWidget *root = tab.screen.view();
    QVERIFY(tab.screen.toolbar()->isVisible());
    // The toolbar has to end at the bottom edge of the screen again, not where it stood during the
    // choice.
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.toolbar()->geometry().bottom(), root->rect().bottom(), kTimeout);
    QVERIFY(tab.screen.sectionSegment()->isVisible());
    // Nothing white stands over the map.
    QWidget *atCentre = root->childAt(tab.screen.mapSectionView()->geometry().center());
    QVERIFY(atCentre == tab.screen.mapView() || tab.screen.mapView()->isAncestorOf(atCentre));
    QVERIFY(tab.savePng(QStringLiteral("cancel-after-no-place")));

    // Choosing again, the note stands only for the text it names.
    QTest::mouseClick(tab.field(), Qt::LeftButton);
    QTest::keyClicks(tab.field(), QStringLiteral("Zur"));
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.01);
    // "Zur" finds one place, so there is a row to choose and no reason for a note.
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 1, kTimeout);
    QVERIFY(!visibleNoteNaming(tab.screen, QStringLiteral("“")));
}

void tst_WebcamsSearchViewController::historyKeepsTheLatestTenOfEachKind()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    // One place goes in before the texts. It has to survive them, because the limit of ten holds
    // for each kind separately.
    model().addSearchHistoryElement(place(QStringLiteral("Bern"), QStringLiteral("Switzerland"), QStringLiteral("7.44744,46.94809")));
    tab.screen.searchBar()->becomeFirstResponder();
    tab.chooseMode(WebcamsSearchViewController::SuggestionModeWebcams);
    for (int i = 1; i <= 12; ++i) {
        // Each search ends the editing, so the bar has to be entered again for the next text.
        tab.screen.searchBar()->becomeFirstResponder();
        tab.screen.searchBar()->setText(QStringLiteral("text %1").arg(i));
        tab.pressSearch();
        QVERIFY(settle());
    }
    // The same text again moves to the top instead of counting twice.
    tab.screen.searchBar()->becomeFirstResponder();
    // After twelve texts, 3 to 12 are left. Number 5 is one of them, so it moves to the front and
    // nothing else drops out.
    tab.screen.searchBar()->setText(QStringLiteral("text 5"));
    tab.pressSearch();
    QVERIFY(settle());

    QStringList texts;
    // Entries of both kinds lie in one list, newest first; they are sorted apart here to check
    // each limit by itself.
    int places = 0;
    for (const auto &old : model().searchHistory()) {
        if (old->kind() == SearchLocationElement::KindText)
            texts.append(old->name());
        else
            ++places;
    }
    // Ten names: 5 at the top, then 12 down to 3 without 5. The first two texts have fallen out.
    QCOMPARE(texts, (QStringList{"text 5", "text 12", "text 11", "text 10", "text 9", "text 8", "text 7", "text 6",
                                 "text 4", "text 3"}));
    QCOMPARE(places, 1);
    // The webcams mode lists the text history, newest first.
    tab.screen.searchBar()->becomeFirstResponder();
    // The mode chosen at the start still holds, so opening the bar again lists texts and not
    // places.
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 10);
    QCOMPARE(tab.screen.searchLocations()->cellForRowAtIndexPath(IndexPath(0, 0))->textLabel()->text(), QStringLiteral("text 5"));
    // Choosing an older one searches it and moves it to the top.
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(9, 0));
    QVERIFY(settle());
    QCOMPARE(model().searchHistory().first()->name(), QStringLiteral("text 3"));
    QCOMPARE(tab.sent("query"), QStringLiteral("text 3"));
    QCOMPARE(tab.screen.searchText(), QStringLiteral("text 3"));
}

// Coordinates being typed are no place name, yet Return searches around them: the note under the
// empty suggestions says so rather than "No place called…".
void tst_WebcamsSearchViewController::typedCoordinatesAreNoMissingPlace()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    const QString typed = QStringLiteral("46.5, 7.9");
    // Typed and left standing without Return, so only the suggestions react to it.
    tab.type(typed);
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.01);
    // The note repeats the typed text, so the expected one is built from the localized pattern
    // with the same argument.
    const QString hint = Bundle::localizedString("TextSearchAroundCoordinates"_tk).arg(typed);
    // Collects the texts of all visible labels on the whole screen, so the test does not depend on
    // which label carries the note.
    const auto shownNote = [&tab] {
        QStringList texts;
        for (QLabel *label : tab.screen.view()->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                texts.append(label->text());
        }
        return texts;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownNote().contains(hint), kTimeout);
    const QString missing = Bundle::localizedString("TextNoPlaceFound"_tk).arg(typed);
    // Asked only after the hint has appeared. Before that neither note would be there, and the
    // check would pass without meaning.
    QVERIFY(!shownNote().contains(missing));
}

// Follows one chosen place through its whole use: the choice, the rows, the details and back, and
// the viewer. The directory is asked just once in all of it.
void tst_WebcamsSearchViewController::choosingAPlaceFindsWebcamsNearItAndTheyStay()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    tab.type(QStringLiteral("Zurich"));
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.01);
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 1, kTimeout);
    // Called as the table calls its delegate when a row is tapped.
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    // Longitude first, as the place was found; the request below carries 8.55 as its "lng". The
    // country text is empty, since one search has either a place or a country.
    QCOMPARE(tab.screen.geoSearch(), QStringLiteral("8.55,47.36667"));
    QVERIFY(tab.screen.countrySearch().isEmpty());
    QCOMPARE(tab.screen.searchText(), QStringLiteral("Zurich"));
    QVERIFY(!tab.screen.searchModeActive());
    QVERIFY(tab.screen.mapPin());
    // Choosing a place also puts it at the top of the history.
    QCOMPARE(model().searchHistory().first()->name(), QStringLiteral("Zurich"));
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
    QCOMPARE(tab.server.requestCount(kNearby), 1);
    QCOMPARE(tab.sent("lng"), QStringLiteral("8.55"));
    const int rows = tab.rows();

    // A row's text opens the details; back again, the search and its rows are as they were.
    auto *cell = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(1, 0)));
    QVERIFY(cell);
    // A click at x = 200 lands on the text of the row; at x = 50, further down, on its thumbnail.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 45));
    QVERIFY(qobject_cast<DetailViewController *>(tab.navigation.topViewController()));
    tab.navigation.popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.isAppeared(), kTimeout);
    QVERIFY(tab.resultsShown());
    QCOMPARE(tab.rows(), rows);
    QCOMPARE(tab.screen.searchText(), QStringLiteral("Zurich"));
    // Coming back from the details shows the rows already loaded. The count is still 1.
    QCOMPARE(tab.server.requestCount(kNearby), 1);

    // The thumbnail opens the viewer on the place's list.
    cell = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(1, 0)));
    // The cell was asked for again after the return, because the table may have made its rows anew
    // since.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(50, 45));
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->dataSource(), tab.screen.dataStorage());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeNearPlace));
    // The viewer gets the kind and the query of the search, but no page, together with the
    // screen's own list.
    QCOMPARE(*viewer->loadWebcams()->queryString, QStringLiteral("8.55,47.36667"));
    QVERIFY(!viewer->loadWebcams()->page);
    // Puts the viewer away before the tab and its delegate are destroyed.
    tab.delegate.switchToMainList(1);
}

void tst_WebcamsSearchViewController::choosingACountryThenAPlace()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    model().addSearchHistoryElement(place(QStringLiteral("Zug"), QStringLiteral("Switzerland"), QStringLiteral("8.51745,47.17242")));
    // Added last, so it is row 0, the newest. Its country code is what turns the choice into a
    // country search.
    model().addSearchHistoryElement(place(QStringLiteral("Switzerland"), QStringLiteral("Switzerland"), QStringLiteral("8.01427,47.00016"), QStringLiteral("CH")));
    tab.screen.searchBar()->becomeFirstResponder();
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    QCOMPARE(tab.screen.countrySearch(), QStringLiteral("CH"));
    QVERIFY(tab.screen.geoSearch().isEmpty());
    // A country has no single point, so no pin is dropped, unlike for a place.
    QVERIFY(!tab.screen.mapPin());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kCountry), 1);
    QCOMPARE(tab.sent("country"), QStringLiteral("CH"));
    QCOMPARE(tab.screen.viewerRequest().type, int(WebcamListTypeCountry));

    // Zug is now the second entry; after it, nothing of the country search is left.
    tab.screen.searchBar()->becomeFirstResponder();
    // The suggestions are filled again from the history, because the choice before has changed its
    // order.
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    QCOMPARE(model().getSearchElement(1)->name(), QStringLiteral("Zug"));
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(1, 0));
    // The two kinds exclude each other: choosing a place empties the country text and sets the
    // coordinates, and the other way round above.
    QVERIFY(tab.screen.countrySearch().isEmpty());
    QCOMPARE(tab.screen.geoSearch(), QStringLiteral("8.51745,47.17242"));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), 1);
    QCOMPARE(tab.screen.viewerRequest().type, int(WebcamListTypeNearPlace));
}

// A text handed over from outside is treated by its form: a name leads to places to choose from,
// ten digits to the webcam itself.
void tst_WebcamsSearchViewController::linkStartsASearch()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    // A place name offers the places found for it; the bar shows the name.
    tab.screen.searchString(QStringLiteral("Spring"));
    // The clock is not moved here, so a place search started by a link does not wait for the
    // typing delay.
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 2, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.searchLocationsView()->isVisible() && !tab.searching(), kTimeout);
    QCOMPARE(tab.screen.searchText(), QStringLiteral("Spring"));
    QCOMPARE(tab.directoryRequests(), 0);

    // An id is searched at once, and the bar shows it in place of the name.
    tab.screen.searchString(QStringLiteral("1234500037"));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kDetails), 1);
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
    // An id names one webcam, so the list has one row.
    QCOMPARE(tab.rows(), 1);
    QCOMPARE(tab.screen.searchText(), QStringLiteral("1234500037"));
}

void tst_WebcamsSearchViewController::positionTextsInTheCLocale()
{
    // Sets a locale with a decimal comma for the length of this test. Positions must still be read
    // and written with a point.
    const CommaDecimalLocale german;

    // The input has longitude first, the result latitude first, with six decimals and a blank
    // between.
    QCOMPARE(WebcamsSearchViewController::positionTextOfCoordinates(QStringLiteral("8.5,47.3")),
             QStringLiteral("47.300000 8.500000"));
    QCOMPARE(WebcamsSearchViewController::positionTextOfCoordinates(QStringLiteral("-122.4194,37.7749")),
             QStringLiteral("37.774900 -122.419400"));
    // Anything but two parts gives "0 0": one number alone, as here, or three in the next check.
    QCOMPARE(WebcamsSearchViewController::positionTextOfCoordinates(QStringLiteral("8.5")), QStringLiteral("0 0"));
    QCOMPARE(WebcamsSearchViewController::positionTextOfCoordinates(QStringLiteral("1,2,3")), QStringLiteral("0 0"));

    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.doNearbySearch({QStringLiteral("8.5,47.3"), QStringLiteral("Somewhere"), false});
    QVERIFY(settle());
    // With a comma locale, a parser that follows it would stop at the point and read 47.
    QCOMPARE(tab.screen.mapPin()->coordinate().latitude, 47.3);
    QCOMPARE(tab.screen.mapPin()->coordinate().longitude, 8.5);
    // The request carries the digits as they were given, not padded to six decimals as in the
    // position text.
    QCOMPARE(tab.sent("lat"), QStringLiteral("47.3"));
    QCOMPARE(tab.sent("lng"), QStringLiteral("8.5"));

    // The detail button of a place row pushes the map of the place, its position in the C locale.
    tab.screen.searchBar()->becomeFirstResponder();
    model().addSearchHistoryElement(place(QStringLiteral("Zug"), QStringLiteral("Switzerland"), QStringLiteral("8.5,47.3")));
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    auto *button = qobject_cast<QAbstractButton *>(
        tab.screen.searchLocations()->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryView());
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The search screen and the pushed map.
    QCOMPARE(tab.navigation.viewControllers().size(), 2);
    auto *map = qobject_cast<MapInternalViewController *>(tab.navigation.topViewController());
    QVERIFY(map);
    QCOMPARE(map->externalLink(), QStringLiteral("47.300000 8.500000"));
    QCOMPARE(map->markerTitle(), QStringLiteral("Zug"));
    tab.navigation.popToRootViewController(false);
    // The checks have run, but without such a locale in the C library they show less than
    // intended, so the test is reported as skipped and not as passed.
    if (!german.cLibrary())
        QSKIP(CommaDecimalLocale::missingMessage());
}

void tst_WebcamsSearchViewController::placesOffTheEarthSearchAndMapNothing_data()
{
    QTest::addColumn<QString>("coordinates");
    // Longitude first again: the first four rows have an impossible longitude and the last one an
    // impossible latitude.
    QTest::newRow("far east") << "1e+300,10";
    QTest::newRow("past 3e18 west") << "-4e18,10";
    QTest::newRow("infinite") << "inf,10";
    // A double ends near 1.8e308, so 1e400 cannot be read as a finite number.
    QTest::newRow("past what a double holds") << "1e400,10";
    // Latitude ends at 90 degrees; the longitude of this row is an ordinary one.
    QTest::newRow("past the pole") << "8.5,95";
}

// Such a place once hung the map for good as its pin went up, and again each time it was chosen
// from the history.
void tst_WebcamsSearchViewController::placesOffTheEarthSearchAndMapNothing()
{
    QFETCH(QString, coordinates);
    SearchTab tab;
    QVERIFY(tab.show());
    // The map has to be in front, because that is where the pin of a chosen place would go up.
    QVERIFY(tab.screen.mapView()->isVisible());

    tab.screen.searchBar()->becomeFirstResponder();
    model().addSearchHistoryElement(place(QStringLiteral("Far"), QStringLiteral("Nowhere"), coordinates));
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    // Chosen from the history, which takes its entries as they are. The check therefore has to
    // come at the choice.
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    QVERIFY(settle());
    QVERIFY(!tab.screen.mapPin());
    QCOMPARE(tab.server.requestCount(kNearby), 0);
    // Nothing was sent, so no answer will end the search; the screen has to leave its searching
    // state by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.searching(), kTimeout);

    // A place on the earth still finds its webcams afterwards.
    tab.screen.doNearbySearch({QStringLiteral("8.5,47.3"), QStringLiteral("Zurich"), false});
    QVERIFY(settle());
    QVERIFY(tab.screen.mapPin());
    QCOMPARE(tab.server.requestCount(kNearby), 1);
}

void tst_WebcamsSearchViewController::offlineSendsNothingAndReconnectingRepeats()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    // The delegate learns of the new status while the event loop runs, so the test waits for it
    // before it searches.
    QTRY_COMPARE_WITH_TIMEOUT(tab.delegate.isOnline(), 0, kTimeout);
    tab.screen.searchBar()->becomeFirstResponder();
    tab.chooseMode(WebcamsSearchViewController::SuggestionModeWebcams);
    tab.screen.searchBar()->setText(QStringLiteral("Zurich"));
    tab.pressSearch();
    // The offline view, and no spinner left turning behind it.
    QVERIFY(tab.blank("TitleOffline"_tk, "TextOffline"_tk));
    QVERIFY(!tab.screen.searchingActivity()->isAnimating());
    // The search is remembered but not sent.
    QCOMPARE(tab.directoryRequests(), 0);

    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
    // The change of status alone repeats the search kept from before, and it does so once.
    QCOMPARE(tab.server.requestCount(kSearchWebcams), 1);
    QCOMPARE(tab.sent("query"), QStringLiteral("Zurich"));

    // Back to nothing searched: the blank view has its own texts again.
    tab.screen.searchBar()->setText(QStringLiteral(""));
    tab.screen.searchBar()->becomeFirstResponder();
    tab.pressSearch();
    // The rows of the last search are removed by hand and the segment is drawn anew, which leaves
    // a screen with neither text nor rows.
    tab.screen.travelDataStorage()->cleanList();
    tab.screen.renderSegment(true);
    QVERIFY(tab.blank("TitleEmptySearch"_tk, "TextEmptySearch"_tk));
}

void tst_WebcamsSearchViewController::failureOfAnotherListLeavesTheSearchRunning()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    tab.server.setDelayMs(400);
    tab.screen.doSearch({QStringLiteral("Zurich"), QStringLiteral("Zurich"), false});
    QVERIFY(tab.searching());
    // The same notification the screen gets when its own request fails, but with the URL of
    // another one. The screen has to compare the URL before it ends its search.
    NotificationCenter::defaultCenter().postNotification(
        WebcamTravelQueueController::kWebcamListFailed, tab.server.baseURL() + QStringLiteral("/rest?other"));
    // Checked while its own answer is still held back: still searching, and no alert.
    QVERIFY(tab.searching());
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
}

// Saves one picture for each state of the screen, in the order a user would meet them: history,
// suggestions, results, no result, offline. Each picture is taken only after a check that its
// state is reached.
void tst_WebcamsSearchViewController::searchScreenRendersToPng()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    model().addSearchHistoryElement(place(QStringLiteral("Paris"), QStringLiteral("France"), QStringLiteral("2.3488,48.85341")));
    model().addSearchHistoryElement(place(QStringLiteral("Zermatt"), QStringLiteral("Switzerland"), QStringLiteral("7.74912,46.02126")));
    model().addSearchHistoryElement(place(QStringLiteral("Bern"), QStringLiteral("Switzerland"), QStringLiteral("7.44744,46.94809")));
    tab.screen.searchBar()->becomeFirstResponder();
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.01);
    // The three places added above, without a place search: an empty bar shows the history.
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 3, kTimeout);
    QVERIFY(tab.savePng(QStringLiteral("history")));

    QTest::keyClicks(tab.field(), QStringLiteral("Z"));
    Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.01);
    QTRY_COMPARE_WITH_TIMEOUT(tab.placeSearches(), 1, kTimeout);
    // An empty text stands for no cell, or one of another class, so it can be polled while the
    // rows are changing.
    const auto firstName = [&tab] {
        auto *cell = qobject_cast<LocationsSearchTableViewCell *>(tab.screen.searchLocations()->cellForRowAtIndexPath(IndexPath(0, 0)));
        return cell ? cell->locationName()->text() : QString();
    };
    // The history has Bern in its first row, so Zurich there shows that the suggestions have
    // replaced it.
    QTRY_COMPARE_WITH_TIMEOUT(firstName(), QStringLiteral("Zurich"), kTimeout);
    QVERIFY(tab.savePng(QStringLiteral("suggestions")));

    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(tab.resultsShown(), kTimeout);
    // From here the clock runs by itself, so that timed work goes on while the thumbnails load.
    Clock::useSystemTime();
    // The results were shown under the fixed clock; the table is asked for its thumbnails before
    // the picture waits for them.
    tab.table()->showThumbnails();
    QVERIFY(tab.savePng(QStringLiteral("results"), [&tab] { return rowThumbnailsShown(tab.table()); }));

    tab.screen.doSearch({QStringLiteral("nowhere at all"), QStringLiteral("nowhere at all"), false});
    tab.screen.searchBar()->setText(QStringLiteral("nowhere at all"));
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.noResultShown(), kTimeout);
    QVERIFY(tab.savePng(QStringLiteral("no-result")));

    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QTRY_COMPARE_WITH_TIMEOUT(tab.delegate.isOnline(), 0, kTimeout);
    // Draws the segment again, because the no-result view of the last search is still in front.
    tab.screen.renderSegment(true);
    QVERIFY(tab.blank("TitleOffline"_tk, "TextOffline"_tk));
    QVERIFY(tab.savePng(QStringLiteral("offline")));
}

void tst_WebcamsSearchViewController::mapAreaSearchAsksForTheVisibleCorners_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("span"); // degrees of longitude; 0 the whole world and more

    // Each row gives the centre and the width asked for. The map may show more than that, so the
    // expected corners are read from the map itself.
    QTest::newRow("the Alps") << 46.5 << 8.5 << 6.0;
    // Ten degrees either side of 179 run from 169 to 189, which is -171: the eastern corner has
    // the smaller number.
    QTest::newRow("across the date line") << 20.0 << 179.0 << 20.0;
    // A centre on the equator with the whole world in view, so that the view reaches past both
    // edges of the map.
    QTest::newRow("world narrower than the view") << 0.0 << 0.0 << 0.0;
}

void tst_WebcamsSearchViewController::mapAreaSearchAsksForTheVisibleCorners()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, span);

    SearchTab tab;
    QVERIFY(tab.show());
    MapView *map = tab.screen.mapView();
    QVERIFY(map->isVisible());
    CoordinateRegion region;
    region.center = {latitude, longitude};
    // The height is half the width; a width of 0 stands for 170 by 360 degrees.
    region.span = {span > 0 ? span / 2 : 170.0, span > 0 ? span : 360.0};
    map->setRegion(region, false);
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    // One request, although the map has both opened and moved: the move restarts the delay.
    QCOMPARE(tab.server.requestCount(kMapArea), 1);
    Corners expected = cornersOf(map);
    // Beyond its edges the map has no webcams, so the latitudes sent stop at the largest the
    // projection has.
    if (span == 0) {
        // The view is taller than the world: its edges, not what lies beyond them.
        QVERIFY(map->visibleMapRect().size.height > MapProjection::WorldSize);
        expected.north = MapProjection::MaximumLatitude;
        expected.south = -MapProjection::MaximumLatitude;
    }
    // The pairing matters when this is changed: sw_lat and sw_lng carry the upper left corner,
    // ne_lat and ne_lng the lower right one.
    QCOMPARE(tab.sent("sw_lat"), sixDecimals(expected.north));
    QCOMPARE(tab.sent("sw_lng"), sixDecimals(expected.west));
    QCOMPARE(tab.sent("ne_lat"), sixDecimals(expected.south));
    QCOMPARE(tab.sent("ne_lng"), sixDecimals(expected.east));
    // The zoom level follows from the degrees of longitude in view and the width of the map.
    QCOMPARE(tab.sent("z").toInt(), WebcamListRequest::zoomLevel(map->region().span.longitudeDelta, map->width()));
    QVERIFY(tab.screen.mapSearchMode());
}

void tst_WebcamsSearchViewController::mapAreaSearchWaitsForTheMapToRest()
{
    SearchTab tab;
    QVERIFY(tab.show());
    MapView *map = tab.screen.mapView();
    // Lets the area search of the freshly opened map go out first. The counts below start from
    // there.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    const int first = tab.server.requestCount(kMapArea);
    // Three moves, half a second apart. Each restarts the delay, so 1.5 s after the first move
    // nothing has been sent.
    for (double longitude : {7.0, 8.0, 9.0}) {
        map->setCenterCoordinate({46.5, longitude}, false);
        Clock::advance(0.5);
    }
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), first);
    // Now 1.01 s have passed since the last move, which is past the delay: one search for all
    // three moves.
    Clock::advance(0.51);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), first + 1);

    // With a text in the bar the map never searches its area.
    tab.screen.searchBar()->setText(QStringLiteral("harbour"));
    // The map moves again and plenty of time passes, but a text in the bar belongs to a text
    // search, so the area must not replace its results.
    map->setCenterCoordinate({47.0, 8.0}, false);
    Clock::advance(2);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), first + 1);
}

void tst_WebcamsSearchViewController::hiddenMapReportsTheRegionItWouldShow()
{
    SearchTab tab;
    QVERIFY(tab.show());
    // Only the list is visible; the map lies behind it without a layout of its own being triggered
    // by showing.
    tab.showList();
    QVERIFY(!tab.screen.mapView()->isVisible());
    // The screen changes its size while the map is hidden.
    QWidget *root = tab.screen.view();
    // Makes the screen 100 pixels shorter. A map that kept its old size would report a southern
    // edge too far down.
    root->resize(root->width(), root->height() - 100);
    tab.screen.renderSegment(true);
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), 1);
    MapView *map = tab.screen.mapView();
    // The hidden map already has the size of its section: the height of the screen less the
    // toolbar.
    QCOMPARE(map->size(), tab.screen.mapSectionView()->size());
    QCOMPARE(map->height(), root->height() - WebcamsSearchViewController::kToolbarHeight);
    const Corners expected = cornersOf(map);
    // The view may reach below the edge of the world, in which case the edge is sent and not the
    // corner of the view.
    QCOMPARE(tab.sent("ne_lat"), sixDecimals(std::max(expected.south, -MapProjection::MaximumLatitude)));
}

// A long press drops the pin first and searches after a further delay. The test checks each stage
// just before and just after its time.
void tst_WebcamsSearchViewController::longPressDropsAPinAndSearchesNearIt()
{
    SearchTab tab;
    QVERIFY(tab.show());
    MapView *map = tab.screen.mapView();
    map->setRegion({{47.37, 8.54}, {0.5, 0.5}}, false);
    // The search for the area goes out now, so that it cannot fall into the counts of the pin
    // search.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    const QPoint at(160, 150);
    // Taken before the press, while the map certainly stands as it will be pressed.
    const LocationCoordinate pressed = map->convertPointToCoordinate(at, map);
    QTest::mousePress(map, Qt::LeftButton, {}, at);
    // The button is still down while the clock passes the limit: the press counts by its length,
    // not by its release.
    Clock::advance(WebcamsSearchViewController::kLongPressSeconds + 0.01);
    // The pin drops at once, purple.
    QVERIFY(tab.screen.mapPin());
    // Exactly the point pressed. Once the search has run, the pin stands at the same point rounded
    // to six decimals.
    QCOMPARE(tab.screen.mapPin()->latitude(), pressed.latitude);
    auto *pin = qobject_cast<PinAnnotationView *>(map->viewForAnnotation(tab.screen.mapPin()));
    QVERIFY(pin);
    QCOMPARE(pin->pinColor(), PinAnnotationView::PinColorPurple);
    QTest::mouseRelease(map, Qt::LeftButton, {}, at);
    const int nearby = tab.server.requestCount(kNearby);
    // 0.05 s before the delay ends no search has gone out; the next 0.1 s carry it past the end.
    Clock::advance(WebcamsSearchViewController::kPinSearchDelay - 0.05);
    QCOMPARE(tab.server.requestCount(kNearby), nearby);
    Clock::advance(0.1);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), nearby + 1);
    // The text for the search has longitude first and no blank. The bar shows the same two numbers
    // the other way round.
    const QString text = sixDecimals(pressed.longitude) + QLatin1Char(',') + sixDecimals(pressed.latitude);
    // The bar reads latitude first, as a person types it.
    QCOMPARE(tab.screen.searchText(), sixDecimals(pressed.latitude) + QStringLiteral(", ") + sixDecimals(pressed.longitude));
    QCOMPARE(tab.screen.geoSearch(), text);
    QCOMPARE(tab.sent("lat"), sixDecimals(pressed.latitude));
    QVERIFY(!tab.screen.mapSearchMode());
    // The pin has been set again from the text of the search, so it carries the rounded latitude.
    QCOMPARE(tab.screen.mapPin()->latitude(), sixDecimals(pressed.latitude).toDouble());
}

void tst_WebcamsSearchViewController::typedCoordinatesSearchAroundThem_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("coordinates");
    // 0 is the places switch and 1 the webcams switch; coordinates have to work the same under
    // both.
    for (const int mode : {0, 1}) {
        const char *name = mode == 0 ? "places" : "title";
        // Typed latitude first, kept longitude first: "46.5,11.35" becomes "11.35,46.5". A comma,
        // a comma with a blank, or a blank alone may part the two.
        QTest::addRow("%s, comma", name) << mode << "46.5,11.35" << "46.5" << "11.35,46.5";
        QTest::addRow("%s, comma and blank", name) << mode << "47.3769, 8.5417" << "47.3769" << "8.5417,47.3769";
        // A sign is part of the number and must not be taken for a separator.
        QTest::addRow("%s, blank", name) << mode << "-33.9 18.4" << "-33.9" << "18.4,-33.9";
    }
}

// Coordinates typed as latitude, longitude (as a dropped pin writes them) search around that
// point, under either switch, instead of answering that no place has that name.
void tst_WebcamsSearchViewController::typedCoordinatesSearchAroundThem()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, latitude);
    QFETCH(QString, coordinates);
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.searchBar()->becomeFirstResponder();
    tab.chooseMode(mode);
    const int nearby = tab.server.requestCount(kNearby);
    // Typed key by key, so the suggestions are scheduled as well; Return has to go ahead of them.
    QTest::keyClicks(tab.field(), typed);
    tab.pressSearch();
    QVERIFY(settle());
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.requestCount(kNearby), nearby + 1, kTimeout);
    // The digits arrive as typed, without the padding that a dropped pin gets.
    QCOMPARE(tab.sent("lat"), latitude);
    QCOMPARE(tab.screen.geoSearch(), coordinates);
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

void tst_WebcamsSearchViewController::longPressWhereNoWebcamIsSaysNoneWasFound()
{
    SearchTab tab;
    QVERIFY(tab.show());
    MapView *map = tab.screen.mapView();
    // The South Atlantic, far from every webcam.
    map->setRegion({{-40, -20}, {8, 8}}, false);
    // The area has no webcams either, but its search says nothing about it: one alert is expected
    // in the end, for the pin alone.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    const QPoint at(map->width() / 2, map->height() / 2);
    QTest::mousePress(map, Qt::LeftButton, {}, at);
    Clock::advance(WebcamsSearchViewController::kLongPressSeconds + 0.01);
    QTest::mouseRelease(map, Qt::LeftButton, {}, at);
    Clock::advance(WebcamsSearchViewController::kPinSearchDelay + 0.01);
    QVERIFY(settle());
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    // Not the help of the empty search: what the list says when nothing was found.
    AlertView *alert = AlertView::visibleAlertViews().first();
    QCOMPARE(alert->title(), Bundle::localizedString("TitleNoResultsSearch"_tk));
    QCOMPARE(alert->message(), Bundle::localizedString("TextNoResultsSearch"_tk));
    QCOMPARE(tab.rows(), 0);
    // The pin stays, although nothing was found near it.
    QVERIFY(tab.screen.mapPin());
}

void tst_WebcamsSearchViewController::resultsFitWithEveryMarkerWhole_data()
{
    // Results close together, far apart and in between, since the map has to find a fitting region
    // for each.
    QTest::addColumn<QString>("text");
    QTest::newRow("the webcams of one town") << "Zurich";
    QTest::newRow("harbours around the world") << "Harbour";
    QTest::newRow("lakes in two countries") << "Lake";
}

// After a text search the map moves to show all results. Each marker's picture has to lie wholly
// inside the map, not just the point it marks.
void tst_WebcamsSearchViewController::resultsFitWithEveryMarkerWhole()
{
    QFETCH(QString, text);
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.searchBar()->becomeFirstResponder();
    tab.chooseMode(1);
    QTest::keyClicks(tab.field(), text);
    tab.pressSearch();
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 1 && webcamMarkers(tab.screen) > 0 && !tab.searching(), kTimeout);
    MapView *map = tab.screen.mapView();
    // The zoom and the markers are judged once the map has come to rest with its tiles.
    QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTimeout);
    // The offline map: never deeper than its outlines draw.
    QVERIFY(map->showsOfflineMap());
    // The small addend allows for rounding in the zoom level, which is computed as a fraction.
    QVERIFY2(map->zoomLevel() <= map->maximumRegionZoomLevel() + 1e-9, qPrintable(QString::number(map->zoomLevel())));
    int whole = 0;
    for (const auto &annotation : map->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        if (!marker || !marker->webcam())
            continue;
        AnnotationView *view = map->viewForAnnotation(annotation);
        // The view's rectangle is compared, in the map's coordinates. A marker without a view
        // fails as well.
        QVERIFY2(view && map->rect().contains(view->geometry()),
                 qPrintable(marker->title() + QLatin1Char(' ') + (view ? QStringLiteral("%1,%2").arg(view->x()).arg(view->y()) : QString())));
        ++whole;
    }
    // The loop has seen as many markers as the helper counts, so it did not pass by looking at
    // none, and no callout was among them.
    QCOMPARE(whole, webcamMarkers(tab.screen));
}

void tst_WebcamsSearchViewController::calloutNamesItsWebcam()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.doSearch({QStringLiteral("Harbour"), QStringLiteral("Harbour"), false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 2 && webcamMarkers(tab.screen) > 0 && !tab.searching(), kTimeout);
    MapView *map = tab.screen.mapView();
    std::shared_ptr<MyAnnotation> chosen;
    for (const auto &annotation : map->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        // The city picks the marker. If several match, the last one is kept; any of them will do.
        if (marker && marker->webcam() && marker->webcam()->city().contains(QStringLiteral("Sydney")))
            chosen = marker;
    }
    QVERIFY(chosen);
    AnnotationView *markerView = map->viewForAnnotation(chosen);
    QVERIFY(markerView);
    // A click on the marker, as a person taps it.
    QTest::mouseClick(map, Qt::LeftButton, {}, markerView->geometry().center());
    // The callout does not open with the click but after a short delay, which only the test clock
    // can end.
    Clock::advance(WebcamsSearchViewController::kCalloutDelay + 0.01);
    auto *callout = qobject_cast<CalloutMapAnnotationView *>(map->viewForAnnotation(tab.screen.calloutAnnotation()));
    QVERIFY(callout);
    // The callout takes its title from the webcam of the marker that was clicked.
    QCOMPARE(callout->title(), chosen->webcam()->title());
    QVERIFY(callout->title().startsWith(QStringLiteral("Sydney ")));
    // The picture below needs the callout at full size, so its opening has to be over.
    QTRY_COMPARE_WITH_TIMEOUT(callout->scale(), 1.0, kTimeout);
    // Written in white across the top of the thumbnail.
    const QImage drawn = callout->grab().toImage();
    const QRect band = callout->titleRect();
    int white = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            // The picture may have more pixels than the widget has units. On a screen with twice
            // the density, x = 10 is read at pixel 20.
            const QColor pixel = drawn.pixelColor(x * drawn.width() / callout->width(), y * drawn.height() / callout->height());
            // A pixel counts as white when all three colours are above 240, which leaves out the
            // softened edges of the letters.
            white += pixel.red() > 240 && pixel.green() > 240 && pixel.blue() > 240;
        }
    }
    // A few bright pixels could come from the thumbnail; more than 15 are needed to speak of
    // writing.
    QVERIFY2(white > 15, qPrintable(QString::number(white)));
    // And it is the title that is written there: without one, the band shows the thumbnail alone.
    chosen->webcam()->setTitle(QString());
    const QImage untitled = callout->grab().toImage();
    QVERIFY(untitled.copy(band) != drawn.copy(band));
    // Below the band, with a small margin, the pictures are the same: taking the title away has
    // changed nothing but the band.
    QCOMPARE(untitled.copy(0, band.bottom() + 2, drawn.width(), drawn.height() - band.bottom() - 2),
             drawn.copy(0, band.bottom() + 2, drawn.width(), drawn.height() - band.bottom() - 2));
}

void tst_WebcamsSearchViewController::markersFollowTheListOnePerPlaceAndTitle_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("withoutPosition"); // a result has none
    QTest::newRow("every result placed") << QStringLiteral("Zurich") << false;
    // The directory gives one of Lisbon's webcams without a latitude.
    QTest::newRow("a result without a position") << QStringLiteral("Lisbon") << true;
}

void tst_WebcamsSearchViewController::markersFollowTheListOnePerPlaceAndTitle()
{
    QFETCH(QString, place);
    QFETCH(bool, withoutPosition);
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.doSearch({place, place, false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 1 && webcamMarkers(tab.screen) > 0, kTimeout);
    // One marker per position and title among the records that have a position.
    QSet<QString> places;
    int unplaced = 0;
    for (const auto &webcam : tab.screen.travelDataStorage()->webcamsDictionary()) {
        if (const auto point = webcam->geoPoint())
            places.insert(QStringLiteral("%1 %2 %3").arg(float(point->latitude)).arg(float(point->longitude)).arg(webcam->title()));
        else
            ++unplaced;
    }
    // Makes sure the row tests what it says: one search has a result without a position, the other
    // has none.
    QCOMPARE(unplaced > 0, withoutPosition);
    // Fewer markers than rows are possible, since webcams at one place with one title share a
    // marker.
    QCOMPARE(webcamMarkers(tab.screen), places.size());
    for (const auto &annotation : tab.screen.mapView()->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        // A missing position must leave the marker out, not put it at 0, 0 in the Atlantic.
        if (marker && marker->webcam())
            QVERIFY2(marker->latitude() != 0 || marker->longitude() != 0, qPrintable(marker->title()));
    }
    // Each annotation is either drawn by the webcam marker's view or is the pin; nothing else may
    // lie on the map here.
    for (const auto &annotation : tab.screen.mapView()->annotations())
        QVERIFY(qobject_cast<MyMapAnnotationView *>(tab.screen.mapView()->viewForAnnotation(annotation))
                || std::dynamic_pointer_cast<MyAnnotation>(annotation) == tab.screen.mapPin());
    // Adding the same list again adds nothing.
    tab.screen.addNearbyMarkers(false);
    QCOMPARE(webcamMarkers(tab.screen), places.size());
    // A new search takes the old markers away.
    tab.server.setDelayMs(300);
    // The answer is held back, so the count below shows that the old markers go when the search
    // starts and not when it ends.
    tab.screen.doSearch({QStringLiteral("nowhere at all"), QStringLiteral("nowhere at all"), false});
    QCOMPARE(webcamMarkers(tab.screen), 0);
}

// The answer to an area search can arrive when the map has already moved on. What lies outside the
// view by then has to be missing from both the map and the list.
void tst_WebcamsSearchViewController::mapAreaAnswerPrunesWhatLeftTheViewFromMapAndList()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showList();
    MapView *map = tab.screen.mapView();
    // Switzerland: Zurich, Geneva, Zermatt, Lucerne.
    map->setRegion({{46.8, 8.0}, {3.0, 4.0}}, false);
    // Keeps the answer away long enough to move the map in between.
    tab.server.setDelayMs(500);
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    // The region was set before the opening map's own search fell due, so nothing has been sent
    // yet and the one request below is for Switzerland.
    QCOMPARE(tab.server.http().requestCount(QStringLiteral("/rest")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.requestCount(kMapArea), 1, kTimeout);
    // Panned east before the answer comes: Geneva has left the view.
    map->setCenterCoordinate({46.8, 9.5}, false);
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    const MapRect visible = map->visibleMapRect();
    // Without this the test could pass for the wrong reason: the map has to have moved far enough
    // for something to be dropped.
    QVERIFY(!MapProjection::mapRectContainsCoordinate(visible, {46.2044, 6.1432}));
    for (const auto &webcam : tab.screen.travelDataStorage()->webcamsDictionary()) {
        const auto point = webcam->geoPoint();
        // A webcam without a position cannot lie in the view, so none may be left in the list.
        QVERIFY(point);
        QVERIFY2(MapProjection::mapRectContainsCoordinate(visible, {point->latitude, point->longitude}), qPrintable(webcam->city()));
    }
    // Here each row has its own marker, so both numbers have to agree.
    QCOMPARE(webcamMarkers(tab.screen), tab.rows());
    // The table shows the same rows as the map, and no load-more row that would run an older search.
    QCOMPARE(tab.table()->numberOfRowsInSection(0), tab.rows());
    QCOMPARE(tab.table()->numberOfSections(), 1);

    // Zooming out starts the area list afresh.
    map->setRegion({{46.8, 9.5}, {20.0, 30.0}}, false);
    // Read straight after the zoom: the old rows are gone before a new search has even fallen due.
    QCOMPARE(tab.rows(), 0);
    QCOMPARE(webcamMarkers(tab.screen), 0);
}

void tst_WebcamsSearchViewController::olderAreaAnswerLeavesALaterTextSearchWhole()
{
    SearchTab tab;
    QVERIFY(tab.show());
    MapView *map = tab.screen.mapView();
    // Switzerland: most webcams with an "n" lie outside.
    map->setRegion({{46.8, 8.0}, {3.0, 4.0}}, false);
    // Long enough for the whole text search to start and end before the area's answer arrives.
    tab.server.setDelayMs(800);
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.requestCount(kMapArea), 1, kTimeout);
    // The user searches a text while the area's answer is on its way; it arrives last.
    tab.server.setDelayMs(0);
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    // Waits for both requests, so the older answer has certainly been handled when the rows are
    // read.
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    // The map has fitted itself to the results. Had that move scheduled an area search, it would
    // fall due now and show in the count.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), 1);
    QVERIFY(!tab.screen.mapSearchMode());
    // The ids are kept with their order. A number of rows would not show one webcam dropped and
    // another slipped in.
    QStringList shown;
    for (const auto &webcam : tab.screen.travelDataStorage()->webcamsDictionary())
        shown.append(webcam->webcamtravelid());
    QVERIFY(webcamMarkers(tab.screen) > 0);

    // The same text searched alone gives the same rows.
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    // The second run has no area search beside it and serves as the measure for the first.
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0, kTimeout);
    QStringList alone;
    for (const auto &webcam : tab.screen.travelDataStorage()->webcamsDictionary())
        alone.append(webcam->webcamtravelid());
    QCOMPARE(shown, alone);
}

void tst_WebcamsSearchViewController::searchIntoAnEmptiedBarKeepsItsResultsOnTheMap_data()
{
    // The two empty states are tested apart, because a bar left alone and one that was cancelled
    // hold different kinds of empty text.
    QTest::addColumn<bool>("cancelFirst"); // cancel leaves an empty, not an absent, text
    QTest::addColumn<QString>("command");  // "link", "text" or "country"
    QTest::addColumn<QString>("query");

    QTest::newRow("untouched bar, linked id") << false << "link" << "1234500037";
    QTest::newRow("cancelled bar, linked id") << true << "link" << "1234500037";
    QTest::newRow("cancelled bar, text") << true << "text" << "harbour";
    QTest::newRow("cancelled bar, country") << true << "country" << "CH";
}

// A command may search without anyone typing. The map must then treat its area as taken by that
// search, although the bar was empty before.
void tst_WebcamsSearchViewController::searchIntoAnEmptiedBarKeepsItsResultsOnTheMap()
{
    QFETCH(bool, cancelFirst);
    QFETCH(QString, command);
    QFETCH(QString, query);

    SearchTab tab;
    QVERIFY(tab.show());
    if (cancelFirst) {
        tab.screen.searchBar()->becomeFirstResponder();
        tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());
        QCOMPARE(tab.screen.searchText(), QStringLiteral(""));
    }
    // The opening map's own area search is let through first, and the count taken after it is the
    // one that must not grow.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    const int areaSearches = tab.server.requestCount(kMapArea);

    if (command == QLatin1String("link"))
        tab.screen.searchString(query);
    else if (command == QLatin1String("text"))
        tab.screen.doSearch({query, query, false});
    else
        tab.screen.doCountrySearch({query, query, false});
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 0 && !tab.searching(), kTimeout);
    // The ids as the search brought them, to be compared once the map has moved.
    QStringList found;
    for (const auto &webcam : tab.screen.travelDataStorage()->webcamsDictionary())
        found.append(webcam->webcamtravelid());

    // The map fits itself to the results, an animated move that ends on a later turn of the event
    // loop; that move must not start an area search over them.
    QCoreApplication::processEvents();
    // Moves past the delay that an area search started by the map's own move would have.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), areaSearches);
    QVERIFY(!tab.screen.mapSearchMode());
    QStringList shown;
    for (const auto &webcam : tab.screen.travelDataStorage()->webcamsDictionary())
        shown.append(webcam->webcamtravelid());
    QCOMPARE(shown, found);
    // The bar now shows what was searched, which is also what keeps the map from searching its
    // area.
    QCOMPARE(tab.screen.searchText(), query);
}

void tst_WebcamsSearchViewController::calloutOpensTheViewerAtItsWebcam()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.doSearch({QStringLiteral("Zurich"), QStringLiteral("Zurich"), false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 2 && webcamMarkers(tab.screen) > 0, kTimeout);
    std::shared_ptr<MyAnnotation> chosen;
    for (const auto &annotation : tab.screen.mapView()->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        // Looks for the marker of the third row by its id. That gives a known index to compare
        // with the viewer's page.
        if (marker && marker->webcam() && marker->webcam()->webcamtravelid() == tab.screen.travelDataStorage()->getWebcam(2)->webcamtravelid())
            chosen = marker;
    }
    QVERIFY(chosen);
    tab.screen.mapView()->selectAnnotation(chosen, false);
    // Not there yet: selecting a marker only schedules the callout.
    QVERIFY(!tab.screen.mapView()->annotations().contains(tab.screen.calloutAnnotation()));
    Clock::advance(WebcamsSearchViewController::kCalloutDelay + 0.01);
    QVERIFY(tab.screen.mapView()->annotations().contains(tab.screen.calloutAnnotation()));
    QVERIFY(qobject_cast<CalloutMapAnnotationView *>(tab.screen.mapView()->viewForAnnotation(tab.screen.calloutAnnotation())));
    // The callout is an annotation of its own, standing at the position of the marker it belongs
    // to.
    QCOMPARE(tab.screen.calloutAnnotation()->latitude(), chosen->latitude());

    tab.screen.calloutTapAction();
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    // The viewer opens at the webcam's index in the whole result list.
    QCOMPARE(viewer->currentPage(), 2);
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeSearch));
    // Puts the viewer away, so that the next tap starts from the search screen again.
    tab.delegate.switchToMainList(2);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.isAppeared(), kTimeout);

    // A callout whose webcam left the list opens nothing.
    tab.screen.travelDataStorage()->removeWebcamTravelID(tab.screen.calloutAnnotation()->webcam()->webcamtravelid());
    tab.screen.calloutTapAction();
    // A viewer object may be left from the first tap, so it is enough that it is not on screen.
    QVERIFY(!tab.delegate.photoViewController() || !tab.delegate.photoViewController()->isAppeared());
}

void tst_WebcamsSearchViewController::mapCountsItsOwnTileLoading()
{
    NetworkIndicator &indicator = NetworkIndicator::shared();
    // The counter is shared by the whole process and may hold something from before.
    indicator.resetNetworkUse();
    {
        // The tab is built but not shown, so the starts and ends reported by hand below are the
        // ones that count.
        SearchTab tab;
        MapView *map = tab.screen.mapView();
        tab.screen.mapViewWillStartLoadingMap(map);
        tab.screen.mapViewWillStartLoadingMap(map);
        // Two starts in a row count as one: the screen remembers whether it has already reported
        // its loading.
        QCOMPARE(indicator.count(), 1);
        tab.screen.mapViewDidFailLoadingMap(map, QStringLiteral("tile failed"));
        QCOMPARE(indicator.count(), 0);
        // The failure has already ended the loading. A finish after it must not take a second one
        // off the counter.
        tab.screen.mapViewDidFinishLoadingMap(map);
        QCOMPARE(indicator.count(), 0);
        // Still loading when the screen goes.
        tab.screen.mapViewWillStartLoadingMap(map);
        QCOMPARE(indicator.count(), 1);
    }
    // The block has ended and the screen is gone. It has to give back the use it still held, or
    // the indicator would stay on.
    QCOMPARE(indicator.count(), 0);
}

void tst_WebcamsSearchViewController::tapOnThePinOfAPinSearchReturnsToTheArea()
{
    SearchTab tab;
    QVERIFY(tab.show());
    MapView *map = tab.screen.mapView();
    map->setRegion({{47.37, 8.54}, {0.5, 0.5}}, false);
    // Clears the area search of the new region out of the way, so that the one after the tap is
    // seen by itself.
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    // Takes the coordinates as the long press hands them over: longitude first, six decimals.
    tab.screen.doPinSearch(QStringLiteral("8.540000,47.370000"));
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(webcamMarkers(tab.screen) > 0, kTimeout);
    const int areaSearches = tab.server.requestCount(kMapArea);
    map->selectAnnotation(tab.screen.mapPin(), false);
    // The tap takes effect a moment later, so the clock has to move a little.
    Clock::advance(0.02);
    QCOMPARE(tab.screen.searchText(), QStringLiteral(""));
    QCOMPARE(tab.rows(), 0);
    // Markers and pin are both gone, so the map is as empty as the list.
    QVERIFY(map->annotations().isEmpty());
    // The area search is due but has not run; the mode changes with that search and not with the
    // tap.
    QVERIFY(!tab.screen.mapSearchMode());
    Clock::advance(WebcamsSearchViewController::kMapAreaSearchDelay);
    QVERIFY(settle());
    // One more than before the tap: the area is searched again once the usual delay has passed.
    QCOMPARE(tab.server.requestCount(kMapArea), areaSearches + 1);
}

void tst_WebcamsSearchViewController::landscapePagerFillsItselfThroughTheScreen()
{
    SearchTab tab;
    // Declared after the tab and so destroyed before it, which is why the delegate is told at the
    // end to forget it.
    LandscapeNavigation pager;
    tab.delegate.setLandscapeNavigation(&pager);
    QVERIFY(tab.show());
    // The delegate finds the list by name.
    WebcamsDataSource *list = nullptr;
    // Called by its name as a string, so renaming the method or changing its return type would
    // break this at run time and not when compiling.
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "dataStorage", Qt::DirectConnection,
                                      Q_RETURN_ARG(WebcamsDataSource *, list)));
    QCOMPARE(list, tab.screen.dataStorage());
    // A text was searched; the list is empty when the pager opens: it asks the screen, which asks
    // the directory for the text again.
    tab.screen.searchBar()->setText(QStringLiteral("Zurich"));
    // The pager is given the type of a place search, but the text in the bar decides what is asked
    // for, as the count of text searches shows.
    pager.initControllers(list, WebcamListTypeNearPlace);
    // The list is empty, so the pager waits; it is done when the screen's answer has filled the
    // list.
    QVERIFY(pager.isWaitingForContent());
    QTRY_VERIFY_WITH_TIMEOUT(!pager.isWaitingForContent(), kTimeout);
    QVERIFY(tab.rows() > 0);
    QCOMPARE(tab.server.requestCount(kSearchWebcams), 1);
    QCOMPARE(tab.sent("query"), QStringLiteral("Zurich"));
    // The delegate must not keep a pointer to the pager, which goes before the tab does.
    tab.delegate.setLandscapeNavigation(nullptr);
}

void tst_WebcamsSearchViewController::searchMapRendersToPng()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.screen.doNearbySearch({QStringLiteral("8.55,47.36667"), QStringLiteral("Zurich"), false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.rows() > 2 && webcamMarkers(tab.screen) > 0, kTimeout);
    // With the clock running, the delay of the callout ends by itself, so the test waits for it
    // instead of advancing.
    Clock::useSystemTime();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // Set after the results have been fitted, so that the picture shows a known region with the
    // chosen marker inside it.
    tab.screen.mapView()->setRegion({{46.7, 7.6}, {2.4, 3.4}}, false);
    std::shared_ptr<MyAnnotation> chosen;
    for (const auto &annotation : tab.screen.mapView()->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        // The search was around Zurich, so a marker in Lucerne stands away from the pin and its
        // callout does not cover it.
        if (marker && marker->webcam() && marker->webcam()->city().contains(QStringLiteral("Lucerne")))
            chosen = marker;
    }
    QVERIFY(chosen);
    tab.screen.mapView()->selectAnnotation(chosen, false);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.mapView()->annotations().contains(tab.screen.calloutAnnotation()), kTimeout);
    MapView *map = tab.screen.mapView();
    // The picture is taken once the images of the markers have been drawn; the second argument is
    // the check for that.
    QVERIFY(tab.savePng(QStringLiteral("map"), [map] { return markerImagesShown(map); }));
}

// Supplies main for this test program. The class with Q_OBJECT stands in this source file, so its
// moc output is included after it.
QTEST_MAIN(tst_WebcamsSearchViewController)
#include "tst_WebcamsSearchViewController.moc"
