// The tablet's featured grid scrolled from top to bottom frame by frame once it holds 100 webcams
// with their thumbnails, against the program's own offline directory: the frame times (the goal is
// a 99th percentile under 8 ms and no frame over 16.7 ms), beside a bare widget that paints the same
// tiles (thumbnail, frame, texts) at the same places and scrolls the same way, and the ratio.
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPainter>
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

// One tile as the grid showed it, in the grid's content coordinates.
struct Tile {
    QRect rect;
    QRect thumbnailRect;
    QImage thumbnail;
    QRect frameRect;
    QImage frame;
    WebcamiPadCellView::Drawing texts;
};

// The reference: the same tiles painted by one plain widget, thumbnails scaled by the painter and
// texts laid out by it, every frame.
class BareGrid : public QWidget {
public:
    BareGrid(QList<Tile> tiles, const QSize &size) : m_tiles(std::move(tiles)) { resize(size); }
    void setOffset(qreal y) { m_offset = y; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(0, -m_offset);
        const QRect shown = rect().translated(0, int(m_offset));
        for (const Tile &tile : m_tiles) {
            if (!tile.rect.intersects(shown))
                continue;
            painter.drawImage(tile.thumbnailRect, tile.thumbnail);
            if (!tile.frame.isNull())
                painter.drawImage(tile.frameRect, tile.frame);
            const QPointF origin = tile.rect.topLeft();
            painter.setPen(Qt::black);
            painter.drawText(tile.texts.titleRect.translated(origin), Qt::TextWordWrap, tile.texts.title);
            painter.setPen(Qt::darkGray);
            painter.drawText(tile.texts.cityRect.translated(origin), Qt::TextWordWrap, tile.texts.city);
            painter.drawText(tile.texts.ageRect.translated(origin), Qt::TextWordWrap, tile.texts.ageText);
        }
    }

private:
    QList<Tile> m_tiles;
    qreal m_offset = 0;
};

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
    // Warm-up: one pass fills the reuse queue and the font and glyph caches, and notes every tile
    // as it showed for the reference.
    QMap<int, Tile> seen;
    for (qreal y = 0; y <= end; y += ScrollStep) {
        drawFrame(y);
        for (GridViewCell *cell : grid->visibleCells()) {
            auto *tile = qobject_cast<WebcamiPadCell *>(cell);
            if (!tile)
                continue;
            WebcamiPadCellView *view = tile->webcamCellView();
            const QPoint origin = view->mapTo(grid, QPoint()) + grid->contentOffset().toPoint();
            Tile noted;
            noted.rect = QRect(origin, view->size());
            noted.thumbnail = view->imageView()->image();
            noted.thumbnailRect = QRect(view->imageView()->mapTo(grid, QPoint()) + grid->contentOffset().toPoint(),
                                        view->imageView()->size());
            noted.frame = view->overlayView()->image();
            noted.frameRect = QRect(view->overlayView()->mapTo(grid, QPoint()) + grid->contentOffset().toPoint(),
                                    view->overlayView()->size());
            noted.texts = view->drawing();
            seen.insert(noted.rect.y() * 4096 + noted.rect.x(), noted);
        }
    }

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
    // The reference, in a window of its own of the same size, over the same offsets.
    std::vector<double> bareMs;
    {
        BareGrid bare(seen.values(), grid->size());
        bare.show();
        if (!QTest::qWaitForWindowExposed(&bare)) {
            state.SkipWithError("the reference window was not shown");
            return;
        }
        const auto bareFrame = [&](qreal y) {
            bare.setOffset(y);
            bare.repaint();
            QCoreApplication::processEvents();
        };
        for (qreal y = 0; y <= end; y += ScrollStep)
            bareFrame(y);
        for (int run = 0; run < int(state.iterations()); ++run) {
            for (qreal y = 0; y <= end; y += ScrollStep) {
                const auto start = std::chrono::steady_clock::now();
                bareFrame(y);
                bareMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    const auto ratio = [](double value, double reference) { return reference > 0 ? value / reference : 0; };
    state.counters["bare_p99_ms"] = percentile(bareMs, 0.99);
    state.counters["bare_max_ms"] = percentile(bareMs, 1.0);
    state.counters["p99_ratio"] = ratio(percentile(frameMs, 0.99), percentile(bareMs, 0.99));
    state.counters["max_ratio"] = ratio(percentile(frameMs, 1.0), percentile(bareMs, 1.0));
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
