// Archiving, writing, reading and decoding a list of bookmarks (10,000, and smaller lists to show how
// the cost grows), alone and through the model.
#include <cmath>

#include <benchmark/benchmark.h>
#include <plist/plist.h>


#include "BenchmarkMain.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "Foundation/PropertyListReader.h"

namespace {

using Plist = std::unique_ptr<void, decltype(&plist_free)>;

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

// A binary property list of two arrays and a text: the outer array names the inner one `outer`
// times, the inner one names the text `inner` times; references of one byte, offsets of four. A text
// of `padding` bytes that nothing names makes up the size.
QByteArray arraysNamingArrays(quint32 outer, quint32 inner, qsizetype padding = 0)
{
    const auto bigEndian = [](QByteArray &data, quint64 number, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            data.append(char((number >> shift) & 0xFF));
    };
    QByteArray data("bplist00");
    QList<quint64> offsets;
    const std::pair<quint32, char> arrays[] = {{outer, 1}, {inner, 2}};
    for (const auto &[count, next] : arrays) {
        offsets.append(quint64(data.size()));
        data.append(char(0xAF));
        data.append(char(0x12));
        bigEndian(data, count, 4);
        data.append(QByteArray(qsizetype(count), next));
    }
    offsets.append(quint64(data.size()));
    data.append("\x54" "leaf");
    offsets.append(quint64(data.size()));
    data.append(char(0x5F));
    data.append(char(0x13));
    bigEndian(data, quint64(padding), 8);
    data.append(QByteArray(padding, 'x'));
    const quint64 offsetTable = quint64(data.size());
    for (quint64 offset : std::as_const(offsets))
        bigEndian(data, offset, 4);
    data.append(QByteArray(6, '\0'));
    data.append(char(4));
    data.append(char(1));
    bigEndian(data, quint64(offsets.size()), 8);
    bigEndian(data, 0, 8);
    bigEndian(data, offsetTable, 8);
    return data;
}

// Hostile files as large as the archive of 10,000 bookmarks (550,000 nodes), each expanding as far
// as the reader's bounds let it: one node for every two bytes, all naming one text (0); two arrays
// sharing as much as allowed (1); a reference in every byte (2, refused). Each iteration reads the
// file twice: once as a property list, once as the model does.
void BM_DecodeHostileArchive(benchmark::State &state)
{
    const qsizetype size = ModelFiles::archiveBookmarks(bookmarks(10000)).size();
    QByteArray data;
    if (state.range(0) == 0) {
        data = arraysNamingArrays(1, quint32(size / 2 - 64), size / 2);
    } else if (state.range(0) == 1) {
        const auto width = quint32(std::sqrt(double(size / 2)));
        data = arraysNamingArrays(width, width, size - 2 * width);
    } else {
        data = arraysNamingArrays(1, quint32(size - 64));
    }
    qsizetype nodes = 0;
    for (auto _ : state) {
        const Plist root(PropertyListReader::parse(data, 32), &plist_free);
        nodes = root ? qsizetype(plist_array_get_size(root.get())) : 0;
        benchmark::DoNotOptimize(ModelFiles::unarchiveBookmarks(data));
    }
    state.counters["bytes"] = double(data.size());
    state.counters["accepted"] = nodes > 0;
}
BENCHMARK(BM_DecodeHostileArchive)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
