// The program's browser screen against a loopback page, in the real web view module:
// - cold: the first browser screen of the process, the module loaded and the engine started then,
//   from the screen pushed to the page's colour on the screen;
// - warm: a further browser screen of the same process, the same way;
// - the memory the browser adds: the proportional set size of this process and of the engine's
//   processes below it, summed, before the first screen and after its page shows (the goal: at most
//   200 MiB more).
// The cold figures hold once per process: run the program again for more of them.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "BenchmarkMain.h"
#include "DataModel/Configuration.h"
#include "Details/WebViewController.h"
#include "Details/WebViewLoader.h"
#include "Net/LoopbackHttpServer.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "WebView/WebView.h"

namespace {

using Clock = std::chrono::steady_clock;
using Route = LoopbackHttpServer::Route;

constexpr double kGoalMiB = 200;
// A page not shown within this long counts as a failure, not a figure.
constexpr auto kPageLimit = std::chrono::seconds(60);
// The page's colour, which nothing else on the browser screen has.
const QColor kPageColour(203, 31, 97);

bool pageShown = false;
double baselineMiB = -1;

Route colouredPage()
{
    Route route = Route::text(QStringLiteral("<!DOCTYPE html><html><body style=\"margin:0;background:%1\">"
                                             "<p>Loopback</p></body></html>")
                                  .arg(kPageColour.name())
                                  .toUtf8());
    route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return route;
}

// The proportional set size in MiB of one process; 0 when it is gone.
double pssMiB(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

struct Footprint {
    double processMiB = 0;
    double engineMiB = 0;
    int engineProcesses = 0;
    double total() const { return processMiB + engineMiB; }
};

// This process and every process below it (the engine starts its helpers from a helper of its own).
Footprint footprint()
{
    QMap<QString, QString> parentOf;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The name in parentheses may hold spaces; the parent is the second field after it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, QString::fromLatin1(fields[1]));
    }
    const QString self = QString::number(QCoreApplication::applicationPid());
    Footprint result;
    result.processMiB = pssMiB(self);
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        QString up = it.value();
        while (!up.isEmpty() && up != self && up != QStringLiteral("0") && up != QStringLiteral("1"))
            up = parentOf.value(up);
        if (up == self) {
            result.engineMiB += pssMiB(it.key());
            ++result.engineProcesses;
        }
    }
    return result;
}

// The browser screen's surroundings: the program's window with a navigation, as the lists open it.
struct Stage {
    Stage()
        : navigation(&root)
    {
        window.setRootViewController(&navigation);
        delegate.setWindow(&window);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }
    ~Stage() { window.hide(); }

    LocationsAppDelegate delegate;
    ViewController root;
    NavigationController navigation;
    Window window;
    bool exposed = false;
};

bool showsPageColour(WebView *page)
{
    QWidget *view = page->widget();
    if (!view || view->width() < 4 || view->height() < 4)
        return false;
    const QImage image = view->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() * 3 / 4) == kPageColour;
}

// Pushes a browser screen for the address and waits until its page shows; milliseconds from the
// push, or a negative number when it did not show.
double showPage(Stage &stage, const QString &address, WebViewController *&screen)
{
    const Clock::time_point start = Clock::now();
    screen = new WebViewController(&stage.root);
    screen->initLocation(address, QStringLiteral("Loopback"), false);
    stage.navigation.pushViewController(screen, true);
    WebView *page = screen->webView();
    if (!page)
        return -1;
    while (!showsPageColour(page)) {
        if (Clock::now() - start > kPageLimit)
            return -1;
        QTest::qWait(2);
    }
    pageShown = true;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void closeScreen(Stage &stage, WebViewController *screen)
{
    stage.navigation.popViewController(false);
    delete screen;
}

struct Loopback {
    Loopback()
    {
        started = server.start(LoopbackHttpServer::Mode::OwnThread);
        server.setRoute(QStringLiteral("/page"), colouredPage());
    }
    QString address(int n) const { return QStringLiteral("http://127.0.0.1:%1/page?n=%2").arg(server.port()).arg(n); }
    LoopbackHttpServer server;
    bool started = false;
};

void BM_BrowserCold(benchmark::State &state)
{
    if (pageShown) {
        state.SkipWithError("the process already showed a page: run the program again for a cold figure");
        return;
    }
    Loopback loopback;
    Stage stage;
    if (!loopback.started || !stage.exposed) {
        state.SkipWithError("no loopback server or no window");
        return;
    }
    for (auto _ : state) {
        const Footprint before = footprint();
        baselineMiB = before.total();
        WebViewController *screen = nullptr;
        const double ms = showPage(stage, loopback.address(0), screen);
        const Footprint after = footprint();
        closeScreen(stage, screen);
        if (ms < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the page did not show ") + WebViewLoader::problem()));
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["cold_ms"] = ms;
        state.counters["pss_before_MiB"] = before.total();
        state.counters["pss_after_MiB"] = after.total();
        state.counters["process_added_MiB"] = after.processMiB - before.processMiB;
        state.counters["engine_MiB"] = after.engineMiB;
        state.counters["engine_processes"] = after.engineProcesses;
        state.counters["added_MiB"] = after.total() - before.total();
        state.counters["goal_MiB"] = kGoalMiB;
        state.counters["added_of_goal"] = (after.total() - before.total()) / kGoalMiB;
    }
}
BENCHMARK(BM_BrowserCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BrowserWarm(benchmark::State &state)
{
    if (!WebViewLoader::factory()) {
        state.SkipWithError(qPrintable(QStringLiteral("no web view: ") + WebViewLoader::problem()));
        return;
    }
    Loopback loopback;
    Stage stage;
    if (!loopback.started || !stage.exposed) {
        state.SkipWithError("no loopback server or no window");
        return;
    }
    int n = 1;
    WebViewController *screen = nullptr;
    if (!pageShown) {
        baselineMiB = footprint().total();
        const double ms = showPage(stage, loopback.address(n++), screen);
        closeScreen(stage, screen);
        if (ms < 0) {
            state.SkipWithError("the page did not show");
            return;
        }
    }
    std::vector<double> times;
    Footprint after;
    for (auto _ : state) {
        const double ms = showPage(stage, loopback.address(n++), screen);
        after = footprint();
        closeScreen(stage, screen);
        if (ms < 0) {
            state.SkipWithError("the page did not show");
            return;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["warm_median_ms"] = percentile(times, 0.5);
    state.counters["warm_max_ms"] = percentile(times, 1.0);
    state.counters["engine_processes"] = after.engineProcesses;
    state.counters["added_MiB"] = after.total() - baselineMiB;
    state.counters["added_of_goal"] = (after.total() - baselineMiB) / kGoalMiB;
}
BENCHMARK(BM_BrowserWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // As the program does: the engine shares its OpenGL contexts with the program's windows, and run
    // as root its sandbox would end the process.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv(WebViewLoader::kDisableSandboxVariable, "1");
    return runBenchmarks(argc, argv, [] {
        WebViewLoader::setModuleDirectory(QStringLiteral(DEDERU_MODULE_DIR));
        Configuration::setup({Configuration::kBrowserAllowedHostSuffixes + QStringLiteral("=127.0.0.1")});
        Animator::setDurationsZero(true);
    });
}
