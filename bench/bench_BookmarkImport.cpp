// An imported bookmark list of 10,000 webcams, the most one import brings (half of them cameras of
// your own, each looked up in the real keychain, and 100 collections of 100 members): reading and
// checking it for the question, alone and beside a bare JSON read of the same text (their ratio),
// and the import that yes runs, with its saves. Beside them, a list of the largest size a file may
// have (16 MiB, mostly blanks around the same 10,000 webcams), read to the question: its time and
// the process's peak resident memory above what it held before. Run under scripts/keyring-session.
#include <sys/resource.h>

#include <chrono>

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BenchmarkMain.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/LocationsList.h"

namespace {

constexpr int kWebcams = 10000;
constexpr int kCollections = 100;

// The 10,000 webcams in `collections` collections, each of an equal share of them.
QByteArray exchangeText(int collectionCount = kCollections)
{
    QJsonArray webcams;
    QStringList ids;
    for (int i = 0; i < kWebcams; ++i) {
        if (i % 2 == 0) {
            const QString id = QString::number(1000000000 + i);
            ids.append(id);
            webcams.append(QJsonObject{{"pos", i}, {"id", id}});
            continue;
        }
        const QString id = QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-%1").arg(i, 12, 10, QLatin1Char('0'));
        ids.append(id);
        webcams.append(QJsonObject{{"pos", i},
                                   {"id", id},
                                   {"title", QStringLiteral("Garden %1").arg(i)},
                                   {"image", QStringLiteral("http://cam%1.example.com/still.jpg").arg(i)},
                                   {"video", QStringLiteral("http://cam%1.example.com/live.mjpg").arg(i)},
                                   {"interval", 60},
                                   {"georsspoint", "47.37 8.54"}});
    }
    QJsonArray collections;
    for (int c = 0; c < collectionCount; ++c) {
        QJsonArray members;
        for (int m = 0; m < kWebcams / collectionCount; ++m)
            members.append(QJsonObject{{"pos", m}, {"id", ids.at(c * (kWebcams / collectionCount) + m)}});
        collections.append(QJsonObject{{"pos", c}, {"title", QStringLiteral("Collection %1").arg(c)}, {"webcams", members}});
    }
    return QJsonDocument(QJsonObject{{"webcams", webcams}, {"collections", collections}}).toJson(QJsonDocument::Compact);
}

const QByteArray &text()
{
    static const QByteArray value = exchangeText();
    return value;
}

void BM_ImportQuestion(benchmark::State &state)
{
    LocationsList::sharedLocationsList()->resetForTesting();
    // Made before the clock runs: its first use inside the loop charged the list's making (a third
    // of the question's time) to the first of the three questions.
    text();
    int lines = 0;
    for (auto _ : state) {
        const BookmarkImport import = BookmarkImport::read(text());
        lines = int(import.summaryLines().size());
        if (import.newWebcamCount() != kWebcams)
            state.SkipWithError("not every webcam was read as new");
    }
    state.counters["lines"] = lines;
    state.SetItemsProcessed(state.iterations() * kWebcams);
}
BENCHMARK(BM_ImportQuestion)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same webcams, all of them in one collection.
void BM_ImportQuestionOneCollection(benchmark::State &state)
{
    LocationsList::sharedLocationsList()->resetForTesting();
    const QByteArray oneCollection = exchangeText(1);
    for (auto _ : state) {
        const BookmarkImport import = BookmarkImport::read(oneCollection);
        benchmark::DoNotOptimize(import.summaryLines());
        if (import.newWebcamCount() != kWebcams || import.newCollectionCount() != 1)
            state.SkipWithError("not every webcam or the collection was read as new");
    }
    state.SetItemsProcessed(state.iterations() * kWebcams);
}
BENCHMARK(BM_ImportQuestionOneCollection)->Unit(benchmark::kMillisecond)->Iterations(3);

// The question beside a bare QJsonDocument read of the same text, in turn within each iteration, so
// that a busy or another machine compares like with like: the ratio of the times and that of the
// processor times ("cpu_ratio").
void BM_ImportQuestionOverFromJson(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    LocationsList::sharedLocationsList()->resetForTesting();
    text();
    Clock::duration bare{}, question{};
    double bareCpuMs = 0, questionCpuMs = 0;
    for (auto _ : state) {
        const double startCpu = threadCpuMs();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text()));
        const Clock::time_point middle = Clock::now();
        const double middleCpu = threadCpuMs();
        const BookmarkImport import = BookmarkImport::read(text());
        benchmark::DoNotOptimize(import.summaryLines());
        const Clock::time_point end = Clock::now();
        questionCpuMs += threadCpuMs() - middleCpu;
        bareCpuMs += middleCpu - startCpu;
        bare += middle - start;
        question += end - middle;
        if (import.newWebcamCount() != kWebcams)
            state.SkipWithError("not every webcam was read as new");
    }
    const auto milliseconds = [&state](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
    };
    state.counters["fromJson_ms"] = milliseconds(bare);
    state.counters["question_ms"] = milliseconds(question);
    state.counters["question_cpu_ms"] = questionCpuMs / double(state.iterations());
    state.counters["ratio"] = milliseconds(bare) > 0 ? milliseconds(question) / milliseconds(bare) : 0.0;
    state.counters["cpu_ratio"] = bareCpuMs > 0 ? questionCpuMs / bareCpuMs : 0.0;
}
BENCHMARK(BM_ImportQuestionOverFromJson)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportYes(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    for (auto _ : state) {
        state.PauseTiming();
        model->resetForTesting();
        const BookmarkImport import = BookmarkImport::read(text());
        state.ResumeTiming();
        bool saved = false;
        if (import.apply([&saved](bool written) { saved = written; }) != BookmarkImport::Outcome::Imported
            || model->bookmarkLocations().size() != kWebcams)
            state.SkipWithError("the import did not add every webcam");
        // Until both files are written, as a quit right after yes waits.
        if (!model->waitForSaves() || !saved)
            state.SkipWithError("the import was not saved");
    }
    state.SetItemsProcessed(state.iterations() * kWebcams);
}
BENCHMARK(BM_ImportYes)->Unit(benchmark::kMillisecond)->Iterations(3);

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The file's bytes as the program reads them: the 10,000 webcams, then blank entries ("{}", each left
// out) up to 16 MiB.
QByteArray largestFile()
{
    constexpr qsizetype kLargest = 16 * 1024 * 1024;
    QByteArray file = text();
    // The webcams come last ("collections" sorts first): the blanks go before their closing "]}".
    const qsizetype webcamsEnd = file.size() - 2;
    const qsizetype blanks = (kLargest - file.size()) / 3;
    QByteArray filler;
    filler.reserve(blanks * 3);
    for (qsizetype i = 0; i < blanks; ++i)
        filler.append(",{}");
    file.insert(webcamsEnd, filler);
    return file;
}

void BM_LargestFileToTheQuestion(benchmark::State &state)
{
    LocationsList::sharedLocationsList()->resetForTesting();
    const QByteArray file = largestFile();
    const double before = peakResidentMegabytes();
    for (auto _ : state) {
        const BookmarkImport import = BookmarkImport::read(file);
        benchmark::DoNotOptimize(import.summaryLines());
        if (import.newWebcamCount() != kWebcams)
            state.SkipWithError("not every webcam was read as new");
    }
    state.counters["file_mib"] = double(file.size()) / (1024.0 * 1024.0);
    state.counters["blank_entries"] = double(BookmarkImport::read(file).leftOutEntryCount());
    state.counters["peak_rss_above_mb"] = peakResidentMegabytes() - before;
}
// Run it alone (--benchmark_filter=Largest), so that the peak memory is its own.
BENCHMARK(BM_LargestFileToTheQuestion)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    static ApplicationDelegate delegate;
    return runBenchmarks(argc, argv, [] { ApplicationDelegate::setShared(&delegate); });
}
