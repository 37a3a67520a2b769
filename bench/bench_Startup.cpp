// From process start to the first list on screen: the program, started with no settings (so it
// serves its offline directory), on a fresh data folder (no cached thumbnails), until it reports the
// featured list's visible rows painted with their thumbnails; beside it a bare Qt Widgets window
// started the same way, until its first frame. Both run offscreen in the same loop, so the ratio
// compares like with like (the goal is at most 2 plus the list's fixed delays).
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "BenchmarkMain.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from the start of the process to the line, or a negative number when the process
// ended or did not print it within the limit.
double millisecondsUntilLine(const QString &program, const QStringList &arguments, const QByteArray &line)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DEDERU_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const Clock::time_point start = Clock::now();
    process.start(program, arguments);
    QByteArray output;
    double result = -1;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(100);
        output += process.readAll();
        if (output.contains(line)) {
            result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (Clock::now() - start > std::chrono::seconds(30))
            break;
    }
    process.kill();
    process.waitForFinished();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StartToFirstList(benchmark::State &state)
{
    std::vector<double> bare;
    std::vector<double> program;
    for (auto _ : state) {
        const double bareMs = millisecondsUntilLine(QStringLiteral(DEDERU_BARE_WINDOW), {}, "First frame painted");
        const double programMs =
            millisecondsUntilLine(QStringLiteral(DEDERU_PROGRAM),
                                  {QStringLiteral("--quit-after"), QStringLiteral("30000")}, "First list on screen");
        if (bareMs < 0 || programMs < 0) {
            state.SkipWithError("a process did not report its first frame");
            return;
        }
        bare.push_back(bareMs);
        program.push_back(programMs);
        state.SetIterationTime(programMs / 1000.0);
    }
    state.counters["bare_window_ms"] = median(bare);
    state.counters["program_ms"] = median(program);
    state.counters["ratio"] = median(program) / median(bare);
}
BENCHMARK(BM_StartToFirstList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
