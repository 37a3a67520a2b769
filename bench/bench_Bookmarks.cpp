// Archiving, writing, reading and decoding a list of bookmarks (1,000, 10,000 and 100,000, to show
// how the cost grows), alone and through the model. The archive's writer is our own
// BinaryPropertyListWriter; libplist 2.2's plist_to_bin, which it replaced, writes the same tree
// beside it in the same run. plist_to_bin's cost grows with the square of the archive: it keeps every
// distinct node of the tree in a table of 4,096 fixed buckets and walks a bucket's chain on each of
// the tree's nodes, so at 100,000 bookmarks it runs for minutes; it runs there only with
// DEDERU_BENCH_LIBPLIST_100K=1.
#include <cmath>

#include <benchmark/benchmark.h>
#include <plist/plist.h>


#include "BenchmarkMain.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "Foundation/KeyedUnarchiver.h"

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
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
}

QString benchFile()
{
    return ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
}

// Reference: libplist alone writing the tree of the same archive (read back from its bytes), in the
// same run. Times are the thread's CPU, which a busy machine disturbs less than the clock.
void BM_ArchiveBookmarks(benchmark::State &state)
{
    const ModelFiles::Bookmarks &list = bookmarks(int(state.range(0)));
    const bool reference = state.range(0) < 100000 || qEnvironmentVariableIntValue("DEDERU_BENCH_LIBPLIST_100K") == 1;
    double referenceMs = 0;
    double archiveMs = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        double start = threadCpuMs();
        const QByteArray data = ModelFiles::archiveBookmarks(list);
        archiveMs += threadCpuMs() - start;
        bytes = data.size();
        if (!reference)
            continue;
        state.PauseTiming();
        plist_t tree = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &tree);
        start = threadCpuMs();
        char *libplistBytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(tree, &libplistBytes, &length);
        referenceMs += threadCpuMs() - start;
        if (length == 0)
            state.SkipWithError("libplist wrote nothing");
        plist_to_bin_free(libplistBytes);
        plist_free(tree);
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["save_ms"] = archiveMs / runs;
    state.counters["MB"] = double(bytes) / 1e6;
    if (reference) {
        state.counters["libplist_ms"] = referenceMs / runs;
        state.counters["ratio"] = referenceMs > 0 ? archiveMs / referenceMs : 0;
    }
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

// Reference: libplist alone parsing the same bytes into its tree, in the same run; thread CPU times.
void BM_DecodeBookmarks(benchmark::State &state)
{
    const QByteArray data = ModelFiles::archiveBookmarks(bookmarks(int(state.range(0))));
    double referenceMs = 0;
    double decodeMs = 0;
    for (auto _ : state) {
        double start = threadCpuMs();
        plist_t root = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        plist_free(root);
        referenceMs += threadCpuMs() - start;
        start = threadCpuMs();
        const auto decoded = ModelFiles::unarchiveBookmarks(data);
        decodeMs += threadCpuMs() - start;
        if (!decoded || decoded->size() != state.range(0))
            state.SkipWithError("decoding lost bookmarks");
    }
    const double runs = double(state.iterations());
    state.counters["decode_ms"] = decodeMs / runs;
    state.counters["libplist_ms"] = referenceMs / runs;
    state.counters["ratio"] = referenceMs > 0 ? decodeMs / referenceMs : 0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeBookmarks)->Apply(sizes);

// Sorting, archiving, writing and the change time, as after every bookmark change.
void BM_ModelSaveBookmarks(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    model->mergeBookmarks(bookmarks(int(state.range(0))));
    for (auto _ : state) {
        model->saveBookmarks();
        model->waitForSaves();
    }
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
    model->waitForSaves();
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

// A keyed archive of one bookmark, written with libplist directly; `list` gives the UIDs the root
// array names.
QByteArray keyedBookmarkArchive(const std::function<QList<quint64>(quint64 firstBookmark)> &list)
{
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    const auto classOf = [](const char *name) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$classname", plist_new_string(name));
        return dict;
    };
    plist_array_append_item(objects, classOf(WebcamElement::kArchiveClassName)); // 1
    plist_array_append_item(objects, classOf("NSArray"));                       // 2
    plist_array_append_item(objects, plist_new_string("Webcam – Lake view"));   // 3
    plist_array_append_item(objects, plist_new_string("1000000000"));           // 4
    // Enough objects that references take two bytes, as in any archive of a real list.
    for (int i = 0; i < 300; ++i)
        plist_array_append_item(objects, plist_new_string(QByteArray::number(i).constData()));
    const quint64 firstBookmark = plist_array_get_size(objects) + 1;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$class", plist_new_uid(2));
    plist_t refs = plist_new_array();
    for (quint64 uid : list(firstBookmark))
        plist_array_append_item(refs, plist_new_uid(uid));
    plist_dict_set_item(root, "NS.objects", refs);
    plist_array_append_item(objects, root);
    plist_t webcam = plist_new_dict();
    plist_dict_set_item(webcam, "$class", plist_new_uid(1));
    for (const char *key : {"title", "url", "city", "georsspoint", "ratingcount", "referer", "timelapseURL"})
        plist_dict_set_item(webcam, key, plist_new_uid(3));
    plist_dict_set_item(webcam, "webcamtravelid", plist_new_uid(4));
    plist_array_append_item(objects, webcam);
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$objects", objects);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, ModelFiles::kBookmarksRootKey, plist_new_uid(firstBookmark - 1));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bytes, &length);
    const QByteArray data(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(archive);
    return data;
}

// Files as large as the archive the program writes for 10,000 bookmarks, decoded as the model does,
// in one run so that their times compare: the real file (-1); a binary list of one array naming one
// text as often as it fits (0); two arrays sharing each other as much as fits (1); a reference in
// every byte (2); a keyed archive naming one bookmark in every two bytes (3). "steps" is the decoder's
// count of references followed and items walked.
void BM_DecodeHostileArchive(benchmark::State &state)
{
    const QByteArray real = ModelFiles::archiveBookmarks(bookmarks(10000));
    const qsizetype size = real.size();
    QByteArray data;
    switch (state.range(0)) {
    case -1:
        data = real;
        break;
    case 0:
        data = arraysNamingArrays(1, quint32(size / 2 - 64), size / 2);
        break;
    case 1: {
        const auto width = quint32(std::sqrt(double(size / 2)));
        data = arraysNamingArrays(width, width, size - 2 * width);
        break;
    }
    case 2:
        data = arraysNamingArrays(1, quint32(size - 64));
        break;
    default:
        data = keyedBookmarkArchive([size](quint64 first) { return QList<quint64>(size / 2 - 1000, first); });
        break;
    }
    qsizetype decoded = 0;
    qint64 steps = 0;
    for (auto _ : state) {
        const auto list = ModelFiles::unarchiveBookmarks(data);
        decoded = list ? list->size() : -1;
        KeyedUnarchiver coder(data);
        WebcamElement::registerArchiveClass(coder);
        coder.decodeObjectForKey(QString::fromLatin1(ModelFiles::kBookmarksRootKey));
        steps = coder.steps();
    }
    state.counters["bytes"] = double(data.size());
    state.counters["bookmarks"] = double(decoded);
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_DecodeHostileArchive)->DenseRange(-1, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
