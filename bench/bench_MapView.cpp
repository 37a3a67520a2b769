// The map: panning frame by frame over tiles already in memory with 100 of the program's own marker
// views on it, beside the same map with no markers and with generic pins; and drawing one tile of the
// offline base map at zoom levels from the world to a street.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include "BenchmarkMain.h"
#include "DataModel/WebcamElement.h"
#include "Details/MapInternalViewController.h"
#include "UI/BarButtonItem.h"
#include "Details/MyAnnotation.h"
#include "Details/MyMapAnnotationView.h"
#include "Maps/MapProjection.h"
#include "Maps/MapView.h"
#include "Maps/PointAnnotation.h"
#include "Maps/private/OfflineTileSource.h"
#include "Maps/private/TileKey.h"
#include "Maps/private/WorldOutlines.h"
#include "Networking/ImageQueueController.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "DataModel/Configuration.h"

namespace {

const QSize Viewport(320, 480 - 20 - 44);
// Points the map moves between two frames: a brisk drag at 60 frames a second.
constexpr double PanStep = 12;



bool waitForTiles(const MapView &map)
{
    QElapsedTimer timer;
    timer.start();
    while (map.isLoadingTiles() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !map.isLoadingTiles();
}

// A circle of centres around the Alps, one frame apart.
std::vector<LocationCoordinate> panPath(const MapView &map, const LocationCoordinate &middle)
{
    std::vector<LocationCoordinate> path;
    const QPointF centre = map.convertCoordinateToPoint(middle);
    const double radius = 120;
    const int frames = int(2 * M_PI * radius / PanStep);
    for (int i = 0; i < frames; ++i) {
        const double angle = 2 * M_PI * i / frames;
        path.push_back(map.convertPointToCoordinate(centre + QPointF(std::cos(angle), std::sin(angle)) * radius));
    }
    return path;
}

// What stands on the map: nothing (the reference), the platform's generic pins, or the program's own
// views as its map screens make them: the pins of the position maps and the framed webcam markers of
// the search maps with their icons, which the program's offline directory serves.
enum class Pins { None, Generic, ProgramPins, ProgramMarkers };

const char *pinsName(Pins pins)
{
    switch (pins) {
    case Pins::None: return "no_pins";
    case Pins::Generic: return "generic";
    case Pins::ProgramPins: return "program_pins";
    case Pins::ProgramMarkers: return "program_markers";
    }
    return "";
}

class ProgramViews final : public MapViewDelegate {
public:
    explicit ProgramViews(Pins pins)
        : m_pins(pins)
    {}
    AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override
    {
        if (m_pins == Pins::ProgramPins)
            return MapInternalViewController::pinView(map, annotation);
        static const QString reuse = QStringLiteral("DefaultAnnotation");
        AnnotationView *view = map->dequeueReusableAnnotationViewWithIdentifier(reuse);
        if (view) {
            view->setAnnotation(annotation);
            return view;
        }
        return new MyMapAnnotationView(annotation, reuse);
    }

private:
    Pins m_pins;
};

// One map of the kind, 100 markers in view around the Alps.
struct PannedMap {
    explicit PannedMap(Pins kind)
        : pins(kind), views(kind)
    {
        map.resize(Viewport);
        if (kind == Pins::ProgramPins || kind == Pins::ProgramMarkers)
            map.setDelegate(&views);
        map.setRegion({Middle, {2.5, 2.5}});
        QRandomGenerator random(7);
        QList<std::shared_ptr<Annotation>> markers;
        for (int i = 0; kind != Pins::None && i < 100; ++i) {
            const QPointF point(random.bounded(Viewport.width()), random.bounded(Viewport.height()));
            const LocationCoordinate place = map.convertPointToCoordinate(point);
            if (kind == Pins::Generic) {
                markers.append(std::make_shared<PointAnnotation>(place, QString::number(i)));
                continue;
            }
            auto marker = MyAnnotation::initWithLatitude(place.latitude, place.longitude);
            marker->setTitle(QStringLiteral("Webcam %1").arg(i));
            marker->setWebcam(WebcamElement::initNewWebcamTravel(OfflineDirectory::webcamId(i % OfflineDirectory::kWebcamCount)));
            markers.append(marker);
        }
        map.addAnnotations(markers);
        map.show();
        path = panPath(map, Middle);
    }
    ~PannedMap() { map.setDelegate(nullptr); }

    static inline const LocationCoordinate Middle{46.8, 8.2};
    Pins pins;
    ProgramViews views;
    MapView map;
    std::vector<LocationCoordinate> path;
    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
};

// Pans a circle over the Alps with 100 markers in view, once for each kind of marker in turn within
// every iteration, so that the reference and the program's markers share the machine's moments. The
// counters give the frame times over all circles, in milliseconds, and the program's over the
// reference's.
void BM_PanOverFilledTileCache(benchmark::State &state)
{
    std::vector<std::unique_ptr<PannedMap>> maps;
    for (const Pins pins : {Pins::None, Pins::Generic, Pins::ProgramPins, Pins::ProgramMarkers})
        maps.push_back(std::make_unique<PannedMap>(pins));
    QImage frame(Viewport, QImage::Format_ARGB32_Premultiplied);
    // Warm-up: one circle loads every tile it passes.
    for (const auto &panned : maps) {
        for (const LocationCoordinate &center : panned->path) {
            panned->map.setCenterCoordinate(center);
            if (!waitForTiles(panned->map)) {
                state.SkipWithError("the tiles did not come");
                return;
            }
            panned->map.render(&frame);
        }
    }
    ImageQueueController *images = ImageQueueController::sharedImageQueueController();
    QElapsedTimer icons;
    icons.start();
    while (!images->waitForPendingWork() && icons.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (const auto &panned : maps)
        panned->map.render(&frame);

    for (auto _ : state) {
        for (const auto &panned : maps) {
            for (const LocationCoordinate &center : panned->path) {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = threadCpuMs();
                panned->map.setCenterCoordinate(center);
                panned->map.render(&frame);
                panned->frameCpuMs.push_back(threadCpuMs() - cpuStart);
                panned->frameMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    for (const auto &panned : maps) {
        if (panned->map.isLoadingTiles())
            state.SkipWithError("the circle left the tiles in memory");
        const std::string name = pinsName(panned->pins);
        state.counters[name + "_p50_ms"] = percentile(panned->frameMs, 0.5);
        state.counters[name + "_p99_ms"] = percentile(panned->frameMs, 0.99);
        state.counters[name + "_max_ms"] = percentile(panned->frameMs, 1.0);
        state.counters[name + "_p99_cpu_ms"] = percentile(panned->frameCpuMs, 0.99);
    }
    const auto ratio = [&](Pins over, Pins reference, double fraction) {
        const double base = percentile(maps[size_t(reference)]->frameMs, fraction);
        return base > 0 ? percentile(maps[size_t(over)]->frameMs, fraction) / base : 0;
    };
    state.counters["frames"] = double(maps.front()->frameMs.size());
    state.counters["pins_over_no_pins_p50"] = ratio(Pins::ProgramPins, Pins::None, 0.5);
    state.counters["pins_over_generic_p50"] = ratio(Pins::ProgramPins, Pins::Generic, 0.5);
    state.counters["markers_over_no_pins_p50"] = ratio(Pins::ProgramMarkers, Pins::None, 0.5);
    state.counters["pins_over_no_pins_p99"] = ratio(Pins::ProgramPins, Pins::None, 0.99);
    state.counters["markers_over_no_pins_p99"] = ratio(Pins::ProgramMarkers, Pins::None, 0.99);
}

// One offline tile of the coasts around Denmark (many outlines) at the zoom level of the argument.
void BM_DrawOfflineTile(benchmark::State &state)
{
    const int zoom = int(state.range(0));
    const MapPoint point = MapProjection::mapPointForCoordinate({55.4, 10.4});
    const double span = MapProjection::WorldSize / std::exp2(zoom);
    const TileKey key{zoom, int(point.x / span), int(point.y / span)};
    WorldOutlines::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(OfflineTileSource::drawTile(key, 1).constBits());
}

BENCHMARK(BM_PanOverFilledTileCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawOfflineTile)->Unit(benchmark::kMillisecond)->DenseRange(0, 6)->Arg(8)->Arg(10)->Arg(13)->Arg(16)->Arg(19);

} // namespace

int main(int argc, char **argv)
{
    // Drawing is measured into images; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The markers' icons come from the program's own offline directory on 127.0.0.1.
    std::unique_ptr<OfflineDirectoryServer> directory;
    return runBenchmarks(argc, argv, [&directory] {
        Configuration::setup({});
        directory = OfflineDirectorySetup::startIfUnconfigured();
    });
}
