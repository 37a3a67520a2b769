// A camera's live stream: the multipart reader and frame splitting over a recorded 640x480 stream
// held in memory (goal: at least 1 GB/s of stream bytes, each frame's bytes copied once), and
// decoding and showing such a stream at 30 frames a second in the stream screen's zoomable view
// (goal: at most a quarter of one core).
#include <ctime>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include "BenchmarkMain.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "Net/MultipartReader.h"
#include "Networking/ImageDecoder.h"
#include "Networking/MJPEGFrameReader.h"
#include "UI/Animator.h"

namespace {

constexpr int kFrames = 60;
constexpr QSize kFrameSize(640, 480);
const QByteArray kBoundary = QByteArrayLiteral("benchframe");

// Camera-like frames: a smooth scene with sensor noise and a clock that changes in each.
QList<QByteArray> recordedFrames()
{
    QList<QByteArray> frames;
    QRandomGenerator random(7);
    for (int n = 0; n < kFrames; ++n) {
        QImage image(kFrameSize, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(random.bounded(16));
                line[x] = qRgb((60 + y / 4 + noise) & 0xff, (110 + y / 5 + noise) & 0xff, (200 - y / 6 + noise) & 0xff);
            }
        }
        QPainter painter(&image);
        painter.fillRect(QRect(400, 430, 230, 40), QColor(0, 0, 0, 120));
        painter.fillRect(QRect(410 + n * 3, 440, 20, 20), Qt::white);
        painter.end();
        frames.append(jpegBytes(image, 80));
    }
    return frames;
}

const QList<QByteArray> &frames()
{
    static const QList<QByteArray> recorded = recordedFrames();
    return recorded;
}

QByteArray recordedStream(bool withLengths)
{
    QByteArray body;
    for (const QByteArray &frame : frames()) {
        body += "--" + kBoundary + "\r\nContent-Type: image/jpeg\r\n";
        if (withLengths)
            body += "Content-Length: " + QByteArray::number(frame.size()) + "\r\n";
        body += "\r\n" + frame + "\r\n";
    }
    return body;
}

// The stream as the network hands it over, in reads of the given size, through the frame reader.
void BM_SplitFrames(benchmark::State &state)
{
    const bool withLengths = state.range(0) != 0;
    const qsizetype readSize = state.range(1);
    const QByteArray stream = recordedStream(withLengths);
    const QByteArray contentType = "multipart/x-mixed-replace; boundary=" + kBoundary;
    qint64 framesOut = 0;
    qint64 frameBytes = 0;
    qint64 heldCopies = 0;
    for (auto _ : state) {
        MJPEGFrameReader::Handlers handlers;
        handlers.frame = [&](QByteArray frame) {
            ++framesOut;
            frameBytes += frame.size();
            benchmark::DoNotOptimize(frame.constData());
        };
        MJPEGFrameReader reader(contentType, -1, std::move(handlers));
        for (qsizetype at = 0; at < stream.size(); at += readSize)
            reader.feed(QByteArrayView(stream).sliced(at, std::min(readSize, stream.size() - at)));
        reader.finish();
        heldCopies += reader.heldCopiedBytes();
    }
    if (framesOut != qint64(state.iterations()) * kFrames)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
    state.counters["frames/s"] = benchmark::Counter(double(framesOut), benchmark::Counter::kIsRate);
    // One copy of each frame's bytes, into the frame; plus what the reader held between reads.
    state.counters["copies/frame"] = double(frameBytes + heldCopies) / double(std::max<qint64>(1, frameBytes));
}
BENCHMARK(BM_SplitFrames)->ArgNames({"lengths", "read"})->Args({1, 16 * 1024})->Args({0, 16 * 1024})->Args({1, 64 * 1024})->Args({0, 64 * 1024});

void BM_DecodeFrame(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        const QImage image = ImageDecoder::decode(frames().at(n++ % kFrames));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond);

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Three seconds of a 30-frame stream, as the screen shows it: each frame decoded once and handed to
// the zoomable view, which fades it in (or, to show what the fade costs, swaps it without one); the
// window paints as it would on screen.
void BM_ShowStreamAt30fps(benchmark::State &state)
{
    const QSize viewSize = state.range(0) != 0 ? QSize(768, 1004) : QSize(320, 460);
    Animator::setDurationsZero(state.range(1) == 0);
    for (auto _ : state) {
        QWidget window;
        window.resize(viewSize);
        auto *view = new ImageScrollView(QRect(QPoint(), viewSize), &window);
        view->setShowVideo(true);
        window.show();
        QCoreApplication::processEvents();

        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        int shown = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            view->updateImage(ImageDecoder::decode(frames().at(shown % kFrames)), false, false);
            if (++shown == 90)
                loop.quit();
        });
        const double cpuStart = processSeconds();
        QElapsedTimer wall;
        wall.start();
        tick.start(1000 / 30);
        loop.exec();
        const double cpu = processSeconds() - cpuStart;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["core share"] = cpu / seconds;
        state.counters["frames"] = shown;
    }
    Animator::setDurationsZero(false);
}
BENCHMARK(BM_ShowStreamAt30fps)
    ->ArgNames({"tablet", "fade"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks(argc, argv, [] { frames(); });
}
