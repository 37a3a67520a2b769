// Resident memory of the program's featured list after paging it to 100 rows and showing every
// row's thumbnail, against the program's own offline directory, as a person scrolling to the end
// would see it (the goal is at most 80 MB). Beside it the resident memory of the same process
// before the list was made, for the share the list itself takes.
#include <memory>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "BenchmarkMain.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

void BM_FeaturedListMemory(benchmark::State &state)
{
    Configuration::setup({});
    const std::unique_ptr<OfflineDirectoryServer> directory = OfflineDirectorySetup::startIfUnconfigured();
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    QDir().mkpath(
        QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());
    const double before = residentMegabytes();

    double after = 0;
    for (auto _ : state) {
        Window window;
        WebcamsFeaturedViewController screen;
        NavigationController navigation(&screen);
        window.setRootViewController(&navigation);
        window.show();
        WebcamsTableView *table = screen.tableView();
        WebcamsDataSource *list = screen.dataStorageNew();
        if (!directory || !waitFor([&] { return table->numberOfRowsInSection(0) == 25; })) {
            state.SkipWithError("the first page did not arrive");
            return;
        }
        // Page to the end, then show every row, a screenful at a time, and wait for its thumbnails.
        while (table->numberOfRowsInSection(0) < 100) {
            const int rows = table->numberOfRowsInSection(0);
            const int last = table->numberOfSections() - 1;
            table->scrollToRowAtIndexPath(IndexPath(table->numberOfRowsInSection(last) - 1, last),
                                          TableView::ScrollPositionBottom, false);
            screen.scrollViewDidEndDecelerating(table);
            if (!waitFor([&] { return table->numberOfRowsInSection(0) > rows; })) {
                state.SkipWithError("a further page did not arrive");
                return;
            }
        }
        for (int row = 0; row < 100; row += 4) {
            table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionTop, false);
            screen.scrollViewDidEndDecelerating(table);
            QTest::qWait(1);
        }
        waitFor([&] { return ImageQueueController::sharedImageQueueController()->waitForPendingWork(); });
        int cached = 0;
        for (int row = 0; row < list->count(); ++row)
            cached += QFile::exists(list->getWebcam(row)->getCacheFilename(0)) ? 1 : 0;
        QTest::qWait(200);
        after = residentMegabytes();
        state.counters["thumbnails_cached"] = cached;
    }
    state.counters["resident_MB"] = after;
    state.counters["resident_before_list_MB"] = before;
}
BENCHMARK(BM_FeaturedListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
