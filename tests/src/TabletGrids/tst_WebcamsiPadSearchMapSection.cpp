/*
 * Checks the map part of the tablet search screen: searches by visible area and by long press,
 * markers and callout for the results, and the network count held while map tiles load. init()
 * fixes the clock, so the map's delays run out when a test advances it; a test can stop just short
 * of a delay, see that no request went out, and then step past it. Requests are counted at the
 * test server. Map, grid and data source are compared with each other, since they have to hold the
 * same webcams.
 */
#include <memory>

#include <QTest>

#include "CamLists/WebcamsSearchMap.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamListType.h"
#include "Details/CalloutMapAnnotationView.h"
#include "Details/MyMapAnnotationView.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "DataModel/WebcamListRequest.h"
#include "Foundation/Clock.h"
#include "Maps/MapProjection.h"
#include "Maps/MapView.h"
#include "Maps/PinAnnotationView.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/NetworkIndicator.h"
#include "TabletGrids/WebcamsiPadSearchMapSection.h"
#include "TabletGrids/WebcamsiPadSearchViewController.h"
#include "UI/Animator.h"
#include "support/MarkerImagesShown.h"
#include "support/TestPaths.h"
#include "GridTab.h"

using namespace gridtab;

namespace {

const QString kMapArea = QStringLiteral("wct.map.get_webcams_ex");
const QString kNearby = QStringLiteral("wct.webcams.list_nearby");

using SearchTab = GridTab<WebcamsiPadSearchViewController>;

// Counts the markers that stand for a webcam. Annotations of another class drop out at the cast
// and those without a webcam at the second test; the open callout is left out by identity, because
// it carries the webcam of the selected marker and would count it twice.
int webcamMarkers(WebcamsiPadSearchMapSection *section)
{
    int count = 0;
    for (const auto &annotation : section->mapView()->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        count += marker && marker->webcam() && marker != section->map()->calloutAnnotation() ? 1 : 0;
    }
    return count;
}

// Gives the text form of coordinates in requests and in the search bar, with trailing zeros kept:
// 47.37 becomes 47.370000.
QString sixDecimals(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace

class tst_WebcamsiPadSearchMapSection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void mapAreaSearchAsksForTheVisibleArea_data();
    void mapAreaSearchAsksForTheVisibleArea();
    void onlyAOneSecondPressDropsAPinAndSearchesNearIt_data();
    void onlyAOneSecondPressDropsAPinAndSearchesNearIt();
    void resultsShowAsMarkersAndTheCalloutOpensTheViewer();
    void areaBrowsingKeepsMapAndGridAlike();
    void searchIntoACancelledBarKeepsItsResultsOnTheMap_data();
    void searchIntoACancelledBarKeepsItsResultsOnTheMap();
    void tileLoadsAreReleasedWhenTheScreenGoes_data();
    void tileLoadsAreReleasedWhenTheScreenGoes();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsiPadSearchMapSection::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadSearchMapSection::init()
{
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // The map's delays fall due only as a test moves the clock.
    Clock::setFixedSeconds(1700000000);
    Animator::setDurationsZero(true);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    // The count is shared by the whole process; the tile test expects exact values, so it starts
    // from 0.
    NetworkIndicator::shared().resetNetworkUse();
}

void tst_WebcamsiPadSearchMapSection::cleanup()
{
    // Running requests and image work end while the clock is still fixed and the paths exist; the
    // shared objects are put back after that.
    QVERIFY(settle());
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    Clock::useSystemTime();
    Reachability::shared().setForcedStatus(std::nullopt);
    LocationsList::sharedLocationsList()->resetForTesting();
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_paths.reset();
}

void tst_WebcamsiPadSearchMapSection::mapAreaSearchAsksForTheVisibleArea_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("span"); // degrees of longitude

    // The span is the width in degrees of longitude; the test asks for half of it in height, here
    // 3 by 6 degrees.
    QTest::newRow("the Alps") << 46.5 << 8.5 << 6.0;
    // Ten degrees to either side of 179 run from 169 to 189, so the eastern edge lies past 180,
    // where longitudes jump to negative values.
    QTest::newRow("across the date line") << 20.0 << 179.0 << 20.0;
    QTest::newRow("one town") << 47.37 << 8.54 << 0.05;
}

void tst_WebcamsiPadSearchMapSection::mapAreaSearchAsksForTheVisibleArea()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, span);

    SearchTab tab(MainTabIndexSearch);
    QVERIFY(tab.show());
    WebcamsiPadSearchMapSection *section = tab.screen.mapSection();
    section->view()->show();
    MapView *map = section->mapView();
    QVERIFY(map->isVisible());
    QCOMPARE(map->size(), section->view()->size());
    map->setRegion({{latitude, longitude}, {span / 2, span}}, false);
    section->loadMarkers();
    // Not before the map has rested for a second.
    Clock::advance(WebcamsSearchMap::kMapAreaSearchDelay - 0.05);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), 0);
    // The clock stood 0.05 s short of the delay; 0.1 s more puts it 0.05 s past, so the one
    // request must come from this step.
    Clock::advance(0.1);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), 1);

    const QUrlQuery sent = tab.server.lastQuery();
    const auto value = [&](const char *key) { return sent.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    // The expected corners are taken from the rectangle the map shows, not from the row's numbers,
    // so the check holds for whatever area the map makes of the region and its own shape.
    const MapRect visible = map->visibleMapRect();
    const LocationCoordinate northWest = MapProjection::coordinateForMapPoint(visible.origin);
    const LocationCoordinate southEast = MapProjection::coordinateForMapPoint({visible.maxX(), visible.maxY()});
    QCOMPARE(value("sw_lat"), sixDecimals(northWest.latitude));
    QCOMPARE(value("sw_lng"), sixDecimals(northWest.longitude));
    QCOMPARE(value("ne_lat"), sixDecimals(southEast.latitude));
    QCOMPARE(value("ne_lng"), sixDecimals(southEast.longitude));
    QCOMPARE(value("z").toInt(), WebcamListRequest::zoomLevel(map->region().span.longitudeDelta, map->width()));
    // Area results never page: no load-more tile, no further pages for the viewer.
    QVERIFY(tab.screen.dataStorage()->ignoreListCount());
    QVERIFY(tab.screen.mapSearchMode());
}

void tst_WebcamsiPadSearchMapSection::onlyAOneSecondPressDropsAPinAndSearchesNearIt_data()
{
    QTest::addColumn<double>("held");
    QTest::addColumn<bool>("drops");

    QTest::newRow("a short press") << WebcamsSearchMap::kLongPressSeconds - 0.2 << false;
    QTest::newRow("a one-second press") << WebcamsSearchMap::kLongPressSeconds + 0.01 << true;
}

void tst_WebcamsiPadSearchMapSection::onlyAOneSecondPressDropsAPinAndSearchesNearIt()
{
    QFETCH(double, held);
    QFETCH(bool, drops);

    SearchTab tab(MainTabIndexSearch);
    QVERIFY(tab.show());
    WebcamsiPadSearchMapSection *section = tab.screen.mapSection();
    section->view()->show();
    MapView *map = section->mapView();
    map->setRegion({{47.37, 8.54}, {0.5, 0.5}}, false);
    // A country search is set beforehand so that both rows can be told apart at the end: the short
    // press leaves CH in place, the long one clears it.
    tab.screen.setCountrySearch(QStringLiteral("CH"));
    const QPoint at(300, 400);
    const LocationCoordinate pressed = map->convertPointToCoordinate(at, map);
    QTest::mousePress(map, Qt::LeftButton, {}, at);
    Clock::advance(held);
    // Checked with the button still down: the pin depends on the time held, not on the release.
    QCOMPARE(bool(section->mapPin()), drops);
    if (drops) {
        // The pin drops at once where the finger is, purple.
        QCOMPARE(section->mapPin()->latitude(), pressed.latitude);
        auto *pin = qobject_cast<PinAnnotationView *>(map->viewForAnnotation(section->mapPin()));
        QVERIFY(pin);
        QCOMPARE(pin->pinColor(), PinAnnotationView::PinColorPurple);
    }
    QTest::mouseRelease(map, Qt::LeftButton, {}, at);
    // A baseline after the release. The pin search has a delay of its own, so the count has to
    // stay here until kPinSearchDelay has passed.
    const int nearby = tab.server.requestCount(kNearby);
    Clock::advance(WebcamsSearchMap::kPinSearchDelay - 0.05);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kNearby), nearby);
    Clock::advance(0.1);
    QVERIFY(settle());
    if (!drops) {
        QCOMPARE(tab.server.requestCount(kNearby), nearby);
        QCOMPARE(tab.screen.geoSearch(), QString());
        QCOMPARE(tab.screen.countrySearch(), QStringLiteral("CH"));
        return;
    }
    QCOMPARE(tab.server.requestCount(kNearby), nearby + 1);
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("lat")), sixDecimals(pressed.latitude));
    QCOMPARE(tab.server.lastQuery().queryItemValue(QStringLiteral("lng")), sixDecimals(pressed.longitude));
    // Longitude first, six decimals each, in the bar too; the pin search replaces a country search.
    const QString text = sixDecimals(pressed.longitude) + QLatin1Char(',') + sixDecimals(pressed.latitude);
    QCOMPARE(tab.screen.geoSearch(), text);
    // The bar reads latitude first, as a person types it.
    QCOMPARE(tab.screen.searchText(), sixDecimals(pressed.latitude) + QStringLiteral(", ") + sixDecimals(pressed.longitude));
    QCOMPARE(tab.screen.countrySearch(), QString());
    QVERIFY(!tab.screen.mapSearchMode());
    // One pin, where the search looks.
    QVERIFY(section->mapPin());
    // After the search the pin stands at the six-decimal value that was sent, so the raw latitude
    // of the press is rounded before the comparison: 47.3701234 would be expected as 47.370123.
    QCOMPARE(section->mapPin()->latitude(), sixDecimals(pressed.latitude).toDouble());
}

void tst_WebcamsiPadSearchMapSection::resultsShowAsMarkersAndTheCalloutOpensTheViewer()
{
    SearchTab tab(MainTabIndexSearch);
    tab.screen.setCurrentSegment(WebcamsiPadSearchViewController::SearchSegmentMap);
    QVERIFY(tab.show());
    WebcamsiPadSearchMapSection *section = tab.screen.mapSection();
    MapView *map = section->mapView();
    QVERIFY(map->isVisible());
    tab.screen.doSearch({QStringLiteral("Zurich"), QStringLiteral("Zurich"), false});
    WebcamsTravelDataSource *results = tab.screen.dataStorage();
    // More than two results are needed, since index 2 is picked further down.
    QTRY_VERIFY_WITH_TIMEOUT(results->count() > 2 && webcamMarkers(section) > 0, kTimeout);
    // One marker per position and title among the results that have a position, all in view.
    QSet<QString> places;
    for (const auto &webcam : results->webcamsDictionary()) {
        // Webcams without a position get no marker and are passed over. Position and title form
        // one key in a set, so two results with the same key count as one place, as they share one
        // marker.
        if (const auto point = webcam->geoPoint())
            places.insert(QStringLiteral("%1 %2 %3").arg(float(point->latitude)).arg(float(point->longitude)).arg(webcam->title()));
    }
    QCOMPARE(webcamMarkers(section), places.size());
    for (const auto &annotation : map->annotations()) {
        QVERIFY(qobject_cast<MyMapAnnotationView *>(map->viewForAnnotation(annotation)));
        QVERIFY(MapProjection::mapRectContainsCoordinate(map->visibleMapRect(), annotation->coordinate()));
    }

    std::shared_ptr<MyAnnotation> chosen;
    for (const auto &annotation : map->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        if (marker && marker->webcam() && marker->webcam()->webcamtravelid() == results->getWebcam(2)->webcamtravelid())
            chosen = marker;
    }
    QVERIFY(chosen);
    map->selectAnnotation(chosen, false);
    Clock::advance(WebcamsSearchMap::kCalloutDelay + 0.01);
    // The callout is an annotation of its own that appears kCalloutDelay after the selection. It
    // has its own view class but the same webcam as the marker.
    const std::shared_ptr<MyAnnotation> callout = section->map()->calloutAnnotation();
    QVERIFY(callout && map->annotations().contains(callout));
    QVERIFY(qobject_cast<CalloutMapAnnotationView *>(map->viewForAnnotation(callout)));
    QCOMPARE(callout->webcam(), chosen->webcam());
    QVERIFY(tab.savePngs(QStringLiteral("search-map"), [map] { return markerImagesShown(map); }));

    // The page comes from the position in the result list: the marker was chosen from index 2, so
    // the viewer has to open on page 2.
    section->map()->calloutTapAction();
    PhotoViewController *viewer = tab.delegate.photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 2);
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeSearch));
    QCOMPARE(viewer->loadWebcams()->queryString, std::optional<QString>(QStringLiteral("Zurich")));
}

void tst_WebcamsiPadSearchMapSection::areaBrowsingKeepsMapAndGridAlike()
{
    SearchTab tab(MainTabIndexSearch);
    tab.screen.setCurrentSegment(WebcamsiPadSearchViewController::SearchSegmentMap);
    QVERIFY(tab.show());
    WebcamsiPadSearchMapSection *section = tab.screen.mapSection();
    MapView *map = section->mapView();
    WebcamsTravelDataSource *results = tab.screen.dataStorage();
    // Switzerland: Zurich, Geneva, Zermatt, Lucerne.
    map->setRegion({{46.8, 8.0}, {3.0, 4.0}}, false);
    tab.server.setDelayMs(500);
    Clock::advance(WebcamsSearchMap::kMapAreaSearchDelay + 0.01);
    QTRY_VERIFY_WITH_TIMEOUT(tab.server.requestCount(kMapArea) >= 1, kTimeout);
    const int asked = tab.server.requestCount(kMapArea);
    // Panned east before the answer comes: Geneva has left the view, from the map and the grid.
    map->setCenterCoordinate({46.8, 9.5}, false);
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(results->count() > 0 && webcamMarkers(section) > 0, kTimeout);
    const MapRect visible = map->visibleMapRect();
    // With 4 degrees of longitude the region ran from 6 to 10 around 8.0 and runs from 7.5 to 11.5
    // around 9.5, so Geneva at 6.1432 was inside and is now outside.
    QVERIFY(!MapProjection::mapRectContainsCoordinate(visible, {46.2044, 6.1432}));
    // The answer was asked for the old area. What lies outside the present one has to be dropped,
    // so each webcam left is checked against the visible rectangle.
    for (const auto &webcam : results->webcamsDictionary()) {
        const auto point = webcam->geoPoint();
        QVERIFY(point);
        QVERIFY2(MapProjection::mapRectContainsCoordinate(visible, {point->latitude, point->longitude}), qPrintable(webcam->city()));
    }
    QCOMPARE(webcamMarkers(section), results->count());
    // The grid holds the same webcams, and no load-more tile.
    QCOMPARE(tab.grid()->numberOfItems(), results->count());

    // Zooming out starts the area list afresh: map and grid empty at once, a new search a second later.
    map->setRegion({{46.8, 9.5}, {20.0, 30.0}}, false);
    QCOMPARE(results->count(), 0);
    QCOMPARE(webcamMarkers(section), 0);
    QCOMPARE(tab.grid()->numberOfItems(), 0);
    tab.server.setDelayMs(0);
    Clock::advance(WebcamsSearchMap::kMapAreaSearchDelay + 0.01);
    // One more request for the pan and the zoom together; the test has not advanced the clock
    // between the two.
    QTRY_COMPARE_WITH_TIMEOUT(tab.server.requestCount(kMapArea), asked + 1, kTimeout);

    // With a text in the bar the map never searches its area.
    QVERIFY(settle());
    tab.screen.searchBar()->setText(QStringLiteral("harbour"));
    map->setCenterCoordinate({47.0, 8.0}, false);
    Clock::advance(2);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), asked + 1);
}

// The ten-digit id goes in through searchString() and the text through doSearch(), so both entries
// are held to the same rule.
void tst_WebcamsiPadSearchMapSection::searchIntoACancelledBarKeepsItsResultsOnTheMap_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("query");
    QTest::newRow("linked id") << "link" << "1234500037";
    QTest::newRow("text") << "text" << "harbour";
}

// Cancel leaves the bar with an empty text; a search run then shows its text there, so the map's
// fit to the results starts no area search over them.
void tst_WebcamsiPadSearchMapSection::searchIntoACancelledBarKeepsItsResultsOnTheMap()
{
    QFETCH(QString, command);
    QFETCH(QString, query);
    SearchTab tab(MainTabIndexSearch);
    tab.screen.setCurrentSegment(WebcamsiPadSearchViewController::SearchSegmentMap);
    QVERIFY(tab.show());
    tab.screen.searchBar()->becomeFirstResponder();
    tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());
    QCOMPARE(tab.screen.searchText(), QStringLiteral(""));
    // Lets an area search still due after Cancel go out first, so that it is part of the baseline
    // and not mistaken for one caused by the results.
    Clock::advance(WebcamsSearchMap::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    const int areaSearches = tab.server.requestCount(kMapArea);

    if (command == QLatin1String("link"))
        tab.screen.searchString(query);
    else
        tab.screen.doSearch({query, query, false});
    QVERIFY(settle());
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.dataStorage()->count() > 0, kTimeout);
    // The ids are kept in list order; an area search that ran over the results could change this
    // list even if the number of webcams stayed the same.
    QStringList found;
    for (const auto &webcam : tab.screen.dataStorage()->webcamsDictionary())
        found.append(webcam->webcamtravelid());

    // Queued events run before the clock moves, so that a delay they start is already waiting and
    // falls due with the step.
    QCoreApplication::processEvents();
    Clock::advance(WebcamsSearchMap::kMapAreaSearchDelay + 0.01);
    QVERIFY(settle());
    QCOMPARE(tab.server.requestCount(kMapArea), areaSearches);
    QStringList shown;
    for (const auto &webcam : tab.screen.dataStorage()->webcamsDictionary())
        shown.append(webcam->webcamtravelid());
    QCOMPARE(shown, found);
    QCOMPARE(tab.screen.searchText(), query);
}

void tst_WebcamsiPadSearchMapSection::tileLoadsAreReleasedWhenTheScreenGoes_data()
{
    QTest::addColumn<QString>("end");

    QTest::newRow("tiles loaded") << QStringLiteral("finished");
    QTest::newRow("tiles failed") << QStringLiteral("failed");
    QTest::newRow("screen off screen") << QStringLiteral("disappeared");
    QTest::newRow("screen gone") << QStringLiteral("destroyed");
}

// Follows the shared network count through one load. A load that has begun must be given back
// once, by whichever of finish, failure, leaving the screen or destruction comes first.
void tst_WebcamsiPadSearchMapSection::tileLoadsAreReleasedWhenTheScreenGoes()
{
    QFETCH(QString, end);

    NetworkIndicator &indicator = NetworkIndicator::shared();
    // Held by pointer, so that the last row can destroy the whole screen in the middle of the
    // test.
    auto tab = std::make_unique<SearchTab>(MainTabIndexSearch);
    QVERIFY(tab->show());
    WebcamsiPadSearchMapSection *section = tab->screen.mapSection();
    MapView *map = section->mapView();
    // What the map tells its delegate while it loads tiles.
    MapViewDelegate *delegate = map->delegate();
    QVERIFY(delegate);
    delegate->mapViewWillStartLoadingMap(map);
    // A second start without an end between: the section holds one use of the indicator, not one
    // per call, so the count stays at 1.
    delegate->mapViewWillStartLoadingMap(map);
    QCOMPARE(indicator.count(), 1);
    if (end == QLatin1String("finished"))
        delegate->mapViewDidFinishLoadingMap(map);
    else if (end == QLatin1String("failed"))
        delegate->mapViewDidFailLoadingMap(map, QStringLiteral("tile failed"));
    else if (end == QLatin1String("disappeared"))
        tab->window.setRootViewController(nullptr);
    else
        tab.reset();
    QCOMPARE(indicator.count(), 0);
    // With the screen destroyed, map, section and delegate point to objects that are gone, so
    // nothing below may run.
    if (!tab)
        return;
    QCOMPARE(tab->screen.isAppeared(), end != QLatin1String("disappeared"));
    // A late end of the same load, and the screen going after it, lower nothing more.
    delegate->mapViewDidFinishLoadingMap(map);
    section->screenDidDisappear();
    QCOMPARE(indicator.count(), 0);
    // Loading again is counted again.
    delegate->mapViewWillStartLoadingMap(map);
    QCOMPARE(indicator.count(), 1);
    // This time the screen is destroyed with a load still open, and its use has to be released on
    // the way out.
    tab.reset();
    QCOMPARE(indicator.count(), 0);
}

QTEST_MAIN(tst_WebcamsiPadSearchMapSection)
#include "tst_WebcamsiPadSearchMapSection.moc"
