// The map: panning frame by frame over tiles already in memory with 100 annotation views on it,
// and drawing one tile of the offline base map at zoom levels from the world to a street.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include "BenchmarkMain.h"
#include "Maps/MapProjection.h"
#include "Maps/MapView.h"
#include "Maps/PointAnnotation.h"
#include "Maps/private/OfflineTileSource.h"
#include "Maps/private/TileKey.h"
#include "Maps/private/WorldOutlines.h"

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

// Pans a circle over the Alps with 100 markers in view; every iteration is one circle. The
// counters give the frame times over all circles, in milliseconds.
void BM_PanOverFilledTileCache(benchmark::State &state)
{
    MapView map;
    map.resize(Viewport);
    const LocationCoordinate middle{46.8, 8.2};
    map.setRegion({middle, {2.5, 2.5}});
    QRandomGenerator random(7);
    QList<std::shared_ptr<Annotation>> markers;
    for (int i = 0; i < 100; ++i) {
        const QPointF point(random.bounded(Viewport.width()), random.bounded(Viewport.height()));
        markers.append(std::make_shared<PointAnnotation>(map.convertPointToCoordinate(point), QString::number(i)));
    }
    map.addAnnotations(markers);
    map.show();
    const std::vector<LocationCoordinate> path = panPath(map, middle);
    QImage frame(Viewport, QImage::Format_ARGB32_Premultiplied);
    // Warm-up: one circle loads every tile it passes.
    for (const LocationCoordinate &center : path) {
        map.setCenterCoordinate(center);
        if (!waitForTiles(map)) {
            state.SkipWithError("the tiles did not come");
            return;
        }
        map.render(&frame);
    }

    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    for (auto _ : state) {
        for (const LocationCoordinate &center : path) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            map.setCenterCoordinate(center);
            map.render(&frame);
            frameCpuMs.push_back(threadCpuMs() - cpuStart);
            frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    if (map.isLoadingTiles())
        state.SkipWithError("the circle left the tiles in memory");
    state.counters["frames"] = double(frameMs.size());
    state.counters["p50_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
    state.counters["max_ms"] = percentile(frameMs, 1.0);
    state.counters["p99_cpu_ms"] = percentile(frameCpuMs, 0.99);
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
    return runBenchmarks(argc, argv);
}
