// A bookmark tile of the tablet grid dragged from the first slot across 50 bookmarks to the last,
// a few frames per slot: each frame is one finger move (the copy follows, the gap moves on, the
// tiles between slide) and the paint of the window. The goal is a 99th-percentile frame under
// 16 ms. The grid's own slide animations run at zero length, so every move moves the gap: the
// heaviest case.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include "BenchmarkMain.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"
#include "App/LocationsAppDelegate.h"
#include "TabletGrids/WebcamsGridView.h"
#include "TabletGrids/WebcamsiPadBookmarksViewController.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"

namespace {

// The first tile passes through slots 1 to 49, so one iteration gives 49 × 4 = 196 frames and the
// five iterations 980.
constexpr int kBookmarks = 50;
constexpr int kFramesPerSlot = 4;

// Ids run from 1000 in list order, so the tile at the first slot is always 1000; the check after
// the drop relies on that.
void fillModel()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    for (int i = 0; i < kBookmarks; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        webcam->setWebcamtravelid(QString::number(1000 + i));
        webcam->setTitle(QStringLiteral("Webcam %1 – Lake view").arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i));
        webcam->setPosition(i);
        model->addLocationAtGivenPosition(webcam, false);
    }
}

// The point is in the grid's own coordinates. sendEvent delivers before it returns, so the event
// can live on the stack.
void send(GridView *grid, QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, point, grid->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &event);
}

void BM_BookmarksGridDrag(benchmark::State &state)
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Animator::setDurationsZero(true);
    // Time stands still from here and moves only through Clock::advance, so the long press needs
    // no real waiting.
    Clock::setFixedSeconds(1'700'000'000);
    fillModel();
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);
    // Gathered over all iterations, so the percentiles rank every frame of the run together.
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        Window window;
        WebcamsiPadBookmarksViewController screen;
        NavigationController navigation(&screen);
        window.setRootViewController(&navigation);
        window.show();
        if (!QTest::qWaitFor([&] { return screen.isAppeared(); }, 10000)) {
            state.SkipWithError("the screen did not appear");
            return;
        }
        Clock::advance(1.0);
        QCoreApplication::processEvents();
        WebcamsGridView *grid = screen.gridView();
        grid->setContentOffset(QPointF(0, 0));
        // Item rectangles are in content coordinates; less the offset they become view
        // coordinates, as mouse events need. The offset is read at each call, so a centre taken
        // before a scroll is stale after it.
        const auto center = [grid](int index) {
            return QPointF(grid->rectForItemAtIndex(index).center()) - grid->contentOffset();
        };
        send(grid, QEvent::MouseButtonPress, center(0), Qt::LeftButton, Qt::LeftButton);
        // The extra 0.01 s puts the clock past the long-press threshold before the events are
        // processed.
        Clock::advance(WebcamsiPadBookmarksViewController::kLongPressDuration + 0.01);
        QCoreApplication::processEvents();
        window.repaint();
        if (!screen.draggingCell()) {
            state.SkipWithError("the drag did not start");
            return;
        }
        state.ResumeTiming();

        QPointF finger = center(0);
        QElapsedTimer total;
        total.start();
        for (int slot = 1; slot < kBookmarks; ++slot) {
            // The content under the finger moves up as the edge scroll would, a row at a time.
            const QRect next = grid->rectForItemAtIndex(slot);
            // Scrolls once the next tile ends less than 40 px above the grid's lower edge. With a
            // height of 800, a bottom at 1000 and offset 0, 1000 > 760 gives offset 240, and the
            // tile then ends at 760. The maximum offset caps this at the end of the content.
            if (next.bottom() - grid->contentOffset().y() > grid->height() - 40)
                grid->setContentOffset(QPointF(0, std::min<qreal>(next.bottom() + 40 - grid->height(),
                                                                  grid->maximumContentOffset().y())));
            // Taken after the scroll, while the finger keeps its place in the view.
            const QPointF target = center(slot);
            const QPointF from = finger;
            for (int step = 1; step <= kFramesPerSlot; ++step) {
                QElapsedTimer frame;
                frame.start();
                // Steps at 1/4, 1/2, 3/4 and 1 of the way, the last on the slot's centre.
                finger = from + (target - from) * (double(step) / kFramesPerSlot);
                send(grid, QEvent::MouseMove, finger, Qt::NoButton, Qt::LeftButton);
                QCoreApplication::processEvents();
                window.repaint();
                frames.push_back(frame.nsecsElapsed() / 1e6);
            }
        }
        send(grid, QEvent::MouseButtonRelease, finger, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
        window.repaint();
        // Seconds, as manual timing expects; scrolling and the drop count here but not in the
        // frame figures.
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        state.counters["window_width"] = window.width();

        state.PauseTiming();
        Clock::advance(1.0);
        QCoreApplication::processEvents();
        const auto &order = LocationsList::sharedLocationsList()->bookmarkLocations();
        // Becomes 1 when the dragged tile ended last, otherwise 0. It must be read before
        // fillModel restores the starting order for the next iteration.
        state.counters["dropped_last"] = !order.isEmpty() && order.last()->webcamtravelid() == QStringLiteral("1000");
        fillModel();
        state.ResumeTiming();
    }
    state.counters["frames"] = double(frames.size());
    state.counters["frame_p50_ms"] = percentile(frames, 0.50);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["frame_max_ms"] = percentile(frames, 1.0);
}
BENCHMARK(BM_BookmarksGridDrag)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
