/*
 * Runs a bench program's registered benchmarks and gives them shared helpers for timing, memory
 * readings and test images. runBenchmarks sets up the Qt application and file root, then hands the
 * benchmarks to a reporter that passes results to the normal display and remembers errors, which
 * decide the exit code. The helpers keep no state between calls; cameraJpeg draws its picture and
 * encodes it through jpegBytes.
 */
#include "BenchmarkMain.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#ifdef DEDERU_BENCH_WIDGETS
#include <QApplication>
using BenchmarkApplication = QApplication;
#else
#include <QCoreApplication>
using BenchmarkApplication = QCoreApplication;
#endif

#include "Foundation/Paths.h"

namespace {

// The console's reporter, noting whether any run ended in an error: a bench that cannot measure
// what it is for fails as a program, so that the suite's run of it shows the fault.
class ErrorNotingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit ErrorNotingReporter(benchmark::BenchmarkReporter *display) : m_display(display) {}

    bool ReportContext(const Context &context) override
    {
        // The library sets its streams on this wrapper, so they are handed on before the inner
        // display prints its header.
        m_display->SetOutputStream(&GetOutputStream());
        m_display->SetErrorStream(&GetErrorStream());
        return m_display->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // One failed run is enough: later good runs don't clear the flag.
        for (const Run &run : runs)
            m_failed = m_failed || run.error_occurred;
        m_display->ReportRuns(runs);
    }
    void Finalize() override { m_display->Finalize(); }

    bool failed() const { return m_failed; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
    bool m_failed = false;
};

} // namespace

int runBenchmarks(int argc, char **argv, const std::function<void()> &prepare)
{
#ifdef DEDERU_BENCH_WIDGETS
    // The offscreen platform's own screen is 800×600, smaller than the tablet: its windows would
    // shrink and draw fewer tiles than a person sees. A screen that holds the device stands in.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Has to happen before the application is constructed, which is when Qt picks its platform.
    // Any other explicit platform is left as it is.
    if (platform == "offscreen" || (platform.isEmpty() && noDisplay))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" DEDERU_BENCH_SCREEN);
#endif
    BenchmarkApplication app(argc, argv);
    QTemporaryDir root;
    Paths::setRoot(root.path());
    if (prepare)
        prepare();
    // Qt has already taken its own options out of argv; this takes out the benchmark ones, so what
    // remains is unknown and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ErrorNotingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A filter that matches no benchmark also counts as failure.
    return ran > 0 && !reporter.failed() ? 0 : 1;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank without interpolating: ten values at 0.95 give 0.95 * 9 + 0.5 =
    // 9.05, so index 9, the largest.
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

double residentMegabytes(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The field must include its colon, or the number won't parse. "VmRSS:  20480 kB" becomes
        // "20480", giving 20.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QByteArray cameraJpeg(const QSize &size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // One draw, 0 to 23, shifts all three channels of a pixel; the fixed drawing order
            // makes equal size and seed give equal pixels.
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / size.width() + noise) & 0xff, (y * 255 / size.height() + noise) & 0xff,
                           ((x + y) * 127 / (size.width() + size.height()) + noise) & 0xff);
        }
    }
    return jpegBytes(image, 85);
}

QByteArray jpegBytes(const QImage &image, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return data;
}
