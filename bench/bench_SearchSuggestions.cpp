// The phone search screen's place suggestions: from the last keystroke, once the 0.7 s wait after it
// has passed, until the suggestion list is painted, with the offline directory's place search on
// 127.0.0.1. The goal is under 20 ms beyond the wait and the place service's answer; the answer
// alone is timed in the same iteration (a direct request of the same text) and reported beside it.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTest>

#include "BenchmarkMain.h"
#include "CamLists/WebcamsSearchViewController.h"
#include "DataModel/LocationsList.h"
#include "DataModel/PlaceSearch.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "App/LocationsAppDelegate.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "UI/NavigationController.h"
#include "UI/SearchBar.h"
#include "UI/TableView.h"
#include "UI/TextField.h"
#include "UI/Window.h"

namespace {

// Paints what changed now, as the next frame would.
void paint(Window &window)
{
    QCoreApplication::processEvents();
    window.repaint();
}

void BM_SearchSuggestionsAfterLastKeystroke(benchmark::State &state)
{
    OfflineDirectoryServer server;
    if (!server.start(LoopbackHttpServer::Mode::OwnThread)) {
        state.SkipWithError("the place service did not start");
        return;
    }
    server.setCredentials(QString(), QStringLiteral("bench"), QStringLiteral("bench"));
    QVariantMap settings = server.configuration();
    settings.insert(QStringLiteral("GeoServiceAccount"), QStringLiteral("bench"));
    settings.insert(QStringLiteral("GeoServiceToken"), QStringLiteral("bench"));
    UserDefaults::standardUserDefaults().setArgumentValues(settings);

    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexSearch);
    Window window;
    WebcamsSearchViewController screen;
    NavigationController navigation(&screen);
    window.setRootViewController(&navigation);
    window.show();
    if (!QTest::qWaitFor([&] { return screen.isAppeared(); }, 10000)) {
        state.SkipWithError("the screen did not appear");
        return;
    }
    Clock::setFixedSeconds(1700000000);
    SearchBar *bar = screen.searchBar();
    bar->becomeFirstResponder();
    TableView *list = screen.searchLocations();
    const QStringList texts{QStringLiteral("Zu"), QStringLiteral("Spring"), QStringLiteral("S"), QStringLiteral("Ber")};
    double answerMs = 0;
    double beyondMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        const QString text = texts.at(iteration++ % texts.size());
        QElapsedTimer answer;
        answer.start();
        PlaceSearch::objectWithUrl(PlaceSearch::searchAddress(text));
        const double answered = answer.nsecsElapsed() / 1e6;

        LocationsList::sharedLocationsList()->removeAllSearchLocations();
        bar->setText(QString());
        screen.textDidChange(bar, QString());
        paint(window);
        QTest::keyClicks(bar->searchField(), text);
        paint(window);
        const int expected = int(PlaceSearch::placesFromAnswer(PlaceSearch::objectWithUrl(PlaceSearch::searchAddress(text))).size());

        QElapsedTimer timer;
        timer.start();
        // Just past the wait (exactly its length may fall short by a rounding of the clock's seconds).
        Clock::advance(WebcamsSearchViewController::kSuggestionDelay + 0.001);
        if (!QTest::qWaitFor([&] { return list->isVisible() && list->numberOfRowsInSection(0) == expected
                                          && LocationsList::sharedLocationsList()->getCount(WebcamListTypePlaceResults) == expected; },
                             10000)) {
            state.SkipWithError("the suggestions did not come");
            break;
        }
        paint(window);
        const double total = timer.nsecsElapsed() / 1e6;
        state.SetIterationTime(total / 1e3);
        answerMs += answered;
        beyondMs += std::max(0.0, total - answered);
    }
    if (iteration > 0) {
        state.counters["place_answer_ms"] = answerMs / iteration;
        state.counters["beyond_answer_ms"] = beyondMs / iteration;
    }
    Clock::useSystemTime();
    window.setRootViewController(nullptr);
}
BENCHMARK(BM_SearchSuggestionsAfterLastKeystroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
