// The phone search screen's map panned frame by frame with 100 webcam markers in view, made by the
// screen's own viewForAnnotation, whose icons the image queue holds decoded in memory, over the
// offline base map with its tiles already drawn: the frame times (the goal is a 99th percentile
// under 16 ms).
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include "BenchmarkMain.h"
#include "CamLists/WebcamsSearchViewController.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "Details/MyAnnotation.h"
#include "Details/MyMapAnnotationView.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "App/LocationsAppDelegate.h"
#include "Maps/MapView.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"

namespace {

// The phone's map area under the status, navigation and tool bars, above the tab bar.
const QSize Viewport(320, 480 - 20 - 44 - 44 - 49);
// Points the map moves between two frames: a brisk drag at 60 frames a second.
constexpr double PanStep = 12;
// The circle the map's centre runs; the markers lie where every frame of it shows them.
constexpr double PanRadius = 60;
constexpr int Markers = 100;

// The map with the screen's own marker views, and the image notices handed to them as the screen
// hands them to its own map's views.
class SearchMap final : public QObject, public MapViewDelegate {
public:
    explicit SearchMap(WebcamsSearchViewController &screen)
        : m_screen(screen)
    {
        m_map.resize(Viewport);
        m_map.setDelegate(this);
        for (const char *name : {ImageQueueController::kImageAvailable, ImageQueueController::kImageFailed}) {
            NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(name), [this](const Notification &notice) {
                const QVariantMap request = notice.object.toMap();
                for (const std::shared_ptr<Annotation> &marker : m_map.annotations()) {
                    if (auto *view = qobject_cast<MyMapAnnotationView *>(m_map.viewForAnnotation(marker)))
                        view->redisplay(request);
                }
            });
        }
    }
    ~SearchMap() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        m_map.setDelegate(nullptr);
    }

    MapView &map() { return m_map; }

    AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override
    {
        return m_screen.searchMap()->viewForAnnotation(map, annotation);
    }
    void didAddAnnotationViews(MapView *map, const QList<AnnotationView *> &views) override
    {
        m_screen.searchMap()->didAddAnnotationViews(map, views);
    }

private:
    WebcamsSearchViewController &m_screen;
    MapView m_map;
};

QByteArray iconPng(quint32 seed)
{
    // A photo-like icon at the directory's size, so that drawing it scaled has real work to do.
    const QImage image = QImage::fromData(cameraJpeg(QSize(64, 64), seed));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A circle of centres, one frame apart.
std::vector<LocationCoordinate> panPath(const MapView &map, const LocationCoordinate &middle)
{
    std::vector<LocationCoordinate> path;
    const QPointF centre = map.convertCoordinateToPoint(middle);
    const int frames = int(2 * M_PI * PanRadius / PanStep);
    for (int i = 0; i < frames; ++i) {
        const double angle = 2 * M_PI * i / frames;
        path.push_back(map.convertPointToCoordinate(centre + QPointF(std::cos(angle), std::sin(angle)) * PanRadius));
    }
    return path;
}

int iconsShown(MapView &map)
{
    int shown = 0;
    for (const std::shared_ptr<Annotation> &marker : map.annotations()) {
        auto *view = qobject_cast<MyMapAnnotationView *>(map.viewForAnnotation(marker));
        if (view && view->isVisible() && !view->icon().isNull() && map.rect().intersects(view->geometry()))
            ++shown;
    }
    return shown;
}

void BM_PanSearchMapWithHundredMarkers(benchmark::State &state)
{
    // Icons come from the cache files; should the queue ask for one anyway, it asks 127.0.0.1.
    LoopbackHttpServer images;
    if (!images.start(LoopbackHttpServer::Mode::OwnThread)) {
        state.SkipWithError("the image server did not start");
        return;
    }
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kDirectoryImageBaseURL, images.url(QStringLiteral("/img")).toString()}});
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexSearch);
    WebcamsSearchViewController screen;
    screen.view();
    SearchMap searchMap(screen);
    MapView &map = searchMap.map();
    const LocationCoordinate middle{46.8, 8.2};
    map.setRegion({middle, {2.5, 2.5}});

    QRandomGenerator random(7);
    QList<std::shared_ptr<Annotation>> markers;
    const QRectF area = QRectF(QPointF(), QSizeF(Viewport)).adjusted(PanRadius, PanRadius, -PanRadius, -PanRadius);
    for (int i = 0; i < Markers; ++i) {
        const QPointF point(area.left() + random.bounded(area.width()), area.top() + random.bounded(area.height()));
        const LocationCoordinate place = map.convertPointToCoordinate(point);
        const auto webcam = WebcamElement::initNewWebcamTravel(QString::number(1000000100 + i));
        webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
        webcam->setGeoRSSPoint(QStringLiteral("%1 %2").arg(place.latitude, 0, 'f', 6).arg(place.longitude, 0, 'f', 6));
        const QByteArray icon = iconPng(quint32(i));
        if (!writeFile(webcam->getCacheFilename(ImageCacheIcon), icon)) {
            state.SkipWithError("an icon could not be cached");
            return;
        }
        images.setRoute(QUrl(webcam->getImageURL(ImageCacheIcon, false)).path(), LoopbackHttpServer::Route::text(icon));
        auto marker = MyAnnotation::initWithLatitude(place.latitude, place.longitude);
        marker->setTitle(webcam->title());
        marker->setWebcam(webcam);
        ImageQueueController::sharedImageQueueController()->getImage(MyAnnotation::imageRequest(*webcam, ImageCacheIcon));
        markers.append(marker);
    }
    map.addAnnotations(markers);
    map.show();
    if (!QTest::qWaitFor([&] { return iconsShown(map) == Markers; }, 30000)) {
        state.SkipWithError("the icons did not come into memory");
        return;
    }
    ImageQueueController::sharedImageQueueController()->waitForPendingWork();

    const std::vector<LocationCoordinate> path = panPath(map, middle);
    const auto drawFrame = [&](const LocationCoordinate &center) {
        map.setCenterCoordinate(center);
        // The frame painted into the window's backing store, then what the event loop delivers
        // before the next one.
        map.repaint();
        QCoreApplication::processEvents();
    };
    // Warm-up: one circle draws every tile it passes.
    for (const LocationCoordinate &center : path) {
        drawFrame(center);
        if (!QTest::qWaitFor([&] { return !map.isLoadingTiles(); }, 30000)) {
            state.SkipWithError("the tiles did not come");
            return;
        }
    }

    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    int fewestShown = Markers;
    for (auto _ : state) {
        for (const LocationCoordinate &center : path) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            drawFrame(center);
            frameCpuMs.push_back(threadCpuMs() - cpuStart);
            frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        fewestShown = std::min(fewestShown, iconsShown(map));
    }
    if (map.isLoadingTiles())
        state.SkipWithError("the circle left the drawn tiles");
    state.counters["markers_with_icon_in_view"] = fewestShown;
    state.counters["frames"] = double(frameMs.size());
    state.counters["p50_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
    state.counters["max_ms"] = percentile(frameMs, 1.0);
    state.counters["p99_cpu_ms"] = percentile(frameCpuMs, 0.99);
    map.setDelegate(nullptr);
    UserDefaults::standardUserDefaults().setArgumentValues({});
}
BENCHMARK(BM_PanSearchMapWithHundredMarkers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
