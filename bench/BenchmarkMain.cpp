#include "BenchmarkMain.h"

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
