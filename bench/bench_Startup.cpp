// Start-up as a person sees it, with a data folder that has 1,000 bookmarks and 5,000 image cache
// files (half of them for webcams that are not bookmarked, so the start-up cleaning has work):
// - from process start to the launch screen painted, beside a bare Qt Widgets window of the device's
//   size started the same way until its first frame (the goal: at most 1.3 times the bare window);
// - from the second start-up step (0.1 s after the launch step) to the first list's visible rows
//   (the tablet: tiles) painted with their thumbnails, on the offline directory (the goal: at most
//   150 ms);
// - from process start to that first list; less the waits the start-up steps prescribe (0.1 s before
//   the second step, and on the tablet 0.3 s more when the tiles waited for the grid's thumbnail
//   requests: tiles whose thumbnails the memory cache holds, as those a previous run kept, show them
//   at once, so a list within 0.3 s of the second step waited for none), beside a
//   bare Qt Widgets list (bare_list) of as many rows or tiles with thumbnails read from files,
//   started the same way until its first frame (the goal: at most 1.5 times the bare list).
// The program's launcher prints "First frame painted" at its launch screen's first frame when
// DEDERU_REPORT_FIRST_FRAME is set, as the bare window prints it at its own.
// Both programs run offscreen in the same loop, so the ratio compares like with like; the argument
// is the idiom (0 phone, 1 tablet). Each time is given as the minimum, median and maximum of the
// runs, and beside it the number of shared libraries each process had mapped when its first frame
// was painted (read from /proc as its line arrives; the bare window stays open for it). DEDERU_BENCH_PROGRAM names another build of the program to
// measure in its place, e.g. one before a change.
#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSize>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "BenchmarkMain.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Foundation/SettingsFile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBookmarks = 1000;
constexpr int kCacheFiles = 5000;

// The shared libraries a process has mapped, each counted once.
int mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (name.endsWith(".so") || name.contains(".so."))
            libraries.insert(path);
    }
    return int(libraries.size());
}

// Milliseconds from the start of the process to each line ("A|B": whichever comes first), or a
// negative number for a line the process did not print within the limit. The libraries mapped when the line in `countAt` came go
// to `libraries`.
std::map<QByteArray, double> millisecondsUntilLines(const QString &program, const QStringList &arguments,
                                                     const QString &home, const QList<QByteArray> &lines,
                                                     const QByteArray &countAt = {}, int *libraries = nullptr,
                                                     QByteArray *printed = nullptr, bool letItEnd = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=" DEDERU_BENCH_SCREEN));
    environment.insert(QStringLiteral("DEDERU_HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // The program's launcher says when its first frame is painted, as the bare window does.
    environment.insert(QStringLiteral("DEDERU_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    std::map<QByteArray, double> result;
    for (const QByteArray &line : lines)
        result[line] = -1;
    const Clock::time_point start = Clock::now();
    process.start(program, arguments);
    QByteArray output;
    qsizetype seen = 0;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(20);
        output += process.readAll();
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        bool all = true;
        for (auto &[line, ms] : result) {
            const auto printed = [&](const QByteArray &text) {
                return output.indexOf(text, std::max<qsizetype>(0, seen - text.size())) >= 0;
            };
            if (ms < 0 && std::ranges::any_of(line.split('|'), printed)) {
                ms = now;
                if (libraries && line == countAt)
                    *libraries = mappedLibraries(process.processId());
            }
            all = all && ms >= 0;
        }
        seen = output.size();
        if (all || Clock::now() - start > std::chrono::seconds(30))
            break;
    }
    // A run killed before its end leaves a crash note and its cleaning half done for the next start.
    if (letItEnd)
        process.waitForFinished(30000);
    process.kill();
    process.waitForFinished();
    if (printed)
        *printed = output + process.readAll();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// "name_min", "name_median" and "name_max" of the values.
void reportSpread(benchmark::State &state, const std::string &name, const std::vector<double> &values)
{
    if (values.empty())
        return;
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_median"] = median(values);
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

// The data folder of a person with many bookmarks: their file, written by the model, the settings
// of an earlier run on the same device, and image cache files for the bookmarks and for as many
// webcams seen once.
void fillDataFolder(const QString &home, const QString &idiom)
{
    Paths::setRoot(home);
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    for (int i = 0; i < kBookmarks; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel(QString::number(1300000000 + i));
        webcam->setTitle(QStringLiteral("Bookmark %1").arg(i));
        webcam->setCity(QStringLiteral("Norway, Bergen"));
        model->addManualLocation(webcam);
    }
    model->saveBookmarks();
    model->resetForTesting();
    millisecondsUntilLines(QStringLiteral(DEDERU_PROGRAM),
                           {QStringLiteral("--idiom"), idiom, QStringLiteral("--quit-after"), QStringLiteral("1500")}, home,
                           {"Freeze"}, {}, nullptr, nullptr, true);
    // Every line the bench waits for on the console, stored: a setting given for the run (--set) is
    // checked by the program itself, so such a start gets no launch screen before the program loads.
    SettingsFile settings(home + QStringLiteral("/Preferences/defaults.ini"));
    QStringList problems;
    settings.load(&problems);
    settings.setValue(QStringLiteral("GlobalLogLevel"), 15);
    settings.save(&problems);
    const QString cache = Paths::cachesDirectory() + QStringLiteral("/images");
    QDir().mkpath(cache);
    const QByteArray jpeg(4096, 'x');
    for (int i = 0; i < kCacheFiles; ++i) {
        const int webcam = i < kCacheFiles / 2 ? 1300000000 + i % kBookmarks : 1400000000 + i;
        QFile file(cache + QStringLiteral("/%1_%2").arg(i % 2).arg(webcam));
        if (file.open(QIODevice::WriteOnly))
            file.write(jpeg);
    }
}

// The number in the program's line "First list on screen: N rows …" (or "tiles"), 0 without it.
int itemsOnScreen(const QByteArray &output)
{
    static const QByteArray line = "First list on screen: ";
    const qsizetype at = output.indexOf(line);
    if (at < 0)
        return 0;
    const qsizetype start = at + line.size();
    qsizetype end = start;
    while (end < output.size() && output.at(end) >= '0' && output.at(end) <= '9')
        ++end;
    return output.mid(start, end - start).toInt();
}

// As many thumbnails as the directory sends (120×90 JPEG, photo-like), one file each, for the bare list.
void writeThumbnails(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write(cameraJpeg(QSize(120, 90), quint32(i + 1)));
    }
}

QString program()
{
    const QString other = qEnvironmentVariable("DEDERU_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(DEDERU_PROGRAM) : other;
}

void BM_StartUp(benchmark::State &state)
{
    const QString idiom = state.range(0) == 1 ? QStringLiteral("tablet") : QStringLiteral("phone");
    // A build from before the launcher says it in its log.
    const QByteArray launch = "First frame painted|Launch screen painted";
    const QByteArray secondStep = "Start-up maintenance";
    const QByteArray firstList = "First list on screen";
    std::vector<double> bare;
    std::vector<double> launchScreen;
    std::vector<double> rows;
    std::vector<double> list;
    std::vector<double> ratios;
    std::vector<double> bareLibraries;
    std::vector<double> programLibraries;
    std::vector<double> bareList;
    std::vector<double> listRatios;
    // What the start-up steps themselves wait before the first list may show its thumbnails.
    constexpr double kSecondStepWaitMs = 100;
    constexpr double kGridThumbnailWaitMs = 300;
    std::vector<double> waits;
    for (auto _ : state) {
        QTemporaryDir home;
        fillDataFolder(home.path(), idiom);
        QTemporaryDir bareHome;
        int bareCount = -1;
        int programCount = -1;
        const auto bareTimes = millisecondsUntilLines(QStringLiteral(DEDERU_BARE_WINDOW),
                                                      {state.range(0) == 1 ? QStringLiteral("768x1024") : QStringLiteral("320x480"),
                                                       QStringLiteral("stay")},
                                                      bareHome.path(), {"First frame painted"}, "First frame painted", &bareCount);
        QByteArray programOutput;
        const auto times = millisecondsUntilLines(program(),
                                                  {QStringLiteral("--idiom"), idiom, QStringLiteral("--quit-after"), QStringLiteral("30000")},
                                                  home.path(), {launch, secondStep, firstList}, launch, &programCount,
                                                  &programOutput);
        const double bareMs = bareTimes.at("First frame painted");
        const int items = itemsOnScreen(programOutput);
        if (bareMs < 0 || times.at(launch) < 0 || times.at(secondStep) < 0 || times.at(firstList) < 0 || items <= 0) {
            state.SkipWithError("a process did not report its first frame or its first list");
            return;
        }
        QTemporaryDir thumbnails;
        writeThumbnails(thumbnails.path(), items);
        const auto bareListTimes = millisecondsUntilLines(QStringLiteral(DEDERU_BARE_LIST),
                                                          {state.range(0) == 1 ? QStringLiteral("768x1024") : QStringLiteral("320x480"),
                                                           state.range(0) == 1 ? QStringLiteral("tiles") : QStringLiteral("rows"),
                                                           thumbnails.path()},
                                                          bareHome.path(), {firstList});
        const double bareListMs = bareListTimes.at(firstList);
        if (bareListMs <= 0) {
            state.SkipWithError("the bare list did not report its first frame");
            return;
        }
        const double afterSecondStep = times.at(firstList) - times.at(secondStep);
        const double prescribedWaitMs =
            kSecondStepWaitMs + (state.range(0) == 1 && afterSecondStep >= kGridThumbnailWaitMs ? kGridThumbnailWaitMs : 0);
        waits.push_back(prescribedWaitMs);
        bareList.push_back(bareListMs);
        listRatios.push_back((times.at(firstList) - prescribedWaitMs) / bareListMs);
        bare.push_back(bareMs);
        launchScreen.push_back(times.at(launch));
        rows.push_back(times.at(firstList) - times.at(secondStep));
        list.push_back(times.at(firstList));
        ratios.push_back(times.at(launch) / bareMs);
        bareLibraries.push_back(bareCount);
        programLibraries.push_back(programCount);
        state.SetIterationTime(times.at(launch) / 1000.0);
    }
    reportSpread(state, "bare_window_ms", bare);
    reportSpread(state, "launch_screen_ms", launchScreen);
    // Each run's launch screen against the bare window started just before it.
    reportSpread(state, "launch_ratio", ratios);
    state.counters["launch_ratio_of_medians"] = median(launchScreen) / median(bare);
    reportSpread(state, "second_step_to_rows_ms", rows);
    reportSpread(state, "first_list_ms", list);
    reportSpread(state, "bare_list_ms", bareList);
    // Each run's first list, less the prescribed waits, against the bare list started just after it.
    reportSpread(state, "first_list_ratio", listRatios);
    state.counters["first_list_ratio_of_medians"] = (median(list) - median(waits)) / median(bareList);
    reportSpread(state, "prescribed_wait_ms", waits);
    reportSpread(state, "bare_window_libraries", bareLibraries);
    reportSpread(state, "launch_screen_libraries", programLibraries);
}
BENCHMARK(BM_StartUp)->ArgName("tablet")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
