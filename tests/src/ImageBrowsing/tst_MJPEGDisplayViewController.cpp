/*
 * Drives the MJPEG viewer from outside, as a user and a camera would: a loopback server plays
 * scripted streams, and the checks read the screen's picture, buttons, progress pie, failure HUD
 * and the requests that reached the server. Before a test runs, init() builds the app delegate, a
 * phone window with a root controller, and the server; open() then presents the screen on that
 * root, and tablet rows rebuild the window first. Network and painting run through the event loop,
 * so results that depend on them are awaited, while effects of a button or tap are checked
 * directly after the call. The delegate, network indicator, device idiom, status bar style and
 * animation durations are shared state, which cleanup() brings back so that one test can't colour
 * the next.
 */
#include <algorithm>
#include <memory>

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "ImageBrowsing/MJPEGDisplayViewController.h"
#include "Interface/CustomNavigationController.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/SPTwitterStatusActivityIndicatorView.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "App/LocationsAppDelegate.h"
#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "Services/NetworkIndicator.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/ImageView.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/LoopbackCamera.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

// Streams settle within seconds even on a loaded machine; the margin only bounds a hung test.
constexpr int kSettleMs = 30000;

// JPEG is lossy, so a decoded frame rarely has the exact colour that was encoded. Each channel may
// differ by up to 39: red 200 matches 239 but not 240. An invalid QColor has zero in its channels
// and so compares like black.
bool isNear(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// Paint events of every widget, counted as they come.
class PaintCounter : public QObject {
public:
    // A filter on the application object sees the events of every widget in the GUI thread,
    // including widgets made after this counter. Counting starts here, so create it only once the
    // paints that don't matter are over.
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Gives 0 for a widget that was never painted, without adding an entry for it.
    int count(const QWidget *widget) const { return m_paints.value(widget); }
    // The painted widgets inside the given one (itself too) other than the one given, by class.
    QStringList othersIn(const QWidget *window, const QWidget *except) const
    {
        // The recorded pointers are dereferenced here, so the painted widgets must still exist
        // when this is called. A widget appears once however often it was painted. With nullptr as
        // the exception no widget is left out.
        QStringList others;
        for (auto it = m_paints.cbegin(); it != m_paints.cend(); ++it) {
            const QWidget *widget = it.key();
            if (widget != except && (widget == window || window->isAncestorOf(widget)))
                others.append(QString::fromLatin1(widget->metaObject()->className()));
        }
        return others;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type check is what makes the cast below valid, since the filter also gets events of
        // objects that are not widgets.
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++m_paints[static_cast<QWidget *>(watched)];
        // Returning true would swallow the event, and the widgets under test would no longer
        // paint.
        return false;
    }

private:
    QHash<const QWidget *, int> m_paints;
};

// A camera's frames of 640x360, each of one colour, as the directory's streams come.
LoopbackHttpServer::Route largeFramesRoute(int intervalMs, int rounds, bool holdOpen = false)
{
    // One part per colour, in the order of colours(), so a test can tell by colour which frame it
    // sees. Tests that need a running stream pass 0 rounds; the one that needs it to fall silent
    // passes one round with holdOpen, so that the connection outlives the last frame.
    QList<QByteArray> parts;
    for (const QColor &colour : LoopbackCamera::colours())
        parts.append(LoopbackCamera::jpeg(colour, QSize(640, 360)));
    LoopbackHttpServer::Route route = LoopbackHttpServer::Route::multipart(parts, intervalMs, rounds);
    route.holdOpen = holdOpen;
    return route;
}

// mkpath also creates missing parent folders and is content with a folder that exists already, so
// this can be called for each picture.
QString outputDir()
{
    const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Qt Test runs the private slots that take no arguments, and a slot named after a test with _data
// appended supplies its rows. The helpers above the slots section are plain methods and are never
// run by themselves.
class tst_MJPEGDisplayViewController : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPaths> m_paths;
    // Source of the failure HUD that showsHUD() looks at.
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<Window> m_window;
    // Parent of the screens and navigation controllers that open() creates, and the controller
    // they are presented on. Resetting it ends their lives too.
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<LoopbackHttpServer> m_server;

    // The screen as the viewer opens it: root of a navigation controller, presented, cross-dissolving.
    MJPEGDisplayViewController *open(const QUrl &url, const QString &user = {}, const QString &password = {})
    {
        // The returned pointer is not the caller's to delete, as the root was given as parent. The
        // address, title and login are set before presenting, so the screen has them all when it
        // comes up.
        auto *screen = new MJPEGDisplayViewController(m_root.get());
        screen->setUrl(url.toString());
        screen->setViewTitle(QStringLiteral("Harbour live"));
        screen->setUser(user);
        screen->setPassword(password);
        auto *navigation = new CustomNavigationController(screen, m_root.get());
        navigation->setModalTransitionStyle(ViewController::ModalTransitionStyle::CrossDissolve);
        m_root->presentViewController(navigation, true);
        return screen;
    }

    // True only for a visible HUD carrying the localized text of a failed reload; a HUD with any
    // other text doesn't count. The pointer is tested first because there may be no HUD at all.
    bool showsHUD() const
    {
        SPTwitterStatusActivityIndicatorWindow *hud = m_delegate->hudView();
        return hud && hud->isVisible()
               && hud->activityIndicatorView()->descriptionText() == Bundle::localizedString("FullscreenReloadFailed"_tk);
    }

    // Reads the image held by the picture view rather than a grab of the screen. One pixel is
    // enough because each frame is of a single colour. Without an image the result is an invalid
    // colour.
    static QColor shownColour(MJPEGDisplayViewController *screen)
    {
        const QImage image = screen->imageScrollView()->imageView()->image();
        return image.isNull() ? QColor() : image.pixelColor(image.rect().center());
    }

    // Runs once from init() and again in tablet rows, which must call it before open(): it
    // replaces the root, and any screen presented on the former one goes with it. The idiom is set
    // first so that the window and controllers are built under it. A failed QVERIFY returns from
    // this helper only, though the test is still marked as failed.
    void startWindow(UserInterfaceIdiom idiom)
    {
        Device::currentDevice().setUserInterfaceIdiom(idiom);
        m_window = std::make_unique<Window>();
        m_root = std::make_unique<ViewController>();
        m_window->setRootViewController(m_root.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When initTestCase() fails, Qt Test runs none of the tests, so missing translations show
        // up here and not as a row of odd HUD failures.
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // Transitions finish at once, which lets tests check the end state right after an action.
        // Tests about fades switch durations back on for themselves.
        Animator::setDurationsZero(true);
    }

    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<LocationsAppDelegate>();
        startWindow(UserInterfaceIdiom::Phone);
        // The scripts are registered before the server starts, so every scripted path is there for
        // the first request. Tests with streams of their own add a route to the running server.
        m_server = std::make_unique<LoopbackHttpServer>();
        LoopbackCamera::serveScripts(*m_server);
        QVERIFY(m_server->start());
    }

    // Qt Test calls this after a failed test as well, so it can't assume that the test ran to its
    // end. The root and its screens go while the window, server and delegate still exist.
    void cleanup()
    {
        // The fade tests leave durations on, also when a check makes them return early.
        Animator::setDurationsZero(true);
        m_root.reset(); // the screens with it
        m_window.reset();
        m_server.reset();
        // Delayed calls still waiting on the delegate are withdrawn before it is deleted;
        // otherwise one could come due on an object that is gone. The delegate may be null if
        // init() stopped before making it.
        if (m_delegate)
            DelayedCall::cancelPreviousPerformRequests(m_delegate.get());
        m_delegate.reset();
        // The tests compare the indicator's count with absolute values such as 0 and 1, so a use
        // left over from a failed test would break the following ones.
        NetworkIndicator::shared().resetNetworkUse();
        Device::currentDevice().reset();
        Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::Default);
    }

    void playsScriptedCameras_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The frames sent that may show: only the newest of each read is decoded, so at least one
        // and at most these.
        QTest::addColumn<int>("frames");
        QTest::addColumn<QColor>("lastColour"); // invalid: nothing shown
        // In the rows below this is the opposite of failed: an answer that simply ends after its
        // frames keeps Pause, and Play comes back only on failure.
        QTest::addColumn<bool>("playing");      // the right item is Pause
        QTest::addColumn<bool>("failed");       // the failure HUD shows
        // Exact for rows without a login, a lower bound for rows with one; see
        // verifyConnections().
        QTest::addColumn<int>("connections");
        // The camera keeps the connection after its last frame, so the test must wait for the
        // picture instead of for the end of loading.
        QTest::addColumn<bool>("staysOpen");

        const QList<QColor> c = LoopbackCamera::colours();
        const QString u = LoopbackCamera::kUser, p = LoopbackCamera::kPassword;
        // Three frames are sent, and the third colour must be the one left showing. A count of 1,
        // 2 or 3 shown frames passes, as frames arriving in one read may be skipped.
        QTest::newRow("parts in many chunks, end markers split") << "chunked" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        QTest::newRow("the same with lengths") << "chunked-lengths" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        QTest::newRow("two images in a part: the first") << "two-images" << "" << "" << 2 << c.at(2) << true << false << 1 << false;
        QTest::newRow("two images in a part with its length")
            << "two-images-lengths" << "" << "" << 2 << c.at(2) << true << false << 1 << false;
        QTest::newRow("frame with an EXIF thumbnail") << "exif-thumbnail" << "" << "" << 1 << c.at(0) << true << false << 1 << false;
        QTest::newRow("frame shown before its boundary comes")
            << "holds-after-frame" << "" << "" << 1 << c.at(2) << true << false << 1 << true;
        QTest::newRow("status 404") << "not-found" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("401 without credentials") << "unauthorized" << "" << "" << 0 << QColor() << false << true << 1 << false;
        // The first request goes without the login and is refused, the second carries it and gets
        // the stream: two connections for one opening of the screen.
        QTest::newRow("401 answered") << "unauthorized" << u << p << 2 << c.at(1) << true << false << 2 << false;
        QTest::newRow("401, wrong password") << "unauthorized" << u << "guess" << 0 << QColor() << false << true << 2 << false;
        // Failure doesn't take away what was already shown. The first colour stays on screen while
        // the HUD appears and the button returns to Play.
        QTest::newRow("empty last part") << "empty-last-part" << "" << "" << 1 << c.at(0) << false << true << 1 << false;
        QTest::newRow("empty last part in the frame's read")
            << "empty-part-same-read" << "" << "" << 1 << c.at(0) << false << true << 1 << false;
        QTest::newRow("ended without any part") << "empty-answer" << "" << "" << 0 << QColor() << false << true << 1 << false;
        // One frame that can't be decoded doesn't end the stream: the second colour still shows
        // and no failure is reported. Compare the row where no picture ever decodes, which does
        // fail.
        QTest::newRow("broken frame skipped") << "broken-then-good" << "" << "" << 1 << c.at(1) << true << false << 1 << false;
        QTest::newRow("a single JPEG") << "single-jpeg" << "" << "" << 1 << c.at(3) << true << false << 1 << false;
        QTest::newRow("boundary announced with its dashes") << "dashed-boundary" << "" << "" << 2 << c.at(1) << true << false << 1 << false;
        // This row and the next two cover the limits on what a camera may send: a part without
        // end, a part whose announced length is too big, and an image too big for the decoder. All
        // must end in failure with nothing shown.
        QTest::newRow("endless part beyond the bound") << "endless-part" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("part announcing more than the bound")
            << "oversized-part" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("image beyond the decoder's limit") << "huge-image" << "" << "" << 0 << QColor() << false << true << 1 << false;
        // Unlike the empty last part, a part that is merely cut short is no failure: the first
        // frame stays, with Pause and without the HUD.
        QTest::newRow("a part cut off by the end of the answer")
            << "cut-last-part" << "" << "" << 1 << c.at(0) << true << false << 1 << false;
        QTest::newRow("a boundary other than the one announced")
            << "wrong-boundary" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("no boundary in the answer") << "no-boundary-lines" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("a login page with status 200") << "login-page" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("parts without a picture") << "parts-without-picture" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("pictures that never decode")
            << "undecodable-pictures" << "" << "" << 0 << QColor() << false << true << 1 << false;
        QTest::newRow("a boundary of dashes only, cut after four dashes")
            << "dashes-only-boundary" << "" << "" << 2 << c.at(1) << true << false << 1 << false;
        QTest::newRow("lines ending in LF alone") << "lf-line-ends" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        QTest::newRow("parts without a header block") << "no-part-headers" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        QTest::newRow("no line end before the next boundary")
            << "no-line-end-before-boundary" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        QTest::newRow("JPEGs one after another") << "jpeg-sequence" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        QTest::newRow("bytes before a part's JPEG") << "bytes-before-jpeg" << "" << "" << 3 << c.at(2) << true << false << 1 << false;
        // Forty frames in one write: far fewer decoded, the newest shown.
        QTest::newRow("many frames in one read: the newest")
            << "many-frames-one-write" << "" << "" << 10 << c.at(3) << true << false << 1 << true;
    }

    void playsScriptedCameras()
    {
        QFETCH(QString, script);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, frames);
        QFETCH(QColor, lastColour);
        QFETCH(bool, playing);
        QFETCH(bool, failed);
        QFETCH(int, connections);
        QFETCH(bool, staysOpen);

        // The script's name doubles as its path on the server.
        MJPEGDisplayViewController *screen = open(m_server->url(QLatin1Char('/') + script), user, password);
        QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kSettleMs);
        QCOMPARE(screen->title(), QStringLiteral("Harbour live"));
        QVERIFY(screen->doneButton() && screen->navigationItem()->leftBarButtonItem() == screen->doneButton());
        // With the connection held open, loading must still be on and count as exactly one network
        // use. The colour is awaited along with the frame count because an earlier frame may show
        // first.
        if (staysOpen) {
            QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 1 && isNear(shownColour(screen), lastColour), kSettleMs);
            QVERIFY(screen->isLoading());
            QCOMPARE(NetworkIndicator::shared().count(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kSettleMs);
            // The screen stops loading before the server has necessarily noticed the end, so the
            // server's side is awaited too.
            QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kSettleMs);
            QCOMPARE(NetworkIndicator::shared().count(), 0);
        }
        // Zero means strictly none. Otherwise anything from one up to the number given is right:
        // with 10, both 1 and 10 pass and 11 fails. The message shows the count found.
        QVERIFY2(frames == 0 ? screen->framesShown() == 0 : screen->framesShown() >= 1 && screen->framesShown() <= frames,
                 qPrintable(QString::number(screen->framesShown())));
        QCOMPARE(screen->navigationItem()->rightBarButtonItem(), playing ? screen->pauseButton() : screen->playButton());
        QCOMPARE(showsHUD(), failed);
        verifyConnections(connections, !user.isEmpty());
        // A user and password written into an address stand before an '@', so none may turn up in
        // a request's target.
        for (const auto &request : m_server->requests())
            QVERIFY(!request.target.contains('@'));
        if (lastColour.isValid()) {
            QVERIFY2(isNear(shownColour(screen), lastColour), qPrintable(shownColour(screen).name()));
            QCOMPARE(screen->imageSize(), QSizeF(LoopbackCamera::kFrameSize));
            // The pie went with the first frame (a later part that fails or is cut off took it back to
            // its start).
            QVERIFY(!screen->progressView()->isVisible());
            // Two kinds of rows have a part beginning after the last good frame. For
            // "empty-last-part" the pie is expected at 0.1, for "chunked" at 1.0, and in both
            // cases it is hidden.
            const bool partAfterFrame = failed || script == QLatin1String("cut-last-part");
            QCOMPARE(screen->progressView()->progress(), partAfterFrame ? 0.1f : 1.0f);
        } else {
            QVERIFY(!screen->imageScrollView()->hasImage());
            QVERIFY(!screen->progressView()->isVisible());
        }
        QVERIFY(screen->progressView()->progress() >= 0.0f && screen->progressView()->progress() <= 1.0f);
    }

    // Without a login, exactly so many requests. With one: the first request goes without it and
    // each later one with it, and nothing is sent after a login was refused. Qt's network layer may
    // send the request with the login once more on a new connection (seen under load when the
    // camera closes the refused connection), so a login the camera took can be followed by the same
    // request.
    void verifyConnections(int connections, bool withLogin)
    {
        // Works on one copy, so the indexes below stay valid even if another request comes in.
        // Because it takes arguments, Qt Test doesn't run this slot as a test of its own.
        const QList<LoopbackHttpServer::Request> requests = m_server->requests();
        // Becomes the failure message, one entry per request, such as "/unauthorized from port
        // 50000 with a login, answered 200".
        QStringList seen;
        for (const auto &request : requests)
            seen << QStringLiteral("%1 from port %2%3, answered %4")
                        .arg(QString::fromLatin1(request.target))
                        .arg(request.peerPort)
                        .arg(request.header("Authorization").isEmpty() ? QString() : QStringLiteral(" with a login"))
                        .arg(request.status);
        const QString what = seen.join(QStringLiteral("; "));
        if (!withLogin) {
            QVERIFY2(requests.size() == connections, qPrintable(what));
            return;
        }
        // The size is checked first; rows with a login expect two connections, so first() is never
        // asked of an empty list.
        QVERIFY2(requests.size() >= connections && requests.first().header("Authorization").isEmpty(),
                 qPrintable(what));
        for (qsizetype i = 1; i < requests.size(); ++i) {
            QVERIFY2(!requests.at(i).header("Authorization").isEmpty(), qPrintable(what));
            // Only the very first request may be refused and still be followed by another. Answers
            // 401, 200, 200 pass; 401, 401 and then a third request fail at i = 2, because the
            // login itself had been refused.
            QVERIFY2(requests.at(i - 1).status != 401 || i == 1, qPrintable(what));
        }
    }

    void unusableAddressFails_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("not an address") << QStringLiteral("no address at all");
        QTest::newRow("no host") << QStringLiteral("http:///video");
        QTest::newRow("another scheme") << QStringLiteral("ftp://127.0.0.1/video");
    }

    void unusableAddressFails()
    {
        QFETCH(QString, address);
        // open() takes a QUrl, which would parse the text before the screen gets it. The raw
        // string is therefore handed over by setUrl() afterwards.
        MJPEGDisplayViewController *screen = open(QUrl());
        screen->setUrl(address);
        QTRY_VERIFY_WITH_TIMEOUT(showsHUD(), kSettleMs);
        QVERIFY(!screen->isLoading());
        QCOMPARE(screen->navigationItem()->rightBarButtonItem(), screen->playButton());
        QCOMPARE(NetworkIndicator::shared().count(), 0);
        // The loopback server is running, so a count of 0 shows that no request was sent to it for
        // an address that can't be used.
        QCOMPARE(m_server->requestCount(), 0);
    }

    void pauseThenPlayStartsANewConnection()
    {
        MJPEGDisplayViewController *screen = open(m_server->url(QStringLiteral("/slow")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 1, kSettleMs);
        QCOMPARE(screen->navigationItem()->rightBarButtonItem(), screen->pauseButton());

        // trigger() acts synchronously: the button, loading state and indicator must have changed
        // before the event loop runs again. Only the closing of the connection at the server takes
        // time.
        screen->pauseButton()->trigger();
        QCOMPARE(screen->navigationItem()->rightBarButtonItem(), screen->playButton());
        QVERIFY(!screen->isLoading());
        QCOMPARE(NetworkIndicator::shared().count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kSettleMs);
        // The last frame stays.
        QVERIFY(screen->imageScrollView()->hasImage());
        // Remembered so that the wait after Play can't be met by a frame of the first connection.
        const int shown = screen->framesShown();

        screen->playButton()->trigger();
        QCOMPARE(screen->navigationItem()->rightBarButtonItem(), screen->pauseButton());
        QVERIFY(screen->isLoading());
        // No events have been processed since Play was triggered, so nothing can have arrived yet
        // and the pie must stand at its starting value. It hides again with the first new frame.
        QVERIFY(screen->progressView()->isVisible());
        QCOMPARE(screen->progressView()->progress(), 0.01f);
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() > shown, kSettleMs);
        QVERIFY(!screen->progressView()->isVisible());
        // Play opens a second connection instead of resuming the first.
        QCOMPARE(m_server->requestCount(QStringLiteral("/slow")), 2);
        QVERIFY(!showsHUD());
    }

    void doneClosesTheConnectionAndTheScreen_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("connected");
        QTest::newRow("while connected") << "slow" << true;
        QTest::newRow("after the stream ended") << "chunked" << false;
    }

    void doneClosesTheConnectionAndTheScreen()
    {
        QFETCH(QString, script);
        QFETCH(bool, connected);
        MJPEGDisplayViewController *screen = open(m_server->url(QLatin1Char('/') + script));
        // Both conditions are needed: a frame has shown, and the stream is still running or
        // already over as the row demands. The two states close the screen in different ways.
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 1 && screen->isLoading() == connected, kSettleMs);
        QPointer<ViewController> navigation = screen->navigationController();

        screen->doneButton()->trigger();
        QVERIFY(!screen->isLoading());
        QCOMPARE(NetworkIndicator::shared().count(), 0);
        // A connection is cancelled first and the screen goes a moment later; without one at once.
        QCOMPARE(DelayedCall::pendingCount(screen), connected ? 1 : 0);
        // The screen may be gone from here on, so only the root and the server are asked.
        QTRY_COMPARE_WITH_TIMEOUT(m_root->presentedViewController(), nullptr, kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kSettleMs);
        QCOMPARE(m_server->requestCount(QLatin1Char('/') + script), 1);
    }

    void tapFadesTheBarOutAndIn()
    {
        MJPEGDisplayViewController *screen = open(m_server->url(QStringLiteral("/holds-after-frame")));
        // This script sends one frame and then holds the connection, so nothing else changes while
        // the bar is tested.
        QTRY_COMPARE_WITH_TIMEOUT(screen->framesShown(), 1, kSettleMs);
        NavigationBar *bar = screen->navigationController()->navigationBar();
        QCOMPARE(bar->barStyle(), int(BarView::BarStyleBlack));
        QVERIFY(bar->isTranslucent());
        QCOMPARE(Application::sharedApplication().statusBarStyle(), Application::StatusBarStyle::BlackTranslucent);

        // Called directly in place of a real tap. With durations at zero the alpha has its final
        // value as soon as the call returns.
        screen->singleTapDetected();
        QCOMPARE(screen->navigationBarAlpha(), 0.0);
        // A faded bar is still there, so it has to let the mouse through; otherwise it would
        // invisibly catch taps meant for the picture. Fading in must undo this or its buttons
        // would stay dead.
        QVERIFY(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        screen->singleTapDetected();
        QCOMPARE(screen->navigationBarAlpha(), 1.0);
        QVERIFY(!bar->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Leaving gives the bars their looks back.
        screen->doneButton()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_root->presentedViewController(), nullptr, kSettleMs);
        QCOMPARE(Application::sharedApplication().statusBarStyle(), Application::StatusBarStyle::Default);
    }

    // Rows shared by the tests that run on both idioms. Each of them needs a _data slot under its
    // own name, which just forwards here.
    void idioms_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::newRow("phone") << false;
        QTest::newRow("tablet") << true;
    }

    // Each frame fades in over the one before, and the fade repaints the picture alone: the views
    // beneath it and the bars are left as they are.
    void fadeRepaintsThePictureAlone_data() { idioms_data(); }
    void fadeRepaintsThePictureAlone()
    {
        QFETCH(bool, tablet);
        if (tablet)
            startWindow(UserInterfaceIdiom::Pad);
        // Frames come every 200 ms while a fade takes 600 ms, so new frames arrive in the middle
        // of a fade and the picture is kept fading.
        m_server->setRoute(QStringLiteral("/large"), largeFramesRoute(200, 0));
        MJPEGDisplayViewController *screen = open(m_server->url(QStringLiteral("/large")));
        // Durations are still zero here, so the presentation is over before animations are turned
        // on. A cross-dissolve running later would repaint other widgets and spoil the count.
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 1 && screen->isAppeared(), kSettleMs);
        Animator::setDurationsZero(false);
        ImageView *picture = screen->imageScrollView()->imageView();
        QTRY_VERIFY_WITH_TIMEOUT(picture->isFading(), kSettleMs);
        QCOMPARE(picture->fadeAnimation()->objectName(), QString::fromLatin1(ImageScrollView::kUpdateTransition));
        QCOMPARE(picture->fadeAnimation()->duration(), 600);

        PaintCounter paints;
        const int framesBefore = screen->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= framesBefore + 3, kSettleMs);
        // More than the three awaited may have arrived, so the real number is used. Painting just
        // once per frame would give paints equal to frames and fail; the fade has to add paints in
        // between.
        const int frames = screen->framesShown() - framesBefore;
        // Ticks of the fade between the frames.
        QVERIFY2(paints.count(picture) > frames, qPrintable(QStringLiteral("%1 paints, %2 frames").arg(paints.count(picture)).arg(frames)));
        // The screen's own widgets; the status bar's network spinner runs apart from it.
        const QStringList others = paints.othersIn(screen->navigationController()->view(), picture);
        QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char(' '))));
    }

    // A stream that stops sending leaves the screen still once the last fade ended.
    void nothingRepaintsWithoutAFrame_data() { idioms_data(); }
    void nothingRepaintsWithoutAFrame()
    {
        QFETCH(bool, tablet);
        if (tablet)
            startWindow(UserInterfaceIdiom::Pad);
        m_server->setRoute(QStringLiteral("/stops"), largeFramesRoute(300, 1, true));
        MJPEGDisplayViewController *screen = open(m_server->url(QStringLiteral("/stops")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 1 && screen->isAppeared(), kSettleMs);
        Animator::setDurationsZero(false);
        const QList<QColor> colours = LoopbackCamera::colours();
        // All three conditions are needed: the last part being sent doesn't mean it is decoded,
        // and its fade still repaints after the image is set.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->partsSent() == colours.size() && isNear(shownColour(screen), colours.last())
                                     && !screen->imageScrollView()->imageView()->isFading(),
                                 kSettleMs);
        // The connection must still be open, or the stillness would only show that an ended stream
        // paints nothing.
        QVERIFY(screen->isLoading());

        PaintCounter paints;
        // Long enough for many ticks of any animation left running.
        QTest::qWait(1000);
        // No widget is excepted here: even the picture must not repaint.
        const QStringList painted = paints.othersIn(screen->navigationController()->view(), nullptr);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(QLatin1Char(' '))));
    }

    // A frame shown at half its size or less is decoded smaller, the picture keeping the frame's
    // size for the zoom; zoomed in, the next frame comes whole.
    void framesDecodeAtTheSizeShown_data() { idioms_data(); }
    void framesDecodeAtTheSizeShown()
    {
        QFETCH(bool, tablet);
        if (tablet)
            startWindow(UserInterfaceIdiom::Pad);
        m_server->setRoute(QStringLiteral("/large"), largeFramesRoute(100, 0));
        MJPEGDisplayViewController *screen = open(m_server->url(QStringLiteral("/large")));
        ImageScrollView *view = nullptr;
        // The view is assigned inside the condition, so the wait goes on until it exists and it is
        // non-null afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 3 && (view = screen->imageScrollView()), kSettleMs);
        const QSize frameSize(640, 360);
        QCOMPARE(screen->imageSize(), QSizeF(frameSize));
        // Device pixels per frame pixel. The zoom alone isn't enough, because a dense display
        // shows more pixels at the same zoom.
        const qreal shown = view->zoomScale() * view->devicePixelRatioF();
        // The phone fits the frame into its width, the tablet too (above its own size).
        QCOMPARE(shown <= 0.5, !tablet);
        // Finds the largest power of two, up to 8, by which the frame can shrink and still cover
        // its pixels on screen. For shown = 0.5, doubling once gives exactly 1.0 and is accepted,
        // so shrink is 2 and the image 320x180. For 0.2 it is 4 and 160x90; above 0.5 it stays 1.
        int shrink = 1;
        while (shrink < 8 && shown * shrink * 2 <= 1.0)
            shrink *= 2;
        // Waits for one more frame, so that the image examined arrived after the scale was read.
        const int first = screen->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() > first, kSettleMs);
        QImage image = view->imageView()->image();
        QCOMPARE(image.size(), frameSize / shrink);
        // The smaller image makes up for its size with its device pixel ratio: 320x180 at ratio 2
        // still measures 640x360. Without that the zoom limits and layout would change with the
        // decoding size.
        QCOMPARE(image.deviceIndependentSize(), QSizeF(frameSize));
        QCOMPARE(view->currentImageSize(), QSizeF(frameSize));
        const QList<QColor> colours = LoopbackCamera::colours();
        // The stream runs on, so which colour is showing can't be known, only that it is one of
        // those sent.
        QVERIFY2(std::any_of(colours.cbegin(), colours.cend(),
                             [&](const QColor &colour) { return isNear(shownColour(screen), colour); }),
                 qPrintable(shownColour(screen).name()));

        // Zooming doesn't sharpen the image already there. The full size comes with a later frame,
        // hence the wait below.
        view->setZoomScale(view->maximumZoomScale());
        QVERIFY(view->zoomScale() * view->devicePixelRatioF() >= 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->image().size(), frameSize, kSettleMs);
        QCOMPARE(view->imageView()->image().deviceIndependentSize(), QSizeF(frameSize));
    }

    void rendersALiveWebcamOfTheOfflineDirectory_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::newRow("phone") << false;
        QTest::newRow("tablet") << true;
    }

    void rendersALiveWebcamOfTheOfflineDirectory()
    {
        QFETCH(bool, tablet);
        if (tablet)
            startWindow(UserInterfaceIdiom::Pad);
        // The stream comes from this server and not from m_server. It is local and ends before
        // cleanup() runs, which is why the test closes the screen itself first.
        OfflineDirectoryServer directory;
        QVERIFY(directory.start(LoopbackHttpServer::Mode::OwnThread));
        const OfflineDirectory::Camera *streaming = nullptr;
        for (const OfflineDirectory::Camera &camera : OfflineDirectory::cameras()) {
            if (camera.mjpeg && camera.index > 0) {
                streaming = &camera;
                break;
            }
        }
        // The search may find no camera, and the pointer is dereferenced below.
        QVERIFY(streaming);
        MJPEGDisplayViewController *screen = open(QUrl(directory.baseURL() + QStringLiteral("/mjpeg/") + streaming->id));
        screen->setViewTitle(streaming->title);
        QTRY_VERIFY_WITH_TIMEOUT(screen->framesShown() >= 2, kSettleMs);
        QVERIFY(screen->isLoading());
        QCOMPARE(screen->imageSize(), QSizeF(640, 360));
        QVERIFY(!showsHUD());
        QTRY_COMPARE_WITH_TIMEOUT(screen->title(), streaming->title, kSettleMs);
        // The stream fills the window's width, on the tablet as on the phone.
        ImageScrollView *view = screen->imageScrollView();
        QVERIFY(view);
        // Two pixels are allowed for rounding. A view 320 wide needs a zoom of 0.5, as 0.5 * 640
        // is 320.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(view->zoomScale() * 640 - view->width()) <= 2, kSettleMs);
        QCOMPARE(view->width(), m_window->width());
        // Only the saving is checked; the pictures are left in the output folder for looking at.
        QVERIFY(m_window->grab().save(outputDir() + (tablet ? QStringLiteral("/stream-tablet.png") : QStringLiteral("/stream-phone.png"))));
        screen->doneButton()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_root->presentedViewController(), nullptr, kSettleMs);
        QCOMPARE(NetworkIndicator::shared().count(), 0);
    }
};

// The test class is declared in this .cpp, so the meta-object code that moc generates for it has
// to be included below; without it the program wouldn't link.
QTEST_MAIN(tst_MJPEGDisplayViewController)
#include "tst_MJPEGDisplayViewController.moc"
