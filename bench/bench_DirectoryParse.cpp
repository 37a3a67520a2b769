// Parsing one directory answer of 100 webcams into records, as a list data source does with every
// accepted answer: JSON, the webcam objects with their checks, country names, duplicates. Beside
// it the bare JSON read of the same bytes by QJsonDocument, and the ratio of the two measured in one
// run (the goal is at most 0.75).
#include <chrono>

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BenchmarkMain.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "Networking/WebcamsTravelDataSource.h"

namespace {

constexpr int kWebcams = 100;

QByteArray makeAnswer()
{
    const char *const countries[] = {"CH", "DE", "AT", "FR", "IT", "ES", "GB", "US"};
    QJsonArray webcams;
    for (int i = 0; i < kWebcams; ++i) {
        const QString id = QString::number(1234500000 + 37 * i);
        QJsonObject webcam{{"webcamid", id},
                           {"title", QStringLiteral("Webcam %1 – Lake view").arg(i)},
                           {"latitude", 46.0 + i * 0.013},
                           {"longitude", 7.0 + i * 0.011},
                           {"last_update", 1700000000.0 - i * 600},
                           {"view_count", 100000 - i * 500},
                           {"rating_avg", 3.5},
                           {"rating_count", 10 + i},
                           {"country", countries[i % 8]},
                           {"city", QStringLiteral("Town %1").arg(i)},
                           {"active", 1},
                           {"image_url", QStringLiteral("https://images.webcams.example.net/webcam/%1.jpg").arg(id)},
                           {"timelapse", QJsonObject{{"available", i % 4 == 0 ? 1 : 0},
                                                     {"format_mp4", QStringLiteral("https://archive.webcams.example.net/%1.mp4").arg(id)}}}};
        if (i % 3 == 0) {
            webcam.insert("direct_url", QStringLiteral("https://live.example.net/%1.jpg").arg(id));
            webcam.insert("direct_interval", 60);
        }
        if (i % 5 == 0)
            webcam.insert("mjpeg_url", QStringLiteral("https://live.example.net/%1.mjpg").arg(id));
        webcams.append(webcam);
    }
    const QJsonObject answer{{"status", "ok"}, {"webcams", QJsonObject{{"count", 250}, {"webcam", webcams}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

const QByteArray &answer()
{
    static const QByteArray body = makeAnswer();
    return body;
}

void BM_ParseDirectoryAnswer(benchmark::State &state)
{
    for (auto _ : state) {
        WebcamsTravelDataSource dataSource;
        dataSource.processWebcamTravelResultData(answer());
        if (dataSource.count() != kWebcams)
            state.SkipWithError("not every webcam was taken");
        benchmark::DoNotOptimize(dataSource.count());
    }
    state.SetItemsProcessed(state.iterations() * kWebcams);
    state.SetBytesProcessed(state.iterations() * answer().size());
}
BENCHMARK(BM_ParseDirectoryAnswer)->Unit(benchmark::kMicrosecond);

// The JSON envelope alone, for comparison.
void BM_ReadDirectoryEnvelope(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(WebcamTravelAnswer::parse(answer()));
    state.SetBytesProcessed(state.iterations() * answer().size());
}
BENCHMARK(BM_ReadDirectoryEnvelope)->Unit(benchmark::kMicrosecond);

// The bare JSON read of the same bytes: the floor of any parse.
void BM_BareFromJson(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(answer()));
    state.SetBytesProcessed(state.iterations() * answer().size());
}
BENCHMARK(BM_BareFromJson)->Unit(benchmark::kMicrosecond);

// Both in turn within each iteration, so that the ratio compares like with like on a busy machine;
// beside the ratio of the times, that of the processor times, which leave out the waits for a core
// ("cpu_ratio").
void BM_ParseOverFromJson(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{}, parse{};
    double bareCpuMs = 0, parseCpuMs = 0;
    for (auto _ : state) {
        const double startCpu = threadCpuMs();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(answer()));
        const Clock::time_point middle = Clock::now();
        const double middleCpu = threadCpuMs();
        WebcamsTravelDataSource dataSource;
        dataSource.processWebcamTravelResultData(answer());
        benchmark::DoNotOptimize(dataSource.count());
        bare += middle - start;
        parse += Clock::now() - middle;
        bareCpuMs += middleCpu - startCpu;
        parseCpuMs += threadCpuMs() - middleCpu;
    }
    state.counters["cpu_ratio"] = bareCpuMs > 0 ? parseCpuMs / bareCpuMs : 0.0;
    const auto microseconds = [&state](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / double(state.iterations());
    };
    state.counters["fromJson_us"] = microseconds(bare);
    state.counters["parse_us"] = microseconds(parse);
    state.counters["ratio"] = microseconds(bare) > 0 ? microseconds(parse) / microseconds(bare) : 0.0;
}
BENCHMARK(BM_ParseOverFromJson)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
