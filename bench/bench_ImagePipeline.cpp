// The download-to-cache pipeline: measure, decode (scaled where it can), resize, encode as JPEG and
// write the cache file atomically, for a thumbnail and a full-screen image from camera-sized JPEGs.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include "BenchmarkMain.h"
#include "DataModel/ScreenTraits.h"
#include "Foundation/DispatchQueue.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageResizer.h"

namespace {

const QByteArray &source(int which)
{
    static const QByteArray hd = cameraJpeg(QSize(1920, 1080));
    static const QByteArray large = cameraJpeg(QSize(4000, 3000));
    return which == 0 ? hd : large;
}

const char *sourceName(int which)
{
    return which == 0 ? "1920x1080" : "4000x3000";
}

// Peak resident size per benchmark: Linux lets a process reset its high-water mark.
void resetPeakResidentSize()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

class MemoryCounters final {
public:
    explicit MemoryCounters(benchmark::State &state) : m_state(state)
    {
        // Hand freed heap back first, so that the mark starts from what is really in use.
        malloc_trim(0);
        m_before = residentMegabytes("VmRSS:");
        resetPeakResidentSize();
    }
    ~MemoryCounters()
    {
        m_state.counters["rss_before_MB"] = m_before;
        m_state.counters["peak_rss_MB"] = residentMegabytes("VmHWM:");
        m_state.counters["peak_extra_MB"] = residentMegabytes("VmHWM:") - m_before;
    }

private:
    benchmark::State &m_state;
    double m_before = 0;
};

SerialQueue &resizeQueue()
{
    static SerialQueue queue(QStringLiteral("bench.imageresize"));
    return queue;
}

void BM_Thumbnail(benchmark::State &state)
{
    const QByteArray &data = source(int(state.range(0)));
    const ImageResizer resizer(&resizeQueue());
    const QString path = ImageCacheFiles::path(0, QStringLiteral("1234567890"));
    const MemoryCounters memory(state);
    for (auto _ : state) {
        const QByteArray thumbnail = resizer.resizedThumbData(data);
        if (!ImageCacheFiles::writeAtomically(path, thumbnail))
            state.SkipWithError("write failed");
    }
    state.SetLabel(sourceName(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_Fullscreen(benchmark::State &state)
{
    const QByteArray &data = source(int(state.range(0)));
    const ImageResizer resizer(&resizeQueue());
    const QString path = ImageCacheFiles::path(1, QStringLiteral("1234567890"));
    const MemoryCounters memory(state);
    for (auto _ : state) {
        const QSize size = ImageDecoder::measure(data);
        const QByteArray stored = ImageResizer::fitsStorageLimit(size) ? data : resizer.resizedFullscreenData(data);
        if (!ImageCacheFiles::writeAtomically(path, stored))
            state.SkipWithError("write failed");
    }
    state.SetLabel(sourceName(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

// The controller's writer for a user-defined camera: the full-screen file and the thumbnail made
// from the downloaded bytes, with the image time and the notifications.
void BM_CacheWriter(benchmark::State &state)
{
    const QByteArray &data = source(int(state.range(0)));
    ImageQueueController controller;
    const QVariantMap request{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1/cam.jpg")},
                              {QStringLiteral("webcamtravelid"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                              {QStringLiteral("size"), 0}};
    const QVariantMap package{{QStringLiteral("dictionary"), request},
                              {QStringLiteral("responseData"), data},
                              {QStringLiteral("responseHeaders"), QVariantMap()}};
    const MemoryCounters memory(state);
    for (auto _ : state) {
        controller.saveImageToFileSystem(package);
        controller.waitForPendingWork();
    }
    state.SetLabel(sourceName(int(state.range(0))));
}

// For comparison: what a full-size decode costs before any resizing.
void BM_DecodeFullSize(benchmark::State &state)
{
    const QByteArray &data = source(int(state.range(0)));
    const MemoryCounters memory(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageDecoder::decode(data));
    state.SetLabel(sourceName(int(state.range(0))));
}

// The drawing runs on the resize queue's thread, so wall time is what counts.
BENCHMARK(BM_Thumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fullscreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFullSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, [] {
        QDir().mkpath(ImageCacheFiles::folder());
        // A high-resolution phone: full-screen limit 1920x1280, thumbnails 256x192.
        ScreenTraits::setScreenTraits(ScreenTraits::Phone, 2.0);
        source(0);
        source(1);
    });
}
