#include "BenchmarkMain.h"

#include <algorithm>
#include <ctime>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#ifdef DEDERU_BENCH_WIDGETS
#include <QApplication>
using BenchmarkApplication = QApplication;
#else
#include <QCoreApplication>
using BenchmarkApplication = QCoreApplication;
#endif

#include "Foundation/Paths.h"

int runBenchmarks(int argc, char **argv, const std::function<void()> &prepare)
{
    BenchmarkApplication app(argc, argv);
    QTemporaryDir root;
    Paths::setRoot(root.path());
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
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
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}
