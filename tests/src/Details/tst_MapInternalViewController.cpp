/*
 * Drives the map screens inside a shown window and checks what they display, what they hand to the
 * desktop and what they leave behind. init() builds a whole small program for each data row, with
 * a recording launcher in place of real process starts, and cleanup() takes it down again in a set
 * order. In between, a test makes a screen through the program's own factories, shows it with
 * push(), works its buttons, and then reads the screen, the launcher's record or the visible
 * alerts. Much of the state is shared by the whole process (user defaults, launcher, device,
 * animation times, environment), so whatever a test changes there has to be undone in cleanup().
 */
#include <functional>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/ExternalMaps.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/MapInternalViewController.h"
#include "Details/MapMultiViewController.h"
#include "Details/MyAnnotation.h"
#include "Details/MyAnnotationView.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "App/LocationsAppDelegate.h"
#include "Maps/MapView.h"
#include "Maps/UserLocation.h"
#include "Net/HttpClient.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "App/ProgramScreens.h"
#include "Services/NetworkIndicator.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"
#include "UI/Window.h"
#include "support/CommaDecimalLocale.h"
#include "support/DirectoryFixtureServer.h"
#include "support/PanelButtons.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
using Route = LoopbackHttpServer::Route;

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 30000;

// A webcam list filled by hand: add() appends straight to the container of the base class, so a
// test decides exactly which records a viewer gets.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// The position is kept as text, latitude first, with a space between the numbers: "60.39 5.32" is
// expected to come out as the coordinate {60.39, 5.32}. Every record has the same identifier and
// title, so tests tell places apart by position alone.
Webcam webcamAt(const QString &position)
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(QStringLiteral("900001"));
    webcam->setTitle(QStringLiteral("Harbour of Bergen"));
    webcam->setGeoRSSPoint(position);
    webcam->setType(2);
    return webcam;
}

// The tolerance is absolute, in the unit of the values (degrees here), and a difference of exactly
// the tolerance still counts as near.
bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

// The region shows at least the span around the centre, and no more than the view's shape adds.
// The map shows the position with the span, or, where its tiles end their detail before that (the
// offline map), with the span of their deepest level.
bool showsSpan(const MapView *map, const LocationCoordinate &centre, double span)
{
    // Asking for a span of zero yields the closest view the map can give at this centre. If that
    // were 0.3 by 0.4 degrees, a wanted span of 0.1 would be raised to 0.3, and the shorter side
    // of the region would have to lie between 0.294 and 0.45.
    const CoordinateRegion deepest = map->regionThatFits({centre, {0, 0}});
    span = std::max(span, std::min(deepest.span.latitudeDelta, deepest.span.longitudeDelta));
    const CoordinateRegion region = map->region();
    // The shorter side is the one that must fit the wanted span; the longer one grows with the
    // shape of the view and says nothing about the zoom.
    const double smaller = std::min(region.span.latitudeDelta, region.span.longitudeDelta);
    return near(region.center.latitude, centre.latitude, 1e-3) &&
           near(region.center.longitude, centre.longitude, 1e-3) && smaller >= span * 0.98 && smaller <= span * 1.5;
}

// One plain tile, encoded in memory. The content type that serveTiles() sends has to match the
// format written here.
QByteArray tilePng()
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xb5, 0xd0, 0xe8));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return data;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, not just around each test function, so
// no row sees the window, servers or settings of the one before. A slot ending in _data fills the
// table that the slot of the same name without the ending reads with QFETCH.
class tst_MapInternalViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void everyMapScreenLowersTheNetworkUseItRaised_data();
    void everyMapScreenLowersTheNetworkUseItRaised();
    void detailsMapZoomsToFourDegreesAndDropsOnePinOnce();
    void aPlaceWithoutPositionGetsNoPin_data();
    void aPlaceWithoutPositionGetsNoPin();
    void pinViewsAreReusedWithoutTheirOldIcon();
    void mapsButtonOpensTheWebMapInTheCLocale_data();
    void mapsButtonOpensTheWebMapInTheCLocale();
    void theSheetOffersTheMapProgramsOfThisDesktop_data();
    void theSheetOffersTheMapProgramsOfThisDesktop();
    void aFailedOpenSaysWhy_data();
    void aFailedOpenSaysWhy();
    void aWebMapThatCannotOpenSaysWhy();
    void threeScalesShowOnePinEach();
    void viewerPopoverZoomsToAFullScreenMap();
    void rendersToPng();

private:
    ViewController *push(ViewController *screen);
    void serveTiles(int delayMs);
    // A desktop whose only link handlers are desktop entries for these schemes.
    void registerHandlers(const QStringList &schemes);

    // Made first and released last, because registerHandlers() writes below its root and the
    // environment points there while a test runs.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<DirectoryFixtureServer> m_directory;
    // Empty unless a test calls serveTiles(); a further call replaces the server.
    std::unique_ptr<LoopbackHttpServer> m_tiles;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
};

// The order matters. The folders must exist before registerHandlers() writes into them, and the
// launcher and the settings must be in place before the delegate and the screens are made, so that
// nothing starts up with the real desktop's values.
void tst_MapInternalViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    // Map programs of the machine's own desktop would change the maps' buttons.
    registerHandlers({});
    m_launcher = std::make_unique<RecordingLauncher>();
    DesktopLauncher::setShared(m_launcher.get());
    // Transitions take no time, so the tests wait for states and not for animations. The setting
    // holds for the whole process and is put back in cleanup().
    Animator::setDurationsZero(true);
    m_directory = std::make_unique<DirectoryFixtureServer>();
    QVERIFY(m_directory->start(LoopbackHttpServer::Mode::OwnThread));
    UserDefaults::standardUserDefaults().setArgumentValues(m_directory->configuration());
    // Runs after the fixture server's values went into the user defaults, so a setup that reads
    // them finds the test's own.
    QVERIFY(Configuration::setup());
    m_delegate = std::make_unique<LocationsAppDelegate>();
    ProgramScreens::install();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Works from the outside in: open panels first, then the screens, then the transfers they started,
// and only then the objects and servers those transfers could still need.
void tst_MapInternalViewController::cleanup()
{
    for (ButtonPanel *panel : ButtonPanel::visiblePanels())
        panel->dismissWithClickedButtonIndex(-1, false);
    // Removed and not restored, as the next init() sets all four again through registerHandlers().
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        qunsetenv(variable);
    WebcamScreens::setMaker({});
    m_window->hide();
    m_navigation->popToRootViewController(false);
    // Transfers still running would lower the network-use count of the next test.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // The macro keeps the event loop running while it polls, which lets replies still under way be
    // delivered and leave the queue.
    QTRY_VERIFY_WITH_TIMEOUT(
        WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(), kTimeout);
    // The delegate was handed the window, and the navigation controller the root, as plain
    // pointers, so both go before what they point to. The root goes last of the four and takes
    // along the screens that push() gave it as children.
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_tiles.reset();
    m_directory.reset();
    UserDefaults::standardUserDefaults().setArgumentValues({});
    // The shared pointer is cleared before the launcher is destroyed; the other way round it would
    // point to a dead object for a moment.
    DesktopLauncher::setShared(nullptr);
    m_launcher.reset();
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
    QLocale::setDefault(QLocale::c());
    m_paths.reset();
}

// Shows a screen and waits until it has appeared. It returns null instead of asserting, because
// QVERIFY leaves with a bare return and so fits only functions returning void. Callers wrap the
// result in qobject_cast, which passes null on, so their one QVERIFY covers a screen that was not
// made, did not appear or has the wrong type.
ViewController *tst_MapInternalViewController::push(ViewController *screen)
{
    if (!screen)
        return nullptr;
    // The root owns the screen, so it outlives being popped. Tests rely on this when they read the
    // state of a screen that has already left.
    screen->setParent(m_root.get());
    m_navigation->pushViewController(screen, false);
    if (!QTest::qWaitFor([screen] { return screen->isAppeared(); }, kTimeout))
        return nullptr;
    return screen;
}

// Call it before making the screen whose tiles it should serve. The delay holds for every tile
// answer, so a large value keeps maps loading for as long as a test needs.
void tst_MapInternalViewController::serveTiles(int delayMs)
{
    m_tiles = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_tiles->start(LoopbackHttpServer::Mode::OwnThread));
    Route tile = Route::text(tilePng());
    tile.headers = {{"Content-Type", "image/png"}};
    tile.delayMs = delayMs;
    // The fallback handler answers any path, so each zoom, column and row gets the same picture.
    // It holds its own copy of the route, since the local one is gone by the time the server
    // thread uses it.
    m_tiles->setFallbackHandler([tile](const LoopbackHttpServer::Request &) { return tile; });
    // The settings are handed over as a whole set, so the directory server's values are taken
    // along and the tile address is added to them.
    QVariantMap values = m_directory->configuration();
    // Only %1 is filled in here; {z}, {x} and {y} stay in the text as places for the map to fill.
    values.insert(Configuration::kMapTileURLTemplate,
                  QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_tiles->port()));
    UserDefaults::standardUserDefaults().setArgumentValues(values);
}

void tst_MapInternalViewController::detailsMapZoomsToFourDegreesAndDropsOnePinOnce()
{
    // The details screen's map row.
    const Webcam webcam = webcamAt(QStringLiteral("60.39 5.32"));
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(WebcamScreens::make(WebcamScreens::Kind::Map, webcam, WebcamScreens::Place::Pushed)));
    QVERIFY(screen);
    MapView *map = screen->mapView();
    QVERIFY(showsSpan(map, {60.39, 5.32}, MapInternalViewController::kPositionSpan));
    QCOMPARE(map->annotations().size(), 1);
    auto marker = std::dynamic_pointer_cast<MyAnnotation>(map->annotations().constFirst());
    QVERIFY(marker);
    QCOMPARE(marker->coordinate(), (LocationCoordinate{60.39, 5.32}));
    QCOMPARE(marker->title(), webcam->title());
    auto *pin = qobject_cast<MyAnnotationView *>(map->viewForAnnotation(marker));
    QVERIFY(pin);
    QCOMPARE(pin->reuseIdentifier(), QStringLiteral("DefaultPinID"));
    QVERIFY(pin->canShowCallout());
    QVERIFY(pin->animatesDrop());
    // The styled title and back button, and the web map button on the right.
    QCOMPARE(screen->title(), webcam->title());
    QVERIFY(screen->navigationItem()->leftBarButtonItem());
    QVERIFY(screen->buttonExternal());
    QCOMPARE(screen->navigationItem()->rightBarButtonItem(), screen->buttonExternal());

    // Back after another screen: the map stays where the user left it, with its one pin.
    map->setRegion({{40, 10}, {10, 10}});
    // Reads the region back instead of keeping the one asked for, because a map may widen a region
    // to suit its own shape. The later comparison is then about movement only.
    const CoordinateRegion moved = map->region();
    auto *other = new ViewController(m_root.get());
    m_navigation->pushViewController(other, false);
    // Both changes are waited for. If the pop came before the first screen had left, its return,
    // where a second pin or a new zoom could slip in, would not be tested.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    QCOMPARE(map->annotations().size(), 1);
    QVERIFY(near(map->region().center.latitude, moved.center.latitude, 1e-6));
    QVERIFY(near(map->region().span.longitudeDelta, moved.span.longitudeDelta, 1e-6));
}

// Two kinds of input: pairs that do parse but give exactly zero for both numbers, which stand for
// a missing position here, and texts that do not hold two numbers at all.
void tst_MapInternalViewController::aPlaceWithoutPositionGetsNoPin_data()
{
    QTest::addColumn<QString>("position");
    QTest::newRow("a record's default") << "0 0";
    QTest::newRow("the phone search's none") << "0.000000 0.000000";
    QTest::newRow("one number") << "47.5";
    QTest::newRow("words") << "somewhere else";
    QTest::newRow("empty") << "";
}

void tst_MapInternalViewController::aPlaceWithoutPositionGetsNoPin()
{
    QFETCH(QString, position);
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(ProgramScreens::makePositionMap(position, QStringLiteral("Nowhere"))));
    QVERIFY(screen);
    QVERIFY(screen->hidesBottomBarWhenPushed());
    // The screen is still made and shown for such a place; only the pin and the zoom are left out.
    QVERIFY(!screen->hasPosition());
    QVERIFY(screen->mapView()->annotations().isEmpty());
    // The world as handed over, not a zoom onto the gulf of Guinea.
    QVERIFY(screen->mapView()->region().span.longitudeDelta >= MapInternalViewController::kHandOverSpan * 0.98);
}

void tst_MapInternalViewController::pinViewsAreReusedWithoutTheirOldIcon()
{
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(ProgramScreens::makePositionMap(QStringLiteral("47.5 8.25"), QStringLiteral("Zurich"))));
    QVERIFY(screen);
    MapView *map = screen->mapView();
    const auto first = std::dynamic_pointer_cast<MyAnnotation>(map->annotations().constFirst());
    auto *pin = qobject_cast<MyAnnotationView *>(map->viewForAnnotation(first));
    QVERIFY(pin);
    pin->setLeftCalloutAccessoryView(new QWidget);
    // Any filled dictionary would do, since the test only looks at whether it is emptied again.
    // The loopback address keeps the request on this machine.
    pin->setThumbnailDict({{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/icon.png")}});
    map->removeAnnotation(first);
    // The next marker gets the same view, clean.
    auto second = MyAnnotation::initWithLatitude(47.6, 8.3);
    map->addAnnotation(second);
    // The same pointer is the proof of reuse. Without this check the two below would also pass on
    // a newly made view, which has no icon to forget.
    QCOMPARE(map->viewForAnnotation(second), pin);
    // QCOMPARE wants the same type on both sides, hence the cast to the base class pointer.
    QCOMPARE(pin->annotation(), std::static_pointer_cast<Annotation>(second));
    QVERIFY(!pin->leftCalloutAccessoryView());
    QVERIFY(pin->thumbnailDict().isEmpty());
    // The device's own position keeps the map's own view.
    QVERIFY(!MapInternalViewController::pinView(map, map->userLocation()));
}

void tst_MapInternalViewController::mapsButtonOpensTheWebMapInTheCLocale_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("opened");

    // An empty host leaves the settings alone, and an empty last column means that nothing may be
    // started. Coordinates are written with six decimals, so 8.25 becomes 8.250000 and -33.8688
    // becomes -33.868800.
    QTest::newRow("the default host") << QString() << "47.5 8.25"
                                      << "https://maps.google.com/maps?q=47.500000,8.250000&ll=47.500000,8.250000&z=15";
    QTest::newRow("a host of the settings") << "maps.example.net:8443"
                                            << "-33.8688 151.2093"
                                            << "https://maps.example.net:8443/maps?q=-33.868800,151.209300"
                                               "&ll=-33.868800,151.209300&z=15";
    // The text brings a path and a query of its own, so it is more than a host with an optional
    // port, and no address may be built from it.
    QTest::newRow("a host that is an address") << "maps.example.net/evil?x="
                                               << "47.5 8.25" << QString();
}

void tst_MapInternalViewController::mapsButtonOpensTheWebMapInTheCLocale()
{
    QFETCH(QString, host);
    QFETCH(QString, position);
    QFETCH(QString, opened);

    if (!host.isEmpty()) {
        QVariantMap values = m_directory->configuration();
        values.insert(Configuration::kWebMapHost, host);
        UserDefaults::standardUserDefaults().setArgumentValues(values);
    }
    // A German desktop writes 47,5 in Qt and in the C library; the address must not.
    const CommaDecimalLocale german;
    // The screen is made while the comma locale is already in force, so text formed either at
    // creation or at the tap is covered.
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(ProgramScreens::makePositionMap(position, QStringLiteral("A place"))));
    QVERIFY(screen);
    QVERIFY(screen->buttonExternal());
    // Runs the button's action directly, without a mouse click on its widget.
    screen->buttonExternal()->trigger();
    if (opened.isEmpty()) {
        QVERIFY(m_launcher->starts().isEmpty());
    } else {
        QCOMPARE(m_launcher->starts().size(), 1);
        QCOMPARE(m_launcher->starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
        QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{opened});
    }
    // Comes last on purpose: the checks above have already covered Qt's own number formatting. The
    // row counts as skipped, not passed, when the C library lacks such a locale, as that half was
    // then not exercised.
    if (!german.cLibrary())
        QSKIP(CommaDecimalLocale::missingMessage());
}

// Writes a private set of desktop files and points the XDG variables at it. For "geo" it makes the
// entry geo-maps.desktop and the line x-scheme-handler/geo=geo-maps.desktop. A second call in the
// same test rewrites the list, which is how a test replaces the empty one from init().
void tst_MapInternalViewController::registerHandlers(const QStringList &schemes)
{
    const QString root = m_paths->root() + QStringLiteral("/xdg");
    // The folder "none" stays empty. By the XDG base directory rules an unset or empty variable
    // means the system's default folders, so the two search paths need a real folder without
    // content to keep the machine's own programs out.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/config")) && QDir().mkpath(root + QStringLiteral("/share/applications"))
            && QDir().mkpath(root + QStringLiteral("/none")));
    QByteArray associations = "[Default Applications]\n";
    for (const QString &scheme : schemes) {
        const QString entry = scheme + QStringLiteral("-maps.desktop");
        associations += "x-scheme-handler/" + scheme.toUtf8() + '=' + entry.toUtf8() + '\n';
        // The file object ends with each turn of the loop, which closes it and puts its content on
        // disk before anything looks for it.
        QFile desktop(root + QStringLiteral("/share/applications/") + entry);
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Maps\nExec=maps %u\n");
    }
    // An entry named for a program that is not installed counts for nothing.
    associations += "x-scheme-handler/offmaps=missing.desktop\n";
    // When "offmaps" is among the schemes, the list holds two lines for it. The tests expect the
    // program to be offered all the same, so the line naming a missing entry must not hide the one
    // whose entry exists.
    QFile list(root + QStringLiteral("/config/mimeapps.list"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(associations);
    list.close();
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/none")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/share")).toUtf8());
    qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/none")).toUtf8());
}

namespace {

// Finds a row as a person would, by its text and only while it is visible. Returns null if there
// is none.
QPushButton *sheetButton(ActionSheet *sheet, const QString &title)
{
    for (QPushButton *button : sheet->panelWidget()->findChildren<QPushButton *>()) {
        if (button->text() == title && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

void tst_MapInternalViewController::theSheetOffersTheMapProgramsOfThisDesktop_data()
{
    QTest::addColumn<QStringList>("schemes");  // with a registered handler
    QTest::addColumn<QStringList>("offered");  // the sheet's rows between the web map and Cancel
    QTest::addColumn<QString>("chosen");       // the row tapped
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("tablet");

    const QString web = QStringLiteral("https://maps.google.com/maps?q=47.500000,8.250000&ll=47.500000,8.250000&z=15");
    const QString geo = QStringLiteral("geo:47.500000,8.250000?z=15");
    const QString google = QStringLiteral("comgooglemaps://?center=47.500000,8.250000&zoom=15&mapmode=standard");
    const QString offline = QStringLiteral("offmaps://?ll=47.500000,8.250000&z=15");
    // With no program registered there is nothing to choose from, so the tap opens the web map
    // without showing a sheet.
    QTest::newRow("no map program: the web map at once") << QStringList{} << QStringList{} << QString() << web << false;
    QTest::newRow("a desktop map program") << QStringList{"geo"} << QStringList{"Map program"} << "Map program" << geo
                                           << false;
    QTest::newRow("the web map beside it") << QStringList{"geo"} << QStringList{"Map program"} << "Web map" << web
                                           << false;
    QTest::newRow("only the offline maps") << QStringList{"offmaps"} << QStringList{"Offline Maps"} << "Offline Maps"
                                           << offline << false;
    // The schemes are registered in the opposite order to the rows expected, which shows that the
    // sheet has an order of its own and does not follow the list file.
    QTest::newRow("all three, the last") << QStringList{"offmaps", "comgooglemaps", "geo"}
                                         << QStringList{"Map program", "Google Maps", "Offline Maps"} << "Offline Maps"
                                         << offline << false;
    QTest::newRow("all three, the second") << QStringList{"offmaps", "comgooglemaps", "geo"}
                                           << QStringList{"Map program", "Google Maps", "Offline Maps"} << "Google Maps"
                                           << google << false;
    QTest::newRow("cancelled") << QStringList{"geo"} << QStringList{"Map program"} << "Cancel" << QString() << false;
    QTest::newRow("tablet popover") << QStringList{"geo"} << QStringList{"Map program"} << "Map program" << geo << true;
}

// The person taps the map's right button and a row of its sheet.
void tst_MapInternalViewController::theSheetOffersTheMapProgramsOfThisDesktop()
{
    QFETCH(QStringList, schemes);
    QFETCH(QStringList, offered);
    QFETCH(QString, chosen);
    QFETCH(QString, opened);
    QFETCH(bool, tablet);

    // Must come before the screen is made, so that neither its button nor its sheet is built from
    // the empty list of init().
    registerHandlers(schemes);
    if (tablet) {
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        m_window->resize(768, 1024);
    }
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(ProgramScreens::makePositionMap(QStringLiteral("47.5 8.25"), QStringLiteral("A place"))));
    QVERIFY(screen);
    BarButtonItem *button = screen->navigationItem()->rightBarButtonItem();
    QVERIFY(button);
    QCOMPARE(button, screen->buttonExternal());
    // A real click on the bar's widget, so the path from the widget to the action is tested as
    // well.
    QTest::mouseClick(button->barWidget(), Qt::LeftButton);
    if (offered.isEmpty()) {
        QVERIFY(!screen->linkActionSheet());
    } else {
        ActionSheet *sheet = screen->linkActionSheet();
        QVERIFY(sheet && sheet->isVisible());
        // The flag speaks of a sheet in a popover only: on a phone it is expected to be false even
        // while the sheet is on show.
        QCOMPARE(screen->actionSheetVisible(), tablet);
        QStringList rows;
        // The sheet lists the web map first and Cancel last. For "geo" the rows are Web map, Map
        // program, Cancel.
        for (int index = 0; index < sheet->numberOfButtons(); ++index)
            rows << sheet->buttonTitleAtIndex(index);
        QCOMPARE(rows, QStringList{"Web map"} + offered + QStringList{"Cancel"});
        QCOMPARE(sheet->title(), Bundle::localizedString("BookmarksActionTitle"_tk));
        if (tablet) {
            // Shown in a popover: the button does nothing more meanwhile.
            QVERIFY(sheet->popover());
            QTest::mouseClick(button->barWidget(), Qt::LeftButton);
            // The same pointer means that the second click neither closed the sheet nor replaced
            // it with another.
            QCOMPARE(screen->linkActionSheet(), sheet);
        }
        QPushButton *row = sheetButton(sheet, chosen);
        if (tablet && chosen == QLatin1String("Cancel")) {
            QVERIFY(!row);
        } else {
            QVERIFY2(row, qPrintable(chosen));
            QTest::mouseClick(row, Qt::LeftButton);
        }
        // The launcher is looked at only after the sheet has gone, so an address opened while the
        // sheet closes is counted too.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->linkActionSheet(), kTimeout);
        QVERIFY(!screen->actionSheetVisible());
    }
    if (opened.isEmpty()) {
        QVERIFY(m_launcher->starts().isEmpty());
    } else {
        // Exactly one start: a further one would mean that a tap was handled twice.
        QCOMPARE(m_launcher->starts().size(), 1);
        QCOMPARE(m_launcher->starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
        QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{opened});
    }
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

// The second column is a piece of the alert's text, not all of it, and is searched for in the
// message.
void tst_MapInternalViewController::aFailedOpenSaysWhy_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    // Known only once the opener ends: told as every outside open's failure is.
    QTest::newRow("the opener fails to start") << "start" << "could not run";
    QTest::newRow("no opener") << "opener" << "no link opener";
    QTest::newRow("no web map host") << "host" << "WebMapHost";
}

// Breaks one link of the chain per row: the start of the process, the presence of xdg-open, or the
// host setting. The last check expects false in all three rows, since init() registered no handler
// for geo addresses, even where the launcher itself works.
void tst_MapInternalViewController::aFailedOpenSaysWhy()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);

    if (failure == QLatin1String("start"))
        m_launcher->setStartSucceeds(false);
    else if (failure == QLatin1String("opener"))
        m_launcher->setPrograms({QStringLiteral("xdg-email")});
    else {
        QVariantMap values = m_directory->configuration();
        values.insert(Configuration::kWebMapHost, QStringLiteral("maps.example.net/evil?x="));
        UserDefaults::standardUserDefaults().setArgumentValues(values);
    }
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(ProgramScreens::makePositionMap(QStringLiteral("47.5 8.25"), QStringLiteral("A place"))));
    QVERIFY(screen);
    QTest::mouseClick(screen->buttonExternal()->barWidget(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    AlertView *alert = AlertView::visibleAlertViews().constFirst();
    // The map screen's own title is expected only where the problem is known before a process is
    // started. A failed start is reported by the general alert for outside links, whose title is
    // not checked here.
    if (failure != QLatin1String("start"))
        QCOMPARE(alert->title(), Bundle::localizedString("ExternalMapsFailed"_tk));
    // Prints the real message when the reason is missing from it.
    QVERIFY2(alert->message().contains(reason), qPrintable(alert->message()));
    // A program named in the sheet that went away meanwhile is no success either.
    QVERIFY(!ExternalMaps::open(ExternalMaps::geoURL({47.5, 8.25})));
}

void tst_MapInternalViewController::aWebMapThatCannotOpenSaysWhy()
{
    // xdg-open finds no program for web addresses.
    m_launcher->setExitCode(3);
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(ProgramScreens::makePositionMap(QStringLiteral("47.5 8.25"), QStringLiteral("A place"))));
    QVERIFY(screen && screen->buttonExternal());
    QWidget *button = screen->buttonExternal()->barWidget();
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // Here the start itself succeeds and is recorded at once. The failure shows only in the exit
    // code, so the alert below is waited for.
    QCOMPARE(m_launcher->starts().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    QCOMPARE(AlertView::visibleAlertViews().constFirst()->message(),
             Bundle::localizedString("OpenOutsideFailed"_tk) + QLatin1Char(' ')
                 + Bundle::localizedString("OpenProblemNoHandler"_tk));
    QVERIFY(clickPanelButton(Bundle::localizedString("Ok"_tk)));
    QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty(), kTimeout);
}

// The popover variant shows one place at three fixed scales, with the shorter side at least about
// 0.1, 1 and 20 degrees, or the map's closest view where that is wider.
void tst_MapInternalViewController::threeScalesShowOnePinEach()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    const Webcam webcam = webcamAt(QStringLiteral("46.02 7.75"));
    auto *screen = qobject_cast<MapMultiViewController *>(
        push(WebcamScreens::make(WebcamScreens::Kind::Map, webcam, WebcamScreens::Place::Popover)));
    QVERIFY(screen);
    QCOMPARE(screen->title(), Bundle::localizedString("TitleNearbyTabMap"_tk));
    const std::pair<MapView *, double> scales[] = {
        {screen->mapViewZoom(), 0.1}, {screen->mapViewMedium(), 1.0}, {screen->mapViewFar(), 20.0}};
    // Empty in the first turn, which only stores its pin. The second and third turn compare with
    // it, so all three maps must hold the very same annotation object and not just equal ones.
    std::shared_ptr<Annotation> shared;
    for (const auto &[map, span] : scales) {
        QVERIFY2(showsSpan(map, {46.02, 7.75}, span), qPrintable(QString::number(span)));
        QVERIFY(!map->isScrollEnabled());
        QVERIFY(!map->isZoomEnabled());
        QCOMPARE(map->annotations().size(), 1);
        if (shared)
            QCOMPARE(map->annotations().constFirst(), shared);
        shared = map->annotations().constFirst();
    }
    QVERIFY(screen->buttonZoom());
    QCOMPARE(screen->navigationItem()->leftBarButtonItem(), screen->buttonZoom());
    screen->buttonExternal()->trigger();
    // One tap opens one address although three maps are on show, and it carries the place with six
    // decimals: 46.02 becomes 46.020000.
    QCOMPARE(m_launcher->starts().size(), 1);
    QVERIFY(m_launcher->starts().constFirst().arguments.constFirst().contains(QLatin1String("q=46.020000,7.750000")));
}

// Follows the way from the image viewer through its map popover to the full map and back. The list
// lives on the stack and is handed over by address, so the test switches back to the main list
// before the list goes out of scope.
void tst_MapInternalViewController::viewerPopoverZoomsToAFullScreenMap()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    MadeList list(WebcamListTypeNew);
    const Webcam webcam = webcamAt(QStringLiteral("46.02 7.75"));
    list.add(webcam);
    m_delegate->switchToScrollImages(0, &list);
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitFor(
        [viewer] {
            // Delayed calls are run by hand within the wait, so that steps the program has put off
            // can bring the viewer up.
            DelayedCall::runDue();
            return viewer->isAppeared();
        },
        kTimeout));
    viewer->onMap();
    QVERIFY(viewer->popOverMapsVisible());
    auto *navigation = qobject_cast<NavigationController *>(viewer->popOverMaps()->contentViewController());
    QVERIFY(navigation);
    auto *multi = qobject_cast<MapMultiViewController *>(navigation->topViewController());
    QVERIFY(multi);
    // The zoom button is used only once the popover's screen has appeared, so the change starts
    // from a settled state.
    QTRY_VERIFY_WITH_TIMEOUT(multi->isAppeared(), kTimeout);

    multi->buttonZoom()->trigger();
    // The popover goes, the viewer knows it, and the full map shows over the viewer.
    QVERIFY(!viewer->popOverMapsVisible());
    // The popover object is still there after closing, so its visibility is asked for and not
    // whether the pointer is null.
    QVERIFY(!viewer->popOverMaps()->isPopoverVisible());
    auto *presented = qobject_cast<NavigationController *>(viewer->presentedViewController());
    QVERIFY(presented);
    auto *full = qobject_cast<MapInternalViewController *>(presented->topViewController());
    QVERIFY(full);
    QTRY_VERIFY_WITH_TIMEOUT(full->isAppeared(), kTimeout);
    QVERIFY(full->modal());
    QVERIFY(showsSpan(full->mapView(), {46.02, 7.75}, MapInternalViewController::kModalTabletSpan));
    QCOMPARE(full->mapView()->annotations().size(), 1);
    // Its Done button closes it.
    BarButtonItem *done = full->navigationItem()->leftBarButtonItem();
    QVERIFY(done);
    QCOMPARE(done->title(), Bundle::localizedString("Done"_tk));
    done->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
    m_delegate->switchToMainList(0);
}

void tst_MapInternalViewController::everyMapScreenLowersTheNetworkUseItRaised_data()
{
    // The kind is a plain number that the make function below turns into a screen: 0 and 1 go
    // through the webcam factory, and any other value gives the picker. The second column is how
    // many maps that screen loads at once.
    QTest::addColumn<int>("screenKind");
    QTest::addColumn<int>("maps");
    QTest::newRow("webcam map") << 0 << 1;
    QTest::newRow("three scales") << 1 << 3;
    QTest::newRow("position picker") << 2 << 1;
}

void tst_MapInternalViewController::everyMapScreenLowersTheNetworkUseItRaised()
{
    QFETCH(int, screenKind);
    QFETCH(int, maps);

    // Each screen at a place of its own, so that no tile of the disk cache serves it.
    const auto make = [screenKind](double latitude, double longitude) -> ViewController * {
        // QString::arg writes numbers in the C locale, so 46.02 and 7.75 give "46.02 7.75", the
        // form in which a webcam keeps its position.
        const Webcam webcam = webcamAt(QStringLiteral("%1 %2").arg(latitude).arg(longitude));
        if (screenKind == 0)
            return WebcamScreens::make(WebcamScreens::Kind::Map, webcam, WebcamScreens::Place::Pushed);
        if (screenKind == 1)
            return WebcamScreens::make(WebcamScreens::Kind::Map, webcam, WebcamScreens::Place::Popover);
        return ProgramScreens::makePositionPicker(nullptr, latitude, longitude);
    };
    const auto loadingMaps = [](ViewController *screen) {
        if (auto *single = qobject_cast<MapInternalViewController *>(screen))
            return single->loadingMapCount();
        if (auto *multi = qobject_cast<MapMultiViewController *>(screen))
            return multi->loadingMapCount();
        auto *picker = qobject_cast<MapInternalNearbyViewController *>(screen);
        // -1 equals neither 0 nor a number of maps, so a screen of another type fails the
        // comparisons instead of passing as one that has finished.
        return picker ? picker->loadingMapCount() : -1;
    };
    NetworkIndicator &indicator = NetworkIndicator::shared();
    // Requests elsewhere in the program run all along: enough of them that the count, which never goes
    // below 0, cannot swallow a decrease that comes late. (Tile transfers count themselves as well,
    // while they run.)
    constexpr int kElsewhere = 10;
    // Waits for whatever init() set going to finish; otherwise its late decreases would disturb
    // the sums below.
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), 0, kTimeout);
    for (int i = 0; i < kElsewhere; ++i)
        indicator.increaseNetworkUse();
    // A failing check leaves the function early, and the guard still takes the ten back, so the
    // next test starts from a true count.
    const auto baseline = qScopeGuard([&indicator] {
        for (int i = 0; i < kElsewhere; ++i)
            indicator.decreaseNetworkUse();
    });

    // Tiles that come: each map raises the count while it loads and lowers it when done.
    serveTiles(0);
    ViewController *screen = push(make(46.02, 7.75));
    QVERIFY(screen);
    // The maps finish first and the count follows, because tile transfers raise it on their own
    // account and may end a little later.
    QTRY_COMPARE_WITH_TIMEOUT(loadingMaps(screen), 0, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), kElsewhere, kTimeout);
    m_navigation->popViewController(false);
    QTRY_COMPARE_WITH_TIMEOUT(screen->appearanceState(), ViewController::AppearanceState::Disappeared, kTimeout);
    // Leaving after the load has finished must not lower the count a second time: it has to stay
    // at 10, where one decrease too many would give 9.
    QTRY_COMPARE_WITH_TIMEOUT(indicator.count(), kElsewhere, kTimeout);

    // Tiles that take long: the screen goes while all its maps load, and takes back all it raised.
    // Its transfers end with it, while the tile service still runs: no request of a screen that
    // went waits for its answer or its time-out.
    serveTiles(60000);
    screen = push(make(-33.87, 151.21));
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(loadingMaps(screen), maps, kTimeout);
    // The maps being marked as loading is not enough; the requests must have reached the server,
    // or leaving the screen would have no transfer to end. A map may ask for several tiles, hence
    // at least.
    QTRY_VERIFY_WITH_TIMEOUT(m_tiles->concurrentRequests() >= maps, kTimeout);
    // Three scales give 13 or more: the ten from above, one for each map, and the transfers that
    // count themselves.
    QVERIFY(indicator.count() >= kElsewhere + maps);
    m_navigation->popViewController(false);
    QTRY_COMPARE_WITH_TIMEOUT(screen->appearanceState(), ViewController::AppearanceState::Disappeared, kTimeout);
    // Compared at once, without waiting, since everything must be taken back by the time the
    // screen has disappeared. Late answers cannot help: the tiles take 60 seconds, while each wait
    // here ends after 30.
    QCOMPARE(loadingMaps(screen), 0);
    QCOMPARE(indicator.count(), kElsewhere);
    QCOMPARE(HttpClient::shared().runningCount(), 0);
    // The server notices closed connections on its own thread, so this side is polled.
    QTRY_COMPARE_WITH_TIMEOUT(m_tiles->concurrentRequests(), 0, kTimeout);
    // Nothing started since, nor once the service is gone.
    const int asked = m_tiles->requestCount();
    m_tiles.reset();
    QCOMPARE(indicator.count(), kElsewhere);
    QCOMPARE(HttpClient::shared().runningCount(), 0);
    QVERIFY(asked > 0);
}

// Produces pictures for a person to look at. The test itself checks only that the screens open and
// the files can be written, not what they show.
void tst_MapInternalViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    const Webcam webcam = webcamAt(QStringLiteral("60.39 5.32"));
    auto *screen = qobject_cast<MapInternalViewController *>(
        push(WebcamScreens::make(WebcamScreens::Kind::Map, webcam, WebcamScreens::Place::Pushed)));
    QVERIFY(screen);
    const auto marker = screen->mapView()->annotations().constFirst();
    // Selecting the pin opens its callout, so that it is part of the picture.
    screen->mapView()->selectAnnotation(marker, false);
    QTest::qWait(50);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/details-map.png")));
    m_navigation->popViewController(false);
    // The phone screen has to be gone before the device becomes a tablet, or it would live through
    // a change it was not made for.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(420, 464);
    auto *multi = qobject_cast<MapMultiViewController *>(
        push(WebcamScreens::make(WebcamScreens::Kind::Map, webcam, WebcamScreens::Place::Popover)));
    QVERIFY(multi);
    QTest::qWait(50);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/details-map-three-scales.png")));
}

// As the file includes QtTest together with widgets, this makes a main() with a QApplication,
// which the windows need. The moc file follows because a class with Q_OBJECT defined in a source
// file needs its generated code included after the class.
QTEST_MAIN(tst_MapInternalViewController)
#include "tst_MapInternalViewController.moc"
