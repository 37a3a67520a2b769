// The phone bookmarks screen over 10,000 bookmarks: opening it until its visible rows are painted,
// and one keystroke of a filter text until the narrowed list is painted (the goal is under 50 ms
// each), both on a model filled in memory; and deleting selected rows, files included.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTest>

#include "BenchmarkMain.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "App/LocationsAppDelegate.h"
#include "UI/NavigationController.h"
#include "UI/SearchBar.h"
#include "UI/TextField.h"
#include "UI/Window.h"

namespace {

constexpr int kBookmarks = 10000;

void fillModel(int count)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    for (int i = 0; i < count; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        webcam->setWebcamtravelid(QString::number(1000000000 + i));
        // One in fifty is a harbour, so the filtered list is long enough to fill the screen.
        webcam->setTitle(QStringLiteral("%1 %2 – Lake view").arg(i % 50 ? QStringLiteral("Webcam") : QStringLiteral("Harbour")).arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i % 300));
        webcam->setPosition(i);
        model->addLocationAtGivenPosition(webcam, false);
    }
}

// Paints what changed now, as the next frame would.
void paint(Window &window)
{
    QCoreApplication::processEvents();
    window.repaint();
}

void BM_BookmarksScreenOpen(benchmark::State &state)
{
    fillModel(kBookmarks);
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Window window;
        WebcamsBookmarksViewController screen;
        NavigationController navigation(&screen);
        window.setRootViewController(&navigation);
        window.show();
        if (!QTest::qWaitFor([&] { return screen.isAppeared(); }, 10000)) {
            state.SkipWithError("the screen did not appear");
            return;
        }
        paint(window);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["rows"] = screen.tableView()->numberOfRowsInSection(0);
        state.counters["visible_rows"] = screen.tableView()->visibleCells().size();
    }
}
BENCHMARK(BM_BookmarksScreenOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BookmarksFilterKeystroke(benchmark::State &state)
{
    fillModel(kBookmarks);
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);
    Window window;
    WebcamsBookmarksViewController screen;
    NavigationController navigation(&screen);
    window.setRootViewController(&navigation);
    window.show();
    if (!QTest::qWaitFor([&] { return screen.isAppeared(); }, 10000)) {
        state.SkipWithError("the screen did not appear");
        return;
    }
    SearchBar *bar = screen.searchBar();
    bar->becomeFirstResponder();
    const QString text = QStringLiteral("harbour");
    int rows = 0;
    for (auto _ : state) {
        bar->setText(QString());
        screen.textDidChange(bar, QString());
        paint(window);
        // Every keystroke of the word, each until its list is painted; the time is one keystroke's.
        QElapsedTimer timer;
        timer.start();
        for (qsizetype typed = 1; typed <= text.size(); ++typed) {
            QTest::keyClick(bar->searchField(), text.at(typed - 1).toLatin1());
            paint(window);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9 / double(text.size()));
        rows = screen.tableView()->numberOfRowsInSection(0);
    }
    state.counters["rows_found"] = rows;
}
BENCHMARK(BM_BookmarksFilterKeystroke)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Deleting 50 selected rows of 10,000 bookmarks in edit mode: the files are written once for all of
// them (they were written once for each).
void BM_BookmarksDeleteSelected(benchmark::State &state)
{
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);
    for (auto _ : state) {
        state.PauseTiming();
        fillModel(kBookmarks);
        LocationsList::sharedLocationsList()->saveBookmarks();
        LocationsList::sharedLocationsList()->waitForSaves();
        Window window;
        WebcamsBookmarksViewController screen;
        NavigationController navigation(&screen);
        window.setRootViewController(&navigation);
        window.show();
        if (!QTest::qWaitFor([&] { return screen.isAppeared(); }, 10000)) {
            state.SkipWithError("the screen did not appear");
            return;
        }
        screen.invokeEditing();
        for (int row = 0; row < 50; ++row)
            screen.tableView()->selectRowAtIndexPath(IndexPath(row * 7, 0), false, TableView::ScrollPositionNone);
        state.ResumeTiming();
        screen.deleteSelectedItems();
        state.PauseTiming();
        state.counters["left"] = LocationsList::sharedLocationsList()->bookmarkLocations().size();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BookmarksDeleteSelected)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
