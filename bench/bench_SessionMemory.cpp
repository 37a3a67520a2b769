// Memory over one session of the program's own screens on its offline directory, in one process: a
// person browses the featured list and pages the viewer (figure A), then plays a time-lapse movie, a
// live stream and the webcam's map, each on its own screen and closed again. After each step, and
// after its screen closed, the resident size and the heap in use (glibc's mallinfo2) are printed
// beside A with the ratio. Goals: at most 110 MB resident throughout; once every screen closed, within
// 30 MB of A resident and within 8 MB of A in private memory.
#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "App/MainInterface.h"
#include "BenchmarkMain.h"
#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "Details/DetailViewController.h"
#include "Details/MapInternalViewController.h"
#include "Foundation/AllocatorArenas.h"
#include "ImageBrowsing/MJPEGDisplayViewController.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Maps/MapView.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/ScrollView.h"
#include "UI/Window.h"

namespace {

constexpr int kWaitMs = 60000;

bool waitFor(const std::function<bool()> &condition, int ms = kWaitMs)
{
    return QTest::qWaitFor(condition, ms);
}

struct Figure {
    double residentMB = 0;
    // Of the resident size: private memory, and pages of files (the libraries' code above all).
    double anonymousMB = 0;
    double fileMB = 0;
    double heapMB = 0;
};

Figure sample()
{
    const struct mallinfo2 heap = mallinfo2();
    return {residentMegabytes(), residentMegabytes("RssAnon:"), residentMegabytes("RssFile:"),
            double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0)};
}

Figure measure()
{
    // A moment later, as a person would look: the event loop settled, deferred deletes and what
    // follows them ran.
    QTest::qWait(1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return sample();
}

// A time-lapse movie as the directory's come: 640×360 at 25 frames a second for eight seconds. Made by
// GStreamer's command line where it is installed; the offline directory's small movie otherwise.
QByteArray movieBytes(const QString &folder)
{
    const QString path = folder + QStringLiteral("/timelapse.mp4");
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (!launcher.isEmpty()) {
        QProcess gst;
        gst.start(launcher, {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=200"),
                             QStringLiteral("pattern=ball"), QStringLiteral("!"),
                             QStringLiteral("video/x-raw,width=640,height=360,framerate=25/1"), QStringLiteral("!"),
                             QStringLiteral("avenc_mpeg4"), QStringLiteral("bitrate=400000"), QStringLiteral("!"),
                             QStringLiteral("mp4mux"), QStringLiteral("faststart=true"), QStringLiteral("!"),
                             QStringLiteral("filesink"), QStringLiteral("location=") + path});
        gst.waitForFinished(60000);
    }
    QFile made(path);
    if (made.open(QIODevice::ReadOnly) && made.size() > 0)
        return made.readAll();
    return OfflineDirectory::timelapseMovie();
}

class Session final {
public:
    explicit Session(benchmark::State &state)
        : m_state(state)
    {}

    void report(const char *step, const Figure &figure)
    {
        const double ratio = m_browsing.residentMB > 0 ? figure.residentMB / m_browsing.residentMB : 0;
        std::fprintf(stderr,
                     "%-15s resident %6.1f MB (A %5.1f, x%4.2f, %+5.1f MB; private %5.1f, files %5.1f)  heap in use "
                     "%5.1f MB (A %4.1f)\n",
                     step, figure.residentMB, m_browsing.residentMB, ratio, figure.residentMB - m_browsing.residentMB,
                     figure.anonymousMB, figure.fileMB, figure.heapMB, m_browsing.heapMB);
        m_state.counters[std::string(step) + "_MB"] = figure.residentMB;
        m_state.counters[std::string(step) + "_private_MB"] = figure.anonymousMB;
        m_state.counters[std::string(step) + "_heap_MB"] = figure.heapMB;
        m_highest = std::max(m_highest, figure.residentMB);
    }

    bool fail(const char *why)
    {
        m_state.SkipWithError(why);
        return false;
    }

    bool run()
    {
        QTemporaryDir movieFolder;
        const QByteArray movie = movieBytes(movieFolder.path());
        Configuration::setup({});
        const std::unique_ptr<OfflineDirectoryServer> directory = OfflineDirectorySetup::startIfUnconfigured();
        if (!directory || movie.isEmpty())
            return fail("the offline directory or the movie is missing");
        LoopbackHttpServer::Route movieRoute;
        movieRoute.headers = {{"Content-Type", "video/mp4"}};
        movieRoute.body = movie;
        directory->http().setRoute(QStringLiteral("/timelapse/session.mp4"), movieRoute);
        const Figure start = measure();

        Window window;
        LocationsAppDelegate delegate;
        delegate.setWindow(&window);
        MainInterface::load(delegate, window);
        delegate.didFinishLaunchingWithOptions();
        window.show();
        if (!waitFor([&] { return delegate.isStartupMaintenanceDoneExecuted(); }))
            return fail("the program did not start");

        // Browsing: the featured list with its thumbnails, then the viewer paged through 20 webcams.
        auto *featured = qobject_cast<WebcamsFeaturedViewController *>(delegate.featuredViewController());
        if (!featured || !waitFor([&] { return featured->tableView()->numberOfRowsInSection(0) >= 25; }))
            return fail("the featured list did not come");
        WebcamsTableView *table = featured->tableView();
        for (int row = 0; row < 25; row += 4) {
            table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionTop, false);
            featured->scrollViewDidEndDecelerating(table);
            QTest::qWait(20);
        }
        ImageQueueController *images = ImageQueueController::sharedImageQueueController();
        waitFor([&] { return images->waitForPendingWork(); });
        // The segment the list shows.
        WebcamsTravelDataSource *list = featured->dataStorageNew();
        for (WebcamsTravelDataSource *shown : {featured->dataStorageRecent(), featured->dataStoragePopular()}) {
            if (shown && shown->count() > list->count())
                list = shown;
        }
        const auto openViewer = [&](int index) -> PhotoViewController * {
            delegate.switchToScrollImages(index, list);
            PhotoViewController *viewer = delegate.photoViewController();
            return viewer && waitFor([&] { return viewer->isAppeared(); }) ? viewer : nullptr;
        };
        const auto closeViewer = [&](PhotoViewController *viewer) {
            viewer->onDone();
            return waitFor([&] { return !viewer->isAppeared(); });
        };
        PhotoViewController *viewer = openViewer(0);
        if (!viewer)
            return fail("the viewer did not open");
        for (int page = 1; page < 20; ++page) {
            ScrollView *paging = viewer->pagingScrollView();
            paging->setContentOffset(QPointF(qreal(paging->width()) * page, 0));
            viewer->scrollViewDidEndDecelerating(paging);
            QTest::qWait(30);
        }
        waitFor([&] { return images->waitForPendingWork(); });
        if (!closeViewer(viewer))
            return fail("the viewer did not close");
        m_browsing = measure();
        report("A_browsing", m_browsing);

        // A webcam of the list with a live stream and one with a time-lapse.
        int streamIndex = -1;
        for (int i = 0; i < list->count() && streamIndex < 0; ++i) {
            if (list->getWebcam(i)->hasVideoAccess())
                streamIndex = i;
        }
        if (streamIndex < 0)
            return fail("no webcam with a stream on the first page");

        // The time-lapse movie, played to its end.
        viewer = openViewer(0);
        if (!viewer)
            return fail("the viewer did not open again");
        delegate.playMovie(directory->http().url(QStringLiteral("/timelapse/session.mp4")), viewer);
        QPointer<ViewController> player = delegate.movieController();
        if (!player)
            return fail("no movie player");
        // Sampled every quarter second while the screen shows, the highest kept; at the movie's
        // end the screen closes itself.
        Figure playing;
        if (!waitFor([&] {
                QTest::qWait(250);
                if (player) {
                    const Figure now = sample();
                    if (now.residentMB > playing.residentMB)
                        playing = now;
                }
                return player.isNull();
            }))
            return fail("the movie did not play to its end");
        report("movie_playing", playing);
        report("movie_closed", measure());

        // The live stream, 5 frames a second, for 60 frames.
        if (!closeViewer(viewer) || !(viewer = openViewer(streamIndex)))
            return fail("the viewer did not open on the stream's webcam");
        viewer->onVideo();
        QPointer<MJPEGDisplayViewController> stream;
        waitFor([&] {
            auto *navigation = qobject_cast<NavigationController *>(viewer->presentedViewController());
            if (navigation && !navigation->viewControllers().isEmpty())
                stream = qobject_cast<MJPEGDisplayViewController *>(navigation->viewControllers().first());
            return !stream.isNull();
        });
        if (!stream || !waitFor([&] { return stream->framesShown() >= 60; }))
            return fail("the stream did not show its frames");
        report("stream_playing", measure());
        stream->onAction();
        if (!waitFor([&] { return stream.isNull() && !viewer->presentedViewController(); }))
            return fail("the stream screen did not close");
        report("stream_closed", measure());

        // The webcam's map, from its details screen as a person opens it on the list: zoomed from the
        // world down to the street and panned at each level, then closed and the details too.
        if (!closeViewer(viewer))
            return fail("the viewer did not close");
        table->scrollToRowAtIndexPath(IndexPath(0, 0), TableView::ScrollPositionTop, false);
        NavigationController *navigation = featured->navigationController();
        auto *cell = qobject_cast<WebcamCell *>(table->cellForRowAtIndexPath(IndexPath(0, 0)));
        if (!navigation || !cell)
            return fail("no row to open");
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 45));
        QPointer<DetailViewController> details;
        waitFor([&] {
            details = qobject_cast<DetailViewController *>(navigation->topViewController());
            return details && details->isAppeared();
        });
        if (!details)
            return fail("the details did not open");
        const IndexPath mapRow(int(details->actionRows().indexOf(DetailViewController::Row::Map)), 1);
        details->tableView()->scrollToRowAtIndexPath(mapRow, TableView::ScrollPositionMiddle, false);
        TableViewCell *mapCell = details->tableView()->cellForRowAtIndexPath(mapRow);
        if (mapRow.row() < 0 || !mapCell)
            return fail("the details offer no map");
        QTest::mouseClick(mapCell, Qt::LeftButton, {}, mapCell->rect().center());
        QPointer<MapInternalViewController> map;
        waitFor([&] {
            map = qobject_cast<MapInternalViewController *>(navigation->topViewController());
            return map && map->isAppeared();
        });
        if (!map)
            return fail("the map did not open");
        MapView *mapView = map->mapView();
        const LocationCoordinate middle = mapView->centerCoordinate();
        for (const double span : {120.0, 40.0, 10.0, 2.5, 0.6, 0.15, 0.04}) {
            for (const QPointF shift : {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1), QPointF(-1, 1)}) {
                mapView->setRegion({{middle.latitude + shift.y() * span / 2, middle.longitude + shift.x() * span / 2},
                                    {span, span}});
                waitFor([&] { return !mapView->isLoadingTiles(); });
            }
        }
        report("map_shown", measure());
        navigation->popViewController(true);
        if (!waitFor([&] { return map.isNull(); }))
            return fail("the map screen did not close");
        navigation->popViewController(true);
        if (!waitFor([&] { return details.isNull(); }))
            return fail("the details screen did not close");
        report("map_closed", measure());

        const Figure end = measure();
        report("all_closed", end);
        std::fprintf(stderr, "before the program %.1f MB; highest %.1f MB (goal <= 110); after all closed %+.1f MB "
                             "resident beside A (goal <= 30), %+.1f MB private (goal <= 8)\n",
                     start.residentMB, m_highest, end.residentMB - m_browsing.residentMB,
                     end.anonymousMB - m_browsing.anonymousMB);
        m_state.counters["highest_MB"] = m_highest;
        m_state.counters["closed_minus_A_MB"] = end.residentMB - m_browsing.residentMB;
        m_state.counters["closed_minus_A_private_MB"] = end.anonymousMB - m_browsing.anonymousMB;
        delegate.applicationWillTerminate();
        return true;
    }

private:
    benchmark::State &m_state;
    Figure m_browsing;
    double m_highest = 0;
};

void BM_SessionMemory(benchmark::State &state)
{
    for (auto _ : state)
        Session(state).run();
}
BENCHMARK(BM_SessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // As the program's launcher does.
    AllocatorArenas::limit();
    MoviePlaybackLoader::setModuleDirectory(QStringLiteral(DEDERU_MODULE_DIR));
    MoviePlaybackLoader::chooseMediaBackend();
    return runBenchmarks(argc, argv);
}
