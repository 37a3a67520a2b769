// The cloud sync of a large bookmark set: 1,000 bookmarks in 20 collections of 50. A push archives
// the three lists and writes the package through renamed temporary files; a merge takes newer
// cloud lists into the model and saves its files.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include "BenchmarkMain.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkDocument.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"

namespace {

constexpr int kBookmarks = 1000;
constexpr int kCollections = 20;

BookmarkDocument::Bookmarks makeBookmarks()
{
    BookmarkDocument::Bookmarks bookmarks;
    for (int i = 0; i < kBookmarks; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        const QString id = QString::number(1000000000 + i);
        webcam->setWebcamtravelid(id);
        webcam->setTitle(QStringLiteral("Webcam %1 – Lake view").arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i % 300));
        webcam->setUrl(QStringLiteral("http://images.example.net/full/%1.jpg").arg(id));
        webcam->setPosition(i);
        bookmarks.append(webcam);
    }
    return bookmarks;
}

BookmarkDocument::Collections makeCollections()
{
    BookmarkDocument::Collections collections;
    for (int c = 0; c < kCollections; ++c) {
        auto collection = CustomCollectionsElement::initWithTitle(QStringLiteral("Collection %1").arg(c), c);
        for (int m = 0; m < kBookmarks / kCollections; ++m)
            collection->webcamElements().append(CustomCollectionWebcamElement::initWithWebcamsTravelID(
                QString::number(1000000000 + c * (kBookmarks / kCollections) + m), m));
        collections.append(collection);
    }
    return collections;
}

QString packagePath()
{
    return QDir(Paths::root()).filePath(QStringLiteral("shared/Documents/Bookmarks.qnb"));
}

bool waitFor(const bool &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done;
}

void BM_CloudPush(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    model->mergeBookmarks(makeBookmarks());
    model->mergeCollections(makeCollections());
    model->setIsiCloudActivated(true);
    BookmarkDocument document(packagePath());
    for (auto _ : state) {
        document.setBookmarks(model->locationsDictionary());
        document.setCollections(model->bookmarksCustomCollections());
        document.setSearchHistory(model->searchHistory());
        bool done = false;
        bool saved = false;
        document.saveToURL(packagePath(), CloudDocument::SaveForOverwriting, [&](bool success) {
            saved = success;
            done = true;
        });
        if (!waitFor(done) || !saved)
            state.SkipWithError("the push did not finish");
    }
    state.SetItemsProcessed(state.iterations() * kBookmarks);
}
BENCHMARK(BM_CloudPush)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(1);

void BM_CloudMerge(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    BookmarkDocument document(packagePath());
    document.setBookmarks(makeBookmarks());
    document.setCollections(makeCollections());
    double cloudTime = 1700000000;
    for (auto _ : state) {
        state.PauseTiming();
        delegate->setLastBookmarkChangeTimestamp(cloudTime - 10);
        delegate->setLastCollectionsChangeTimestamp(cloudTime - 10);
        document.setLastBookmarksUpdate(ModelFiles::dateFromSeconds(cloudTime));
        document.setLastCollectionUpdate(ModelFiles::dateFromSeconds(cloudTime));
        cloudTime += 100;
        state.ResumeTiming();
        model->mergeDocument(&document, false);
    }
    if (model->locationsDictionary().size() != kBookmarks || model->bookmarksCustomCollections().size() != kCollections)
        state.SkipWithError("the merge lost lists");
    state.SetItemsProcessed(state.iterations() * kBookmarks);
}
BENCHMARK(BM_CloudMerge)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(1);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
