/*
 * Drives the position picker in a shown window, either pushed on a navigation stack or presented
 * over the root screen, with a local HTTP server answering its webcam searches. init() builds the
 * server, the settings that point to it and the screens; push() or present() then brings up a
 * picker, and the test drags, types or triggers buttons. Results are read back from three places:
 * the positions the editor recorded, the texts in the toolbar, and the number of area searches the
 * server counted. Tests about searches freeze the clock before the picker exists and then step it
 * past the search delay by hand. cleanup() lets network and image work run dry before it takes the
 * objects down.
 */
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QUrlQuery>
#include <QTest>

#include "DataModel/Configuration.h"
#include "Details/MyAnnotation.h"
#include "Details/MyAnnotationView.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Interface/SFNavigationBar.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "Details/MapInternalCoordinatesAlert.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/MapInternalNearbyViewControllerDelegate.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "Maps/MapView.h"
#include "App/ProgramScreens.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Plays the screen that asked for a position. It is a separate object from the picker, so a test
// can destroy it while the picker is still open.
class Editor final : public QObject, public MapInternalNearbyViewControllerDelegate {
public:
    // Grows by one entry per choice, in order, and lasts for the whole test: a second choice in
    // the same test gives a size of 2, and a cancel must leave it as it was.
    QStringList positions;
    void setNearbyPosition(const QString &position) override { positions << position; }
};

// The texts of the toolbar's buttons.
QStringList toolbarTexts(MapInternalNearbyViewController &picker)
{
    QStringList texts;
    for (BarButtonItem *item : picker.toolbar()->items()) {
        // Items that are not styled buttons, such as spaces, fail the cast and are left out, so
        // the tests can expect exactly one text.
        if (auto *styled = qobject_cast<ZRBarButtonItem *>(item))
            texts << styled->button()->text();
    }
    return texts;
}

// Compares the two axes separately, in degrees, without wrapping at the date line: 180 and -180
// count as far apart. A NaN on either side makes the comparison false, so it can't pass as equal.
bool near(const LocationCoordinate &a, const LocationCoordinate &b, double tolerance = 1e-6)
{
    return std::abs(a.latitude - b.latitude) <= tolerance && std::abs(a.longitude - b.longitude) <= tolerance;
}

// The picker's start region is 0.03 degrees of latitude; on a map whose tiles end their detail before
// that (the offline map) it goes as deep as they have detail for, not into an empty map.
bool zoomedIn(const MapView *map)
{
    // The offline branch asks for the deepest level that a region may reach, and for a level below
    // 10, so a map that went deeper than its tiles fails. In the other branch 0.05 leaves room
    // above the 0.03 asked for, since the map may widen a region to fit its shape.
    if (map->showsOfflineMap())
        return std::abs(map->zoomLevel() - map->maximumRegionZoomLevel()) < 1e-9 && map->zoomLevel() < 10;
    return map->region().span.latitudeDelta < 0.05;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and also around each data row, so no
// row sees the pushed screens, recorded positions or request counts of the one before.
class tst_MapInternalNearbyViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first init(). The tests look up the expected button and alert texts
    // through Bundle as well, so they need the translations in place.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void choosingReportsTheCentreLongitudeFirst();
    void toolbarShowsTheCentreRoundedDown_data();
    void toolbarShowsTheCentreRoundedDown();
    void typedCoordinatesAreCheckedForRange_data();
    void typedCoordinatesAreCheckedForRange();
    void typedCoordinatesMoveTheMapOrNothing_data();
    void typedCoordinatesMoveTheMapOrNothing();
    void startWithoutPositionShowsTheWorld();
    void cancelTellsTheEditorNothing();
    void modalModeShowsItsBarAndTheWebcamsAround();
    void aFailedSearchLeavesTheMapUsable();
    void sameWebcamsArePinnedOnce();
    void pushedModeSearchesNothing();
    void rendersToPng();

private:
    MapInternalNearbyViewController *push(double latitude, double longitude);
    // The picker presented in its modal mode, its map showing the region.
    MapInternalNearbyViewController *present(const CoordinateRegion &region);
    // The person drags the map by a few points.
    void drag(MapInternalNearbyViewController *picker, int dx);
    // Counts since the server was made in init(), whatever started the search. Tests therefore
    // take the count first and compare with before + 1 rather than with a fixed number.
    int areaSearches() const { return m_directory->requestCount(QStringLiteral("wct.map.get_webcams_ex")); }

    std::unique_ptr<DirectoryFixtureServer> m_directory;
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    // The picker refers to the editor without owning it; cancelTellsTheEditorNothing() resets this
    // pointer in the middle of a test.
    std::unique_ptr<Editor> m_editor;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
};

void tst_MapInternalNearbyViewController::init()
{
    // Made first and released last in cleanup(), so it spans the life of everything that is set up
    // in between.
    m_paths = std::make_unique<TestPaths>();
    // With animations taking no time, pushes, pops and map moves settle without the tests having
    // to wait for them. cleanup() turns this off again.
    Animator::setDurationsZero(true);
    m_directory = std::make_unique<DirectoryFixtureServer>();
    // On its own thread the server can answer while the test thread is busy or blocked in a wait.
    QVERIFY(m_directory->start(LoopbackHttpServer::Mode::OwnThread));
    QVERIFY(Configuration::setup());
    // Puts the server's settings over the stored ones. This has to follow start() and come before
    // the application delegate and the screens are made, so that they find the local server from
    // the beginning.
    UserDefaults::standardUserDefaults().setArgumentValues(m_directory->configuration());
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_editor = std::make_unique<Editor>();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_MapInternalNearbyViewController::cleanup()
{
    // Several tests leave the clock frozen. It has to run again before the waits below and before
    // the next test, which may not set a time of its own.
    Clock::useSystemTime();
    if (m_root->presentedViewController()) {
        m_root->dismissViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    }
    m_window->hide();
    m_navigation->popToRootViewController(false);
    QTest::qWait(10);
    // A request or image still under way could otherwise report to screens that are gone, or ask a
    // server that has stopped. Both queues are drained while all the objects still exist.
    QTRY_VERIFY_WITH_TIMEOUT(
        WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(), kTimeout);
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // The order matters: the navigation controller and the window refer to the root screen, so
    // they go before it, and the server goes after everything that could ask it. The process-wide
    // settings are put back last, because the next test starts from them.
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    m_editor.reset();
    m_directory.reset();
    UserDefaults::standardUserDefaults().setArgumentValues({});
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
    QLocale::setDefault(QLocale::c());
    m_paths.reset();
}

// Returns null when the factory gives another type or the picker doesn't appear within 5 seconds.
// QVERIFY can't be used here, since it returns without a value, so callers check the pointer
// themselves.
MapInternalNearbyViewController *tst_MapInternalNearbyViewController::push(double latitude, double longitude)
{
    auto *picker = qobject_cast<MapInternalNearbyViewController *>(
        ProgramScreens::makePositionPicker(m_editor.get(), latitude, longitude));
    if (!picker)
        return nullptr;
    // Ties the picker to the root screen, which lives until cleanup(), so a picker that is still
    // pushed at the end of a test is released with it.
    picker->setParent(m_root.get());
    m_navigation->pushViewController(picker, false);
    if (!QTest::qWaitFor([picker] { return picker->isAppeared(); }, 5000))
        return nullptr;
    return picker;
}

void tst_MapInternalNearbyViewController::choosingReportsTheCentreLongitudeFirst()
{
    // German writes decimals with a comma. The expected text below has points, so this shows that
    // the reported position doesn't follow the user's locale.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    MapInternalNearbyViewController *picker = push(47.5, 8.25);
    QVERIFY(picker);
    QVERIFY(near(picker->centerCoordinate(), {47.5, 8.25}));
    // Zoomed in to about 0.03 degrees of latitude, or as deep as the map's tiles have detail for.
    QVERIFY(zoomedIn(picker->mapView()));
    // Choose on the right, cancel on the left, no title view.
    BarButtonItem *choose = picker->navigationItem()->rightBarButtonItem();
    QVERIFY(choose);
    QVERIFY(picker->navigationItem()->leftBarButtonItem());
    QVERIFY(!picker->navigationItem()->titleView());
    choose->trigger();
    QCOMPARE(m_editor->positions, QStringList{QStringLiteral("8.250000 47.500000")});
    // The pop may need the event loop to finish, so this waits instead of comparing once. After it
    // the old picker is no longer touched; the variable gets a new one.
    QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_root.get(), kTimeout);

    // What the toolbar shows is what is chosen, after the map moved too.
    picker = push(47.5, 8.25);
    QVERIFY(picker);
    picker->mapView()->setCenterCoordinate({-33.8688, 151.2093}, false);
    // Read before choosing, because the picker is on its way out afterwards.
    const LocationCoordinate centre = picker->centerCoordinate();
    picker->actionChoose();
    QCOMPARE(m_editor->positions.size(), 2);
    const QStringList parts = m_editor->positions.constLast().split(QLatin1Char(' '));
    QCOMPARE(parts.size(), 2);
    // The parts are swapped back here: the longitude comes first in the text, while the coordinate
    // takes the latitude first. Six decimals are off by at most 0.0000005 degrees, which the
    // tolerance of 0.000001 covers.
    QVERIFY(near({parts.at(1).toDouble(), parts.at(0).toDouble()}, centre, 1e-6));
    QVERIFY(near(centre, {-33.8688, 151.2093}, 1e-6));
}

void tst_MapInternalNearbyViewController::toolbarShowsTheCentreRoundedDown_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("shown");

    // Down means towards the smaller number, not towards zero: -33.8688 lies between -33.869 and
    // -33.868 and must show the former.
    QTest::newRow("south and east") << -33.8688 << 151.2093 << "Latitude: -33.869 Longitude: 151.209";
    QTest::newRow("north and east") << 47.5 << 8.25 << "Latitude: 47.500 Longitude: 8.250";
    // Tells rounding down from both other ways: cutting off or rounding to nearest would turn
    // -0.0004 into zero, while rounding down gives -0.001. The longitude 0.0004 goes to 0.000.
    QTest::newRow("just below zero") << -0.0004 << 0.0004 << "Latitude: -0.001 Longitude: 0.000";
    // Rounding to nearest would show 40.713 for this latitude.
    QTest::newRow("west") << 40.7128 << -74.0060 << "Latitude: 40.712 Longitude: -74.006";
}

void tst_MapInternalNearbyViewController::toolbarShowsTheCentreRoundedDown()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, shown);

    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QCOMPARE(MapInternalNearbyViewController::coordinatesText({latitude, longitude}), shown);
    MapInternalNearbyViewController *picker = push(47.5, 8.25);
    QVERIFY(picker);
    // The picker starts at another place, so the text can only match if the toolbar follows the
    // map. The comparisons below check it against the map's actual centre and against the expected
    // row.
    picker->mapView()->setRegion({{latitude, longitude}, {0.01, 0.01}});
    const QStringList titles = toolbarTexts(*picker);
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.constFirst(), MapInternalNearbyViewController::coordinatesText(picker->centerCoordinate()));
    QCOMPARE(titles.constFirst(), shown);
}

void tst_MapInternalNearbyViewController::typedCoordinatesAreCheckedForRange_data()
{
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<double>("north");
    QTest::addColumn<double>("east");

    QTest::newRow("decimal points") << "47.5"
                                    << "8.25" << true << 47.5 << 8.25;
    QTest::newRow("decimal commas") << "-33,8688"
                                    << "151,2093" << true << -33.8688 << 151.2093;
    QTest::newRow("blanks around") << " 12.5 "
                                   << " -7 " << true << 12.5 << -7.0;
    // Zero is a valid value on either axis. This row and the next would fail if a parser took 0 to
    // mean that nothing was entered.
    QTest::newRow("on the equator") << "0"
                                    << "8.25" << true << 0.0 << 8.25;
    QTest::newRow("on the meridian") << "51.48"
                                     << "0" << true << 51.48 << 0.0;
    // The limits themselves are allowed. Just past them, 90.01 and -180.5 in the next rows are
    // refused.
    QTest::newRow("the poles and the date line") << "-90"
                                                 << "180" << true << -90.0 << 180.0;
    QTest::newRow("beyond the pole") << "90.01"
                                     << "8" << false << 0.0 << 0.0;
    QTest::newRow("beyond the date line") << "47"
                                          << "-180.5" << false << 0.0 << 0.0;
    // Each axis has its own limit: 120 would do as a longitude but not as a latitude.
    QTest::newRow("a longitude for a latitude") << "120"
                                                << "47" << false << 0.0 << 0.0;
    QTest::newRow("words") << "north"
                           << "8" << false << 0.0 << 0.0;
    QTest::newRow("empty") << ""
                           << "8" << false << 0.0 << 0.0;
    // Reading the comma as a point would give 47.5.1, which is no number; the text must not be cut
    // down to its valid beginning.
    QTest::newRow("two decimal marks") << "47,5.1"
                                       << "8" << false << 0.0 << 0.0;
    // Number parsers may accept this word, and NaN is neither below -90 nor above 90, so a check
    // that only looks for values outside the range would let it through.
    QTest::newRow("not a number") << "nan"
                                  << "8" << false << 0.0 << 0.0;
    QTest::newRow("endless") << "47"
                             << "inf" << false << 0.0 << 0.0;
}

void tst_MapInternalNearbyViewController::typedCoordinatesAreCheckedForRange()
{
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(bool, taken);
    QFETCH(double, north);
    QFETCH(double, east);

    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const std::optional<LocationCoordinate> typed =
        MapInternalNearbyViewController::typedCoordinate(latitude, longitude);
    QCOMPARE(typed.has_value(), taken);
    // The numbers come straight from the text and haven't passed through a map, so the tolerance
    // can be far tighter than the one used for map centres. Refused rows have no value to compare.
    if (taken)
        QVERIFY(near(*typed, {north, east}, 1e-12));
}

void tst_MapInternalNearbyViewController::typedCoordinatesMoveTheMapOrNothing_data()
{
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("moves");

    QTest::newRow("typed with commas") << "-33,8688"
                                       << "151,2093" << true << true;
    QTest::newRow("a longitude of 0") << "51.48"
                                      << "0" << true << true;
    // OK is pressed, but typedCoordinate() refuses 95 as a latitude, so the map must stay where it
    // is.
    QTest::newRow("out of range") << "95"
                                  << "8" << true << false;
    // Both values are valid and differ from the starting position, so only the cancel button can
    // be what keeps the map still.
    QTest::newRow("cancelled") << "10"
                               << "10" << false << false;
}

void tst_MapInternalNearbyViewController::typedCoordinatesMoveTheMapOrNothing()
{
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(bool, ok);
    QFETCH(bool, moves);

    MapInternalNearbyViewController *picker = push(47.5, 8.25);
    QVERIFY(picker);
    // The coordinates button in the toolbar opens the alert.
    BarButtonItem *coordinates = nullptr;
    // Spaces are items of the toolbar too, and triggering one would open nothing.
    for (BarButtonItem *item : picker->toolbar()->items()) {
        if (!item->isSpace())
            coordinates = item;
    }
    QVERIFY(coordinates);
    coordinates->trigger();
    MapInternalCoordinatesAlert *alert = picker->coordinatesAlert();
    QVERIFY(alert && alert->isVisible());
    QCOMPARE(alert->title(), Bundle::localizedString("Coordinates"_tk));
    QVERIFY(alert->firstField() && alert->secondField());
    QCOMPARE(alert->firstField()->placeholderText(), Bundle::localizedString("Latitude"_tk));
    QCOMPARE(alert->secondField()->placeholderText(), Bundle::localizedString("Longitude"_tk));
    QTest::keyClicks(alert->firstField(), latitude);
    QTest::keyClicks(alert->secondField(), longitude);
    // The field must keep what was typed, comma and minus included; one that filtered its input
    // would make the rest of the test meaningless.
    QCOMPARE(alert->firstField()->text(), latitude);
    const LocationCoordinate before = picker->centerCoordinate();
    alert->clickButtonAtIndex(ok ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex());
    // Waits until the picker has let go of its alert. By then the input has been handled, and the
    // alert pointer above is not used again.
    QTRY_VERIFY_WITH_TIMEOUT(!picker->coordinatesAlert(), kTimeout);
    const LocationCoordinate after = picker->centerCoordinate();
    if (!moves) {
        QVERIFY(near(after, before));
        return;
    }
    // The expected place comes from the same parser that typedCoordinatesAreCheckedForRange()
    // tests on its own, so what is checked here is the way from the alert to the map.
    const std::optional<LocationCoordinate> typed =
        MapInternalNearbyViewController::typedCoordinate(latitude, longitude);
    QVERIFY(typed);
    QVERIFY(near(after, *typed, 1e-6));
    // Close in, but not past what the map's tiles draw.
    QVERIFY(zoomedIn(picker->mapView()));
    // The toolbar shows the new centre.
    QCOMPARE(toolbarTexts(*picker), QStringList{MapInternalNearbyViewController::coordinatesText(*typed)});
}

void tst_MapInternalNearbyViewController::startWithoutPositionShowsTheWorld()
{
    // Zero for both values stands for having no position yet. A single zero, as in the second half
    // of this test, is a real coordinate.
    MapInternalNearbyViewController *picker = push(0, 0);
    QVERIFY(picker);
    QVERIFY(near(picker->centerCoordinate(), {0, 0}));
    // No zoom onto the gulf of Guinea: the map keeps showing most of the world.
    QVERIFY(picker->mapView()->region().span.longitudeDelta > 100);
    QVERIFY(picker->mapView()->annotations().isEmpty());
    // The toolbar shows where the map stands from the start.
    QCOMPARE(toolbarTexts(*picker), QStringList{MapInternalNearbyViewController::coordinatesText({0, 0})});
    m_navigation->popViewController(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_root.get(), kTimeout);
    // A position on the equator is a position: the map zooms in.
    picker = push(0, 8.25);
    QVERIFY(picker);
    QVERIFY(zoomedIn(picker->mapView()));
}

void tst_MapInternalNearbyViewController::cancelTellsTheEditorNothing()
{
    MapInternalNearbyViewController *picker = push(47.5, 8.25);
    QVERIFY(picker);
    picker->navigationItem()->leftBarButtonItem()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_root.get(), kTimeout);
    QVERIFY(m_editor->positions.isEmpty());
    // An editor that went away is not told either.
    picker = push(47.5, 8.25);
    QVERIFY(picker);
    // The editor is destroyed while the open picker still has it as its delegate. Choosing must
    // then close the picker all the same, and the later reset in cleanup() finds an empty pointer
    // and does nothing.
    m_editor.reset();
    picker->actionChoose();
    QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_root.get(), kTimeout);
}

// Unlike push(), this makes the picker directly and sets its delegate and start position before
// presenting it. It returns null if the picker doesn't appear in time.
MapInternalNearbyViewController *tst_MapInternalNearbyViewController::present(const CoordinateRegion &region)
{
    auto *picker = new MapInternalNearbyViewController(m_root.get());
    picker->setDelegate(m_editor.get());
    picker->setStartupCoordinates(region.center.latitude, region.center.longitude);
    m_root->presentViewController(picker, false);
    if (!QTest::qWaitFor([picker] { return picker->isAppeared(); }, kTimeout))
        return nullptr;
    // Set once the picker is on screen, so the test's own span replaces the one the picker started
    // with.
    picker->mapView()->setRegion(region);
    return picker;
}

void tst_MapInternalNearbyViewController::drag(MapInternalNearbyViewController *picker, int dx)
{
    MapView *map = picker->mapView();
    const QPoint from = map->rect().center();
    QTest::mousePress(map, Qt::LeftButton, {}, from);
    // Goes in four steps, as a hand would, instead of one jump. Integer division gives 2, 5, 7 and
    // 10 for a dx of 10, and the last step always lands on the full distance.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(map, from + QPoint(dx * step / 4, 0));
    QTest::mouseRelease(map, Qt::LeftButton, {}, from + QPoint(dx, 0));
}

void tst_MapInternalNearbyViewController::modalModeShowsItsBarAndTheWebcamsAround()
{
    // From here on time moves only through Clock::advance(), so the delay can be checked exactly
    // and a slow machine can't set off a search early.
    Clock::setFixedSeconds(1800000000);
    const OfflineDirectory::Camera zurich = OfflineDirectory::cameras().first();
    // The map is centred on a known camera, which is why its title must be among the pins later.
    MapInternalNearbyViewController *picker = present({{zurich.latitude, zurich.longitude}, {0.6, 0.6}});
    QVERIFY(picker);
    QVERIFY(picker->modal());
    // Its own bar at the top, Cancel on the left and Choose on the right; the map below it.
    SFNavigationBar *bar = picker->navigationBar();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->geometry().top(), 0);
    QVERIFY(picker->mapView()->geometry().top() >= bar->geometry().bottom());
    auto *choose = qobject_cast<ZRBarButtonItem *>(bar->topItem()->rightBarButtonItem());
    auto *cancel = qobject_cast<ZRBarButtonItem *>(bar->topItem()->leftBarButtonItem());
    QVERIFY(choose && cancel);
    QCOMPARE(choose->button()->text(), Bundle::localizedString("ButtonMapsNearbyChoose"_tk));
    QCOMPARE(cancel->button()->text(), Bundle::localizedString("ButtonMapsNearbyCancel"_tk));

    // Moves in quick succession start one search, 1.5 s after the last, on the last centre.
    DelayedCall::runDue();
    const int before = areaSearches();
    for (int move = 0; move < 5; ++move) {
        // The drags add up to 10 - 12 + 10 - 12 + 10 = 6 points, so the last centre differs from
        // the first, and a search on the wrong one would show.
        drag(picker, move % 2 ? -12 : 10);
        QVERIFY(picker->markerLoadingTimer());
        Clock::advance(0.2);
    }
    const LocationCoordinate centre = picker->centerCoordinate();
    // With the 0.2 s from the loop, the last drag is now 0.1 s short of the delay. The first drag
    // is 0.8 s further back and past it, so a timer that wasn't restarted by later drags would
    // have fired by now.
    Clock::advance(MapInternalNearbyViewController::kMarkerLoadingDelay - 0.3);
    // Runs the event loop for a moment, so that a request sent too early would reach the server
    // and be counted.
    QTest::qWait(50);
    QCOMPARE(areaSearches(), before);
    // Brings the time since the last drag to 0.1 s past the delay. The timer is gone as soon as
    // the clock has moved, but the request still has to travel, hence the wait for the count.
    Clock::advance(0.2);
    QVERIFY(!picker->markerLoadingTimer());
    QTRY_COMPARE_WITH_TIMEOUT(areaSearches(), before + 1, kTimeout);
    // The search leaves its centre in the start coordinates.
    QCOMPARE(picker->startupCoordinates().latitude, centre.latitude);
    // The area around the centre, as far as the map shows.
    const QUrlQuery query = m_directory->lastQuery();
    // The whole larger span is used as the radius, not half of it: with 0.6 degrees, the southern
    // edge lies 0.6 below the centre and the eastern edge 0.6 beyond it.
    const double radius = std::max(picker->mapView()->region().span.latitudeDelta, picker->mapView()->region().span.longitudeDelta);
    QVERIFY(std::abs(query.queryItemValue(QStringLiteral("sw_lat")).toDouble() - (centre.latitude - radius)) < 1e-3);
    QVERIFY(std::abs(query.queryItemValue(QStringLiteral("ne_lng")).toDouble() - (centre.longitude + radius)) < 1e-3);

    // The webcams of the directory there become pins with their titles and icons.
    QTRY_VERIFY_WITH_TIMEOUT(!picker->mapView()->annotations().isEmpty(), kTimeout);
    QStringList titles;
    for (const std::shared_ptr<Annotation> &annotation : picker->mapView()->annotations()) {
        const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
        QVERIFY(marker);
        titles << marker->title();
        QVERIFY(!marker->thumbnail().isEmpty());
        auto *pin = qobject_cast<MyAnnotationView *>(picker->mapView()->viewForAnnotation(marker));
        QVERIFY(pin);
        QCOMPARE(pin->thumbnailDict(), marker->thumbnail());
    }
    QVERIFY2(titles.contains(zurich.title), qPrintable(titles.join(QLatin1Char(','))));
    // No pin is lost or doubled between the stored webcams and the map.
    QCOMPARE(titles.size(), picker->mapPreviewDataStorage()->count());

    // A map that shows too much of the world searches nothing, and drops a waiting search.
    drag(picker, 10);
    QVERIFY(picker->markerLoadingTimer());
    picker->mapView()->setRegion({centre, {30, 30}});
    // The waiting search is dropped by the region change itself, before any time passes. The 2 s
    // that follow then show that nothing was left to fire.
    QVERIFY(!picker->markerLoadingTimer());
    Clock::advance(2);
    QTest::qWait(50);
    QCOMPARE(areaSearches(), before + 1);

    // Choose tells the editor the centre and closes the presented screen.
    QTest::mouseClick(choose->barWidget(), Qt::LeftButton);
    QCOMPARE(m_editor->positions.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
}

void tst_MapInternalNearbyViewController::aFailedSearchLeavesTheMapUsable()
{
    Clock::setFixedSeconds(1800000000);
    // Set before the picker is presented, so no search can succeed before the status is put back
    // to 0 below.
    m_directory->setFailureStatus(500);
    const OfflineDirectory::Camera zurich = OfflineDirectory::cameras().first();
    MapInternalNearbyViewController *picker = present({{zurich.latitude, zurich.longitude}, {0.6, 0.6}});
    QVERIFY(picker);
    const int before = areaSearches();
    drag(picker, 20);
    Clock::advance(MapInternalNearbyViewController::kMarkerLoadingDelay + 0.1);
    QTRY_COMPARE_WITH_TIMEOUT(areaSearches(), before + 1, kTimeout);
    // The server counts a request on arrival, before the picker has dealt with the answer. Waiting
    // for the queue to empty makes sure that the failure has been handled before the pins are
    // checked.
    QTRY_VERIFY_WITH_TIMEOUT(
        WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(), kTimeout);
    QTest::qWait(50);
    QVERIFY(picker->mapView()->annotations().isEmpty());
    // The map still moves, the toolbar follows it, and the next search pins the webcams.
    const LocationCoordinate start = picker->centerCoordinate();
    // Goes further than the first drag and the other way, so the map doesn't end where it began.
    drag(picker, -40);
    QVERIFY(picker->centerCoordinate().longitude != start.longitude);
    // Has to come before the clock moves on, because that step starts the next search.
    m_directory->setFailureStatus(0);
    Clock::advance(MapInternalNearbyViewController::kMarkerLoadingDelay + 0.1);
    QTRY_VERIFY_WITH_TIMEOUT(!picker->mapView()->annotations().isEmpty(), kTimeout);
    // Cancel closes it without a word to the editor.
    picker->navigationBar()->topItem()->leftBarButtonItem()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    QVERIFY(m_editor->positions.isEmpty());
}

void tst_MapInternalNearbyViewController::sameWebcamsArePinnedOnce()
{
    Clock::setFixedSeconds(1800000000);
    // Without a latitude the longitude is left out too, so the object has no position at all
    // rather than half of one.
    const auto webcam = [](const QString &id, const QString &title, std::optional<double> latitude) {
        QJsonObject object{{QStringLiteral("webcamid"), id}, {QStringLiteral("title"), title}};
        if (latitude) {
            object.insert(QStringLiteral("latitude"), *latitude);
            object.insert(QStringLiteral("longitude"), 8.25);
        }
        return object;
    };
    // Two webcams at one place under one title, a third there under another, one without position.
    m_directory->setRawAnswer(OfflineDirectory::answer(
        QJsonArray{webcam(QStringLiteral("1234500000"), QStringLiteral("Harbour"), 47.5),
                   webcam(QStringLiteral("1234500037"), QStringLiteral("Harbour"), 47.5),
                   webcam(QStringLiteral("1234500074"), QStringLiteral("Lake"), 47.5),
                   webcam(QStringLiteral("1234500111"), QStringLiteral("Nowhere"), std::nullopt)},
        4));
    MapInternalNearbyViewController *picker = present({{47.5, 8.25}, {0.6, 0.6}});
    QVERIFY(picker);
    // The second round gets the same answer again, so it checks that webcams already pinned aren't
    // added a second time.
    for (int search = 1; search <= 2; ++search) {
        const int before = areaSearches();
        drag(picker, search % 2 ? 10 : -10);
        Clock::advance(MapInternalNearbyViewController::kMarkerLoadingDelay + 0.1);
        QTRY_COMPARE_WITH_TIMEOUT(areaSearches(), before + 1, kTimeout);
        // Four webcams give two pins: the two called Harbour share place and title and become one,
        // Lake has a title of its own, and Nowhere can't be placed. In the second round two pins
        // are already there, so this passes at once, and the short wait below gives the new answer
        // time to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(picker->mapView()->annotations().size(), 2, kTimeout);
        QTest::qWait(50);
        QStringList titles;
        for (const std::shared_ptr<Annotation> &annotation : picker->mapView()->annotations())
            titles << annotation->title();
        // The order in which the map keeps its pins is not part of what is tested.
        titles.sort();
        QCOMPARE(titles, (QStringList{"Harbour", "Lake"}));
    }
}

void tst_MapInternalNearbyViewController::pushedModeSearchesNothing()
{
    Clock::setFixedSeconds(1800000000);
    MapInternalNearbyViewController *picker = push(47.3769, 8.5417);
    QVERIFY(picker);
    QVERIFY(!picker->modal());
    // The editor's bar serves: the screen's own is gone and the map starts at the top.
    QVERIFY(!picker->navigationBar());
    QCOMPARE(picker->mapView()->geometry().top(), 0);
    const int before = areaSearches();
    drag(picker, 20);
    QVERIFY(!picker->markerLoadingTimer());
    // Well past the search delay, so a search that was started without showing its timer would be
    // counted too.
    Clock::advance(5);
    QTest::qWait(50);
    QCOMPARE(areaSearches(), before);
    QVERIFY(picker->mapView()->annotations().isEmpty());
}

// Saves two pictures for a person to look at and fails only if the picker doesn't open or a file
// can't be written; the images aren't compared with anything.
void tst_MapInternalNearbyViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    MapInternalNearbyViewController *picker = push(60.39, 5.32);
    QVERIFY(picker);
    picker->mapView()->setRegion({{60.39, 5.32}, {12, 12}});
    QVERIFY(screenpicture::save(m_window.get(), dir + QStringLiteral("/details-position-picker.png")));
    // Opens the same alert as the toolbar's button, so the second picture shows it over the map.
    picker->actionSetLatLong();
    QVERIFY(screenpicture::save(m_window.get(), dir + QStringLiteral("/details-position-picker-coordinates.png")));
}

QTEST_MAIN(tst_MapInternalNearbyViewController)
#include "tst_MapInternalNearbyViewController.moc"
