// A camera's live stream: the multipart reader and frame splitting over a recorded 640x480 stream
// held in memory (goal: at least 1 GB/s of stream bytes, each frame's bytes copied once), and
// the program's stream screen playing a loopback camera at 30 frames a second (640x480) and at 5
// (640x360; goal: at most 5% of one core), each beside the zoomable view alone fed the same frames.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include "BenchmarkMain.h"
#include "App/LocationsAppDelegate.h"
#include "Foundation/DelayedCall.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "ImageBrowsing/MJPEGDisplayViewController.h"
#include "Interface/CustomNavigationController.h"
#include "Net/LoopbackHttpServer.h"
#include "Net/MultipartReader.h"
#include "Networking/ImageDecoder.h"
#include "Networking/MJPEGFrameReader.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/Window.h"

namespace {

constexpr int kFrames = 60;
constexpr QSize kFrameSize(640, 480);
constexpr QSize kStreamSize(640, 360);
const QByteArray kBoundary = QByteArrayLiteral("benchframe");

// Camera-like frames: a smooth scene with sensor noise and a clock that changes in each.
QList<QByteArray> recordedFrames(const QSize &size)
{
    QList<QByteArray> frames;
    QRandomGenerator random(7);
    for (int n = 0; n < kFrames; ++n) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(random.bounded(16));
                line[x] = qRgb((60 + y / 4 + noise) & 0xff, (110 + y / 5 + noise) & 0xff, (200 - y / 6 + noise) & 0xff);
            }
        }
        QPainter painter(&image);
        const int bottom = size.height();
        painter.fillRect(QRect(400, bottom - 50, 230, 40), QColor(0, 0, 0, 120));
        painter.fillRect(QRect(410 + n * 3, bottom - 40, 20, 20), Qt::white);
        painter.end();
        frames.append(jpegBytes(image, 80));
    }
    return frames;
}

const QList<QByteArray> &frames()
{
    static const QList<QByteArray> recorded = recordedFrames(kFrameSize);
    return recorded;
}

const QList<QByteArray> &streamFrames()
{
    static const QList<QByteArray> recorded = recordedFrames(kStreamSize);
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

// A camera as the screens meet it: a loopback server in a process of its own, so that its work is
// not counted as the screen's, sending a stream of 30 frames a second at 640x480 under "/30" and one
// of 5 frames a second at 640x360 under "/5", without end.
const char *const kServeArgument = "--serve-camera";

int serveCamera(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LoopbackHttpServer server;
    server.setKeepsRequests(false);
    server.setRoute(QStringLiteral("/30"), LoopbackHttpServer::Route::multipart(recordedFrames(kFrameSize), 1000 / 30, 0));
    server.setRoute(QStringLiteral("/5"), LoopbackHttpServer::Route::multipart(recordedFrames(kStreamSize), 1000 / 5, 0));
    if (!server.start(LoopbackHttpServer::Mode::CallerThread))
        return 1;
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    // Ends with its bench: the bench closes the pipe.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(0, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}

class Camera {
public:
    Camera()
    {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QString::fromLatin1(kServeArgument)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (m_process.waitForStarted(30000) && m_process.waitForReadyRead(60000))
            m_port = m_process.readLine().trimmed().toUShort();
    }
    ~Camera()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QUrl url(int fps) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(fps)); }
    bool isRunning() const { return m_port != 0; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

Camera &camera()
{
    static Camera running;
    return running;
}

struct Share {
    double cpu = 0;
    double seconds = 0;
    double core() const { return seconds > 0 ? cpu / seconds : 0; }
};

// Runs the event loop for the time given and measures the process's processor time meanwhile.
Share measure(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const double cpuStart = processSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    return Share{processSeconds() - cpuStart, double(wall.nsecsElapsed()) / 1e9};
}

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

constexpr double kMeasuredSeconds = 3.0;

// The program's stream screen as the viewer opens it, on a window of the device, playing the
// camera's stream: the copy out of the network reply, the split, the decode, the fade and the
// window's paints, all counted.
struct ScreenRun {
    Share share;
    int frames = 0;
    double copiesPerFrame = 0;
};

ScreenRun runStreamScreen(const QUrl &url)
{
    ScreenRun run;
    LocationsAppDelegate delegate;
    auto window = std::make_unique<Window>();
    auto root = std::make_unique<ViewController>();
    window->setRootViewController(root.get());
    window->show();
    auto *screen = new MJPEGDisplayViewController(root.get());
    screen->setUrl(url.toString());
    screen->setViewTitle(QStringLiteral("Harbour live"));
    auto *navigation = new CustomNavigationController(screen, root.get());
    root->presentViewController(navigation, false);
    // Past the start: the first frames shown, the fades under way.
    if (!waitFor([&] { return screen->framesShown() >= 3; }))
        return run;
    const int framesBefore = screen->framesShown();
    const qint64 copiedBefore = screen->copiedBytes();
    const qint64 frameBytesBefore = screen->frameBytes();
    run.share = measure(kMeasuredSeconds);
    run.frames = screen->framesShown() - framesBefore;
    const qint64 frameBytes = screen->frameBytes() - frameBytesBefore;
    run.copiesPerFrame = frameBytes > 0 ? double(screen->copiedBytes() - copiedBefore) / double(frameBytes) : 0;
    screen->doPause();
    root.reset();
    window.reset();
    DelayedCall::cancelPreviousPerformRequests(&delegate);
    return run;
}

// The reference: the zoomable view alone in a bare window of the same size, each frame decoded from
// bytes in memory and handed over at the same rate.
Share runImageViewAlone(const QSize &viewSize, const QSize &frameSize, int fps)
{
    const QList<QByteArray> &sent = frameSize == kStreamSize ? streamFrames() : frames();
    QWidget window;
    window.resize(viewSize);
    auto *view = new ImageScrollView(QRect(QPoint(), viewSize), &window);
    if (Device::currentDevice().isPad())
        view->setScaleToFit(false);
    view->setShowVideo(true);
    window.show();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    int shown = 0;
    QObject::connect(&tick, &QTimer::timeout, &window,
                     [&] { view->updateImage(ImageDecoder::decode(sent.at(shown++ % sent.size())), false, false); });
    tick.start(1000 / fps);
    waitFor([&] { return shown >= 3; });
    return measure(kMeasuredSeconds);
}

// The stream screen playing a camera at the rate and size given, beside the view alone.
void showStream(benchmark::State &state, int fps, const QSize &frameSize)
{
    if (!camera().isRunning()) {
        state.SkipWithError("the camera did not start");
        return;
    }
    const bool tablet = state.range(0) != 0;
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    Animator::setDurationsZero(state.range(1) == 0);
    for (auto _ : state) {
        const ScreenRun run = runStreamScreen(camera().url(fps));
        if (run.frames == 0) {
            state.SkipWithError("no frame came");
            break;
        }
        const Share reference = runImageViewAlone(tablet ? QSize(768, 1004) : QSize(320, 460), frameSize, fps);
        state.SetIterationTime(run.share.seconds);
        state.counters["core share"] = run.share.core();
        state.counters["view alone"] = reference.core();
        state.counters["ratio"] = reference.core() > 0 ? run.share.core() / reference.core() : 0;
        state.counters["frames/s"] = double(run.frames) / run.share.seconds;
        state.counters["copies/frame"] = run.copiesPerFrame;
    }
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
}

void BM_ShowStreamAt30fps(benchmark::State &state)
{
    showStream(state, 30, kFrameSize);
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

// A camera at 5 frames a second, 640x360, as the offline directory's streams come (goal: at most 5%
// of a core).
void BM_ShowStreamAt5fps(benchmark::State &state)
{
    showStream(state, 5, kStreamSize);
}
BENCHMARK(BM_ShowStreamAt5fps)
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
    if (argc > 1 && std::strcmp(argv[1], kServeArgument) == 0)
        return serveCamera(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks(argc, argv, [] {
        frames();
        streamFrames();
        camera();
    });
}
