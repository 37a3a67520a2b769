/*
 * Checks the tablet search screen end to end: text, id, place and country searches, further pages,
 * failures, the popover with suggestions and history, and the way into the viewer. SearchTab adds
 * the counts the tests rest on, with webcam requests and place suggestions counted apart. A search
 * starts through the screen's search methods, the Return key or a row of the popover; the answer
 * fills dataStorage(), which the tiles and the viewer show. The history sits in the shared
 * LocationsList, so cleanup() has to reset it or one test's places would appear in the next.
 */
#include <memory>

#include <QTest>

#include "CamLists/LocationsSearchTableViewCell.h"
#include "DataModel/LocationsList.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/SFSegmentedControl.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "TabletGrids/WebcamsiPadSearchMapSection.h"
#include "TabletGrids/WebcamsiPadSearchViewController.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"
#include "UI/SearchBar.h"
#include "UI/TextField.h"
#include "support/TestPaths.h"
#include "GridTab.h"

using namespace gridtab;

namespace {

// The four webcam methods are those that a text, an id, a place and a country search send. The
// place path belongs to the suggestions of the popover and is counted by path, not by method.
const QString kSearchWebcams = QStringLiteral("wct.search.webcams");
const QString kDetails = QStringLiteral("wct.webcams.get_details_multiple");
const QString kNearby = QStringLiteral("wct.webcams.list_nearby");
const QString kCountry = QStringLiteral("wct.webcams.list_by_country");
const QString kPlacePath = QStringLiteral("/searchJSON");

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// A place of the history as the place search keeps it, in its own country.
std::shared_ptr<SearchLocationElement> place(const QString &name, const QString &country, const QString &coordinates,
                                             const QString &countryCode = QString())
{
    // Coordinates are one text with the longitude first, as in 8.51745,47.17242. With a country
    // code the chosen row searches the whole country, without one the surroundings of the point.
    auto element = std::make_shared<SearchLocationElement>();
    element->setName(name);
    element->setCountry(country);
    element->setCoordinates(coordinates);
    element->setCountryCode(countryCode);
    element->setTextSearch(SearchLocationElement::KindPlace);
    return element;
}

// A typed text of the history: no country, no position.
std::shared_ptr<SearchLocationElement> typed(const QString &text)
{
    // KindText is what textHistory() looks for and what the history list of the popover shows.
    auto element = std::make_shared<SearchLocationElement>();
    element->setName(text);
    element->setCountry(QStringLiteral(""));
    element->setCoordinates(QStringLiteral(""));
    element->setTextSearch(SearchLocationElement::KindText);
    return element;
}

// Registers the screen with the delegate, through which the tests read the remembered segment and
// the open viewer.
struct SearchTab : GridTab<WebcamsiPadSearchViewController> {
    SearchTab() : GridTab(MainTabIndexSearch) { delegate.setSearchiPadViewController(&screen); }
    // Sets the index and calls toggleSegment() itself instead of clicking. Tests that want tiles
    // call this after show(); without it the map section is the visible one.
    void showGrid()
    {
        screen.sectionSegment()->setSelectedSegmentIndex(WebcamsiPadSearchViewController::SearchSegmentGrid);
        screen.toggleSegment();
    }
    // Sum over the four webcam methods, so a total of 1 beside a count of 1 for the expected
    // method proves that none of the other three was sent.
    int directoryRequests()
    {
        return server.requestCount(kSearchWebcams) + server.requestCount(kDetails) + server.requestCount(kNearby)
               + server.requestCount(kCountry);
    }
    int placeSearches() { return server.http().requestCount(kPlacePath); }
    // Looks at the last request alone and decodes it fully, so a comma or blank in a value can be
    // compared as plain text.
    QString sent(const char *key) { return server.lastQuery().queryItemValue(QLatin1String(key), QUrl::FullyDecoded); }
    // Counts typed texts, not places; a search by id or by coordinates must leave this at 0.
    int textHistory()
    {
        int texts = 0;
        for (const auto &old : model().searchHistory())
            texts += old->kind() == SearchLocationElement::KindText ? 1 : 0;
        return texts;
    }
    // Focus comes first, since the keys go to the field as real key events and editing has to have
    // begun for the popover to open.
    void type(const QString &text)
    {
        screen.searchBar()->becomeFirstResponder();
        QTest::keyClicks(screen.searchBar()->searchField(), text);
    }
};

} // namespace

class tst_WebcamsiPadSearchViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void eachSearchKindSendsItsRequestAndShowsTiles_data();
    void eachSearchKindSendsItsRequestAndShowsTiles();
    void loadMoreTileLoadsTheNextPageOnceAndContinuesTheSearch();
    void failureClearsTheFlagAndSaysItFailed_data();
    void failureClearsTheFlagAndSaysItFailed();
    void searchThatSendsNothingEndsTheSearchingState();
    void searchButtonSearchesIdsWithoutHistory_data();
    void searchButtonSearchesIdsWithoutHistory();
    void typedCoordinatesSearchAroundThem_data();
    void typedCoordinatesSearchAroundThem();
    void popoverSuggestsPlacesAfterTheLastKeystroke();
    void choosingSuggestionsSearchesCountriesAndPlaces();
    void placeOffTheEarthSearchesAndMapsNothing();
    void detailButtonShowsThePlaceInsideThePopover();
    void tapOpensTheViewerWithTheCurrentSearch();
    void rendersToPng();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsiPadSearchViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadSearchViewController::init()
{
    // Set up before the cache folder is looked up at the end of init(). The clock stays on system
    // time here; a test that measures delays fixes it itself.
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Animator::setDurationsZero(true);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    QDir().mkpath(QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
}

void tst_WebcamsiPadSearchViewController::cleanup()
{
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // An alert left open would still be visible in the next test, and one of them expects that
    // there is none.
    for (AlertView *alert : AlertView::visibleAlertViews())
        alert->dismissWithClickedButtonIndex(0, false);
    // Done here and not in the one test that fixes the clock, so a failed check in its middle
    // cannot leave the clock standing still.
    Clock::useSystemTime();
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationsList::sharedLocationsList()->resetForTesting();
    Device::currentDevice().reset();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_paths.reset();
}

void tst_WebcamsiPadSearchViewController::eachSearchKindSendsItsRequestAndShowsTiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Short names for the table rows. Inside this function place hides the helper function of the
    // same name.
    const int text = WebcamListTypeSearch, place = WebcamListTypeNearPlace, country = WebcamListTypeCountry;
    QTest::newRow("text") << text << "n" << kSearchWebcams << "query" << "n";
    // Ten digits go in as a text search but come out as a request for details by id.
    QTest::newRow("ten-digit id") << text << "1234500037" << kDetails << "webcamids" << "1234500037";
    // The query has the longitude first: of 8.55,47.36667 the second part is the latitude that has
    // to be sent as lat.
    QTest::newRow("place") << place << "8.55,47.36667" << kNearby << "lat" << "47.36667";
    QTest::newRow("country") << country << "CH" << kCountry << "country" << "CH";
}

void tst_WebcamsiPadSearchViewController::eachSearchKindSendsItsRequestAndShowsTiles()
{
    QFETCH(int, kind);
    QFETCH(QString, query);
    QFETCH(QString, method);
    QFETCH(QString, key);
    QFETCH(QString, value);

    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    QCOMPARE(tab.delegate.startupSearchSegmentIndex(), int(WebcamsiPadSearchViewController::SearchSegmentGrid));
    // Holds the answer back for 300 ms, so that the searching label can be read before the tiles
    // replace it.
    tab.server.setDelayMs(300);
    // The first entry is the query for the request, the second the name that goes with it, as with
    // 8.55,47.36667 and Zurich further down; here both are the same.
    const QVariantList command{query, query, false};
    if (kind == WebcamListTypeSearch)
        tab.screen.doSearch(command);
    else if (kind == WebcamListTypeNearPlace)
        tab.screen.doNearbySearch(command);
    else
        tab.screen.doCountrySearch(command);
    QVERIFY(tab.loading());
    QCOMPARE(tab.screen.searchingLabel()->text(), Bundle::localizedString("SearchActivity"_tk));
    QTRY_VERIFY_WITH_TIMEOUT(tab.tiles() > 0, kTimeout);
    QVERIFY(tab.grid()->isVisible());
    QVERIFY(!tab.screen.searchingLabel()->isVisible());
    QCOMPARE(tab.directoryRequests(), 1);
    QCOMPARE(tab.server.requestCount(method), 1);
    QCOMPARE(tab.sent(key.toLatin1().constData()), value);
    if (method != kDetails)
        QCOMPARE(tab.sent("page"), QStringLiteral("1"));
    QCOMPARE(tab.screen.searchText(), query);
    QCOMPARE(tab.screen.successfullSearchText(), query);
    QCOMPARE(tab.tile(0)->getWebcam(), tab.screen.dataStorage()->getWebcam(0));
}

void tst_WebcamsiPadSearchViewController::loadMoreTileLoadsTheNextPageOnceAndContinuesTheSearch()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    // 93 webcams of the directory have an "n" in their title.
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    // Tiles 0 to 24 are webcams, so index 25, one past them, is the load-more tile.
    QVERIFY(tab.screen.dataStorage()->isLoadMoreItem(25));

    tab.server.setDelayMs(300);
    tab.grid()->scrollToItemAtIndex(25, GridView::ScrollPosition::Top, false);
    // A tap on the load-more tile loads more and opens nothing; a second tap and a scroll end while
    // the page is on its way ask nothing more.
    tab.screen.didSelectItemAtIndex(tab.grid(), 25);
    // The flag is up as soon as the tap returns; while it is, the second tap and the scroll end
    // must send nothing.
    QVERIFY(tab.screen.dataStorage()->isCurrentlyLoadingMore());
    QVERIFY(!tab.delegate.photoViewController());
    tab.screen.didSelectItemAtIndex(tab.grid(), 25);
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 50, kTimeout);
    QVERIFY(settle());
    // Page 1 and page 2, one request each, for two taps and a scroll end.
    QCOMPARE(tab.server.requestCount(kSearchWebcams), 2);
    QCOMPARE(tab.sent("page"), QStringLiteral("2"));
    QCOMPARE(tab.sent("query"), QStringLiteral("n"));
    QVERIFY(!tab.delegate.photoViewController());

    // A country chosen after it: more is the country's (16 webcams: page 1 again, nothing doubled).
    tab.server.resetBehaviour();
    tab.screen.setCountrySearch(QStringLiteral("CH"));
    tab.screen.doCountrySearch({QStringLiteral("CH"), QStringLiteral("Switzerland"), false});
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 16, kTimeout);
    // The bar still says n, yet the next page below is the country's: paging follows the search
    // last run, not the text in the bar.
    QCOMPARE(tab.screen.searchText(), QStringLiteral("n"));
    // Sixteen webcams do not fill the first page of 25, so the page asked for is 1 again, where 25
    // webcams had led to page 2. The answer brings the same sixteen, and the tile count must not
    // grow.
    tab.screen.processLoadMore(nullptr);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kCountry), 2);
    QCOMPARE(tab.sent("country"), QStringLiteral("CH"));
    QCOMPARE(tab.sent("page"), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.dataStorage()->isCurrentlyLoadingMore(), kTimeout);
    QCOMPARE(tab.tiles(), 16);

    // Then a place: its further pages are the place's.
    tab.screen.setGeoSearch(QStringLiteral("8.55,47.36667"));
    // Done as when a place is chosen from the popover: coordinates set, country cleared.
    tab.screen.setCountrySearch(QString());
    tab.screen.doNearbySearch({QStringLiteral("8.55,47.36667"), QStringLiteral("Zurich"), false});
    QCOMPARE(tab.screen.searchText(), QStringLiteral("Zurich"));
    QVERIFY(tab.loading());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.loading() && tab.screen.dataStorage()->count() > 0, kTimeout);
    tab.screen.processLoadMore(nullptr);
    QVERIFY(settle());
    // Two requests: the place's first page and the one processLoadMore() asked for.
    QCOMPARE(tab.server.requestCount(kNearby), 2);
    QCOMPARE(tab.sent("lat"), QStringLiteral("47.36667"));
    QCOMPARE(tab.screen.viewerRequest().type, int(WebcamListTypeNearPlace));
}

void tst_WebcamsiPadSearchViewController::failureClearsTheFlagAndSaysItFailed_data()
{
    QTest::addColumn<bool>("firstPage");
    QTest::newRow("the first page fails") << true;
    QTest::newRow("the next page fails") << false;
}

// The two rows differ in what a failure finds: an empty screen, where a message takes the place of
// the searching state, or 25 tiles, which have to stay while the loading flag is cleared.
void tst_WebcamsiPadSearchViewController::failureClearsTheFlagAndSaysItFailed()
{
    QFETCH(bool, firstPage);

    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    if (firstPage)
        tab.server.setFailureStatus(500);
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    if (firstPage) {
        // A failure is no empty answer: it says so, and nothing keeps turning.
        QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleListFailed"_tk, "TextListFailed"_tk), kTimeout);
        tab.server.resetBehaviour();
        // The same text again: a failed search must not count as already done.
        tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
        QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    // Failures of requests this screen did not send change nothing.
    NotificationCenter::defaultCenter().postNotification(WebcamTravelQueueController::kWebcamListFailed,
                                                         tab.server.baseURL() + QStringLiteral("/rest?x"));
    tab.server.setFailureStatus(503);
    tab.scrollToTheEnd();
    // Raised by the scroll to the end; if the failure left it up, the list could not ask for more
    // again.
    QVERIFY(tab.screen.dataStorage()->isCurrentlyLoadingMore());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.dataStorage()->isCurrentlyLoadingMore(), kTimeout);
    QCOMPARE(tab.tiles(), 25);
    QVERIFY(tab.grid()->isVisible());
    QVERIFY(!tab.screen.searchingActivity()->isAnimating());

    tab.server.resetBehaviour();
    tab.scrollToTheEnd();
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 50, kTimeout);
    // The failed page added nothing, so the retry asks for page 2 again and not for 3.
    QCOMPARE(tab.sent("page"), QStringLiteral("2"));
}

void tst_WebcamsiPadSearchViewController::searchThatSendsNothingEndsTheSearchingState()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    // A place without a position cannot be asked for: no answer would ever end the search.
    tab.screen.doNearbySearch({QStringLiteral("nowhere"), QStringLiteral("nowhere"), false});
    // Checked without waiting, as no answer is due: the screen has to leave the searching state by
    // itself and drop the 25 old results.
    QVERIFY(tab.blank("TitleNoResultsSearch"_tk, "TextNoResultsSearch"_tk));
    QCOMPARE(tab.screen.dataStorage()->count(), 0);
    QVERIFY(settle());
    // The one request is that of the first search for n.
    QCOMPARE(tab.directoryRequests(), 1);
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

void tst_WebcamsiPadSearchViewController::searchButtonSearchesIdsWithoutHistory_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("textHistory");

    QTest::newRow("text") << "harbour" << kSearchWebcams << 1;
    // An id is looked up directly and is not kept as a typed text, hence the expected 0.
    QTest::newRow("ten-digit id") << "1234500037" << kDetails << 0;
    // Ten characters alone do not make an id.
    QTest::newRow("ten letters") << "abcdefghij" << kSearchWebcams << 1;
    // Also ten characters, beginning with a number; a parser that stops at the first letter would
    // take 12345 for an id.
    QTest::newRow("leading number, then letters") << "12345abcde" << kSearchWebcams << 1;
}

void tst_WebcamsiPadSearchViewController::searchButtonSearchesIdsWithoutHistory()
{
    QFETCH(QString, text);
    QFETCH(QString, method);
    QFETCH(int, textHistory);

    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    tab.type(text);
    QVERIFY(tab.screen.popOverVisible());
    // Return goes to the text field as a key event, so the whole path from field to search is run,
    // and the popover has to be closed and let go by the time the call returns.
    QTest::keyClick(tab.screen.searchBar()->searchField(), Qt::Key_Return);
    QVERIFY(!tab.screen.popOverVisible());
    QVERIFY(!tab.screen.popOver());
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(method), 1);
    QCOMPARE(tab.directoryRequests(), 1);
    QCOMPARE(tab.textHistory(), textHistory);
}

void tst_WebcamsiPadSearchViewController::typedCoordinatesSearchAroundThem_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("coordinates");
    // Typed with the latitude first and kept with the longitude first: 46.5,11.35 turns into
    // 11.35,46.5.
    QTest::newRow("comma") << "46.5,11.35" << "46.5" << "11.35" << "11.35,46.5";
    QTest::newRow("comma and blank") << "47.3769, 8.5417" << "47.3769" << "8.5417" << "8.5417,47.3769";
    // A blank alone separates the numbers, and the minus sign belongs to the first.
    QTest::newRow("blank") << "-33.9 18.4" << "-33.9" << "18.4" << "18.4,-33.9";
}

// Coordinates typed as latitude, longitude (as a dropped pin writes them) search around that
// point, not for webcams with that text in their titles.
void tst_WebcamsiPadSearchViewController::typedCoordinatesSearchAroundThem()
{
    QFETCH(QString, typed);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(QString, coordinates);
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    tab.type(typed);
    QTest::keyClick(tab.screen.searchBar()->searchField(), Qt::Key_Return);
    QVERIFY(settle());
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.requestCount(kNearby), 1, kTimeout);
    QCOMPARE(tab.directoryRequests(), 1);
    // Compared as numbers, since the request may write 46.5 with more decimals.
    QCOMPARE(tab.sent("lat").toDouble(), latitude.toDouble());
    QCOMPARE(tab.sent("lng").toDouble(), longitude.toDouble());
    QCOMPARE(tab.screen.geoSearch(), coordinates);
    QCOMPARE(tab.textHistory(), 0);
}

void tst_WebcamsiPadSearchViewController::popoverSuggestsPlacesAfterTheLastKeystroke()
{
    // With the clock fixed, the delays for suggestions and history end when the test says so.
    Clock::setFixedSeconds(1700000000);
    SearchTab tab;
    QVERIFY(tab.show());
    tab.type(QStringLiteral("Zuric"));
    QVERIFY(tab.screen.popOverVisible());
    QVERIFY(tab.screen.popOver()->isPopoverVisible());
    QCOMPARE(tab.screen.popOver()->popoverArrowDirection(), Popover::ArrowDirectionUp);
    QCOMPARE(tab.screen.popOverNavigationController()->topViewController(), tab.screen.locationsViewController());
    Clock::advance(WebcamsiPadSearchViewController::kSuggestionDelay - 0.05);
    // Real time for a request sent too early to reach the server and be counted.
    QTest::qWait(50);
    QCOMPARE(tab.placeSearches(), 0);
    Clock::advance(0.1);
    // Five keys, one place search: the keys share a single delay, and the text sent is the whole
    // Zuric.
    QTRY_COMPARE_WITH_TIMEOUT(tab.placeSearches(), 1, kTimeout);
    QVERIFY(tab.server.http().requests().last().query.contains("q=Zuric"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.searchLocations()->numberOfRowsInSection(0), 1, kTimeout);
    auto *cell = qobject_cast<LocationsSearchTableViewCell *>(
        tab.screen.searchLocations()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    QCOMPARE(cell->locationName()->text(), QStringLiteral("Zurich"));
    QCOMPARE(tab.directoryRequests(), 0);

    // The history of free texts lists at once when chosen, and 0.2 s after editing begins again.
    model().addSearchHistoryElement(typed(QStringLiteral("harbour")));
    tab.screen.searchSegmentedControl()->setSelectedSegmentIndex(WebcamsiPadSearchViewController::SuggestionModeHistory);
    tab.screen.toggleSearchSegment();
    QCOMPARE(tab.screen.currentSearchType(), int(WebcamsiPadSearchViewController::SuggestionModeHistory));
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 1);
    // A tap outside the popover closes it.
    QTest::mouseClick(tab.grid(), Qt::LeftButton, {}, QPoint(20, tab.grid()->height() - 20));
    QVERIFY(!tab.screen.popOverVisible());
    QVERIFY(!tab.screen.popOver());
    // The field gives up the focus first, so that becoming first responder counts as a new start
    // of editing.
    tab.screen.searchBar()->resignFirstResponder();
    tab.screen.searchBar()->becomeFirstResponder();
    QVERIFY(tab.screen.popOverVisible());
    // Empty at first: the popover opens at once, and the history row follows after kHistoryDelay.
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 0);
    Clock::advance(WebcamsiPadSearchViewController::kHistoryDelay + 0.01);
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 1);

    // Back to places with text in the bar: places are searched 0.7 s later, not at once.
    tab.screen.searchBar()->setText(QStringLiteral("Zuric"));
    tab.screen.searchSegmentedControl()->setSelectedSegmentIndex(WebcamsiPadSearchViewController::SuggestionModePlaces);
    tab.screen.toggleSearchSegment();
    // Exactly one call waits, and the count of place searches stays at the 1 from before until the
    // clock is moved.
    QCOMPARE(DelayedCall::pendingCount(&tab.screen, QStringLiteral("searchSuggestions")), 1);
    QTest::qWait(50);
    QCOMPARE(tab.placeSearches(), 1);
    Clock::advance(WebcamsiPadSearchViewController::kSuggestionDelay + 0.01);
    QTRY_COMPARE_WITH_TIMEOUT(tab.placeSearches(), 2, kTimeout);
}

void tst_WebcamsiPadSearchViewController::choosingSuggestionsSearchesCountriesAndPlaces()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    // The latest entry comes first in the history, so Switzerland, added second, is row 0 and Zug
    // row 1.
    model().addSearchHistoryElement(place(QStringLiteral("Zug"), QStringLiteral("Switzerland"), QStringLiteral("8.51745,47.17242")));
    model().addSearchHistoryElement(place(QStringLiteral("Switzerland"), QStringLiteral("Switzerland"), QStringLiteral("8.01427,47.00016"), QStringLiteral("CH")));
    tab.screen.searchBar()->becomeFirstResponder();
    // Fills the list directly, without waiting for the history delay or asking the place server.
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    QCOMPARE(tab.screen.searchLocations()->numberOfRowsInSection(0), 2);
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    QVERIFY(!tab.screen.popOverVisible());
    QCOMPARE(tab.screen.searchText(), QStringLiteral("Switzerland"));
    // The country code of the entry makes this a country search; Zug below has none and is
    // searched by its coordinates.
    QCOMPARE(tab.screen.countrySearch(), QStringLiteral("CH"));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kCountry), 1);
    QCOMPARE(tab.sent("country"), QStringLiteral("CH"));
    QCOMPARE(tab.screen.viewerRequest().type, int(WebcamListTypeCountry));
    QTRY_VERIFY_WITH_TIMEOUT(tab.tiles() > 0, kTimeout);

    // Zug is now second; choosing it moves it to the front and searches near it.
    tab.screen.searchBar()->becomeFirstResponder();
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    QCOMPARE(model().getSearchElement(1)->name(), QStringLiteral("Zug"));
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(1, 0));
    QCOMPARE(model().searchHistory().first()->name(), QStringLiteral("Zug"));
    QVERIFY(tab.screen.countrySearch().isEmpty());
    QCOMPARE(tab.screen.geoSearch(), QStringLiteral("8.51745,47.17242"));
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), 1);
    QCOMPARE(tab.sent("lat"), QStringLiteral("47.17242"));
    QCOMPARE(tab.screen.viewerRequest().type, int(WebcamListTypeNearPlace));

    // A row the list no longer holds is ignored.
    tab.screen.searchBar()->becomeFirstResponder();
    model().removeAllSearchLocations();
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    QVERIFY(settle());
    // One country and one nearby request from the two choices; the tap on the missing row has
    // added none.
    QCOMPARE(tab.directoryRequests(), 2);
}

// Such a place once hung the map for good as its pin went up.
void tst_WebcamsiPadSearchViewController::placeOffTheEarthSearchesAndMapsNothing()
{
    SearchTab tab;
    QVERIFY(tab.show());
    // The test stays on the map section, since that is where the pin would go up.
    QVERIFY(tab.screen.mapSectionView()->isVisible());
    // 1e+300 is a readable number and fits a double; it is its range as a longitude that rules it
    // out.
    model().addSearchHistoryElement(place(QStringLiteral("Far"), QStringLiteral("Nowhere"), QStringLiteral("1e+300,10")));
    tab.screen.searchBar()->becomeFirstResponder();
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    tab.screen.didSelectRowAtIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    QVERIFY(settle());
    QVERIFY(!tab.screen.mapSection()->mapPin());
    QCOMPARE(tab.directoryRequests(), 0);

    // A valid place afterwards gets its pin and its request, so the missing pin above is due to
    // the coordinates and not to the map.
    tab.screen.doNearbySearch({QStringLiteral("8.5,47.3"), QStringLiteral("Zurich"), false});
    QVERIFY(settle());
    QVERIFY(tab.screen.mapSection()->mapPin());
    QCOMPARE(tab.server.requestCount(kNearby), 1);
}

void tst_WebcamsiPadSearchViewController::detailButtonShowsThePlaceInsideThePopover()
{
    SearchTab tab;
    QVERIFY(tab.show());
    model().addSearchHistoryElement(place(QStringLiteral("Zug"), QStringLiteral("Switzerland"), QStringLiteral("8.51745,47.17242")));
    tab.screen.searchBar()->becomeFirstResponder();
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    tab.screen.accessoryButtonTappedForRowWithIndexPath(tab.screen.searchLocations(), IndexPath(0, 0));
    NavigationController *inPopover = tab.screen.popOverNavigationController();
    // The list of places and the detail pushed on top of it; the push happens within the popover's
    // own navigation controller.
    QTRY_COMPARE_WITH_TIMEOUT(inPopover->viewControllers().size(), 2, kTimeout);
    QVERIFY(inPopover->topViewController() != tab.screen.locationsViewController());
    QCOMPARE(inPopover->topViewController()->title(), QStringLiteral("Zug"));
    // The search tab's own stack stays as it is.
    QCOMPARE(tab.navigation.viewControllers().size(), 1);
    QVERIFY(tab.screen.popOverVisible());
}

void tst_WebcamsiPadSearchViewController::tapOpensTheViewerWithTheCurrentSearch()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    tab.screen.didSelectItemAtIndex(tab.grid(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(tab.delegate.photoViewController(), kTimeout);
    PhotoViewController *viewer = tab.delegate.photoViewController();
    // Tile 4 becomes page 4, as grid and viewer count from 0 over the same data source.
    QCOMPARE(viewer->currentPage(), 4);
    QCOMPARE(viewer->dataSource(), tab.screen.dataStorage());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeSearch));
    QCOMPARE(*viewer->loadWebcams()->queryString, QStringLiteral("n"));
    // The tile does not stay selected after it has opened the viewer.
    QCOMPARE(tab.grid()->indexOfSelectedItem(), GridView::NotFound);
}

void tst_WebcamsiPadSearchViewController::rendersToPng()
{
    SearchTab tab;
    QVERIFY(tab.show());
    tab.showGrid();
    // One second of delay, so the first pictures still show the running search.
    tab.server.setDelayMs(1000);
    tab.screen.doSearch({QStringLiteral("n"), QStringLiteral("n"), false});
    QVERIFY(tab.savePngs(QStringLiteral("search-searching")));
    QTRY_COMPARE_WITH_TIMEOUT(tab.tiles(), 25, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.thumbnailsShown(), kTimeout);
    QVERIFY(tab.savePngs(QStringLiteral("search-tiles")));

    // Takes the delay away again before the remaining searches.
    tab.server.resetBehaviour();
    model().addSearchHistoryElement(place(QStringLiteral("Zug"), QStringLiteral("Switzerland"), QStringLiteral("8.51745,47.17242")));
    model().addSearchHistoryElement(place(QStringLiteral("Switzerland"), QStringLiteral("Switzerland"), QStringLiteral("8.01427,47.00016"), QStringLiteral("CH")));
    tab.screen.searchBar()->becomeFirstResponder();
    model().setHistorySearchLocations(SearchLocationElement::KindPlace);
    QVERIFY(tab.savePngs(QStringLiteral("search-suggestions")));
    tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());

    tab.screen.searchBar()->setText(QStringLiteral("nothing-like-this"));
    tab.screen.doSearch({QStringLiteral("nothing-like-this"), QStringLiteral("nothing-like-this"), false});
    QTRY_VERIFY_WITH_TIMEOUT(tab.blank("TitleNoResultsSearch"_tk, "TextNoResultsSearch"_tk), kTimeout);
    QVERIFY(tab.savePngs(QStringLiteral("search-nothing-found")));
}

QTEST_MAIN(tst_WebcamsiPadSearchViewController)
#include "tst_WebcamsiPadSearchViewController.moc"
