// The tablet's featured grid scrolled from top to bottom frame by frame once it holds 100 webcams
// with their thumbnails, against the program's own offline directory: the frame times (the goal is
// a 99th percentile under 16 ms).
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "BenchmarkMain.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "TabletGrids/WebcamiPadCell.h"
#include "TabletGrids/WebcamiPadCellView.h"
#include "TabletGrids/WebcamsGridView.h"
#include "TabletGrids/WebcamsiPadFeaturedViewController.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"

namespace {

// Points the grid moves between two frames: a brisk flick at 60 frames a second.
constexpr qreal ScrollStep = 24;

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

int webcamTiles(WebcamsGridView *grid, WebcamsDataSource *list)
{
    return list->isLoadMoreItem(grid->numberOfItems() - 1) ? grid->numberOfItems() - 1 : grid->numberOfItems();
}

void BM_ScrollHundredTileGrid(benchmark::State &state)
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Configuration::setup({});
    const std::unique_ptr<OfflineDirectoryServer> directory = OfflineDirectorySetup::startIfUnconfigured();
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    QDir().mkpath(
        QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());

    Window window;
    WebcamsiPadFeaturedViewController screen;
    NavigationController navigation(&screen);
    window.setRootViewController(&navigation);
    window.show();
    WebcamsGridView *grid = screen.gridView();
    WebcamsDataSource *list = screen.dataStorageNew();
    if (!directory || !waitFor([&] { return webcamTiles(grid, list) == 25; })) {
        state.SkipWithError("the first page did not arrive");
        return;
    }
    // Page to 100 as a person scrolling to the end does, then rest on every screenful so that every
    // thumbnail is in the cache.
    while (webcamTiles(grid, list) < 100) {
        const int tiles = webcamTiles(grid, list);
        grid->scrollToItemAtIndex(grid->numberOfItems() - 1, GridView::ScrollPosition::Top, false);
        screen.scrollViewDidEndDecelerating(grid);
        if (!waitFor([&] { return webcamTiles(grid, list) > tiles; })) {
            state.SkipWithError("a further page did not arrive");
            return;
        }
    }
    for (int index = 0; index < 100; index += 12) {
        grid->scrollToItemAtIndex(index, GridView::ScrollPosition::Top, false);
        screen.scrollViewDidEndDecelerating(grid);
        QTest::qWait(1);
    }
    waitFor([] { return ImageQueueController::sharedImageQueueController()->waitForPendingWork(); });
    QTest::qWait(300);

    const qreal end = grid->maximumContentOffset().y();
    const auto drawFrame = [&](qreal y) {
        grid->setContentOffset(QPointF(0, y));
        screen.scrollViewDidScroll(grid);
        // The frame painted into the window's backing store, then what the event loop delivers
        // before the next one (queued layouts, image arrivals).
        grid->repaint();
        QCoreApplication::processEvents();
    };
    // Warm-up: one pass fills the reuse queue and the font and glyph caches.
    for (qreal y = 0; y <= end; y += ScrollStep)
        drawFrame(y);

    // Tiles in view at the last frame that show their thumbnail (or, for a webcam without a
    // position, the empty one).
    const auto thumbnailsInView = [grid] {
        int shown = 0;
        for (GridViewCell *cell : grid->visibleCells()) {
            auto *tile = qobject_cast<WebcamiPadCell *>(cell);
            if (tile && !tile->webcamCellView()->imageView()->image().isNull())
                ++shown;
        }
        return shown;
    };
    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    int shown = 0;
    for (auto _ : state) {
        for (qreal y = 0; y <= end; y += ScrollStep) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            drawFrame(y);
            frameCpuMs.push_back(threadCpuMs() - cpuStart);
            frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        shown = thumbnailsInView();
        // At rest at the end, as the user lets go: the visible tiles refresh from the cache.
        screen.scrollViewDidEndDragging(grid, false);
        grid->setContentOffset(QPointF(0, 0));
    }
    state.counters["tiles"] = webcamTiles(grid, list);
    state.counters["thumbnails_in_view"] = shown;
    state.counters["frames"] = double(frameMs.size());
    state.counters["p50_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
    state.counters["max_ms"] = percentile(frameMs, 1.0);
    state.counters["p99_cpu_ms"] = percentile(frameCpuMs, 0.99);
}
BENCHMARK(BM_ScrollHundredTileGrid)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
