// The bookmarks' load as the start and every list load run it on the main thread, with 10,005
// bookmarks of which 0 or 2,001 are cameras of one's own whose logins lie in the real keychain (the
// argument): the time of that one call is the main thread's stall it causes (the goal: at most
// 50 ms more with the cameras than without). Beside it, the time a worker then takes to read every
// login, as pictures asked for all of them would. Run under scripts/keyring-session.
#include <QThread>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Security/Keychain.h"

namespace {

constexpr int kBookmarks = 10005;

QList<std::shared_ptr<WebcamElement>> makeBookmarks(int ownCameras)
{
    QList<std::shared_ptr<WebcamElement>> list;
    for (int i = 0; i < kBookmarks; ++i) {
        std::shared_ptr<WebcamElement> webcam;
        if (i < ownCameras) {
            webcam = WebcamElement::initNewManual();
            webcam->setUrl(QStringLiteral("http://cam%1.example.com/still.jpg").arg(i));
            webcam->setUser(QStringLiteral("user%1").arg(i));
            webcam->setPassword(QStringLiteral("password %1").arg(i));
        } else {
            webcam = WebcamElement::initNewWebcamTravel(QString::number(1000000000 + i));
        }
        webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
        webcam->setPosition(i);
        list.append(webcam);
    }
    return list;
}

void BM_LoadBookmarks(benchmark::State &state)
{
    const int ownCameras = int(state.range(0));
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    const QList<std::shared_ptr<WebcamElement>> list = makeBookmarks(ownCameras);
    model->mergeBookmarks(list);
    // The save stores each camera's login in the keychain.
    model->saveBookmarks();
    if (!model->waitForSaves()) {
        state.SkipWithError("the bookmarks were not saved");
        return;
    }
    double workerSeconds = 0;
    for (auto _ : state) {
        ApplicationDelegate::shared()->setLastBookmarkChangeTimestamp(1.0);
        model->loadBookmarks();
        state.PauseTiming();
        const auto started = std::chrono::steady_clock::now();
        const QList<std::shared_ptr<WebcamElement>> loaded = model->bookmarkLocations();
        QStringList accounts;
        for (const auto &record : loaded)
            if (record->isManualWebcam())
                accounts.append(record->keychainAccount());
        QThread *worker = QThread::create([accounts] {
            for (const QString &account : accounts)
                WebcamLogins::read(account);
        });
        worker->start();
        worker->wait();
        delete worker;
        workerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int withLogin = 0;
        for (const auto &record : loaded)
            withLogin += record->isManualWebcam() && !record->password().isEmpty();
        if (loaded.size() != kBookmarks || withLogin != ownCameras)
            state.SkipWithError("the load lost bookmarks or logins");
        state.ResumeTiming();
    }
    state.counters["worker_reads_all_s"] = workerSeconds / double(state.iterations());
    for (const auto &record : list) {
        if (record->isManualWebcam())
            record->removeKeychainItems();
    }
}
BENCHMARK(BM_LoadBookmarks)->ArgName("own_cameras")->Arg(0)->Arg(2001)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    static ApplicationDelegate delegate;
    return runBenchmarks(argc, argv, [] { ApplicationDelegate::setShared(&delegate); });
}
