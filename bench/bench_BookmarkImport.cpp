// An imported bookmark list of 10,000 webcams, the most one import brings (half of them cameras of your own, each looked up in
// the real keychain, and 100 collections of 100 members): reading and checking it for the question,
// and the import that yes runs, with its saves. Run under scripts/keyring-session.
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

QString exchangeText()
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
    for (int c = 0; c < kCollections; ++c) {
        QJsonArray members;
        for (int m = 0; m < kWebcams / kCollections; ++m)
            members.append(QJsonObject{{"pos", m}, {"id", ids.at(c * (kWebcams / kCollections) + m)}});
        collections.append(QJsonObject{{"pos", c}, {"title", QStringLiteral("Collection %1").arg(c)}, {"webcams", members}});
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"webcams", webcams}, {"collections", collections}}).toJson(QJsonDocument::Compact));
}

const QString &text()
{
    static const QString value = exchangeText();
    return value;
}

void BM_ImportQuestion(benchmark::State &state)
{
    LocationsList::sharedLocationsList()->resetForTesting();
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

} // namespace

int main(int argc, char **argv)
{
    static ApplicationDelegate delegate;
    return runBenchmarks(argc, argv, [] { ApplicationDelegate::setShared(&delegate); });
}
