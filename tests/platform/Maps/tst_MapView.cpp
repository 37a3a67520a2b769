/*
 * Drives a shown map widget through tile loading, caching, region changes, gestures, annotations
 * and callouts, and checks what it reports, draws and asks of a loopback server. Before each test
 * a temporary path root and a server are set up. A test then installs the answers for tile
 * requests, shows a map with a recording delegate, acts on it, and compares the delegate's log,
 * the request count or pixels. Clock, animation durations and tile cache limit are process-wide,
 * so they are put back after each test. Where time matters the clock is fixed and advanced by
 * hand, while work on other threads is awaited by polling.
 */
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/FreedMemory.h"
#include "Maps/AnnotationView.h"
#include "Maps/MapProjection.h"
#include "Maps/MapView.h"
#include "Maps/PinAnnotationView.h"
#include "Maps/PointAnnotation.h"
#include "Maps/private/CalloutView.h"
#include "Maps/private/RemoteTileSource.h"
#include "Net/HttpClient.h"
#include "Net/LoopbackHttpServer.h"
#include "Services/NetworkIndicator.h"
#include "UI/Animator.h"
#include "UI/LongPressGestureRecognizer.h"
#include "support/TestPaths.h"

using Route = LoopbackHttpServer::Route;

namespace {

// Tiles come from worker threads (the first after the world outlines are read); a loaded machine
// under the sanitizers takes its time.
constexpr int kTileWaitMs = 60000;

// Writes what the map tells, in order.
class RecordingDelegate : public QObject, public MapViewDelegate, public GestureRecognizerDelegate {
public:
    // Region calls end in 0 or 1, the number that arg() makes of the animated flag: "will 1" opens
    // an animated change, "did 0" closes an unanimated one.
    QStringList log;
    // While this is null the delegate declines to supply a view, and the map has to use one of its
    // own.
    QString reuseIdentifier;
    // Counts only views built here, not those handed back by the reuse queue, so the difference
    // between markers shown and views made is the reuse.
    int viewsMade = 0;
    // One entry per call, so a test can tell a single batch of five views from five calls with one
    // each.
    QList<QList<AnnotationView *>> addedBatches;

    void regionWillChangeAnimated(MapView *, bool animated) override { log.append(QStringLiteral("will %1").arg(animated)); }
    void regionDidChangeAnimated(MapView *, bool animated) override { log.append(QStringLiteral("did %1").arg(animated)); }
    void mapViewWillStartLoadingMap(MapView *) override { log.append(QStringLiteral("start")); }
    void mapViewDidFinishLoadingMap(MapView *) override { log.append(QStringLiteral("finish")); }
    void mapViewDidFailLoadingMap(MapView *, const QString &) override { log.append(QStringLiteral("fail")); }
    AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override
    {
        if (reuseIdentifier.isNull())
            return nullptr;
        // The queue is asked before a view is built. A reused view still stands for its former
        // annotation, so it must be given the new one before it is returned.
        if (AnnotationView *view = map->dequeueReusableAnnotationViewWithIdentifier(reuseIdentifier)) {
            view->setAnnotation(annotation);
            return view;
        }
        ++viewsMade;
        auto *view = new PinAnnotationView(annotation, reuseIdentifier);
        // Pins made here may open a callout; the test that taps pins looks for it.
        view->setCanShowCallout(true);
        return view;
    }
    void didAddAnnotationViews(MapView *, const QList<AnnotationView *> &views) override { addedBatches.append(views); }
    void didSelectAnnotationView(MapView *, AnnotationView *view) override
    {
        log.append(QStringLiteral("select ") + view->annotation()->title());
    }
    void didDeselectAnnotationView(MapView *, AnnotationView *view) override
    {
        // A view may have lost its annotation by the time it is deselected; the entry is then
        // "deselect " with no title instead of a null dereference.
        log.append(QStringLiteral("deselect ") + (view->annotation() ? view->annotation()->title() : QString()));
    }
    void calloutAccessoryControlTapped(MapView *, AnnotationView *view, QWidget *) override
    {
        log.append(QStringLiteral("accessory ") + view->annotation()->title());
    }
    // Agrees to every pair of recognizers, so a recognizer that has this as its delegate can work
    // at the same time as the map's own.
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *, GestureRecognizer *) override
    {
        return true;
    }
};

// One flat colour, and PNG is lossless: however the map scales or shifts the tile, a pixel drawn
// from it can be compared for the exact colour.
QByteArray pngTile(const QColor &color)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Delivers what is posted, so that a check for calls that must not come needs no sleep.
void flushEvents()
{
    // Posted events go first, then whatever the event loop has ready, without waiting for more to
    // arrive.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Replaces the headers that the text route came with, so the body is announced as PNG whatever its
// bytes are. One test uses this to pass text off as an image.
Route imageRoute(const QByteArray &body)
{
    Route route = Route::text(body);
    route.headers = {{"Content-Type", "image/png"}};
    return route;
}

// Searches subfolders too, and gives an empty list for a folder that does not exist, so it can
// also show that nothing was stored.
QStringList tileFiles(const QString &directory)
{
    QStringList files;
    QDirIterator it(directory, {QStringLiteral("*.tile")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// The event is sent straight to the widget at its centre and handled before this returns. The
// tests count on an angle of 480 for one zoom level, in one step or in several.
void sendWheel(QWidget *target, int angle)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// For a zoom gesture the value is the change in scale of this one event, so successive events
// multiply: a value of 0.5 means 1.5 times as large.
void sendPinch(QWidget *target, Qt::NativeGestureType type, qreal value)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local,
                              target->mapToGlobal(local), value, QPointF());
    QApplication::sendEvent(target, &event);
}

} // namespace

// Each private slot is a test, run once per row where a slot of the same name with _data supplies
// rows. init() and cleanup() surround each of these runs, so every row starts with a new server
// and a new path root.
class tst_MapView : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPaths> m_paths;
    // Declared after the paths and reset before them, so the server ends while the test folders
    // still exist.
    std::unique_ptr<LoopbackHttpServer> m_server;
    QAtomicInt m_tileRequests;

    // Needs a started server, as the port is part of the text. The braces are left alone by arg(),
    // which replaces only %1; the map fills them in for each tile.
    QString tileTemplate() const
    {
        return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(m_server->port());
    }

    // A shown map of the phone's size over Switzerland.
    std::unique_ptr<MapView> shownMap(const QString &tiles, RecordingDelegate *delegate)
    {
        // The delegate is set before the region, so the log already holds region calls when the
        // map is returned; tests clear or filter it. An empty template gives the offline map, and
        // a null delegate is allowed. If the window is never exposed the result is null, which
        // callers must check before using it.
        auto map = std::make_unique<MapView>(tiles);
        map->setDelegate(delegate);
        map->resize(320, 480);
        // Three degrees across 320 points is about zoom level 7.2: 320 * 360 / (3 * 256) = 150,
        // and log2(150) is about 7.2. One degree of longitude then takes about 107 points.
        map->setRegion({{46.8, 8.2}, {3, 3}});
        map->show();
        if (!QTest::qWaitForWindowExposed(map.get()))
            return nullptr;
        return map;
    }

private Q_SLOTS:
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->start());
        // Animated changes need no real time this way, yet they still end through the event loop
        // and not inside the call that starts them.
        Animator::setDurationsZero(true);
    }

    // Runs after a failed test as well, so a fixed clock, zero durations or a tiny cache limit
    // cannot leak into the next one.
    void cleanup()
    {
        m_server.reset();
        m_paths.reset();
        Animator::setDurationsZero(false);
        Clock::useSystemTime();
        MapView::setTileCacheLimit(100 * 1024 * 1024);
    }

    void tilesComeOnceAndThenFromTheDiskCache()
    {
        const QByteArray tile = pngTile(QColor(0x40, 0x80, 0x20));
        // Only paths under /tiles/ get an image. A wrongly built address would get a 404, and the
        // loading would then end in "fail".
        m_server->setFallbackHandler([&tile](const LoopbackHttpServer::Request &request) {
            return request.path.startsWith(QLatin1String("/tiles/")) ? imageRoute(tile) : Route::text("none", 404);
        });
        // Declared before the map, so it is destroyed after it and can still take calls while the
        // map goes.
        RecordingDelegate delegate;
        auto map = shownMap(tileTemplate(), &delegate);
        QVERIFY(map && !map->showsOfflineMap());
        QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        // The filter drops the region calls. A whole round of tiles gives one start and one
        // finish, not a pair for each tile.
        QCOMPARE(delegate.log.filter(QRegularExpression("start|finish|fail")), (QStringList{"start", "finish"}));
        const QList<LoopbackHttpServer::Request> first = m_server->requests();
        // The view is larger than a 256 pixel tile in both directions, so it touches at least two
        // columns and two rows: four tiles.
        QVERIFY(first.size() >= 4);
        QSet<QString> paths;
        for (const LoopbackHttpServer::Request &request : first) {
            paths.insert(request.path);
            QCOMPARE(request.header("User-Agent"), RemoteTileSource::userAgent());
            QVERIFY(request.header("User-Agent").startsWith(QCoreApplication::applicationName().toUtf8()));
        }
        // As many distinct paths as requests means that no tile was asked for twice.
        QCOMPARE(paths.size(), first.size());
        // Drawn from the tiles: the centre shows their colour.
        QCOMPARE(map->grab().toImage().pixelColor(160, 240), QColor(0x40, 0x80, 0x20));

        // Away and back: the tiles seen before are not fetched again.
        map->setCenterCoordinate({46.8, 30});
        // The new centre lies almost 22 degrees further east while the view spans about three, so
        // none of the first tiles is still on screen and the way back really tests the cache.
        QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        // Each request so far was for a different tile, so this number also serves below as the
        // number of files expected on disk.
        const int afterTrip = m_server->requestCount();
        map->setCenterCoordinate({46.8, 8.2});
        QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        QCOMPARE(m_server->requestCount(), afterTrip);

        // A map made afresh (its tiles no longer in memory) reads them from the disk.
        const QString folder = RemoteTileSource::cacheDirectory(tileTemplate());
        // The cache lies under the test's own root, so a run neither reads nor fills the real
        // cache of the person at the machine.
        QVERIFY(folder.startsWith(m_paths->root()));
        // The files may be written after the map has finished loading, so their number is awaited
        // and not compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(tileFiles(folder).size(), afterTrip, kTileWaitMs);
        // The old map must go before the new one is made. Maps share the tiles in memory, and with
        // one still alive the disk would not be needed.
        map.reset();
        auto again = shownMap(tileTemplate(), &delegate);
        QVERIFY(again);
        QTRY_VERIFY_WITH_TIMEOUT(!again->isLoadingTiles(), kTileWaitMs);
        // The same count as before: all tiles of the new map came from the files.
        QCOMPARE(m_server->requestCount(), afterTrip);
        QCOMPARE(again->grab().toImage().pixelColor(160, 240), QColor(0x40, 0x80, 0x20));
    }

    // The tiles in memory go with the last map that shows them, and the memory they took goes back
    // to the system a moment later; while another map still shows them, they stay.
    void theLastMapToGoTakesItsTilesAndHandsTheirMemoryBack()
    {
        auto first = shownMap(QString(), nullptr);
        auto second = shownMap(QString(), nullptr);
        QVERIFY(first && second && first->showsOfflineMap());
        QTRY_VERIFY_WITH_TIMEOUT(!first->isLoadingTiles() && !second->isLoadingTiles(), kTileWaitMs);
        // The hand-back that the maps of the function before asked for comes first.
        QTRY_VERIFY_WITH_TIMEOUT(!FreedMemory::isReturnPending(), kTileWaitMs);
        const int returned = FreedMemory::returnedCount();

        first.reset();
        // The map still on screen keeps drawing from memory: nothing to load after a move and back.
        second->setCenterCoordinate({46.8, 8.3});
        second->setCenterCoordinate({46.8, 8.2});
        // Checked at once and without waiting: a tile dropped together with the first map would
        // have to be loaded again and show up here.
        QVERIFY(!second->isLoadingTiles());
        QVERIFY(!FreedMemory::isReturnPending());
        QCOMPARE(FreedMemory::returnedCount(), returned);

        second.reset();
        // The request for the return is made while the last map is destroyed; the return itself
        // follows later, hence the wait for the counter.
        QVERIFY(FreedMemory::isReturnPending());
        QTRY_COMPARE_WITH_TIMEOUT(FreedMemory::returnedCount(), returned + 1, kTileWaitMs);
        // A new map draws its tiles afresh.
        auto again = shownMap(QString(), nullptr);
        // Loading right after being shown is the proof that no tile was left in memory.
        QVERIFY(again && again->isLoadingTiles());
        QTRY_VERIFY_WITH_TIMEOUT(!again->isLoadingTiles(), kTileWaitMs);
    }

    void theDiskCacheKeepsToItsBound()
    {
        const QByteArray tile = pngTile(QColor(0x80, 0x20, 0x40));
        m_server->setFallbackHandler([&tile](const LoopbackHttpServer::Request &) {
            return imageRoute(tile);
        });
        // Room for about five tiles.
        MapView::setTileCacheLimit(tile.size() * 5);
        RecordingDelegate delegate;
        auto map = shownMap(tileTemplate(), &delegate);
        QVERIFY(map);
        // The first position is where the map already stands. The others are over 30 degrees
        // apart, so no tile serves two of them.
        for (double longitude : {8.2, 40.0, 80.0}) {
            map->setCenterCoordinate({46.8, longitude});
            QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        }
        // Three places with at least four tiles each make twelve or more, well over the five that
        // fit, so the cache had to throw some out.
        QVERIFY(m_server->requestCount() > 10);
        map.reset(); // waits for the files being written
        qint64 total = 0;
        for (const QString &file : tileFiles(RemoteTileSource::cacheDirectory(tileTemplate())))
            total += QFileInfo(file).size();
        // The lower bound matters too: a cache that stored nothing would keep to any limit.
        QVERIFY2(total > 0 && total <= tile.size() * 5, qPrintable(QString::number(total)));
    }

    // Each row is another way for a tile to fail: an error status, a body that cannot be decoded,
    // a closed connection, and a valid image of the wrong size. All must lead to the same outcome.
    void failingTilesShowTheGridAndWaitBeforeTheyAreAskedAgain_data()
    {
        QTest::addColumn<Route>("route");
        QTest::newRow("not found") << Route::text("no tile", 404);
        QTest::newRow("server error") << Route::text("broken", 500);
        QTest::newRow("not an image") << imageRoute("PNG? no.");
        Route silent;
        silent.closeWithoutAnswer = true;
        QTest::newRow("no answer") << silent;
        // This PNG decodes well, but its sides are eight times those of a 256 pixel tile, so only
        // a check of the size can turn it down.
        QTest::newRow("an image too large for a tile") << imageRoute([] {
            QImage huge(2048, 2048, QImage::Format_RGB32);
            huge.fill(Qt::red);
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            huge.save(&buffer, "PNG");
            return data;
        }());
    }

    void failingTilesShowTheGridAndWaitBeforeTheyAreAskedAgain()
    {
        QFETCH(Route, route);
        // The route is captured by value, so the server keeps a copy of its own for the rest of
        // the test.
        m_server->setFallbackHandler([route](const LoopbackHttpServer::Request &) { return route; });
        // The pause before a failed tile is tried again is measured on this clock. Fixed, it
        // cannot run out on a slow machine.
        Clock::setFixedSeconds(1'700'000'000);
        RecordingDelegate delegate;
        auto map = shownMap(tileTemplate(), &delegate);
        QVERIFY(map);
        QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        // Several failed tiles are reported as one "fail", and no "finish" follows it.
        QCOMPARE(delegate.log.filter(QRegularExpression("start|finish|fail")), (QStringList{"start", "fail"}));
        const int asked = m_server->requestCount();
        QVERIFY(asked >= 4);
        // A neutral grid, no crash.
        const QImage shown = map->grab().toImage();
        // Every fourth pixel both ways gives 80 * 120 = 9600 samples at this size, of which more
        // than 7680 must have the ground colour. The rest leaves room for lines.
        int grid = 0;
        for (int y = 0; y < shown.height(); y += 4) {
            for (int x = 0; x < shown.width(); x += 4)
                grid += shown.pixelColor(x, y) == QColor(0xe9, 0xe6, 0xdf) ? 1 : 0;
        }
        QVERIFY(grid > 0.8 * (shown.width() / 4) * (shown.height() / 4));
        // A failed answer must not reach the disk, or it would be served from there long after the
        // service has recovered.
        QVERIFY(tileFiles(RemoteTileSource::cacheDirectory(tileTemplate())).isEmpty());

        // Moving over the same tiles asks nothing again for a while ...
        for (int i = 0; i < 5; ++i) {
            // Setting the centre to where it already is, and repainting, gives the map five
            // occasions to ask for the missing tiles.
            map->setCenterCoordinate(map->centerCoordinate());
            map->repaint();
        }
        // Nothing loads or runs, so nothing can reach the server later.
        QVERIFY(!map->isLoadingTiles());
        QCOMPARE(HttpClient::shared().runningCount(), 0);
        QCOMPARE(m_server->requestCount(), asked);
        // ... and then once more.
        Clock::advance(61);
        map->setCenterCoordinate({46.8, 8.2});
        QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        // (Qt itself may send a request again once when the connection closes without an answer.)
        QVERIFY(m_server->requestCount() > asked && m_server->requestCount() <= asked * 2);
    }

    void aMapThatGoesEndsItsTileTransfers_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("hidden") << false;
        QTest::newRow("destroyed") << true;
    }

    // Two maps of one service share its loads: a map that leaves the screen stops only what no
    // other map waits for, and one shown again asks anew.
    void aMapThatGoesEndsItsTileTransfers()
    {
        QFETCH(bool, destroyed);
        const QByteArray tile = pngTile(QColor(0x20, 0x40, 0x80));
        // Read by the handler at each request, so a new value holds for requests that come later.
        // A minute keeps the first transfers open while the maps are taken away. It is atomic as
        // the handler may run on another thread than the test.
        std::atomic<int> delayMs{60000};
        m_server->setFallbackHandler([&tile, &delayMs](const LoopbackHttpServer::Request &) {
            Route route = imageRoute(tile);
            route.delayMs = delayMs;
            return route;
        });
        NetworkIndicator &indicator = NetworkIndicator::shared();
        // The indicator is shared by the whole process, so the test compares with the count it
        // found and does not expect zero.
        const int before = indicator.count();
        RecordingDelegate delegate;
        auto map = shownMap(tileTemplate(), &delegate);
        QVERIFY(map);
        // Once four requests are held at the server, the transfers are known to be under way and
        // not merely queued.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->concurrentRequests() >= 4, kTileWaitMs);
        QVERIFY(map->isLoadingTiles());
        QVERIFY(indicator.count() > before);
        RecordingDelegate otherDelegate;
        auto other = shownMap(tileTemplate(), &otherDelegate);
        QVERIFY(other);
        other->setCenterCoordinate({46.8, 8.2});
        QVERIFY(other->isLoadingTiles());

        // The other map still waits for the same tiles: they go on.
        if (destroyed)
            map.reset();
        else
            map->hide();
        QVERIFY(HttpClient::shared().runningCount() > 0);
        // The last map waiting for these tiles goes, and the transfers must have ended by the time
        // its destructor returns. The server notices the closed connections only later, so its own
        // count is awaited.
        other.reset();
        QCOMPARE(HttpClient::shared().runningCount(), 0);
        QCOMPARE(indicator.count(), before);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kTileWaitMs);
        if (destroyed)
            return;
        QVERIFY(!map->isLoadingTiles());
        // Leaving the screen closes the loading with "finish" and not with "fail": the start has
        // its counterpart, and stopped tiles do not count as failed.
        QCOMPARE(delegate.log.filter(QRegularExpression("start|finish|fail")), (QStringList{"start", "finish"}));
        QVERIFY(tileFiles(RemoteTileSource::cacheDirectory(tileTemplate())).isEmpty());

        // Shown again, the map fetches its tiles.
        delayMs = 0;
        const int asked = m_server->requestCount();
        map->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount() > asked, kTileWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!map->isLoadingTiles(), kTileWaitMs);
        QCOMPARE(map->grab().toImage().pixelColor(160, 240), QColor(0x20, 0x40, 0x80));
        QCOMPARE(indicator.count(), before);
    }

    // A usable template has the scheme http or https, a host and all three placeholders. Where the
    // placeholders stand does not matter: the last row has them in the query.
    void anUnusableTemplateShowsTheOfflineMap_data()
    {
        QTest::addColumn<QString>("tiles");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("no placeholders") << QStringLiteral("https://tiles.example.net/map.png") << false;
        QTest::newRow("no row") << QStringLiteral("https://tiles.example.net/{z}/{x}.png") << false;
        QTest::newRow("a file") << QStringLiteral("file:///tmp/{z}/{x}/{y}.png") << false;
        QTest::newRow("no host") << QStringLiteral("https:///{z}/{x}/{y}.png") << false;
        QTest::newRow("https") << QStringLiteral("https://tiles.example.net/{z}/{x}/{y}.png") << true;
        QTest::newRow("with a query") << QStringLiteral("http://127.0.0.1:1/t?z={z}&x={x}&y={y}") << true;
    }

    void anUnusableTemplateShowsTheOfflineMap()
    {
        QFETCH(QString, tiles);
        QFETCH(bool, usable);
        QCOMPARE(MapView::isUsableTileURLTemplate(tiles), usable);
        // The map is built but never shown; the choice between the tile service and the offline
        // map is made without that.
        MapView map(tiles);
        QCOMPARE(map.showsOfflineMap(), !usable);
        // An unusable template is still reported just as it was given.
        QCOMPARE(map.tileURLTemplate(), tiles);
    }

    // A region, however small, goes no deeper than the tiles have detail for: on the offline map,
    // whose outlines end at about level 9, a smaller one would show an empty map. The person's own
    // zooming goes on past it.
    void regionsStopWhereTheTilesEndTheirDetail_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("offline map") << true;
        QTest::newRow("tile service") << false;
    }

    void regionsStopWhereTheTilesEndTheirDetail()
    {
        QFETCH(bool, offline);
        const QByteArray tile = pngTile(QColor(0x40, 0x80, 0x20));
        m_server->setFallbackHandler([&tile](const LoopbackHttpServer::Request &) { return imageRoute(tile); });
        RecordingDelegate delegate;
        std::unique_ptr<MapView> map = shownMap(offline ? QString() : tileTemplate(), &delegate);
        QVERIFY(map);
        // The offline map stops regions at level 9, the tile service only at the general maximum.
        const double deepest = offline ? 9 : MapView::MaximumZoomLevel;
        QCOMPARE(map->maximumRegionZoomLevel(), deepest);
        const LocationCoordinate zurich{47.3769, 8.5417};
        // A picker's start, a fit to one marker, a typed position at level 13.
        for (const CoordinateRegion &region : {CoordinateRegion{zurich, {0.03, 0}}, CoordinateRegion{zurich, {0, 0}},
                                               CoordinateRegion{zurich, {0, 320 * 360.0 / (1 << 21)}}}) {
            // Every round starts from a wide region elsewhere. Otherwise the offline map would
            // still stand at level 9 from the round before, and the check would pass without any
            // move.
            map->setRegion({{46, 7}, {3, 3}});
            const CoordinateRegion fitted = map->regionThatFits(region);
            map->setRegion(region, true);
            if (offline)
                QTRY_COMPARE(map->zoomLevel(), deepest);
            else
                QTRY_VERIFY(map->zoomLevel() > 12.5);
            QVERIFY(std::abs(map->centerCoordinate().latitude - zurich.latitude) < 1e-6);
            // The region that was announced as fitting must be the one the map ends up with, limit
            // included.
            QVERIFY(std::abs(map->region().span.longitudeDelta - fitted.span.longitudeDelta) < 1e-9);
        }
        // A map rectangle has to obey the same limit as a region; this one is far too small for
        // it.
        map->setVisibleMapRect({MapProjection::mapPointForCoordinate(zurich), {10, 10}});
        QCOMPARE(map->zoomLevel(), deepest);
        // A region larger than that keeps its own level.
        map->setRegion({zurich, {2, 2}});
        // Two degrees across 320 points come to about level 7.8, as 320 * 360 / (2 * 256) = 225
        // and log2(225) is about 7.8.
        QVERIFY(map->zoomLevel() < 9);
        // The wheel zooms deeper.
        map->setRegion({zurich, {0, 0}});
        for (int step = 0; step < 6; ++step)
            sendWheel(map.get(), 480);
        // Six steps of one level each take the offline map from 9 to 15 if the maximum allows it.
        // The tile service starts at the maximum and stays there.
        QCOMPARE(map->zoomLevel(), std::min(deepest + 6, double(MapView::MaximumZoomLevel)));
    }

    // The action names are also taken apart by the test: a leading "wheel" turns the wheel, a
    // final "drag" drags and checks the direction. A new name must keep to this.
    void regionChangesComeAsPairsInOrder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<double>("zoomChange");
        QTest::newRow("drag") << "drag" << QStringList{"will 0", "did 0"} << 0.0;
        QTest::newRow("wheel steps until they rest") << "wheel" << QStringList{"will 0", "did 0"} << 1.0;
        QTest::newRow("double click") << "double" << QStringList{"will 1", "did 1"} << 1.0;
        QTest::newRow("pinch") << "pinch" << QStringList{"will 0", "did 0"} << 1.0;
        QTest::newRow("set in code") << "set" << QStringList{"will 0", "did 0"} << 0.0;
        QTest::newRow("set in code, animated") << "animated" << QStringList{"will 1", "did 1"} << 0.0;
        // The animated change is closed before the one that overtakes it opens, so pairs never
        // nest.
        QTest::newRow("an animation overtaken") << "overtaken" << QStringList{"will 1", "did 1", "will 0", "did 0"}
                                                << 0.0;
        QTest::newRow("wheel, then a drag") << "wheel+drag" << QStringList{"will 0", "did 0", "will 0", "did 0"}
                                            << 1.0;
    }

    void regionChangesComeAsPairsInOrder()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, calls);
        QFETCH(double, zoomChange);
        Clock::setFixedSeconds(1'700'000'000);
        RecordingDelegate delegate;
        auto map = shownMap(QString(), &delegate);
        QVERIFY(map);
        // Showing the map and setting its region left calls of their own in the log.
        delegate.log.clear();
        const double zoom = map->zoomLevel();
        const LocationCoordinate center = map->centerCoordinate();
        const auto drag = [&map] {
            QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(100, 200));
            for (int step = 1; step <= 4; ++step)
                QTest::mouseMove(map.get(), QPoint(100 + step * 20, 200));
            QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(180, 200));
        };
        if (action == QLatin1String("drag")) {
            drag();
        } else if (action.startsWith(QLatin1String("wheel"))) {
            // Twice 240 makes one level. Both steps belong to one change, so the log holds a
            // single "will 0" and no "did" until the wheel has rested.
            sendWheel(map.get(), 240);
            sendWheel(map.get(), 240);
            QCOMPARE(delegate.log, QStringList{"will 0"});
            // Half the rest time is too short to end the change, which shows that it is the rest
            // that ends it and not the step itself.
            Clock::advance(MapView::WheelRestSeconds / 2);
            QCOMPARE(delegate.log, QStringList{"will 0"});
            // The drag starts while the wheel's change is still open, so that one has to be closed
            // first: "did 0" comes before the second "will 0".
            if (action.endsWith(QLatin1String("drag")))
                drag();
            Clock::advance(MapView::WheelRestSeconds + 0.01);
        } else if (action == QLatin1String("double")) {
            QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(160, 240));
            QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(160, 240));
        } else if (action == QLatin1String("pinch")) {
            sendPinch(map.get(), Qt::BeginNativeGesture, 0);
            // The two events multiply: 1.5 * 4/3 = 2, and twice the scale is one zoom level.
            sendPinch(map.get(), Qt::ZoomNativeGesture, 0.5);
            sendPinch(map.get(), Qt::ZoomNativeGesture, 1.0 / 3);
            sendPinch(map.get(), Qt::EndNativeGesture, 0);
        } else if (action == QLatin1String("set")) {
            map->setCenterCoordinate({46.8, 8.2});
        } else if (action == QLatin1String("animated")) {
            map->setCenterCoordinate({46.8, 8.2}, true);
            // Only the opening call has come at this point; the closing one needs the event loop,
            // even with durations of zero.
            QCOMPARE(delegate.log, QStringList{"will 1"});
        } else if (action == QLatin1String("overtaken")) {
            map->setCenterCoordinate({40, 8.2}, true);
            map->setCenterCoordinate({46.8, 8.2});
        }
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log, calls, kTileWaitMs);
        // Nothing more is due or posted that could add a call.
        flushEvents();
        // Together with the flushed events this rules out a late extra call: no timer of the map
        // is left that could still add one.
        QCOMPARE(DelayedCall::pendingCount(map.get()), 0);
        QCOMPARE(delegate.log, calls);
        QVERIFY2(std::abs(map->zoomLevel() - zoom - zoomChange) < 1e-6, qPrintable(QString::number(map->zoomLevel() - zoom)));
        if (action.endsWith(QLatin1String("drag"))) {
            // The map follows the finger: dragged east, it shows what lies west.
            QVERIFY(map->centerCoordinate().longitude < center.longitude);
            QVERIFY(std::abs(map->centerCoordinate().latitude - center.latitude) < 1e-9);
        }
    }

    void switchedOffGesturesLeaveTheMapWhereItIs()
    {
        Clock::setFixedSeconds(1'700'000'000);
        RecordingDelegate delegate;
        auto map = shownMap(QString(), &delegate);
        QVERIFY(map);
        // Both switches are off before the log is cleared, so whatever it holds afterwards comes
        // from the gestures below.
        map->setScrollEnabled(false);
        map->setZoomEnabled(false);
        delegate.log.clear();
        const MapRect before = map->visibleMapRect();
        QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(100, 200));
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(map.get(), QPoint(100 + step * 20, 200));
        QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(180, 200));
        sendWheel(map.get(), 480);
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(160, 240));
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(160, 240));
        sendPinch(map.get(), Qt::BeginNativeGesture, 0);
        sendPinch(map.get(), Qt::ZoomNativeGesture, 1.0);
        sendPinch(map.get(), Qt::EndNativeGesture, 0);
        // A second is given for a delayed call to come due, had one of the gestures left any
        // behind.
        Clock::advance(1);
        flushEvents();
        QCOMPARE(DelayedCall::pendingCount(map.get()), 0);
        QCOMPARE(map->visibleMapRect(), before);
        QVERIFY(delegate.log.isEmpty());
        // Code still moves it.
        map->setCenterCoordinate({0, 0});
        QCOMPARE(delegate.log, (QStringList{"will 0", "did 0"}));
    }

    void annotationViewsAreReusedByTheirIdentifier()
    {
        RecordingDelegate delegate;
        delegate.reuseIdentifier = QStringLiteral("Marker");
        auto map = shownMap(QString(), &delegate);
        QVERIFY(map);
        // Four degrees across 320 points make 80 points a degree. Centred on 5, the view runs from
        // 3 to 7 and holds the markers 3, 4, 5, 6 and 7.
        map->setRegion({{0, 5}, {0, 4}});
        // Fifty markers one degree apart along the equator; about five are in view at a time.
        QList<std::shared_ptr<Annotation>> markers;
        // Index, longitude and title are the same number, so markers.at(5) stands at the centre of
        // the first region.
        for (int i = 0; i < 50; ++i)
            markers.append(std::make_shared<PointAnnotation>(LocationCoordinate{0, double(i)}, QString::number(i)));
        map->addAnnotations(markers);
        QCOMPARE(delegate.addedBatches.size(), 1);
        const int firstBatch = int(delegate.addedBatches.first().size());
        // The range around five leaves room for markers just outside the edge, whose pins may
        // still reach into view.
        QVERIFY(firstBatch >= 4 && firstBatch <= 8);
        QCOMPARE(delegate.viewsMade, firstBatch);
        AnnotationView *first = map->viewForAnnotation(markers.at(5));
        QVERIFY(first);
        QCOMPARE(first->annotation(), markers.at(5));
        QCOMPARE(first->reuseIdentifier(), QStringLiteral("Marker"));
        QVERIFY(!map->viewForAnnotation(markers.at(30)));
        // The pin's needle stands on its point.
        const QPointF point = map->convertCoordinateToPoint(markers.at(5)->coordinate());
        // QRect counts whole pixels: center() is the middle of the first and last column, rounded
        // down, and bottom() is the last row inside. The added 0.5 and 1 turn them into edges that
        // can be compared with a point, give or take one pixel.
        QVERIFY(std::abs(first->geometry().center().x() + 0.5 - point.x()) <= 1);
        QVERIFY(std::abs(first->geometry().bottom() + 1 - point.y()) <= 1);

        // Along the row: the views of markers left behind stand for the new ones.
        for (double longitude = 6; longitude <= 45; longitude += 1)
            map->setCenterCoordinate({0, longitude});
        // Forty steps pass some forty markers, yet at most two more views may be made. Without
        // reuse there would be about one for each new marker.
        QVERIFY(delegate.viewsMade <= firstBatch + 2);
        QVERIFY(!map->viewForAnnotation(markers.at(5)));
        AnnotationView *later = map->viewForAnnotation(markers.at(45));
        QVERIFY(later);
        QCOMPARE(later->annotation(), markers.at(45));
        QVERIFY(later->isVisible());
        int shown = 0;
        for (const auto &marker : markers)
            shown += map->viewForAnnotation(marker) ? 1 : 0;
        // Views of markers out of sight must not stay assigned; at most as many are left as the
        // first batch could have.
        QVERIFY(shown <= 8);

        // Removed annotations give their views back too; a view without an identifier goes away.
        map->removeAnnotations(markers);
        QVERIFY(map->annotations().isEmpty());
        // The last markers have just been removed, so a view must be waiting in the queue under
        // their identifier.
        QVERIFY(map->dequeueReusableAnnotationViewWithIdentifier(QStringLiteral("Marker")));
        // From here on the delegate supplies no view, so the map makes one of its own, which has
        // no identifier and cannot be queued.
        delegate.reuseIdentifier = QString();
        auto loose = std::make_shared<PointAnnotation>(LocationCoordinate{0, 45}, QStringLiteral("loose"));
        map->addAnnotation(loose);
        // A QPointer turns null when its object is deleted. The deletion may come later through
        // the event loop, so it is awaited below.
        QPointer<AnnotationView> own = map->viewForAnnotation(loose);
        QVERIFY(own && own->reuseIdentifier().isEmpty());
        map->removeAnnotation(loose);
        QTRY_VERIFY_WITH_TIMEOUT(!own, kTileWaitMs);
    }

    void tapsSelectAndTheCalloutShowsTheTitle()
    {
        Clock::setFixedSeconds(1'700'000'000);
        RecordingDelegate delegate;
        delegate.reuseIdentifier = QStringLiteral("Pin");
        auto map = shownMap(QString(), &delegate);
        QVERIFY(map);
        auto bern = std::make_shared<PointAnnotation>(LocationCoordinate{46.95, 7.45}, QStringLiteral("Bern"));
        bern->setSubtitle(QStringLiteral("Switzerland"));
        auto chur = std::make_shared<PointAnnotation>(LocationCoordinate{46.85, 9.53}, QStringLiteral("Chur"));
        map->addAnnotations({bern, chur});
        auto *button = new QPushButton(QStringLiteral("i"));
        map->viewForAnnotation(bern)->setRightCalloutAccessoryView(button);
        delegate.log.clear();

        const auto tapOn = [](AnnotationView *view) {
            // The click goes to the pin itself, halfway across and close to its top. Half a second
            // then passes on the fixed clock, so that a delayed reaction has come before the log
            // is read.
            QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, 6));
            Clock::advance(0.5);
        };
        tapOn(map->viewForAnnotation(bern));
        QCOMPARE(delegate.log, QStringList{"select Bern"});
        QCOMPARE(map->selectedAnnotations(), QList<std::shared_ptr<Annotation>>{bern});
        // The callout is a child of the map. The pointer is kept on purpose: the same callout must
        // still be there for the second marker.
        auto *callout = map->findChild<CalloutView *>();
        QVERIFY(callout && callout->isVisible());
        // Above the pin.
        QVERIFY(callout->geometry().bottom() <= map->viewForAnnotation(bern)->geometry().top() + 2);
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        Clock::advance(0.5);
        QCOMPARE(delegate.log, (QStringList{"select Bern", "accessory Bern"}));

        tapOn(map->viewForAnnotation(chur));
        // The old marker is let go before the new one is selected, so a delegate never sees two
        // selected at once.
        QVERIFY2(delegate.log.mid(2) == (QStringList{"deselect Bern", "select Chur"}), qPrintable(delegate.log.join(", ")));
        QVERIFY(callout->isVisible());
        // The button belongs to Bern's view and must not stay visible in the callout for Chur.
        QVERIFY(!button->isVisible());

        // A tap beside the markers deselects; a removed selected marker is deselected first.
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(20, 460));
        Clock::advance(0.5);
        QCOMPARE(delegate.log.mid(4), QStringList{"deselect Chur"});
        QVERIFY(!callout->isVisible());
        map->selectAnnotation(bern, false);
        map->removeAnnotation(bern);
        // A selection made in code is reported like one made by a tap, and the removal reports the
        // deselection while the title can still be read.
        QCOMPARE(delegate.log.mid(5), (QStringList{"select Bern", "deselect Bern"}));
        QVERIFY(map->selectedAnnotations().isEmpty());

        // A view that may not be selected swallows its tap, as a callout with a button of its own.
        map->viewForAnnotation(chur)->setSelectionEnabled(false);
        tapOn(map->viewForAnnotation(chur));
        // Two entries from Bern, two from the change to Chur, one from the tap beside and two from
        // the removal make seven; the swallowed tap adds none.
        QCOMPARE(delegate.log.size(), 7);
    }

    void aLongPressOfTheScreenWorksBesideTheMapsGestures()
    {
        Clock::setFixedSeconds(1'700'000'000);
        RecordingDelegate delegate;
        auto map = shownMap(QString(), &delegate);
        QVERIFY(map);
        QStringList presses;
        LocationCoordinate pressed;
        auto *press = new LongPressGestureRecognizer(map.get(), [&](GestureRecognizer *recognizer) {
            presses.append(QString::number(recognizer->state()));
            // The place is taken when the press is recognized, while the pointer is still down,
            // and turned from map points into a coordinate.
            if (recognizer->state() == GestureRecognizer::StateBegan)
                pressed = map->convertPointToCoordinate(recognizer->locationInView(map.get()));
        });
        press->setMinimumPressDuration(1.0);
        // This delegate allows simultaneous recognition, so the press is not shut out by the map's
        // own recognizers on the same view.
        press->setDelegate(&delegate);
        press->addToView(map.get());
        delegate.log.clear();
        QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(160, 240));
        // Just past the minimum of 1.0 seconds, with the button still held.
        Clock::advance(1.01);
        QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(160, 240));
        // Two calls and no more: one when the press begins and one when it ends, as the pointer
        // does not move in between.
        QCOMPARE(presses, (QStringList{"1", "3"}));
        // The press is at the middle of the 320 by 480 view, so it must give the map's centre. At
        // about 107 points a degree, 0.01 degrees is roughly one point.
        QVERIFY(std::abs(pressed.latitude - map->centerCoordinate().latitude) < 0.01);
        QVERIFY(std::abs(pressed.longitude - map->centerCoordinate().longitude) < 0.01);
        // A held press moves nothing.
        QVERIFY(delegate.log.isEmpty());
    }
};

// Creates the application object and runs the tests. The class with Q_OBJECT is declared in a
// source file and not in a header, so its moc output has to be included here, after the class.
QTEST_MAIN(tst_MapView)
#include "tst_MapView.moc"
