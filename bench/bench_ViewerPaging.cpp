// The full-screen viewer paging through 100 webcams whose 1920x1080 pictures lie in the image cache:
// a page switch, from the swipe's first frame to the next page drawn with its picture (goal: median
// under 12 ms on the tablet, one decode a page), beside a bare decode-and-repaint of the same picture
// in a plain window of the page's size, and their ratio; and the resident memory after paging
// through all 100 (goal: under 100 MB), beside the resident memory of the same process before the
// viewer was made.
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "BenchmarkMain.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Clock.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageRequest.h"
#include "Networking/ImageCacheFiles.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/ScrollView.h"
#include "UI/ViewController.h"
#include "UI/Window.h"

namespace {

constexpr int kWebcams = 100;
const QSize kPictureSize(1920, 1080);

// A list of directory webcams whose full-size pictures were fetched a moment ago.
class CachedList final : public WebcamsDataSource {
public:
    CachedList()
    {
        setDataStorage(WebcamListTypeNew);
        const double now = Clock::secondsSince1970();
        for (int i = 0; i < kWebcams; ++i) {
            auto webcam = WebcamElement::initNewWebcamTravel(QString::number(1'100'000 + i));
            webcam->setTitle(QStringLiteral("Camera %1").arg(i));
            webcam->setType(2);
            webcam->setLastUpdate(now);
            webcam->setLastUpdateCheck(now);
            m_webcamsDictionary.append(webcam);
        }
    }

    // Ten different pictures are enough for the codec; every webcam still has a file of its own.
    bool writePictures() const
    {
        std::vector<QByteArray> pictures;
        for (quint32 seed = 0; seed < 10; ++seed)
            pictures.push_back(cameraJpeg(kPictureSize, seed));
        for (int i = 0; i < kWebcams; ++i) {
            const QString path = m_webcamsDictionary.at(i)->getCacheFilename(ImageCacheFullscreen);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(pictures.at(size_t(i) % pictures.size())) <= 0)
                return false;
        }
        return true;
    }
};

// A phone or a tablet screen with the viewer open on the list's first webcam.
class OpenViewer final {
public:
    OpenViewer(CachedList &list, bool tablet)
    {
        Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        // Nothing but the cache: no reload may go out while the pages switch.
        m_delegate.reachabilityChanged(0);
        m_window.setRootViewController(&m_root);
        m_delegate.setWindow(&m_window);
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            return;
        m_delegate.switchToScrollImages(0, &list);
        m_viewer = m_delegate.photoViewController();
        if (!m_viewer || !QTest::qWaitFor([this] { return m_viewer->isAppeared(); }, 10000))
            return;
        // The opening transition ends before anything is measured.
        QTest::qWait(500);
    }

    ~OpenViewer()
    {
        if (m_viewer && m_viewer->isAppeared())
            m_viewer->onDone();
        QTest::qWait(100);
        m_window.hide();
    }

    PhotoViewController *viewer() const { return m_viewer && m_viewer->isAppeared() ? m_viewer : nullptr; }
    Window &window() { return m_window; }

    // A swipe to the next page in two frames: the drag brings the next page half into view, then
    // the content comes to rest on it and the viewer is told; each frame is drawn.
    void swipeIntoView(int page)
    {
        ScrollView *paging = m_viewer->pagingScrollView();
        paging->setContentOffset(QPointF(qreal(paging->width()) * (page - 0.5), 0));
        m_window.repaint();
    }
    void swipeToRest(int page)
    {
        ScrollView *paging = m_viewer->pagingScrollView();
        paging->setContentOffset(QPointF(qreal(paging->width()) * page, 0));
        m_viewer->scrollViewDidEndDecelerating(paging);
        m_window.repaint();
    }

    // The page shows its own picture at its full size.
    bool showsPicture(int page) const
    {
        ImageScrollView *view = m_viewer->pageForIndex(page);
        return m_viewer->currentPage() == page && view && view->currentImageSize() == QSizeF(kPictureSize);
    }

private:
    LocationsAppDelegate m_delegate;
    Window m_window;
    ViewController m_root;
    PhotoViewController *m_viewer = nullptr;
};

// The reference: a plain window of the page's size with one image view, which gets the next picture
// as a bare program would show it: the cache file read and decoded whole, the window drawn.
class BareRepaint final {
public:
    explicit BareRepaint(const QSize &pageSize)
    {
        m_window.resize(pageSize);
        m_view = new ImageView(QImage(), &m_window);
        m_view->setContentMode(ImageView::ScaleAspectFit);
        m_view->setGeometry(QRect(QPoint(), pageSize));
        m_window.show();
        m_shown = QTest::qWaitForWindowExposed(&m_window);
    }

    bool shown() const { return m_shown; }

    bool show(const QString &path)
    {
        const QImage image = ImageDecoder::decode(ImageCacheFiles::read(path));
        m_view->setImage(image);
        m_window.repaint();
        return !image.isNull();
    }

private:
    QWidget m_window;
    ImageView *m_view = nullptr;
    bool m_shown = false;
};

double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

CachedList &cachedList()
{
    static CachedList list;
    return list;
}

// The viewer made, paged through all 100 webcams one swipe at a time, each page left to settle.
// Registered first, so that the phone's figure is not raised by what other benchmarks left behind.
void BM_PagingMemory(benchmark::State &state)
{
    const bool tablet = state.range(0) != 0;
    CachedList &list = cachedList();
    const double before = residentMegabytes();
    double after = 0;
    double peak = 0;
    for (auto _ : state) {
        OpenViewer screen(list, tablet);
        if (!screen.viewer()) {
            state.SkipWithError("the viewer did not open");
            return;
        }
        for (int page = 1; page < kWebcams; ++page) {
            screen.swipeIntoView(page);
            QTest::qWait(5);
            screen.swipeToRest(page);
            QTest::qWait(5);
        }
        QTest::qWait(1000);
        after = residentMegabytes();
        peak = residentMegabytes("VmHWM:");
        state.counters["page_views_made"] = screen.viewer()->pagesMade();
    }
    state.counters["resident_MB"] = after;
    state.counters["resident_before_viewer_MB"] = before;
    state.counters["peak_resident_MB"] = peak;
    state.SetLabel(tablet ? "tablet 768x1024" : "phone 320x480");
}
BENCHMARK(BM_PagingMemory)->ArgName("tablet")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each iteration swipes from the first webcam to the last. A switch is timed from the frame in which
// the next page comes into view to the frame drawn at rest on it with its picture; the swipe's end
// alone, from the content at rest to that frame, is timed beside it. Between two swipes the person
// looks at the page, so the pictures decoded ahead of a swipe are ready (how many were is counted).
// Interleaved with the switches, the same pictures go through the bare decode-and-repaint.
void BM_PageSwitch(benchmark::State &state)
{
    const bool tablet = state.range(0) != 0;
    OpenViewer screen(cachedList(), tablet);
    if (!screen.viewer()) {
        state.SkipWithError("the viewer did not open");
        return;
    }
    BareRepaint bare(screen.viewer()->frameForPageAtIndex(0).size());
    if (!bare.shown()) {
        state.SkipWithError("the reference window did not open");
        return;
    }
    std::vector<double> switchMs;
    std::vector<double> switchCpuMs;
    std::vector<double> restMs;
    std::vector<double> referenceMs;
    int readyAtRest = 0;
    quint64 decodes = 0;
    const auto settled = [&screen](int page) {
        return QTest::qWaitFor([&] {
            return screen.showsPicture(page) && screen.viewer()->decodesPending() == 0;
        }, 10000);
    };
    for (auto _ : state) {
        screen.viewer()->switchLocation(0, true, false, true);
        if (!settled(0)) {
            state.SkipWithError("the first page did not show its picture");
            return;
        }
        const quint64 decodesBefore = ImageDecoder::decodeCount();
        for (int page = 1; page < kWebcams; ++page) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            screen.swipeIntoView(page);
            // The events between two frames of a swipe.
            QCoreApplication::processEvents();
            const auto rest = std::chrono::steady_clock::now();
            screen.swipeToRest(page);
            const auto end = std::chrono::steady_clock::now();
            switchCpuMs.push_back(threadCpuMs() - cpuStart);
            switchMs.push_back(milliseconds(end - start));
            restMs.push_back(milliseconds(end - rest));
            if (screen.showsPicture(page))
                ++readyAtRest;
            if (!settled(page)) {
                state.SkipWithError("a page did not show its picture");
                return;
            }
            const auto referenceStart = std::chrono::steady_clock::now();
            if (!bare.show(cachedList().getWebcam(page)->getCacheFilename(ImageCacheFullscreen))) {
                state.SkipWithError("the reference did not decode");
                return;
            }
            referenceMs.push_back(milliseconds(std::chrono::steady_clock::now() - referenceStart));
        }
        // The reference's decodes are its own.
        decodes += ImageDecoder::decodeCount() - decodesBefore - quint64(kWebcams - 1);
    }
    const double median = percentile(switchMs, 0.5);
    const double referenceMedian = percentile(referenceMs, 0.5);
    state.counters["switches"] = double(switchMs.size());
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = percentile(switchMs, 0.99);
    state.counters["max_ms"] = percentile(switchMs, 1.0);
    state.counters["median_cpu_ms"] = percentile(switchCpuMs, 0.5);
    state.counters["end_median_ms"] = percentile(restMs, 0.5);
    state.counters["end_p99_ms"] = percentile(restMs, 0.99);
    state.counters["bare_median_ms"] = referenceMedian;
    state.counters["bare_p99_ms"] = percentile(referenceMs, 0.99);
    state.counters["ratio"] = referenceMedian > 0 ? median / referenceMedian : 0;
    state.counters["ready_at_rest"] = double(readyAtRest) / double(std::max<size_t>(1, switchMs.size()));
    state.counters["decodes_per_page"] = double(decodes) / double(std::max<size_t>(1, switchMs.size()));
    state.SetLabel(tablet ? "tablet 768x1024" : "phone 320x480");
}
BENCHMARK(BM_PageSwitch)->ArgName("tablet")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A screen large enough for the tablet at its full size, so that it draws as many pixels.
    QTemporaryDir config;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString file = config.filePath(QStringLiteral("screen.json"));
        QFile json(file);
        if (json.open(QIODevice::WriteOnly))
            json.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1280, "height": 1280,
                           "logicalDpi": 96, "dpr": 1}]})");
        json.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    }
    return runBenchmarks(argc, argv, [] {
        Configuration::setup({});
        if (!cachedList().writePictures())
            qFatal("the cache pictures could not be written");
    });
}
