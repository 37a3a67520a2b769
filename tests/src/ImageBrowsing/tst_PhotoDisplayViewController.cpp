/*
 * Presents a picture viewer inside a navigation controller and checks what it shows while its
 * download runs, ends, fails or is cancelled. init() builds a new delegate, phone window, root
 * controller and loopback server; a test then sets a route (or starts a directory server of its
 * own), calls open() and waits on the viewer's state. The route decides the case: a slow answer
 * leaves time to look at a half-finished download, a bad one must end in the HUD. Request counts
 * and the network indicator show whether a download is left over or started twice. The indicator,
 * device and application objects are shared by the whole process, so cleanup() puts them back.
 */
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>

#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "ImageBrowsing/PhotoDisplayViewController.h"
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
#include "UI/NavigationBar.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/StatusBar.h"
#include "UI/Window.h"
#include "support/LoopbackCamera.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

// An upper limit only: the QTRY macros go on as soon as their condition holds, so a passing run
// does not spend this time.
constexpr int kSettleMs = 30000;
constexpr int kPauseMs = 400; // between the pieces of a slow answer

using Route = LoopbackHttpServer::Route;

QByteArray picture()
{
    return LoopbackCamera::jpeg(QColor(40, 90, 200), QSize(300, 200));
}

// Cuts the picture into three pieces with a pause between them, about 800 ms in all, in which a
// test can look at an unfinished download. The last piece runs to the end of the data and so takes
// the remainder of the division: 1000 bytes would go out as 333, 333 and 334.
Route slowPicture(bool withLength)
{
    const QByteArray body = picture();
    const qsizetype third = body.size() / 3;
    LoopbackHttpServer::HeaderList headers{{"Content-Type", "image/jpeg"}};
    if (withLength)
        headers.append({"Content-Length", QByteArray::number(body.size())});
    return Route::inPieces({body.first(third), body.sliced(third, third), body.sliced(2 * third)}, kPauseMs, headers);
}

} // namespace

// Lets QTest keep a Route in a data table column and QFETCH read it back. The macro has to stand
// at global scope, hence its place after the namespace.
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)

class tst_PhotoDisplayViewController : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<LoopbackHttpServer> m_server;

    // The returned pointer is borrowed: screen and navigation are both made with m_root as parent.
    // The address is set before presenting, so the screen has it by the time it appears.
    PhotoDisplayViewController *open(const QUrl &url)
    {
        auto *screen = new PhotoDisplayViewController(m_root.get());
        screen->setUrl(url.toString());
        auto *navigation = new CustomNavigationController(screen, m_root.get());
        navigation->setModalTransitionStyle(ViewController::ModalTransitionStyle::CrossDissolve);
        m_root->presentViewController(navigation, true);
        return screen;
    }

    bool showsHUD() const
    {
        // The text is compared as well as the visibility, so a HUD shown for another reason does
        // not count as a failed load. There may be no HUD at all, hence the null test.
        SPTwitterStatusActivityIndicatorWindow *hud = m_delegate->hudView();
        return hud && hud->isVisible()
               && hud->activityIndicatorView()->descriptionText() == Bundle::localizedString("FullscreenReloadFailed"_tk);
    }

    // init() calls this for the phone; a test that needs a tablet calls it again, which replaces
    // window and root, so it must come before open(). The idiom is set first so that both are
    // built under it. The return type is void because QVERIFY leaves a function with a plain
    // return.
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
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // Screens here are presented and dismissed with animation; zero durations keep the waits
        // from depending on it.
        Animator::setDurationsZero(true);
    }

    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<LocationsAppDelegate>();
        startWindow(UserInterfaceIdiom::Phone);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->start());
    }

    void cleanup()
    {
        // The root goes first and takes the screens made under it along while the server still
        // runs.
        m_root.reset();
        m_window.reset();
        m_server.reset();
        // A failure test ends with a call on the delegate still pending, so it is cancelled before
        // the delegate goes.
        if (m_delegate)
            DelayedCall::cancelPreviousPerformRequests(m_delegate.get());
        m_delegate.reset();
        // A count left over from one test would upset the exact comparisons with 0 and 1 in the
        // next.
        NetworkIndicator::shared().resetNetworkUse();
        Device::currentDevice().reset();
        Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::Default);
    }

    void pieFollowsTheDownload_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("announced length") << true;
        QTest::newRow("no length") << false;
    }

    void pieFollowsTheDownload()
    {
        QFETCH(bool, withLength);
        m_server->setRoute(QStringLiteral("/daylight.jpg"), slowPicture(withLength));
        PhotoDisplayViewController *screen = open(m_server->url(QStringLiteral("/daylight.jpg")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kSettleMs);
        QCOMPARE(screen->title(), Bundle::localizedString("ShowWebcamDaylight"_tk));
        SPRoundProgressView *pie = screen->progressView();
        QVERIFY(pie && pie->isVisible());
        QCOMPARE(pie->size(), QSize(37, 37));

        // Between the pieces: part of the way with a length, at 0.1 without one.
        QTRY_VERIFY_WITH_TIMEOUT(screen->receivedBytes() > 0 || (!withLength && pie->progress() == 0.1f), kSettleMs);
        if (withLength) {
            // More than 0.1 tells real progress from the fixed value shown when the length is
            // unknown; less than 1 shows that pieces are still to come.
            QVERIFY(pie->progress() > 0.1f && pie->progress() < 1.0f);
            // Encodes the picture a second time, so this relies on the encoder giving the same
            // size for the same image.
            QCOMPARE(screen->expectedBytes(), picture().size());
        } else {
            QCOMPARE(pie->progress(), 0.1f);
            // -1 means that no length was announced. The cast gives QCOMPARE two operands of the
            // same type.
            QCOMPARE(screen->expectedBytes(), qint64(-1));
        }
        QCOMPARE(NetworkIndicator::shared().count(), 1);

        // The checks that follow do not wait: pie, loading flag and indicator must already be
        // settled when the image is there.
        QTRY_VERIFY_WITH_TIMEOUT(screen->imageScrollView()->hasImage(), kSettleMs);
        QVERIFY(!pie->isVisible());
        QCOMPARE(pie->progress(), 1.0f);
        QCOMPARE(screen->imageSize(), QSizeF(300, 200));
        QVERIFY(!screen->isLoading());
        QCOMPARE(NetworkIndicator::shared().count(), 0);
        QVERIFY(!showsHUD());
    }

    void failuresShowTheHUD_data()
    {
        QTest::addColumn<Route>("route");
        Route notModified = Route::text({}, 304);
        QTest::newRow("404") << Route::text("gone", 404);
        QTest::newRow("304") << notModified;
        // The body is a whole, decodable picture, so only the status can be the reason to refuse
        // it.
        Route partial = Route::text(picture(), 206);
        QTest::newRow("206 with a picture") << partial;
        QTest::newRow("not a picture") << Route::text("<html>no picture</html>");
        Route closed;
        closed.closeWithoutAnswer = true;
        QTest::newRow("connection closed") << closed;
        QTest::newRow("more than the cap announced")
            << Route::inPieces({QByteArray("\xff\xd8", 2)}, 0,
                               {{"Content-Type", "image/jpeg"},
                                {"Content-Length", QByteArray::number(PhotoDisplayViewController::kMaxImageBytes + 1)}});
        // No length is announced and the function hands out another 256 KiB whatever it is asked,
        // so the answer never ends by itself. Only counting the received bytes can stop this
        // download.
        Route endless = Route::inPieces({}, 0, {{"Content-Type", "image/jpeg"}});
        endless.pieces = [](qint64) { return QByteArray(256 * 1024, 'x'); };
        QTest::newRow("more than the cap sent") << endless;
    }

    void failuresShowTheHUD()
    {
        QFETCH(Route, route);
        m_server->setRoute(QStringLiteral("/daylight.jpg"), route);
        PhotoDisplayViewController *screen = open(m_server->url(QStringLiteral("/daylight.jpg")));
        QTRY_VERIFY_WITH_TIMEOUT(showsHUD(), kSettleMs);
        QVERIFY(!screen->isLoading());
        QVERIFY(!screen->progressView()->isVisible());
        QVERIFY(!screen->imageScrollView()->hasImage());
        QCOMPARE(NetworkIndicator::shared().count(), 0);
        // The server sees the end of a connection later than the viewer does, so this one waits.
        // For the endless answer it shows that the viewer really dropped the connection.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kSettleMs);
        // The HUD goes by itself.
        QCOMPARE(DelayedCall::pendingCount(m_delegate.get()), 1);
    }

    void closingCancelsAndComingBackStartsNoSecondDownload()
    {
        m_server->setRoute(QStringLiteral("/daylight.jpg"), slowPicture(true));
        PhotoDisplayViewController *screen = open(m_server->url(QStringLiteral("/daylight.jpg")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->receivedBytes() > 0, kSettleMs);

        // Another screen over it and away again: the running download goes on alone.
        ViewController cover;
        // cover lives on the stack, so it has to be dismissed before the test returns. The detour
        // also has to fit into the pauses of the slow answer, as the download must still be
        // running afterwards.
        ViewController *navigation = screen->navigationController();
        navigation->presentViewController(&cover, false);
        QTRY_VERIFY_WITH_TIMEOUT(cover.isAppeared(), kSettleMs);
        navigation->dismissViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kSettleMs);
        QVERIFY(screen->isLoading());
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(NetworkIndicator::shared().count(), 1);

        // Closing (the screen goes with its maker) cancels it.
        navigation->dismissViewController(false);
        // With nothing presented over it any more, the same call that removed the cover now closes
        // the navigation controller itself, which the root's empty slot confirms.
        QTRY_COMPARE_WITH_TIMEOUT(m_root->presentedViewController(), nullptr, kSettleMs);
        // Deleting the screen must release the indicator at once, as the next line does not wait.
        // Going before m_root, it is no longer among the children that cleanup() destroys.
        delete screen;
        QCOMPARE(NetworkIndicator::shared().count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 0, kSettleMs);
        QCOMPARE(m_server->requestCount(), 1);
    }

    void tabletDoneCloses()
    {
        startWindow(UserInterfaceIdiom::Pad);
        m_server->setRoute(QStringLiteral("/daylight.jpg"), Route::text(picture()));
        PhotoDisplayViewController *screen = open(m_server->url(QStringLiteral("/daylight.jpg")));
        // The scroll view may not exist yet just after open(), so the pointer is tested on every
        // try.
        QTRY_VERIFY_WITH_TIMEOUT(screen->imageScrollView() && screen->imageScrollView()->hasImage(), kSettleMs);
        BarButtonItem *done = screen->navigationItem()->leftBarButtonItem();
        QVERIFY(done);
        done->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_root->presentedViewController(), nullptr, kSettleMs);
    }

    void phoneBarSitsBelowTheStatusBar()
    {
        // Opened with the status bar shown: the strip turns translucent over the screen, and the
        // bar with its title and back item stays below it.
        QVERIFY(!Application::sharedApplication().isStatusBarHidden());
        m_server->setRoute(QStringLiteral("/daylight.jpg"), Route::text(picture()));
        PhotoDisplayViewController *screen = open(m_server->url(QStringLiteral("/daylight.jpg")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->imageScrollView() && screen->imageScrollView()->hasImage(), kSettleMs);
        QCOMPARE(Application::sharedApplication().statusBarStyle(), Application::StatusBarStyle::BlackTranslucent);
        NavigationBar *bar = screen->navigationController()->navigationBar();
        QVERIFY(m_window->statusBar()->isVisible());
        // mapTo gives the bar's top edge in window coordinates, so it must equal the height of the
        // status bar above it.
        QTRY_COMPARE_WITH_TIMEOUT(bar->mapTo(m_window.get(), QPoint()).y(), StatusBar::Height, kSettleMs);
        QVERIFY(bar->isVisible());
        // The picture still fills the screen behind the translucent bars.
        QCOMPARE(screen->view()->mapTo(m_window.get(), QPoint()).y(), 0);
    }

    void rendersTheDayAndNightPicture()
    {
        OfflineDirectoryServer directory;
        // The directory server runs on a thread of its own and is local to this test; the picture
        // is waited for below, before it goes.
        QVERIFY(directory.start(LoopbackHttpServer::Mode::OwnThread));
        const QString id = OfflineDirectory::webcamId(2);
        PhotoDisplayViewController *screen = open(QUrl(directory.baseURL() + QStringLiteral("/daylight/daylight/webcam/%1.jpg").arg(id)));
        QTRY_VERIFY_WITH_TIMEOUT(screen->imageScrollView() && screen->imageScrollView()->hasImage(), kSettleMs);
        QCOMPARE(screen->imageSize(), QSizeF(640, 360));
        const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
        // mkpath also succeeds when the folder exists, while save() would not create a missing
        // one.
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(m_window->grab().save(dir + QStringLiteral("/daylight-phone.png")));
    }
};

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(tst_PhotoDisplayViewController)
#include "tst_PhotoDisplayViewController.moc"
