// Archiving, writing, reading and decoding a list of bookmarks (10,000, and smaller lists to show how
// the cost grows), alone and through the model.
#include <benchmark/benchmark.h>


#include "BenchmarkMain.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"

namespace {

ModelFiles::Bookmarks makeBookmarks(int count)
{
    ModelFiles::Bookmarks bookmarks;
    bookmarks.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        const QString id = QString::number(1000000000 + i);
        webcam->setWebcamtravelid(id);
        webcam->setTitle(QStringLiteral("Webcam %1 – Lake view").arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i % 300));
        webcam->setUrl(QStringLiteral("http://images.example.net/full/%1.jpg").arg(id));
        webcam->setGeoRSSPoint(QStringLiteral("46.%1 7.%2").arg(i % 1000).arg(i % 997));
        webcam->setTimelapseURL(QStringLiteral("http://archive.example.net/%1.mp4").arg(id));
        webcam->setLastUpdate(1700000000.0 + i);
        webcam->setRating(i % 5);
        webcam->setRatingcount(QString::number(i % 50));
        webcam->setViews(i * 7);
        webcam->setPosition(i);
        bookmarks.append(webcam);
    }
    return bookmarks;
}

const ModelFiles::Bookmarks &bookmarks(int count)
{
    static QHash<int, ModelFiles::Bookmarks> lists;
    if (!lists.contains(count))
        lists.insert(count, makeBookmarks(count));
    return lists[count];
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
}

QString benchFile()
{
    return ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
}

void BM_ArchiveBookmarks(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ModelFiles::archiveBookmarks(bookmarks(int(state.range(0)))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArchiveBookmarks)->Apply(sizes);

void BM_WriteBookmarksFile(benchmark::State &state)
{
    const QByteArray data = ModelFiles::archiveBookmarks(bookmarks(int(state.range(0))));
    for (auto _ : state) {
        if (!ModelFiles::writeAtomically(benchFile(), data))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_WriteBookmarksFile)->Apply(sizes);

void BM_ReadBookmarksFile(benchmark::State &state)
{
    const QByteArray data = ModelFiles::archiveBookmarks(bookmarks(int(state.range(0))));
    ModelFiles::writeAtomically(benchFile(), data);
    for (auto _ : state)
        benchmark::DoNotOptimize(ModelFiles::readFile(benchFile()));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ReadBookmarksFile)->Apply(sizes);

void BM_DecodeBookmarks(benchmark::State &state)
{
    const QByteArray data = ModelFiles::archiveBookmarks(bookmarks(int(state.range(0))));
    for (auto _ : state) {
        const auto decoded = ModelFiles::unarchiveBookmarks(data);
        if (!decoded || decoded->size() != state.range(0))
            state.SkipWithError("decoding lost bookmarks");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeBookmarks)->Apply(sizes);

// Sorting, archiving, writing and the change time, as after every bookmark change.
void BM_ModelSaveBookmarks(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    model->mergeBookmarks(bookmarks(int(state.range(0))));
    for (auto _ : state)
        model->saveBookmarks();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModelSaveBookmarks)->Apply(sizes);

// A load that has to decode: the change time no longer matches the file.
void BM_ModelLoadBookmarks(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    model->mergeBookmarks(bookmarks(int(state.range(0))));
    model->saveBookmarks();
    for (auto _ : state) {
        ApplicationDelegate::shared()->setLastBookmarkChangeTimestamp(1.0);
        model->loadBookmarks();
    }
    if (model->bookmarkLocations().size() != state.range(0))
        state.SkipWithError("loading lost bookmarks");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModelLoadBookmarks)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
