// How long a save of the bookmarks holds the main thread, beside the whole save it used to wait
// for (snapshot, archive, atomic write and the steps after it), from the same run: min, median and
// max over five saves of 1,000 and 10,000 bookmarks.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>
#include <QElapsedTimer>

#include "BenchmarkMain.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"

namespace {

constexpr int kRuns = 5;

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

void report(benchmark::State &state, const char *name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    state.counters[std::string(name) + "_min"] = values.front();
    state.counters[std::string(name) + "_med"] = values.at(values.size() / 2);
    state.counters[std::string(name) + "_max"] = values.back();
}

// blocked: the call that asks for the save, which is all the screen waits for now. whole: the save
// from the call until the file is written and the steps after it ran, which the screen waited for
// while saves were written on the main thread.
void BM_BookmarkSaveBlocksTheMainThread(benchmark::State &state)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    model->mergeBookmarks(makeBookmarks(int(state.range(0))));
    std::vector<double> blocked;
    std::vector<double> whole;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            model->saveBookmarks();
            blocked.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!model->waitForSaves())
                state.SkipWithError("the save did not end");
            whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report(state, "blocked_ms", blocked);
    report(state, "whole_ms", whole);
    std::sort(blocked.begin(), blocked.end());
    std::sort(whole.begin(), whole.end());
    state.counters["ratio_med"] = blocked.at(blocked.size() / 2) / whole.at(whole.size() / 2);
    model->resetForTesting();
}
BENCHMARK(BM_BookmarkSaveBlocksTheMainThread)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
