/*
 * Tests Window as the host of view controllers: its size, the status bar strip, the keys that go
 * back or scroll, and the turning of the screen. Much of the state behind this is shared by the
 * whole process: Device, Application and NetworkIndicator are put back in init(), while a test
 * that changes Clock or Animator restores it itself. Effects that arrive through the event loop
 * are awaited with the QTRY macros; a plain comparison right after a call demands that the effect
 * is already there.
 */
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/Clock.h"
#include "Foundation/NotificationCenter.h"
#include "Services/NetworkIndicator.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/BarButtonItem.h"
#include "UI/DeviceFrame.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/ScrollView.h"
#include "UI/SearchBar.h"
#include "UI/StatusBar.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

// A screen that accepts portrait, and landscape only once allowLandscape is set. The flag is read
// at each query, so a test must set it before the window asks.
class TurningScreen : public ViewController {
public:
    using ViewController::ViewController;
    bool allowLandscape = false;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override
    {
        return orientation == InterfaceOrientation::Portrait || (allowLandscape && isLandscape(orientation));
    }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. The event loop is run once at the end so
    // that updates queued by these resets are delivered now and not in the middle of a test.
    void init()
    {
        Device::currentDevice().reset();
        Application::sharedApplication().setStatusBarHidden(false);
        Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::Default);
        NetworkIndicator::shared().resetNetworkUse();
        QCoreApplication::processEvents();
    }

    void fittedSize_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("phone fits") << QSize(320, 480) << QSize(1920, 1050) << QSize(320, 480);
        QTest::newRow("tablet fits exactly") << QSize(768, 1024) << QSize(768, 1024) << QSize(768, 1024);
        // The height decides: 1020 / 1024 of 768 is 765, so the width shrinks with it and the
        // proportions stay.
        QTest::newRow("tablet too tall") << QSize(768, 1024) << QSize(1920, 1050 - 30) << QSize(765, 1020);
        // Here the width decides: 800 / 1024 of 768 is 600, although 1200 would leave room for the
        // full height.
        QTest::newRow("tablet turned, too wide") << QSize(1024, 768) << QSize(800, 1200) << QSize(800, 600);
        // A default QSize is invalid; the frame then comes back unscaled instead of being shrunk
        // to nothing.
        QTest::newRow("no screen") << QSize(768, 1024) << QSize() << QSize(768, 1024);
    }

    void fittedSize()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(DeviceFrame::fittedSize(frame, available), expected);
    }

    // The window takes the device frame when the screen holds it, else the fitted size; the root
    // screen and its autoresizing views follow.
    void windowOpensAtTheFrameThatFits()
    {
        // The window exists before the device changes, so the comparisons below test that an open
        // window follows them. They go through fittedSize() with the real screen, because a test
        // machine may be too small for 768x1024.
        Window window;
        const QSize available = window.screen()->availableGeometry().size();
        Device &device = Device::currentDevice();
        device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        QCOMPARE(window.size(), DeviceFrame::fittedSize(QSize(768, 1024), available));
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        // Turning swaps the sides before fitting, so the shrinking is worked out for 1024x768 and
        // not taken from the portrait result.
        QCOMPARE(window.size(), DeviceFrame::fittedSize(QSize(1024, 768), available));
        QVERIFY(window.width() > window.height());
        device.setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        device.setStatusBarOrientation(InterfaceOrientation::Portrait);
        QCOMPARE(window.size(), DeviceFrame::fittedSize(QSize(320, 480), available));
    }

    void statusBarClockFollowsTheMinute()
    {
        Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(9, 58, 30)));
        // A failing check leaves the function early; the guard still gives the system time back to
        // the tests that follow.
        const auto restore = qScopeGuard([] { Clock::useSystemTime(); });
        Window window;
        auto *root = new ViewController(&window);
        window.setRootViewController(root);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        StatusBar *strip = window.statusBar();
        QTRY_COMPARE_WITH_TIMEOUT(strip->paintedTime(), QStringLiteral("09:58"), kTimeout);

        // Nothing else on the window changes: the strip still shows each new minute.
        Clock::advance(30.5);
        // 09:58:30 plus 30.5 seconds is 09:59:00.5, just past the change of minute.
        QTRY_COMPARE_WITH_TIMEOUT(strip->paintedTime(), QStringLiteral("09:59"), kTimeout);
        // From 09:59:00.5 to 10:00:00.5, which also carries the minute over into the hour.
        Clock::advance(60.0);
        QTRY_COMPARE_WITH_TIMEOUT(strip->paintedTime(), QStringLiteral("10:00"), kTimeout);
    }

    void statusBarStripShowsHidesAndStyles()
    {
        Window window;
        auto *root = new ViewController(&window);
        window.setRootViewController(root);
        window.show();
        StatusBar *strip = window.statusBar();
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->geometry(), QRect(0, 0, 320, 20));
        // The strip takes the top 20 of 480, leaving 460 for the screen. Hiding the strip gives
        // the screen the full 480 at once, without waiting for events.
        QCOMPARE(root->view()->geometry(), QRect(0, 20, 320, 460));

        Application &application = Application::sharedApplication();
        application.setStatusBarHidden(true);
        QVERIFY(strip->isHidden());
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 480));

        application.setStatusBarHidden(false);
        application.setStatusBarStyle(Application::StatusBarStyle::BlackOpaque);
        QCOMPARE(strip->barStyle(), Application::StatusBarStyle::BlackOpaque);
        QCOMPARE(root->view()->geometry(), QRect(0, 20, 320, 460));
        // A translucent strip lies over the screen.
        application.setStatusBarStyle(Application::StatusBarStyle::BlackTranslucent);
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 480));
        QVERIFY(strip->isVisible());

        // A presented screen takes the room below the strip too.
        application.setStatusBarStyle(Application::StatusBarStyle::Default);
        auto *modal = new ViewController(&window);
        root->presentViewController(modal, false);
        QCOMPARE(modal->view()->geometry(), QRect(0, 20, 320, 460));
        application.setStatusBarHidden(true);
        // The screen is already presented when the strip goes, so this checks a new layout and not
        // just the initial one.
        QCOMPARE(modal->view()->geometry(), QRect(0, 0, 320, 480));
    }

    void stripShowsTheNetworkActivity()
    {
        Window window;
        window.show();
        StatusBar *strip = window.statusBar();
        QVERIFY(!strip->isNetworkActivityIndicatorVisible());
        NetworkIndicator::shared().increaseNetworkUse();
        // Two users of the network: the indicator must stay until both have finished, which the
        // single decrease below checks.
        NetworkIndicator::shared().increaseNetworkUse();
        QTRY_VERIFY_WITH_TIMEOUT(strip->isNetworkActivityIndicatorVisible(), kTimeout);
        QVERIFY(strip->activityIndicator()->isVisible());
        NetworkIndicator::shared().decreaseNetworkUse();
        // Lets queued updates run, so that an indicator wrongly switched off after the first
        // decrease would show up in the next check.
        QCoreApplication::processEvents();
        QVERIFY(strip->isNetworkActivityIndicatorVisible());
        NetworkIndicator::shared().decreaseNetworkUse();
        QTRY_VERIFY_WITH_TIMEOUT(!strip->isNetworkActivityIndicatorVisible(), kTimeout);
        QVERIFY(strip->activityIndicator()->isHidden());
    }

    void clickOnTheStripIsScrollToTop()
    {
        Window window;
        window.show();
        QSignalSpy tapped(&window, &Window::statusBarTapped);
        QTest::mouseClick(window.statusBar(), Qt::LeftButton, {}, QPoint(100, 10));
        QCOMPARE(tapped.count(), 1);
        // The count stays at 1 because the right button does not count as a tap.
        QTest::mouseClick(window.statusBar(), Qt::RightButton, {}, QPoint(100, 10));
        QCOMPARE(tapped.count(), 1);

        // The one scroll view on screen that allows it goes back to its top.
        Animator::setDurationsZero(true);
        auto *root = new ViewController(&window);
        // The content is 3000 high in a view of 300, so the offset of 1200 set below is within
        // range and the way back to 0 is a real move.
        auto *scroll = new ScrollView(root->view());
        scroll->setGeometry(0, 0, 320, 300);
        scroll->setContentSize(QSizeF(320, 3000));
        window.setRootViewController(root);
        scroll->setContentOffset(QPointF(0, 1200));
        QTest::mouseClick(window.statusBar(), Qt::LeftButton, {}, QPoint(100, 10));
        QTRY_COMPARE_WITH_TIMEOUT(scroll->contentOffset(), QPointF(0, 0), kTimeout);
        Animator::setDurationsZero(false);
        window.setRootViewController(nullptr);
    }

    void escAndAltLeftGoBack_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left);
    }

    void escAndAltLeftGoBack()
    {
        QFETCH(QKeySequence, keys);
        // Each sequence holds one chord. Taking it apart into key and modifiers is needed because
        // keyClick() wants them separately.
        const QKeyCombination key = keys[0];
        Animator::setDurationsZero(true);
        const auto restore = qScopeGuard([] { Animator::setDurationsZero(false); });
        Window window;
        auto *list = new ViewController(&window);
        list->setTitle(QStringLiteral("List"));
        auto *navigation = new NavigationController(list, &window);
        window.setRootViewController(navigation);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Sends the key to the window itself, whatever has the focus. The cases about focused
        // widgets call keyClick() on those widgets instead.
        const auto press = [&] { QTest::keyClick(&window, key.key(), key.keyboardModifiers()); };

        // On the first screen there is nowhere to go back to.
        press();
        // The root screen must survive the key; an empty stack would leave the window with nothing
        // to show.
        QCOMPARE(navigation->viewControllers().size(), 1);

        // A pushed screen pops, as its back button does.
        auto *details = new ViewController(&window);
        navigation->pushViewController(details, false);
        // Waits until the push is complete, so the key meets a settled stack and not a transition.
        QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
        press();
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, kTimeout);

        // With a button of the screen in front focused, one press goes back one screen, not two.
        auto *second = new ViewController(&window);
        auto *third = new ViewController(&window);
        auto *button = new QPushButton(QStringLiteral("Row"), third->view());
        navigation->pushViewController(second, false);
        navigation->pushViewController(third, false);
        QTRY_VERIFY_WITH_TIMEOUT(third->isAppeared(), kTimeout);
        button->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), button, kTimeout);
        // The button does not use the key, so it can travel up through its parents to the window.
        // This is where one press could be handled twice.
        QTest::keyClick(button, key.key(), key.keyboardModifiers());
        QTRY_VERIFY_WITH_TIMEOUT(second->isAppeared(), kTimeout);
        // Of list, second and third two remain; a double step back would have left one.
        QCOMPARE(navigation->viewControllers().size(), 2);
        navigation->popViewController(false);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, kTimeout);

        // A search being typed in a pushed screen takes Esc for itself: the search ends, the screen stays.
        auto *searching = new ViewController(&window);
        auto *search = new SearchBar(searching->view());
        search->setGeometry(0, 0, 320, 44);
        // Counts cancellations, which tells a search that ended itself from a key that went to the
        // navigation.
        struct Cancels : SearchBarDelegate {
            int count = 0;
            void searchBarCancelButtonClicked(SearchBar *) override { ++count; }
        } cancels;
        search->setDelegate(&cancels);
        search->setShowsCancelButton(true);
        navigation->pushViewController(searching, false);
        QTRY_VERIFY_WITH_TIMEOUT(searching->isAppeared(), kTimeout);
        QVERIFY(search->becomeFirstResponder());
        // Only Esc belongs to the search. In the Alt+Left row no key is pressed here and the
        // screen is popped by the code below.
        if (key.key() == Qt::Key_Escape) {
            // Goes to the widget that holds the focus, which may be a part inside the search bar
            // and not the bar itself.
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
            QCOMPARE(cancels.count, 1);
            QCOMPARE(navigation->viewControllers().size(), 2);
        }
        // cancels is destroyed before window, which was declared earlier, so the search bar must
        // let go of it in time.
        search->setDelegate(nullptr);
        navigation->popViewController(false);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, kTimeout);

        // A presented screen closes through its own closing item, whatever it does besides.
        auto *sheet = new ViewController(&window);
        // The sheet gets a navigation controller of its own because its closing item belongs to a
        // navigation bar.
        auto *sheetNavigation = new NavigationController(sheet, &window);
        int closings = 0;
        // The handler counts and dismisses, so a key that merely dismissed the sheet, bypassing
        // the item, would leave closings at 0. It captures locals by reference, which is fine as
        // long as it runs within this function.
        sheet->navigationItem()->setLeftBarButtonItem(new BarButtonItem(
            QStringLiteral("Done"), BarButtonItem::Style::Done, sheet, [&] {
                ++closings;
                sheetNavigation->dismissViewController(false);
            }, sheet));
        navigation->presentViewController(sheetNavigation, false);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isAppeared(), kTimeout);
        press();
        // Checked without waiting: the key must trigger the item within the call, and just once.
        // The dismissal may finish later.
        QCOMPARE(closings, 1);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->presentedViewController(), nullptr, kTimeout);
        window.setRootViewController(nullptr);
    }

    void arrowKeysMoveTheScreensList()
    {
        Animator::setDurationsZero(true);
        const auto restore = qScopeGuard([] { Animator::setDurationsZero(false); });
        Window window;
        auto *root = new ViewController(&window);
        auto *list = new ScrollView(root->view());
        list->setGeometry(0, 0, 320, 400);
        list->setContentSize(QSizeF(320, 3000));
        // A second, smaller scroll view that could move as well. It shows that the window picks
        // the large one, 320x400 against 100x50.
        auto *corner = new ScrollView(root->view());
        corner->setGeometry(0, 400, 100, 50);
        corner->setContentSize(QSizeF(100, 500));
        auto *button = new QPushButton(QStringLiteral("Item"), root->view());
        button->setGeometry(120, 410, 80, 30);
        window.setRootViewController(root);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Nothing has the focus: the keys reach the window, which moves the screen's list with them.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        QTest::keyClick(&window, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(list->contentOffset().y() > 0, kTimeout);
        // The first key also hands the focus to the list, so the following keys are sent to the
        // focus widget and reach the list directly.
        QVERIFY(list->hasFocus());
        // Page Down must go beyond what the arrow key reached, so the comparison is with this
        // value and not with 0.
        const qreal afterDown = list->contentOffset().y();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(list->contentOffset().y() > afterDown, kTimeout);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTRY_COMPARE_WITH_TIMEOUT(list->contentOffset(), QPointF(0, 0), kTimeout);
        // The small view has not moved during any of the three keys.
        QCOMPARE(corner->contentOffset(), QPointF(0, 0));

        // A button with the focus, as after a click on a bar item, leaves the arrows to the list.
        button->setFocus();
        QVERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Down);
        // Home put the list back to 0, so an offset above 0 can only come from the Down key sent
        // to the button.
        QTRY_VERIFY_WITH_TIMEOUT(list->contentOffset().y() > 0, kTimeout);
        window.setRootViewController(nullptr);
    }

    // For a person to look at: the strip with the activity indicator, and a form sheet on a tablet.
    void rendering()
    {
        const QString folder = TestFolders::output() + QStringLiteral("/platform");
        QVERIFY(QDir().mkpath(folder));
        Window window;
        auto *root = new ViewController(&window);
        root->view()->setStyleSheet(QStringLiteral("background: #eef1f5;"));
        window.setRootViewController(root);
        window.show();
        NetworkIndicator::shared().increaseNetworkUse();
        QTRY_VERIFY_WITH_TIMEOUT(window.statusBar()->isNetworkActivityIndicatorVisible(), kTimeout);
        // The check covers the saving of the picture, not its content, which is left to the person
        // looking.
        QVERIFY(window.grab().save(folder + QStringLiteral("/window-statusbar.png")));
        Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::BlackOpaque);
        QVERIFY(window.grab().save(folder + QStringLiteral("/window-statusbar-black.png")));
        NetworkIndicator::shared().decreaseNetworkUse();

        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        auto *sheet = new ViewController(&window);
        sheet->view()->setStyleSheet(QStringLiteral("background: white;"));
        sheet->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
        // Sets the tablet size explicitly, since the window may have opened smaller on a screen
        // that cannot hold 768x1024.
        window.resize(768, 1024);
        root->presentViewController(sheet, false);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isAppeared(), kTimeout);
        QVERIFY(window.grab().save(folder + QStringLiteral("/window-formsheet.png")));
    }

    // The window checks the orientation again once a presentation or a pop ends.
    void orientationIsCheckedAfterTransitions()
    {
        Device &device = Device::currentDevice();
        Window window;
        auto *list = new TurningScreen(&window);
        auto *navigation = new NavigationController(list, &window);
        window.setRootViewController(navigation);
        window.show();
        device.setOrientation(InterfaceOrientation::LandscapeRight);
        // The device is turned, but the list allows portrait only, so the status bar orientation
        // stays. The device keeps LandscapeRight for the rest of the test, and each later change
        // comes from the screen in front.
        QCOMPARE(device.statusBarOrientation(), InterfaceOrientation::Portrait);

        auto *viewer = new TurningScreen(&window);
        // Has to be set before the presentation, since the window asks the new screen when the
        // transition ends.
        viewer->allowLandscape = true;
        navigation->presentViewController(viewer, false);
        QCOMPARE(device.statusBarOrientation(), InterfaceOrientation::Portrait); // not inside the call
        QTRY_COMPARE_WITH_TIMEOUT(device.statusBarOrientation(), InterfaceOrientation::LandscapeRight, kTimeout);
        QVERIFY(window.width() > window.height());

        viewer->dismissViewController(false);
        // Back on a screen that allows portrait only, the window must turn upright although the
        // device is still held sideways.
        QTRY_COMPARE_WITH_TIMEOUT(device.statusBarOrientation(), InterfaceOrientation::Portrait, kTimeout);

        auto *details = new TurningScreen(&window);
        details->allowLandscape = true;
        navigation->pushViewController(details, false);
        // The same two steps for push and pop, which end their transitions inside the navigation
        // controller and not through a presentation.
        QTRY_COMPARE_WITH_TIMEOUT(device.statusBarOrientation(), InterfaceOrientation::LandscapeRight, kTimeout);
        navigation->popViewController(false);
        QTRY_COMPARE_WITH_TIMEOUT(device.statusBarOrientation(), InterfaceOrientation::Portrait, kTimeout);
    }
};

// Creates the QApplication and runs the slots of TestWindow; the moc include below is needed since
// the class is declared in this .cpp file.
QTEST_MAIN(TestWindow)
#include "tst_Window.moc"
