// Taking in another machine's lists: a peer's replica of 100,000 directory bookmarks, and one of
// 10,000 of which 2,000 are cameras of its own, arrive in the shared folder of a machine with an
// empty list. The round reads, decodes and merges them on the sync's worker; the main thread only
// hands the lists over. Reported: the whole time until the lists are in the model, the merge alone
// (decode, merge, the records made) on the worker, the main thread's longest stall meanwhile and the
// most processor time it spent between two turns of its loop (the stall less the waits for a core),
// the process's peak resident size above the one just before the take-in (the bench's own merge
// given back first), and the peer's replica file in bytes per bookmark.
// For reference, in the same run: reading the same lists from an earlier version's package.
// A round after the peer changed one bookmark of lists already shared (10,000 and 100,000): the
// process's processor time for the whole round (worker, main thread and the saves), and the main
// thread's longest stall.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include "BenchmarkMain.h"
#include "Cloud/CloudPackage.h"
#include "DataModel/CloudSync.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SyncLists.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/SyncRound.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"

namespace {

SyncView peerLists(int bookmarks, int ownCameras)
{
    SyncView view;
    for (int i = 0; i < bookmarks; ++i) {
        std::shared_ptr<WebcamElement> webcam;
        if (i < ownCameras) {
            webcam = WebcamElement::initNewManual();
            webcam->setUrl(QStringLiteral("http://cam%1.example.net/image.jpg").arg(i));
        } else {
            webcam = WebcamElement::initNewWebcamTravel(QString::number(1000000000 + i));
            webcam->setUrl(QStringLiteral("http://images.example.net/full/%1.jpg").arg(i));
        }
        webcam->setTitle(QStringLiteral("Webcam %1 – Lake view").arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i % 300));
        view.bookmarks.append({webcam->webcamtravelid(), webcam->syncRecord()});
    }
    SyncView::Collection collection{QStringLiteral("collection-1"), QStringLiteral("Lakes"), {}};
    for (int i = 0; i < std::min(bookmarks, 500); ++i)
        collection.members.append(view.bookmarks[i].key);
    view.collections.append(collection);
    return view;
}

QByteArray peerReplica(const SyncView &view)
{
    HybridLogicalClock clock(QStringLiteral("peer-machine"));
    SyncReplica replica;
    replica.machineId = QStringLiteral("peer-machine");
    replica.machineName = QStringLiteral("peer");
    replica.state.record(view, clock);
    return SyncReplicaFile::encode(replica);
}

QString sharedFolder()
{
    return QDir(Paths::root()).filePath(QStringLiteral("shared"));
}

void clearLocal()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    for (const char *name : {ModelFiles::kBookmarksFileName, ModelFiles::kCollectionsFileName,
                             ModelFiles::kSearchHistoryFileName, CloudSync::kStoredReplicaFileName})
        QFile::remove(ModelFiles::pathInDocuments(name));
    QDir(sharedFolder()).removeRecursively();
}

bool runUntil(const std::function<bool()> &done, double &longestStall, double &longestBusy, int limitMs = 120000);
void resetResidentPeak();

void takeIn(benchmark::State &state, int bookmarks, int ownCameras)
{
    const QByteArray bytes = peerReplica(peerLists(bookmarks, ownCameras));
    double peak = 0;
    double longestStall = 0;
    double longestBusy = 0;
    double merge = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearLocal();
        const QString replicas = QDir(sharedFolder()).filePath(QStringLiteral("Documents/Bookmarks.replicas"));
        QDir().mkpath(replicas);
        CloudPackage::writeMemberFile(QDir(replicas).filePath(QStringLiteral("peer-machine.replica")), bytes, QDateTime());
        UserDefaults::standardUserDefaults().setObject(sharedFolder(), QStringLiteral("CloudContainerFolder"));
        LocationsList *model = LocationsList::sharedLocationsList();
        model->setIsiCloudActivated(true);

        // The merge alone, as the worker does it.
        QElapsedTimer mergeTimer;
        mergeTimer.start();
        {
            SyncRound::Input input;
            input.machineId = QStringLiteral("this-machine");
            input.folder.append(*SyncReplicaFile::decode(bytes));
            HybridLogicalClock clock(input.machineId);
            const SyncRound::Result result = SyncRound::run(input, clock);
            const SyncLists::Lists lists = SyncLists::listsOf(*result.takeIn);
            benchmark::DoNotOptimize(lists.bookmarks.size());
        }
        merge = std::max(merge, double(mergeTimer.nsecsElapsed()) / 1e6);
        // The peak from here on is the take-in's alone, above what the process holds now.
        malloc_trim(0);
        const double baseline = residentMegabytes();
        resetResidentPeak();

        state.ResumeTiming();
        model->loadiCloudData();
        // A loaded machine takes minutes for a million.
        runUntil([&] { return model->locationsDictionary().size() >= bookmarks && !model->cloudSync().isRoundRunning(); },
                 longestStall, longestBusy, std::max(120000, bookmarks * 6 / 10));
        state.PauseTiming();
        if (model->locationsDictionary().size() != bookmarks) {
            state.SkipWithError("the peer's lists did not arrive");
            break;
        }
        model->cloudSync().waitUntilIdle(60000);
        model->waitForSaves();
        peak = std::max(peak, residentMegabytes("VmHWM:") - baseline);
        state.ResumeTiming();
    }
    state.counters["merge_ms"] = merge;
    state.counters["main_stall_ms"] = longestStall;
    state.counters["main_busy_ms"] = longestBusy;
    state.counters["peak_above_baseline_mb"] = peak;
    state.counters["replica_bytes_per_bookmark"] = double(bytes.size()) / bookmarks;
}

// The kernel's peak resident size starts again from the size now.
void resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until the condition holds (or the limit passed); the longest gap between two
// turns of the loop is the main thread's longest stall; the most processor time the main thread
// spent between two turns is the same without the waits for a core of a busy machine.
bool runUntil(const std::function<bool()> &done, double &longestStall, double &longestBusy, int limitMs)
{
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(5);
    double cpu = threadCpuMs();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
        const double now = threadCpuMs();
        longestBusy = std::max(longestBusy, now - cpu);
        cpu = now;
    });
    gap.start();
    ticker.start();
    QElapsedTimer limit;
    limit.start();
    // Asleep between events: the processor time measured is the work's, not the wait's.
    while (!done() && limit.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ticker.stop();
    return done();
}

void oneChangeRound(benchmark::State &state, int bookmarks)
{
    const SyncView view = peerLists(bookmarks, 0);
    HybridLogicalClock clock(QStringLiteral("peer-machine"));
    SyncReplica peer;
    peer.machineId = QStringLiteral("peer-machine");
    peer.machineName = QStringLiteral("peer");
    peer.state.record(view, clock);
    const QString key = view.bookmarks.first().key;
    const QString replicas = QDir(sharedFolder()).filePath(QStringLiteral("Documents/Bookmarks.replicas"));
    const QString peerFile = QDir(replicas).filePath(QStringLiteral("peer-machine.replica"));
    // As a peer of this version publishes its file: its state deflated in runs, the runs of its last
    // file kept.
    SyncReplicaFile::KeptPieces peerRuns;
    const auto peerBytes = [&] { return SyncReplicaFile::encodeWithState(peer, SyncReplicaFile::encodeState(peer.state, &peerRuns)); };

    clearLocal();
    QDir().mkpath(replicas);
    CloudPackage::writeMemberFile(peerFile, peerBytes(), QDateTime());
    UserDefaults::standardUserDefaults().setObject(sharedFolder(), QStringLiteral("CloudContainerFolder"));
    LocationsList *model = LocationsList::sharedLocationsList();
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    double ignored = 0;
    double ignoredBusy = 0;
    if (!runUntil([&] { return model->locationsDictionary().size() == bookmarks && !model->cloudSync().isRoundRunning(); }, ignored,
                  ignoredBusy)) {
        state.SkipWithError("the peer's lists did not arrive");
        return;
    }
    model->cloudSync().waitUntilIdle(60000);
    model->waitForSaves();
    // The peak from here on is the rounds' own, not the first take-in's.
    const double baseline = residentMegabytes();
    resetResidentPeak();

    double cpu = 0;
    double longestStall = 0;
    double longestBusy = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The peer renames its first bookmark: one element of its file changes.
        const QString title = QStringLiteral("Renamed %1").arg(rounds);
        auto webcam = WebcamElement::initWithSyncRecord(key, peer.state.elements(SyncState::Bookmarks).value(key).record.value);
        webcam->setTitle(title);
        peer.state.elements(SyncState::Bookmarks)[key].record = {clock.now(), webcam->syncRecord()};
        CloudPackage::writeMemberFile(peerFile, peerBytes(), QDateTime());
        state.ResumeTiming();
        const double start = processCpuMs();
        model->loadiCloudData();
        const bool arrived = runUntil([&] {
            return !model->cloudSync().isRoundRunning() && !model->locationsDictionary().isEmpty() &&
                model->locationsDictionary().first()->title() == title;
        }, longestStall, longestBusy);
        model->cloudSync().waitUntilIdle(60000);
        model->waitForSaves();
        cpu += processCpuMs() - start;
        ++rounds;
        if (!arrived) {
            state.SkipWithError("the peer's change did not arrive");
            break;
        }
    }
    state.counters["round_cpu_ms"] = rounds > 0 ? cpu / rounds : 0;
    state.counters["main_stall_ms"] = longestStall;
    state.counters["main_busy_ms"] = longestBusy;
    state.counters["peak_above_baseline_mb"] = residentMegabytes("VmHWM:") - baseline;
}

void BM_OneChangeRound10k(benchmark::State &state)
{
    oneChangeRound(state, 10000);
}
BENCHMARK(BM_OneChangeRound10k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OneChangeRound100k(benchmark::State &state)
{
    oneChangeRound(state, 100000);
}
BENCHMARK(BM_OneChangeRound100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The state of 100,000 bookmarks encoded after one of them changed: deflated whole, and with the
// runs of the encoding before kept. Also the decoding of the file, for comparison.
void replicaEncodeAfterChange(benchmark::State &state, bool kept)
{
    HybridLogicalClock clock(QStringLiteral("peer-machine"));
    SyncReplica replica;
    replica.machineId = QStringLiteral("peer-machine");
    replica.state.record(peerLists(100000, 0), clock);
    SyncReplicaFile::KeptPieces pieces;
    SyncReplicaFile::encodeState(replica.state, &pieces);
    const QString key = replica.state.elements(SyncState::Bookmarks).cbegin().key();
    qint64 size = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SyncState::Element &element = replica.state.elements(SyncState::Bookmarks)[key];
        element.record = {clock.now(), element.record.value + QByteArray::number(round++)};
        state.ResumeTiming();
        size = SyncReplicaFile::encodeState(replica.state, kept ? &pieces : nullptr).size();
    }
    state.counters["bytes"] = double(size);
}

// A bench run twice under its two names: made afresh, then from what the previous encoding kept.
bool freshAndKept(const char *fresh, const char *kept, void (*bench)(benchmark::State &, bool), int iterations)
{
    benchmark::RegisterBenchmark(fresh, bench, false)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark(kept, bench, true)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    return true;
}

[[maybe_unused]] const bool kReplicaEncodeRegistered =
    freshAndKept("BM_ReplicaEncodeAfterChange100k", "BM_ReplicaEncodeKeptAfterChange100k", replicaEncodeAfterChange, 5);

void BM_ReplicaDecode100k(benchmark::State &state)
{
    const QByteArray bytes = peerReplica(peerLists(100000, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncReplicaFile::decode(bytes));
}
BENCHMARK(BM_ReplicaDecode100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// What an earlier version's package of the same lists costs to read.
void packageRead(benchmark::State &state, int bookmarks, int ownCameras)
{
    const SyncLists::Lists lists = SyncLists::listsOf(peerLists(bookmarks, ownCameras));
    const QByteArray archive = ModelFiles::archiveBookmarks(lists.bookmarks, "bookmarks");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModelFiles::unarchiveBookmarks(archive, "bookmarks"));
    }
}

// The list file and the package's bookmarks of 100,000 bookmarks, made from the bookmarks (as after a
// take-in of new ones) and from their encodings kept by the last archive (as after a change of few).
void bookmarksArchive(benchmark::State &state, bool kept)
{
    const SyncLists::Lists lists = SyncLists::listsOf(peerLists(100000, 0));
    QList<KeyedObject> entries(lists.bookmarks.cbegin(), lists.bookmarks.cend());
    const QStringList keys{QString::fromLatin1(ModelFiles::kBookmarksRootKey), QStringLiteral("bookmarks")};
    QList<KeyedObject> encodings;
    const QList<QByteArray> made = ModelFiles::archiveBookmarks(entries, keys, &encodings);
    if (kept)
        entries = encodings;
    for (auto _ : state) {
        QList<KeyedObject> again;
        const QList<QByteArray> archives = ModelFiles::archiveBookmarks(entries, keys, &again);
        if (archives != made)
            state.SkipWithError("the archives differ");
    }
}

[[maybe_unused]] const bool kBookmarksArchiveRegistered =
    freshAndKept("BM_BookmarksArchive100k", "BM_BookmarksArchiveKept100k", bookmarksArchive, 3);

void BM_TakeInPeer100k(benchmark::State &state)
{
    takeIn(state, 100000, 0);
}
BENCHMARK(BM_TakeInPeer100k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_TakeInPeer10kWith2kCameras(benchmark::State &state)
{
    takeIn(state, 10000, 2000);
}
BENCHMARK(BM_TakeInPeer10kWith2kCameras)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PackageRead100k(benchmark::State &state)
{
    packageRead(state, 100000, 0);
}
BENCHMARK(BM_PackageRead100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PackageRead10kWith2kCameras(benchmark::State &state)
{
    packageRead(state, 10000, 2000);
}
BENCHMARK(BM_PackageRead10kWith2kCameras)->Unit(benchmark::kMillisecond)->Iterations(3);

// A replica file's size for records that repeat little: titles, towns and addresses of made-up words
// (a fixed seed), as a person's list of cameras from around the world has them. Reported: bytes per
// bookmark, and per removal once the peer removed them all.
void BM_ReplicaFileSize(benchmark::State &state)
{
    const int bookmarks = int(state.range(0));
    QRandomGenerator random(7);
    const auto word = [&] {
        static const char *const syllables[] = {"ka", "lo", "mer", "sta", "vi", "den", "ru", "sol", "ber", "na",
                                                "tor", "ei", "gau", "lin", "pra", "zu", "qui", "hof", "ost", "wald"};
        QString text;
        for (int i = 0, n = 2 + int(random.bounded(3)); i < n; ++i)
            text += QLatin1String(syllables[random.bounded(20)]);
        text[0] = text[0].toUpper();
        return text;
    };
    SyncView view;
    for (int i = 0; i < bookmarks; ++i) {
        const QString id = QString::number(1000000000 + random.bounded(900000000));
        auto webcam = WebcamElement::initNewWebcamTravel(id);
        webcam->setUrl(QStringLiteral("http://images.example.net/%1/%2.jpg").arg(word().toLower()).arg(random.bounded(100000000)));
        webcam->setTitle(QStringLiteral("%1 %2 – %3").arg(word(), word(), word()));
        webcam->setCity(QStringLiteral("%1, %2").arg(word(), word()));
        // Every field a directory camera fills.
        webcam->setRefererurl(QStringLiteral("http://www.%1.example.org/webcam/%2.html").arg(word().toLower()).arg(random.bounded(100000)));
        webcam->setTimelapseURL(QStringLiteral("http://timelapse.example.net/%1/day.mp4").arg(id));
        webcam->setGeoRSSPoint(QStringLiteral("%1 %2").arg(random.bounded(180.0) - 90.0, 0, 'f', 6).arg(random.bounded(360.0) - 180.0, 0, 'f', 6));
        webcam->setRatingcount(QString::number(random.bounded(5000)));
        webcam->setType(1);
        webcam->setActive(1);
        webcam->setUpdateInterval(QVariant(qint64(60 * (1 + random.bounded(60)))));
        webcam->setLastUpdate(1.7e9 + random.bounded(1.0e7));
        webcam->setRating(qint64(random.bounded(6)));
        webcam->setViews(qint64(random.bounded(10000000)));
        view.bookmarks.append({id, webcam->syncRecord()});
    }
    HybridLogicalClock clock(QStringLiteral("6a1c2f4e-3b5d-4e6f-8a7b-9c0d1e2f3a4b"));
    SyncReplica replica;
    replica.machineId = clock.node();
    replica.state.record(view, clock);
    qint64 full = 0;
    for (auto _ : state)
        full = SyncReplicaFile::encode(replica).size();
    replica.state.record(SyncView(), clock);
    const qint64 removed = SyncReplicaFile::encode(replica).size();
    state.counters["bytes_per_bookmark"] = double(full) / bookmarks;
    state.counters["bytes_per_removal"] = double(removed) / bookmarks;
}
BENCHMARK(BM_ReplicaFileSize)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The larger lists only where asked for (scripts/stress does): 1,000,000 take minutes and gigabytes.
constexpr const char *kLargeSizesVariable = "DEDERU_SYNC_BENCH_LARGE";

void BM_TakeInPeerLarge(benchmark::State &state)
{
    takeIn(state, int(state.range(0)), 0);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    if (qEnvironmentVariableIntValue(kLargeSizesVariable) == 1) {
        benchmark::RegisterBenchmark("BM_TakeInPeerLarge", BM_TakeInPeerLarge)
            ->Arg(300000)
            ->Arg(1000000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        // A run that picks some sizes (the suite's check) takes the larger ones too.
        for (std::string &argument : arguments) {
            if (argument.starts_with("--benchmark_filter="))
                argument += "|TakeInPeerLarge";
        }
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return runBenchmarks(argc, pointers.data());
}
