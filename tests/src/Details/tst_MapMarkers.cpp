/*
 * Checks how map markers, their callouts and pins take their size, place, icon and thumbnail, and
 * how they answer image notices and taps. init starts a loopback server and points the directory's
 * image URL at it, so images come either from that server's routes or from files a test writes
 * into the cache first. NoticeRelay closes the loop: the image queue posts a notice, the relay
 * hands its request map to redisplay, and the view takes up the image. Solid-colour images let a
 * test recognise one by a single pixel, and paint counts show which view was redrawn. cleanup
 * waits for the queue before it takes the surroundings down, so no work runs on into the next
 * test.
 */
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTest>

#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "Details/CalloutMapAnnotationView.h"
#include "Details/CalloutMapAnnotationViewDelegate.h"
#include "Details/MyAnnotation.h"
#include "Details/MyAnnotationView.h"
#include "Details/MyMapAnnotationView.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "App/LocationsAppDelegate.h"
#include "Maps/MapView.h"
#include "Maps/PointAnnotation.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "support/LoopbackCamera.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
using Route = LoopbackHttpServer::Route;

// The position is latitude, a space, then longitude: "60 3" lies at latitude 60, longitude 3.
// Tests that look at the server or the cache give different ids, so that one webcam's image is not
// taken for another's.
Webcam directoryWebcam(const QString &id, const QString &position = QStringLiteral("60.39 5.32"))
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(id);
    webcam->setTitle(QStringLiteral("Webcam ") + id);
    webcam->setGeoRSSPoint(position);
    return webcam;
}

// The marker shares the webcam object with the caller and copies out only its title and point. A
// webcam without a point falls back to a default GeoPoint instead of reading an empty optional.
std::shared_ptr<MyAnnotation> markerFor(const Webcam &webcam)
{
    const WebcamElement::GeoPoint point = webcam->geoPoint().value_or(WebcamElement::GeoPoint{});
    auto marker = MyAnnotation::initWithLatitude(point.latitude, point.longitude);
    marker->setTitle(webcam->title());
    marker->setWebcam(webcam);
    return marker;
}

// Encodes in memory, so the same bytes serve as a route's answer or a cache file. PNG is lossless
// and the fill is even, so a pixel read anywhere inside the drawn image tells which image it was.
QByteArray png(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Puts an image where the webcam itself looks for it, as if it had been downloaded before. The
// folder is made first, because opening a file for writing does not create its folders. The file
// is closed when the function returns, so its bytes are on disk before a view asks for them.
void writeCacheFile(const WebcamElement &webcam, int cacheType, const QByteArray &data)
{
    const QString path = webcam.getCacheFilename(cacheType);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The image queue's notices as a search screen hands them to its marker views.
class NoticeRelay final : public QObject {
public:
    // Both outcomes go to the same handler, since a view is told of a failed image in the same way
    // as of one that came. Declare a relay after the views its handler captures: locals go in
    // reverse order, so the relay then goes before them.
    explicit NoticeRelay(std::function<void(const QVariantMap &)> handler)
    {
        for (const char *name : {ImageQueueController::kImageAvailable, ImageQueueController::kImageFailed}) {
            NotificationCenter::defaultCenter().addObserver(
                this, QString::fromLatin1(name),
                [handler](const Notification &notice) { handler(notice.object.toMap()); });
        }
    }
    // One call with this ends both registrations, so no handler is left behind that refers to the
    // locals of a finished test.
    ~NoticeRelay() override { NotificationCenter::defaultCenter().removeObserver(this); }
};

// What the widget draws, on a transparent ground.
QImage drawn(QWidget &widget)
{
    // Pixels nobody paints keep alpha 0, which lets a test tell an empty spot from a painted one.
    // The flags name DrawChildren without DrawWindowBackground, so the window's background does
    // not fill the image first.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Counts the paint events of the widget it is installed on. Returning false passes the event on,
// so the widget still paints as usual.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Set on the map as its MapViewDelegate, yet told of taps through its second base. The callout is
// never given this object directly, so a counted tap shows that it came by way of the map's
// delegate.
class TapReceiver final : public MapViewDelegate, public CalloutMapAnnotationViewDelegate {
public:
    int taps = 0;
    void calloutTapAction() override { ++taps; }
};

// Each channel must be less than 40 away. Against dark red (128, 0, 0), the colour (100, 30, 30)
// passes and (128, 40, 0) does not. The slack takes in the small shifts of JPEG coding and of
// scaled drawing.
bool isMostly(const QColor &colour, const QColor &wanted)
{
    return std::abs(colour.red() - wanted.red()) < 40 && std::abs(colour.green() - wanted.green()) < 40 &&
           std::abs(colour.blue() - wanted.blue()) < 40;
}

} // namespace

class tst_MapMarkers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init before each test function, and for each row of its data, with cleanup after
    // it; rows therefore share no server, delegate or device setting.
    void init();
    void cleanup();

    void markerFollowsItsLatitudeAndLongitude();
    void imageRequestLeavesOutWhatTheWebcamLacks_data();
    void imageRequestLeavesOutWhatTheWebcamLacks();
    void drawnMarkerIsSizedForItsOwnMarkersOnly_data();
    void drawnMarkerIsSizedForItsOwnMarkersOnly();
    void drawnMarkerFetchesItsIconAndRedrawsOnItsOwnNotice();
    void aNoticeRedrawsOnlyTheMarkerItNames();
    void drawnMarkerPaintsFromMemoryNotFromTheFile();
    void calloutStandsOnItsParent_data();
    void calloutStandsOnItsParent();
    void calloutPopsInAboutItsLowerEdge();
    void calloutTapReachesTheMapDelegateOnce();
    void calloutShowsItsThumbnailWhenItArrives();
    void pinTakesItsIconOnceCachedAndForgetsItOnReuse();
    void rendersToPng_data();
    void rendersToPng();

private:
    // Made first in init and dropped last in cleanup, so the delegate and the server live wholly
    // within its lifetime.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

void tst_MapMarkers::init()
{
    m_paths = std::make_unique<TestPaths>();
    // Animations end at once, so geometry can be compared straight after a call. The test of the
    // callout's pop turns real durations on again for itself.
    Animator::setDurationsZero(true);
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    // Comes after the server has started, as the URL is taken from the running server. With this
    // base, the icon of webcam 1000000001 is asked for at /img/icon/1000000001.png.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kDirectoryImageBaseURL, m_server->url(QStringLiteral("/img")).toString()}});
    QVERIFY(QDir().mkpath(QFileInfo(directoryWebcam(QStringLiteral("1"))->getCacheFilename(0)).absolutePath()));
}

void tst_MapMarkers::cleanup()
{
    // Work still in the queue may want the server or the cache folder, so it has to end before
    // either is taken away.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_server.reset();
    m_delegate.reset();
    // Drops the image base URL, which would otherwise still name the server that has just gone.
    UserDefaults::standardUserDefaults().setArgumentValues({});
    Animator::setDurationsZero(false);
    // Undoes the phone or tablet idiom a row may have set; without it the next test would lay out
    // its views for the wrong device.
    Device::currentDevice().reset();
    m_paths.reset();
}

void tst_MapMarkers::markerFollowsItsLatitudeAndLongitude()
{
    auto marker = MyAnnotation::initWithLatitude(47.5, 8.25);
    QCOMPARE(marker->coordinate(), (LocationCoordinate{47.5, 8.25}));
    QVERIFY(marker->title().isEmpty());
    QVERIFY(!marker->webcam());
    QVERIFY(marker->thumbnail().isEmpty());
    QCOMPARE(marker->position(), 0);
    // Each half is set by itself, and coordinate() has to show both changes, so it cannot be a
    // copy kept from the construction.
    marker->setLatitude(-33.8688);
    marker->setLongitude(151.2093);
    QCOMPARE(marker->coordinate(), (LocationCoordinate{-33.8688, 151.2093}));
    // A screen that made the marker and went away leaves no dangling delegate.
    auto screen = std::make_unique<QObject>();
    marker->setDelegate(screen.get());
    QCOMPARE(marker->delegate(), screen.get());
    screen.reset();
    QVERIFY(!marker->delegate());
}

void tst_MapMarkers::imageRequestLeavesOutWhatTheWebcamLacks_data()
{
    QTest::addColumn<bool>("userDefined");
    QTest::addColumn<int>("cacheType");
    QTest::addColumn<QStringList>("keys");

    // The expected keys stand in alphabetical order, because the test sorts the ones it finds
    // before it compares. "browseragent" sorts before these three, so it can simply be put in
    // front.
    const QStringList base{"size", "url", "webcamtravelid"};
    QTest::newRow("directory icon") << false << int(ImageCacheIcon) << (QStringList{"browseragent"} + base);
    QTest::newRow("directory thumbnail") << false << int(ImageCacheThumbnail) << (QStringList{"browseragent"} + base);
    QTest::newRow("own camera with a login")
        << true << int(ImageCacheThumbnail)
        << QStringList{"browseragent", "password", "size", "url", "user", "webcamtravelid"};
}

void tst_MapMarkers::imageRequestLeavesOutWhatTheWebcamLacks()
{
    QFETCH(bool, userDefined);
    QFETCH(int, cacheType);
    QFETCH(QStringList, keys);

    Webcam webcam = directoryWebcam(QStringLiteral("1234567890"));
    if (userDefined) {
        webcam = WebcamElement::initNewManual();
        webcam->setUrl(m_server->url(QStringLiteral("/cam.jpg")).toString());
        webcam->setUser(QStringLiteral("camera"));
        webcam->setPassword(QStringLiteral("secret"));
    }
    const QVariantMap request = MyAnnotation::imageRequest(*webcam, cacheType);
    QStringList found = request.keys();
    found.sort();
    QCOMPARE(found, keys);
    QCOMPARE(request.value(QStringLiteral("size")).toInt(), cacheType);
    QCOMPARE(request.value(QStringLiteral("url")).toString(), webcam->getImageURL(cacheType, false));
    // The request must lead back to its webcam, since redisplay gets nothing but such a map to
    // decide whether a notice concerns its own marker.
    QVERIFY(webcam->isSameAsDictionary(request, cacheType));
}

void tst_MapMarkers::drawnMarkerIsSizedForItsOwnMarkersOnly_data()
{
    // Says which annotation the test builds: 0 a MyAnnotation, 1 a PointAnnotation, 2 a class
    // derived from MyAnnotation, 3 none at all.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::newRow("a marker") << 0 << QSize(38, 38);
    QTest::newRow("a plain annotation") << 1 << QSize(0, 0);
    QTest::newRow("a kind of marker") << 2 << QSize(0, 0);
    QTest::newRow("none") << 3 << QSize(0, 0);
}

void tst_MapMarkers::drawnMarkerIsSizedForItsOwnMarkersOnly()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);

    // Adds nothing but a type of its own. The expected size of 0 by 0 shows that the view goes by
    // the exact class: being derived from MyAnnotation is not enough.
    struct OtherMarker : MyAnnotation {
        using MyAnnotation::MyAnnotation;
    };
    // Stays null for kind 3, so the view must also accept having no annotation.
    std::shared_ptr<Annotation> annotation;
    if (kind == 0)
        annotation = MyAnnotation::initWithLatitude(1, 2);
    else if (kind == 1)
        annotation = std::make_shared<PointAnnotation>(LocationCoordinate{1, 2});
    else if (kind == 2)
        annotation = std::make_shared<OtherMarker>(1, 2);
    MyMapAnnotationView view(annotation, QStringLiteral("DefaultAnnotation"));
    QCOMPARE(view.size(), size);
    QCOMPARE(view.reuseIdentifier(), QStringLiteral("DefaultAnnotation"));
    // Given again, it sizes again.
    view.setAnnotation(MyAnnotation::initWithLatitude(3, 4));
    QCOMPARE(view.size(), QSize(38, 38));
    // The way back matters as well: a view reused for another kind of annotation must shrink to
    // nothing and not keep the 38 by 38 of its last marker.
    view.setAnnotation(std::make_shared<PointAnnotation>());
    QCOMPARE(view.size(), QSize(0, 0));
}

void tst_MapMarkers::drawnMarkerFetchesItsIconAndRedrawsOnItsOwnNotice()
{
    const Webcam webcam = directoryWebcam(QStringLiteral("1000000001"));
    // The route has to stand before the view exists, as the icon may be asked for as soon as there
    // is a marker.
    m_server->setRoute(QStringLiteral("/img/icon/1000000001.png"), Route::text(png(Qt::darkRed, {32, 32})));
    QList<QVariantMap> notices;
    MyMapAnnotationView view(markerFor(webcam), QStringLiteral("DefaultAnnotation"));
    NoticeRelay relay([&](const QVariantMap &request) {
        notices << request;
        view.redisplay(request);
    });
    // Not cached: the frame alone, and the icon is asked for.
    QVERIFY(view.icon().isNull());
    // The wait runs the event loop, in which the notice reaches the relay and redisplay takes up
    // the icon.
    QTRY_VERIFY_WITH_TIMEOUT(!view.icon().isNull(), kTimeout);
    // The wait above called icon() again and again, so a count of 1 also shows that asking for the
    // icon does not start a new download each time.
    QCOMPARE(m_server->requestCount(QStringLiteral("/img/icon/1000000001.png")), 1);
    // The marker is 38 by 38, so (19, 19) is its middle, where the icon shows inside the frame.
    QVERIFY(isMostly(drawn(view).pixelColor(19, 19), Qt::darkRed));

    // Notices about another webcam or about this webcam's thumbnail leave the marker alone.
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Showing the window causes paints of its own. They are let through here and the count is then
    // set to 0, so that what follows counts only paints caused by redisplay.
    QCoreApplication::processEvents();
    counter.paints = 0;
    const Webcam other = directoryWebcam(QStringLiteral("1000000002"));
    view.redisplay(MyAnnotation::imageRequest(*other, ImageCacheIcon));
    view.redisplay(MyAnnotation::imageRequest(*webcam, ImageCacheThumbnail));
    // An update is painted later from the event loop, so a count read at once would be 0 in any
    // case. The 50 ms give a wrong repaint time to show itself.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 0);
    view.redisplay(MyAnnotation::imageRequest(*webcam, ImageCacheIcon));
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, kTimeout);
}

void tst_MapMarkers::aNoticeRedrawsOnlyTheMarkerItNames()
{
    MapView map;
    map.resize(320, 400);
    // The centre is at longitude 5 and the span is 20 degrees, so the markers at 3 and 7 both lie
    // well inside the 10 degrees on either side and get views on screen.
    map.setRegion({{60, 5}, {20, 20}});
    const Webcam first = directoryWebcam(QStringLiteral("1000000011"), QStringLiteral("60 3"));
    const Webcam second = directoryWebcam(QStringLiteral("1000000012"), QStringLiteral("60 7"));
    writeCacheFile(*first, ImageCacheIcon, png(Qt::darkBlue, {32, 32}));
    writeCacheFile(*second, ImageCacheIcon, png(Qt::darkGreen, {32, 32}));
    struct Screen final : MapViewDelegate {
        AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override
        {
            // A view the map hands back still carries its former annotation, so it is given the
            // new one; only when there is none to reuse is a view made.
            AnnotationView *view =
                map->dequeueReusableAnnotationViewWithIdentifier(QStringLiteral("DefaultAnnotation"));
            if (view)
                view->setAnnotation(annotation);
            return view ? view : new MyMapAnnotationView(annotation, QStringLiteral("DefaultAnnotation"));
        }
    } screen;
    map.setDelegate(&screen);
    const auto firstMarker = markerFor(first);
    const auto secondMarker = markerFor(second);
    map.addAnnotations({firstMarker, secondMarker});
    auto *firstView = qobject_cast<MyMapAnnotationView *>(map.viewForAnnotation(firstMarker));
    auto *secondView = qobject_cast<MyMapAnnotationView *>(map.viewForAnnotation(secondMarker));
    QVERIFY(firstView && secondView);
    NoticeRelay relay([&](const QVariantMap &request) {
        for (MyMapAnnotationView *view : {firstView, secondView})
            view->redisplay(request);
    });
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTRY_VERIFY_WITH_TIMEOUT(!firstView->icon().isNull() && !secondView->icon().isNull(), kTimeout);
    // Both icons are there, but further notices may still be on their way. They are waited for and
    // delivered before counting begins, or they would pass for an effect of the notice posted
    // below.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    QCoreApplication::processEvents();

    PaintCounter firstPaints;
    PaintCounter secondPaints;
    firstView->installEventFilter(&firstPaints);
    secondView->installEventFilter(&secondPaints);
    // The download of the first webcam's icon is announced: the screen hands the notice to all.
    NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(ImageQueueController::kImageAvailable),
        ImageRequest::summary(MyAnnotation::imageRequest(*first, ImageCacheIcon), ImageCacheIcon));
    QTRY_VERIFY_WITH_TIMEOUT(firstPaints.paints > 0, kTimeout);
    // The first marker's paint shows that the notice went through; the pause then leaves time for
    // a paint of the second, which must not come.
    QTest::qWait(50);
    QCOMPARE(secondPaints.paints, 0);
}

void tst_MapMarkers::drawnMarkerPaintsFromMemoryNotFromTheFile()
{
    const Webcam webcam = directoryWebcam(QStringLiteral("1000000021"));
    // The file is in place before the view is made, and no route is set on the server, so the icon
    // can only come from the cache.
    writeCacheFile(*webcam, ImageCacheIcon, png(Qt::darkMagenta, {32, 32}));
    MyMapAnnotationView view(markerFor(webcam), QStringLiteral("DefaultAnnotation"));
    NoticeRelay relay([&](const QVariantMap &request) { view.redisplay(request); });
    QTRY_VERIFY_WITH_TIMEOUT(!view.icon().isNull(), kTimeout);
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // The file goes; paints still show the icon the queue decoded once.
    QVERIFY(QFile::remove(webcam->getCacheFilename(ImageCacheIcon)));
    for (int i = 0; i < 3; ++i)
        QVERIFY(isMostly(drawn(view).pixelColor(19, 19), Qt::darkMagenta));
    // Without an icon the frame's window stays empty.
    MyMapAnnotationView bare(MyAnnotation::initWithLatitude(1, 1), QStringLiteral("DefaultAnnotation"));
    QCOMPARE(drawn(bare).pixelColor(19, 19).alpha(), 0);
    // Column 0 at half height is on the frame's left side. It shows that the frame is drawn, so
    // the empty middle is not just a view that paints nothing.
    QVERIFY(drawn(bare).pixelColor(0, 19).alpha() > 0);
}

void tst_MapMarkers::calloutStandsOnItsParent_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<QSize>("size");
    QTest::newRow("phone") << false << QSize(111, 95);
    QTest::newRow("tablet") << true << QSize(210, 180);
}

void tst_MapMarkers::calloutStandsOnItsParent()
{
    QFETCH(bool, tablet);
    QFETCH(QSize, size);

    // Must come before any view is made, since the callout takes its size from the idiom: 111 by
    // 95 on the phone, 210 by 180 on the tablet.
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    MapView map;
    map.resize(400, 500);
    map.setRegion({{60, 5}, {20, 20}});
    const Webcam webcam = directoryWebcam(QStringLiteral("1000000031"), QStringLiteral("59 5"));
    const auto marker = markerFor(webcam);
    const auto calloutMarker = markerFor(webcam);
    MyMapAnnotationView *parent = nullptr;
    CalloutMapAnnotationView *callout = nullptr;
    struct Screen final : MapViewDelegate {
        // A local class cannot capture the test's variables, so the work is handed in as a
        // function that can.
        std::function<AnnotationView *(const std::shared_ptr<Annotation> &)> make;
        AnnotationView *viewForAnnotation(MapView *, const std::shared_ptr<Annotation> &annotation) override
        {
            return make(annotation);
        }
    } screen;
    screen.make = [&](const std::shared_ptr<Annotation> &annotation) -> AnnotationView * {
        // Both markers have the same webcam, title and place. Comparing the pointers is what tells
        // the marker from its callout's annotation.
        if (annotation == marker)
            return parent = new MyMapAnnotationView(annotation, QStringLiteral("DefaultAnnotation"));
        callout = new CalloutMapAnnotationView(nullptr, QStringLiteral("CalloutAnnotation"));
        // Parent and map are set before the annotation, because setAnnotation is the step that
        // lays the callout out against them. The parent exists by then, as its marker is added to
        // the map first.
        callout->setParentAnnotationView(parent);
        callout->setMapView(&map);
        callout->setAnnotation(annotation);
        return callout;
    };
    map.setDelegate(&screen);
    map.addAnnotation(marker);
    map.addAnnotation(calloutMarker);
    QVERIFY(parent && callout);
    QCOMPARE(callout->size(), size);
    // QRect::bottom() is the last row inside, top + height - 1. A callout at top 100 with height
    // 95 has bottom 194, and adding 1 gives 195, the row where the parent starts.
    QCOMPARE(callout->geometry().bottom() + 1, parent->geometry().top());
    // Positions are whole numbers, so the centres cannot always meet: a width of 111 has its
    // centre at 55.5 and the parent's 38 at 19, which leaves at least half a point between them.
    QVERIFY(std::abs(callout->x() + callout->width() / 2.0 - (parent->x() + parent->width() / 2.0)) <= 1);
    QVERIFY(!callout->isSelectionEnabled());
    // Shifted up by 10 points, it grows shorter by as much and still ends on the parent's top less 10.
    callout->setOffsetFromParent(QPointF(0, -10));
    // The new offset is taken up when the annotation is set again, even though it is the same one.
    callout->setAnnotation(calloutMarker);
    // On the phone the height becomes 95 + 10 = 105 and the lower edge lies 10 above the parent's
    // top, which puts the callout's top 115 above it.
    QCOMPARE(callout->height(), size.height() + 10);
    QCOMPARE(callout->geometry().bottom() + 1, parent->geometry().top() - 10);
}

void tst_MapMarkers::calloutPopsInAboutItsLowerEdge()
{
    // Notes the scale of every paint, and where the lower edge is drawn then.
    struct Watched final : CalloutMapAnnotationView {
        using CalloutMapAnnotationView::CalloutMapAnnotationView;
        QList<qreal> scales;

    protected:
        void paintEvent(QPaintEvent *event) override
        {
            // Noted before the base class paints, so the list holds the scales really drawn, in
            // order, and not just values the animation passed through.
            scales << scale();
            CalloutMapAnnotationView::paintEvent(event);
        }
    };
    // init set the durations to zero; the rise and fall of the scale can be seen only while the
    // animation takes time.
    Animator::setDurationsZero(false);
    Watched callout(nullptr, QStringLiteral("CalloutAnnotation"));
    callout.setAnnotation(MyAnnotation::initWithLatitude(1, 1));
    callout.show();
    QVERIFY(QTest::qWaitForWindowExposed(&callout));
    // The paints from showing the window are not part of the pop and would spoil the search for
    // the peak.
    callout.scales.clear();
    callout.didMoveToMap();
    QCOMPARE(callout.scale(), 0.001);
    // The end frame is the full geometry from the start, even while the callout is drawn at a
    // thousandth of its size.
    QCOMPARE(callout.endFrame(), QRectF(callout.geometry()));
    QTRY_COMPARE_WITH_TIMEOUT(callout.scale(), 1.0, kTimeout);
    // The scale can reach 1 before the paint that shows it has run, so the last painted scale is
    // waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(callout.scales.constLast(), 1.0, kTimeout);
    // Up beyond its size, back below it, then to rest.
    const auto peak = std::max_element(callout.scales.cbegin(), callout.scales.cend());
    QVERIFY2(*peak > 1.0, qPrintable(QString::number(*peak)));
    // Looks only from the peak onwards. The growth before it also passes through scales below 1
    // and would satisfy the check without any swing back.
    QVERIFY(std::any_of(peak, callout.scales.cend(), [](qreal scale) { return scale < 1.0; }));

    // Whatever the scale, the lower edge stays where the callout meets its parent.
    const qreal half = callout.height() / 2.0;
    for (const qreal scale : {0.001, 0.5, 0.95, 1.0, 1.1}) {
        // The scale works about the centre, so the lower edge lies at half + shift + scale * half.
        // For a height of 95 and a scale of 0.5, the shift has to be 23.75: 47.5 + 23.75 + 23.75 =
        // 95.
        const qreal lowerEdge = half + callout.yTransformForScale(scale) + scale * half;
        QCOMPARE(lowerEdge, qreal(callout.height()));
        QCOMPARE(callout.xTransformForScale(), 0.0);
    }
}

void tst_MapMarkers::calloutTapReachesTheMapDelegateOnce()
{
    MapView map;
    map.resize(320, 400);
    TapReceiver receiver;
    map.setDelegate(&receiver);
    auto *callout = new CalloutMapAnnotationView(nullptr, QStringLiteral("CalloutAnnotation"), &map);
    callout->setMapView(&map);
    callout->setAnnotation(MyAnnotation::initWithLatitude(1, 1));
    // Not yet on a map: the button does nothing.
    QVERIFY(!callout->accessory()->isEnabled());
    map.show();
    callout->show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTest::mouseClick(callout->accessory(), Qt::LeftButton);
    QCOMPARE(receiver.taps, 0);

    // This step, not being shown, is what makes the button live; the click before it went to a
    // disabled button and counted nothing.
    callout->didMoveToMap();
    QVERIFY(callout->accessory()->isEnabled());
    // The button covers exactly the thumbnail, so a tap anywhere on the picture is a tap on the
    // callout.
    QCOMPARE(callout->accessory()->geometry(), callout->thumbnailRect());
    QTest::mouseClick(callout->accessory(), Qt::LeftButton);
    QCOMPARE(receiver.taps, 1);
    // A touch that ends off the button, as one the system takes back, is no tap.
    QTest::mousePress(callout->accessory(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(callout->accessory(), QPoint(-300, -300));
    QTest::mouseRelease(callout->accessory(), Qt::LeftButton, {}, QPoint(-300, -300));
    QCOMPARE(receiver.taps, 1);
    // A map delegate that does not take taps, or none: nothing happens.
    struct Deaf final : MapViewDelegate {
    } deaf;
    // Only the map is told of the change, and the callout must follow: it asks for the map's
    // delegate when the tap comes and may not hold on to an earlier one.
    map.setDelegate(&deaf);
    QTest::mouseClick(callout->accessory(), Qt::LeftButton);
    map.setDelegate(nullptr);
    QTest::mouseClick(callout->accessory(), Qt::LeftButton);
    QCOMPARE(receiver.taps, 1);
}

void tst_MapMarkers::calloutShowsItsThumbnailWhenItArrives()
{
    const Webcam webcam = directoryWebcam(QStringLiteral("1000000041"));
    // The path is taken from the webcam's own thumbnail URL, so the route matches whatever form
    // that URL has.
    m_server->setRoute(QUrl(webcam->getImageURL(ImageCacheThumbnail, false)).path(),
                       Route::text(LoopbackCamera::jpeg(Qt::darkCyan, {99, 74})));
    CalloutMapAnnotationView callout(nullptr, QStringLiteral("CalloutAnnotation"));
    NoticeRelay relay([&](const QVariantMap &request) { callout.redisplay(request); });
    // The relay already listens when the annotation is set, so the notice for the thumbnail this
    // asks for cannot be missed.
    callout.setAnnotation(markerFor(webcam));
    QVERIFY(!callout.accessory()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!callout.thumbnail().isNull(), kTimeout);
    // The thumbnail's arrival shows the button as well.
    QVERIFY(callout.accessory()->isEnabled());
    const QImage image = drawn(callout);
    // The picture came as JPEG and is drawn to fit the thumbnail's rectangle, so its colour is
    // compared with some slack, at a point 20 left of the centre and 10 above it.
    QVERIFY(isMostly(image.pixelColor(callout.thumbnailRect().center() - QPoint(20, 10)), Qt::darkCyan));
}

void tst_MapMarkers::pinTakesItsIconOnceCachedAndForgetsItOnReuse()
{
    const Webcam webcam = directoryWebcam(QStringLiteral("1000000051"));
    const QVariantMap icon = MyAnnotation::imageRequest(*webcam, ImageCacheIcon);
    MyAnnotationView pin(markerFor(webcam), QStringLiteral("DefaultPinID"));
    pin.setThumbnailDict(icon);
    // Not cached yet: no icon in the callout (and the queue was asked for it).
    QVERIFY(!pin.leftCalloutAccessoryView());
    writeCacheFile(*webcam, ImageCacheIcon, png(Qt::darkYellow, {32, 32}));
    // Layout is where the pin looks into the cache again: no notice is passed to it here, yet the
    // file written just now is found.
    pin.layoutSubviews();
    QWidget *accessory = pin.leftCalloutAccessoryView();
    QVERIFY(accessory);
    QCOMPARE(accessory->size(), QSize(32, 32));
    // It keeps the one it has.
    pin.layoutSubviews();
    // The same pointer, not merely an equal icon: laying out again must not replace a widget that
    // is already in the callout.
    QCOMPARE(pin.leftCalloutAccessoryView(), accessory);
    // Reused for another marker, it shows none of this one's.
    pin.prepareForReuse();
    QVERIFY(!pin.leftCalloutAccessoryView());
    // The request has to go along with the icon, or the next layout would fetch the former
    // marker's icon from the cache again.
    QVERIFY(pin.thumbnailDict().isEmpty());
}

void tst_MapMarkers::rendersToPng_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet") << true;
}

// Draws a whole map with three markers and one callout and saves it as a picture to look at. The
// checks cover only that the images arrived and the file was written, not how it looks.
void tst_MapMarkers::rendersToPng()
{
    QFETCH(bool, tablet);
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    MapView map;
    map.resize(tablet ? QSize(480, 400) : QSize(320, 300));
    // Covers 4 degrees on each side of latitude 60 and longitude 6, so 56 to 64 and 2 to 10, and
    // all three webcams lie within it.
    map.setRegion({{60, 6}, {8, 8}});
    const QList<Webcam> webcams{directoryWebcam(QStringLiteral("1000000061"), QStringLiteral("59.5 5")),
                                directoryWebcam(QStringLiteral("1000000062"), QStringLiteral("61 7.5")),
                                directoryWebcam(QStringLiteral("1000000063"), QStringLiteral("58.2 8"))};
    const QList<QColor> colours{QColor(70, 120, 160), QColor(200, 120, 60), QColor(90, 150, 80)};
    for (int i = 0; i < webcams.size(); ++i) {
        QImage icon(32, 32, QImage::Format_RGB32);
        icon.fill(colours.at(i));
        // Darkens rows 20 to 31, the lower part of the icon, so that its upright position can be
        // seen. A factor of 160 divides the brightness by 1.6, so 160 becomes 100.
        QPainter(&icon).fillRect(0, 20, 32, 12, colours.at(i).darker(160));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        writeCacheFile(*webcams.at(i), ImageCacheIcon, data);
    }
    // Only the first webcam needs a thumbnail, as the one callout belongs to it.
    writeCacheFile(*webcams.constFirst(), ImageCacheThumbnail, LoopbackCamera::jpeg(QColor(70, 120, 160), {184, 138}));
    QList<std::shared_ptr<MyAnnotation>> markers;
    for (const Webcam &webcam : webcams)
        markers << markerFor(webcam);
    const auto calloutMarker = markerFor(webcams.constFirst());
    // QPointer turns null when its view is deleted, so the relay and the waits below can test the
    // callout before they use it.
    QList<QPointer<MyMapAnnotationView>> views;
    QPointer<CalloutMapAnnotationView> callout;
    struct Screen final : MapViewDelegate {
        std::function<AnnotationView *(const std::shared_ptr<Annotation> &)> make;
        AnnotationView *viewForAnnotation(MapView *, const std::shared_ptr<Annotation> &annotation) override
        {
            return make(annotation);
        }
    } screen;
    screen.make = [&](const std::shared_ptr<Annotation> &annotation) -> AnnotationView * {
        if (annotation != calloutMarker) {
            auto *view = new MyMapAnnotationView(annotation, QStringLiteral("DefaultAnnotation"));
            views << view;
            return view;
        }
        callout = new CalloutMapAnnotationView(nullptr, QStringLiteral("CalloutAnnotation"));
        // The first view belongs to the first webcam, the same one the callout shows. This holds
        // because the markers are added in list order and the callout's annotation after them.
        callout->setParentAnnotationView(views.constFirst());
        callout->setMapView(&map);
        callout->setAnnotation(annotation);
        return callout;
    };
    map.setDelegate(&screen);
    for (const auto &marker : std::as_const(markers))
        map.addAnnotation(marker);
    map.addAnnotation(calloutMarker);
    NoticeRelay relay([&](const QVariantMap &request) {
        for (MyMapAnnotationView *view : std::as_const(views))
            view->redisplay(request);
        if (callout)
            callout->redisplay(request);
    });
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTRY_VERIFY_WITH_TIMEOUT(callout && !callout->thumbnail().isNull(), kTimeout);
    for (MyMapAnnotationView *view : std::as_const(views))
        QTRY_VERIFY_WITH_TIMEOUT(!view->icon().isNull(), kTimeout);
    // The images are in memory, but the repaints they call for may still be waiting; they get time
    // to run before the map is grabbed.
    QTest::qWait(50);
    QVERIFY(map.grab().save(dir +
                            (tablet ? QStringLiteral("/map-markers-tablet.png") : QStringLiteral("/map-markers.png"))));
}

// Supplies main() and runs the private slots as tests. The class with Q_OBJECT is declared in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(tst_MapMarkers)
#include "tst_MapMarkers.moc"
