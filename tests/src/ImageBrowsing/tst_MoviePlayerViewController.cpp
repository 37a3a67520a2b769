/*
 * Serves small movies from a local HTTP server, opens them through the app delegate and checks how
 * the movie screen behaves until it closes: by itself at the movie's end, after an alert giving a
 * reason, or by Done or Escape. init() builds servers, delegate and a visible parent controller
 * anew for each data row, and cleanup() closes a player still open before it takes them down.
 * Tests open a movie with play() and keep it in a QPointer, because the player can be destroyed
 * whenever the event loop runs. The fetch deadline, the animation durations and the environment
 * variable that makes starts be ignored are process-wide, so cleanup() puts them back.
 */
#include <QPointer>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/Bundle.h"
#include "Foundation/FreedMemory.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/ZRBarButtonItem.h"
#include "Net/HttpClient.h"
#include "App/LocationsAppDelegate.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "ImageBrowsing/MoviePlayerViewController.h"
#include "MoviePlayback/MediaMoviePlayback.h"
#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/Toolbar.h"
#include "UI/Animator.h"
#include "UI/ViewController.h"
#include "support/PanelButtons.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

// Upper bound in milliseconds for each wait. The waits end as soon as their condition holds, so
// the full time is spent only when a test fails.
constexpr int kTimeout = 30000;

// Two seconds of a 64×48 H.264 picture in MP4 with its index first, as time-lapse movies come: the
// offline directory's movie.
QByteArray movieFixture()
{
    return OfflineDirectory::timelapseMovie();
}

} // namespace

class tst_MoviePlayerViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name plus _data and calls it once per row,
    // with init() and cleanup() around each row.
    void aMovieThatCannotPlaySaysWhy_data();
    void aMovieThatCannotPlaySaysWhy();
    void aMovieFromTheNetworkPlaysToItsEnd_data();
    void aMovieFromTheNetworkPlaysToItsEnd();
    void aPlayerThatSitsStillIsStartedAgainThenGivenUp_data();
    void aPlayerThatSitsStillIsStartedAgainThenGivenUp();
    void aPieShowsHowFarTheMovieCameAndDoneStopsItsFetch();
    void doneSitsInABarAsOnEveryScreen();
    void aClosedPlayerGoesAndHandsItsMemoryBack_data();
    void aClosedPlayerGoesAndHandsItsMemoryBack();

private:
    // Null unless the delegate made a MoviePlayerViewController and m_parent presents exactly that
    // one, so callers verify the result before using it.
    MoviePlayerViewController *play(const QString &path);
    // Until the player is gone or shows an alert; whether it played meanwhile, and the alert's words.
    bool watchToTheEnd(const QPointer<MoviePlayerViewController> &movie, int timeoutMs, bool *played, QString *alerted);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LoopbackHttpServer> m_server;
    // A second server, so that a redirect to it leaves the first one. Its request count shows
    // whether the player followed.
    std::unique_ptr<LoopbackHttpServer> m_elsewhere;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_parent;
};

void tst_MoviePlayerViewController::initTestCase()
{
    MoviePlaybackLoader::setModuleDirectory(TestFolders::modules());
    // The back end the program plays on, chosen as its start chooses it: FFmpeg's where installed,
    // unless the run names one.
    const bool named = qEnvironmentVariableIsSet("QT_MEDIA_BACKEND");
    // The variable was read before this call because the call may set it itself; afterwards a
    // value named by the run could not be told from the chosen one.
    MoviePlaybackLoader::chooseMediaBackend();
    if (!named && !MoviePlaybackLoader::ffmpegBackendPath().isEmpty())
        QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), QByteArray("ffmpeg"));
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    // An empty fixture would otherwise show up later as movies that cannot play, far from its
    // cause.
    QVERIFY(!movieFixture().isEmpty());
}

// Runs before each row. Routes are set before their server starts, and the second server starts
// before its address is written into the redirect.
void tst_MoviePlayerViewController::init()
{
    Animator::setDurationsZero(true);
    m_paths = std::make_unique<TestPaths>();
    m_server = std::make_unique<LoopbackHttpServer>();
    LoopbackHttpServer::Route movie;
    movie.headers = {{"Content-Type", "video/mp4"}};
    movie.body = movieFixture();
    m_server->setRoute(QStringLiteral("/timelapse.mp4"), movie);
    // The header claims a movie while the body is HTML, so only a look at the content can tell the
    // two apart.
    LoopbackHttpServer::Route notAMovie = LoopbackHttpServer::Route::text("<html>Moved elsewhere</html>");
    notAMovie.headers = {{"Content-Type", "video/mp4"}};
    m_server->setRoute(QStringLiteral("/garbage.mp4"), notAMovie);
    // One byte past what the player holds: refused before it could be played.
    LoopbackHttpServer::Route tooLarge = movie;
    // Padded at the end with zero bytes, so the front is still the good movie and its size is what
    // sets it apart.
    tooLarge.body = movieFixture().leftJustified(int(MoviePlayerViewController::kMaxMovieBytes) + 1, '\0');
    m_server->setRoute(QStringLiteral("/huge.mp4"), tooLarge);
    // Arriving in eight pieces a while apart.
    LoopbackHttpServer::Route slow = movie;
    // Rounded up so that no ninth piece is left over: 8000 bytes give pieces of 1001, seven full
    // ones and a last of 993. At 400 ms apart the fetch lasts about three seconds, long enough to
    // look at the screen while it loads.
    slow.dripChunkSize = int(movie.body.size() / 8) + 1;
    slow.dripIntervalMs = 400;
    m_server->setRoute(QStringLiteral("/slow.mp4"), slow);
    // A body that is no movie container, whatever it says it is: a playlist the media libraries
    // would follow.
    LoopbackHttpServer::Route playlist = LoopbackHttpServer::Route::text("#EXTM3U\n#EXTINF:2,\nhttp://127.0.0.1:9/a.mp4\n");
    playlist.headers = {{"Content-Type", "video/mp4"}};
    m_server->setRoute(QStringLiteral("/playlist.mp4"), playlist);
    // One byte at a time, steadily: never silent, never done.
    LoopbackHttpServer::Route drip = movie;
    // At 100 ms a byte, about 30 bytes come in the 3 s the test allows. Data keeps arriving, so a
    // limit on silence would not end this fetch; a limit on its whole length does.
    drip.dripChunkSize = 1;
    drip.dripIntervalMs = 100;
    m_server->setRoute(QStringLiteral("/drip.mp4"), drip);
    m_elsewhere = std::make_unique<LoopbackHttpServer>();
    m_elsewhere->setRoute(QStringLiteral("/timelapse.mp4"), movie);
    QVERIFY(m_elsewhere->start(LoopbackHttpServer::Mode::OwnThread));
    m_server->setRoute(QStringLiteral("/moved.mp4"),
                       LoopbackHttpServer::Route::redirect(m_elsewhere->url(QStringLiteral("/timelapse.mp4")).toEncoded()));
    // A relative target stays on the same server, unlike the redirect above.
    m_server->setRoute(QStringLiteral("/here.mp4"), LoopbackHttpServer::Route::redirect("/timelapse.mp4"));
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_parent = std::make_unique<ViewController>();
    m_parent->view()->resize(320, 480);
    m_parent->view()->show();
    // Qt counts a widget as visible only if its ancestors are shown, so the visibility checks and
    // clicks of the tests need this window up first.
    QVERIFY(QTest::qWaitForWindowExposed(m_parent->view()));
}

void tst_MoviePlayerViewController::cleanup()
{
    // Some tests end with the player still open, and a failed check returns from the middle of a
    // test. The cast gives null when there is no movie, and nothing is finished then.
    if (auto *movie = qobject_cast<MoviePlayerViewController *>(m_delegate->movieController()))
        movie->finish();
    // Closing needs the event loop, so the delegate must have let go of the player before the
    // parent, the delegate and the servers are destroyed under it.
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->movieController() == nullptr, kTimeout);
    m_parent.reset();
    m_delegate.reset();
    m_server.reset();
    m_elsewhere.reset();
    m_paths.reset();
    // Restored here rather than in the tests that change them, so that a test which fails early
    // does not pass its settings on to the next.
    MoviePlayerViewController::setFetchDeadlineMs(MoviePlayerViewController::kFetchDeadlineMs);
    qunsetenv("DEDERU_TEST_MOVIE_STARTS_IGNORED");
    Animator::setDurationsZero(false);
}

bool tst_MoviePlayerViewController::watchToTheEnd(const QPointer<MoviePlayerViewController> &movie, int timeoutMs,
                                                  bool *played, QString *alerted)
{
    // Returns false only on timeout. The lambda runs again between rounds of events and reads both
    // results as well as writing them, so callers start with false and an empty string. Once seen
    // playing, *played stays true. The pointer is checked each time because the player may have
    // been destroyed in between.
    return QTest::qWaitFor(
        [&] {
            *played = *played || (movie && movie->isPlaying());
            if (movie && movie->failureAlert())
                *alerted = movie->failureAlert()->message();
            // A player that closed by itself leaves the alert text empty, which is how callers
            // tell a normal end from a failure.
            return m_parent->presentedViewController() == nullptr || !alerted->isEmpty();
        },
        timeoutMs);
}

MoviePlayerViewController *tst_MoviePlayerViewController::play(const QString &path)
{
    m_delegate->playMovie(m_server->url(path), m_parent.get());
    auto *movie = qobject_cast<MoviePlayerViewController *>(m_delegate->movieController());
    return movie && m_parent->presentedViewController() == movie ? movie : nullptr;
}

void tst_MoviePlayerViewController::aMovieThatCannotPlaySaysWhy_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    const QString noMovie = QStringLiteral("no movie");
    QTest::newRow("not a movie") << "/garbage.mp4" << noMovie;
    QTest::newRow("a playlist") << "/playlist.mp4" << noMovie;
    QTest::newRow("moved to another host") << "/moved.mp4" << QStringLiteral("another host");
    // The 3 s matches the deadline of 3000 ms that the test sets for this path; change both
    // together.
    QTest::newRow("a drip past the deadline") << "/drip.mp4" << QStringLiteral("did not arrive within 3 s");
    QTest::newRow("not found") << "/missing.mp4" << QStringLiteral("404");
    QTest::newRow("too large") << "/huge.mp4"
                               << QStringLiteral("larger than %1 MB").arg(MoviePlayerViewController::kMaxMovieBytes / (1024 * 1024));
}

void tst_MoviePlayerViewController::aMovieThatCannotPlaySaysWhy()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (path == QLatin1String("/drip.mp4"))
        MoviePlayerViewController::setFetchDeadlineMs(3000);
    const QPointer<MoviePlayerViewController> movie = play(path);
    QVERIFY(movie);
    // Connected while the player waits for its answer, so that the count covers its whole closing.
    // The spy can still be read after the player is destroyed.
    QSignalSpy finished(movie.data(), &MoviePlayerViewController::finished);

    QTRY_VERIFY_WITH_TIMEOUT(movie && movie->failureAlert() && movie->failureAlert()->isVisible(), kTimeout);
    QVERIFY(m_server->requestCount(path) >= 1);
    // Counts requests for any path. It holds for each row, and for the redirected one it proves
    // that the other server was never asked.
    QCOMPARE(m_elsewhere->requestCount(), 0);
    AlertView *alert = movie->failureAlert();
    QCOMPARE(alert->title(), Bundle::localizedString("MovieCannotPlayTitle"_tk));
    // With an empty argument the translated sentence shrinks to its fixed beginning: "Cannot play:
    // %1" would give "Cannot play: ". The check therefore needs translations that keep the
    // placeholder at the end.
    const QString lead = Bundle::localizedString("MovieCannotPlay"_tk).arg(QString());
    QVERIFY2(alert->message().startsWith(lead), qPrintable(alert->message()));
    // The player's own reason follows.
    QVERIFY2(alert->message().size() > lead.size(), qPrintable(alert->message()));
    QVERIFY2(alert->message().contains(reason), qPrintable(alert->message()));
    // Nothing of the player covers it: on a desktop the video surface is a native window that
    // stays above every other widget, so only the bar with Done may still show.
    for (const QWidget *widget : movie->view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Direct children are enough, since a widget inside a hidden one is not visible either.
        if (widget != movie->doneBar())
            QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
    }
    // The player stays until the person has read it.
    QCOMPARE(m_parent->presentedViewController(), movie);
    // Zero here and one after Ok show that dismissing the alert is what finishes the player.
    QCOMPARE(finished.count(), 0);

    QVERIFY(clickPanelButton(Bundle::localizedString("Ok"_tk)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_parent->presentedViewController() == nullptr, kTimeout);
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

void tst_MoviePlayerViewController::aMovieFromTheNetworkPlaysToItsEnd_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("its address") << "/timelapse.mp4";
    QTest::newRow("moved on its own server") << "/here.mp4";
}

void tst_MoviePlayerViewController::aMovieFromTheNetworkPlaysToItsEnd()
{
    QFETCH(QString, path);
    const QPointer<MoviePlayerViewController> movie = play(path);
    QVERIFY(movie);
    bool played = false;
    QString alerted;
    // It plays, and ends by itself without any alert.
    QVERIFY(watchToTheEnd(movie, kTimeout, &played, &alerted));
    QVERIFY2(alerted.isEmpty(), qPrintable(alerted + QStringLiteral(" (are the movie plugins of scripts/setup installed?)")));
    QVERIFY(played);
    // Fetched once, by the program itself.
    QCOMPARE(m_server->requestCount(QStringLiteral("/timelapse.mp4")), 1);
}

// A player that sits at the start of the movie, playing nothing: it is started once more and
// plays; if it sits still again, the person is told why instead of watching a still screen.
void tst_MoviePlayerViewController::aPlayerThatSitsStillIsStartedAgainThenGivenUp_data()
{
    QTest::addColumn<int>("startsIgnored");
    QTest::addColumn<bool>("plays");
    QTest::newRow("once: started again, it plays to its end") << 1 << true;
    QTest::newRow("twice: it says so") << 2 << false;
}

void tst_MoviePlayerViewController::aPlayerThatSitsStillIsStartedAgainThenGivenUp()
{
    QFETCH(int, startsIgnored);
    QFETCH(bool, plays);
    // Set before play(), so that it is in place when the player first tries to start.
    qputenv("DEDERU_TEST_MOVIE_STARTS_IGNORED", QByteArray::number(startsIgnored));
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QPointer<MoviePlayerViewController> movie = play(QStringLiteral("/timelapse.mp4"));
    QVERIFY(movie);
    bool played = false;
    QString alerted;
    // Each ignored start costs one stall period before the player reacts, and the second row has
    // two. With a stall of 5 s the limit would be 40 s.
    QVERIFY(watchToTheEnd(movie, kTimeout + 2 * MediaMoviePlayback::kStallMs, &played, &alerted));
    // Guards the first row: had no start been ignored, the movie would simply play and the other
    // checks would pass without testing the restart.
    QVERIFY2(sinceStart.elapsed() >= MediaMoviePlayback::kStallMs, "it did not wait for the player");
    if (plays) {
        QVERIFY2(alerted.isEmpty(), qPrintable(alerted));
        QVERIFY(played);
    } else {
        QVERIFY(!played);
        QVERIFY2(alerted.contains(QStringLiteral("no picture came for %1 s").arg(MediaMoviePlayback::kStallMs / 1000)),
                 qPrintable(alerted));
        QCOMPARE(m_parent->presentedViewController(), movie.data());
    }
}

void tst_MoviePlayerViewController::aPieShowsHowFarTheMovieCameAndDoneStopsItsFetch()
{
    // Watched until it plays.
    QPointer<MoviePlayerViewController> movie = play(QStringLiteral("/slow.mp4"));
    QVERIFY(movie);
    // The first of the eight pieces already brings about 12.5 %, which is over the 10 % asked for.
    QTRY_VERIFY_WITH_TIMEOUT(movie->progressView() && movie->progressView()->isVisible()
                                 && movie->progressView()->progress() > 0.1f,
                             kTimeout);
    QVERIFY(movie->progressView()->progress() < 1.0f);
    // Also stops waiting when the player is gone, so that the next check names the cause instead
    // of a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!movie || movie->isPlaying(), kTimeout);
    QVERIFY2(movie, "the movie ended before it played");
    QVERIFY(!movie->progressView());
    QVERIFY(!movie->failureAlert());
    movie->finish();
    // The first player must be gone before the second play(), which looks up the delegate's
    // current movie controller.
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->movieController() == nullptr, kTimeout);

    // Left while it comes: the fetch ends with the screen.
    movie = play(QStringLiteral("/slow.mp4"));
    QVERIFY(movie);
    QTRY_VERIFY_WITH_TIMEOUT(movie->progressView() && movie->progressView()->isVisible(), kTimeout);
    // Makes the zero below meaningful: a fetch really was running when Done was pressed.
    QVERIFY(HttpClient::shared().runningCount() > 0);
    QVERIFY(movie->doneButton() && movie->doneButton()->barWidget()->isVisible());
    QTest::mouseClick(movie->doneButton()->barWidget(), Qt::LeftButton, {}, movie->doneButton()->barWidget()->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(movie.isNull(), kTimeout);
    // Checked without waiting, so the fetch must have ended by the time the player is destroyed.
    QCOMPARE(HttpClient::shared().runningCount(), 0);
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

// Done is the styled bar button of the live stream's bar, in a black bar across the top, and stays
// above the movie's room.
void tst_MoviePlayerViewController::doneSitsInABarAsOnEveryScreen()
{
    // The slow route keeps the player in its loading state while the bar is examined.
    QPointer<MoviePlayerViewController> movie = play(QStringLiteral("/slow.mp4"));
    QVERIFY(movie);
    QTRY_VERIFY_WITH_TIMEOUT(movie->progressView() && movie->progressView()->isVisible(), kTimeout);
    Toolbar *bar = movie->doneBar();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->geometry(), QRect(0, 0, movie->view()->width(), BarView::standardHeight()));
    QCOMPARE(bar->barStyle(), int(BarView::BarStyleBlack));
    // value(0) gives null for an empty bar, so a missing button fails the comparison instead of
    // reading past the list.
    QCOMPARE(bar->items().value(0), movie->doneButton());
    auto *done = qobject_cast<ZRBarButtonItem *>(movie->doneButton());
    QVERIFY(done && done->button());
    QCOMPARE(done->button()->buttonStyle(), unsigned(ZRButtonStyleBlack));
    QCOMPARE(done->button()->text(), Bundle::localizedString("Done"_tk));
    QVERIFY(done->button()->isVisible());
    QVERIFY(movie->progressView()->geometry().top() >= bar->geometry().bottom());
    const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
    QVERIFY(QDir().mkpath(dir));
    // The picture is for looking at; it is compared with nothing, and the test fails only if it
    // cannot be written.
    QVERIFY(movie->view()->window()->grab().save(dir + QStringLiteral("/movie-done-bar-phone.png")));
}

void tst_MoviePlayerViewController::aClosedPlayerGoesAndHandsItsMemoryBack_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Done") << false;
    QTest::newRow("Escape") << true;
}

// The player's pipeline, its threads and frames go with the screen, and their memory back to the
// system, while the screen that opened it stays.
void tst_MoviePlayerViewController::aClosedPlayerGoesAndHandsItsMemoryBack()
{
    QFETCH(bool, byKey);
    const QPointer<MoviePlayerViewController> movie = play(QStringLiteral("/timelapse.mp4"));
    QVERIFY(movie);
    QTRY_VERIFY_WITH_TIMEOUT(!movie || movie->isPlaying(), kTimeout);
    QVERIFY2(movie, "the movie ended before it could be closed");
    // Taken while the movie plays, so that a higher count afterwards comes from the time of
    // closing.
    const int returned = FreedMemory::returnedCount();
    if (byKey) {
        QTest::keyClick(movie->view(), Qt::Key_Escape);
    } else {
        QVERIFY(movie->doneButton());
        QTest::mouseClick(movie->doneButton()->barWidget(), Qt::LeftButton, {}, movie->doneButton()->barWidget()->rect().center());
    }
    QTRY_VERIFY_WITH_TIMEOUT(movie.isNull(), kTimeout);
    QCOMPARE(m_delegate->movieController(), nullptr);
    // Waited for separately, since the memory may be handed back after the player object is
    // already destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::returnedCount() > returned, kTimeout);
    QVERIFY(m_parent->view()->isVisible());
}

// The class declares Q_OBJECT in a .cpp, so its moc output has to be included at the end, after
// the class definition.
QTEST_MAIN(tst_MoviePlayerViewController)
#include "tst_MoviePlayerViewController.moc"
