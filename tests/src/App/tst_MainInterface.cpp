/*
 * Starts the application inside the test process, more than once where a test needs it, and checks
 * what its window holds before and after the launch screen gives way. A test arranges the device,
 * the orientation and the stored defaults first, because constructing a Run launches at once with
 * whatever is set by then. It waits on started() before looking at the main screens. What one run
 * leaves for the next passes through the shared UserDefaults when quit() is called, while init()
 * and cleanup() renew the process-wide state around each data row.
 */
#include <memory>

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>

#include "CamLists/EmptyListViewController.h"
#include "CamLists/RearViewController.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "CamLists/LandscapeNavigation.h"
#include "Interface/SFSegmentedControl.h"
#include "App/DataFolderCheck.h"
#include "App/LaunchViewController.h"
#include "App/LocationsAppDelegate.h"
#include "App/MainInterface.h"
#include "App/MainTabBarController.h"
#include "TabletGrids/WebcamsiPadFeaturedViewController.h"
#include "TabletGrids/WebcamsiPadNearbyViewController.h"
#include "TabletGrids/WebcamsiPadRandomViewController.h"
#include "App/MainNavigationController.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/DeviceFrame.h"
#include "UI/GridView.h"
#include "UI/GridViewCell.h"
#include "UI/TableViewCell.h"
#include "UI/ImageView.h"
#include "UI/IndexPath.h"
#include "UI/NavigationController.h"
#include "UI/TabBar.h"
#include "UI/TableView.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// One run of the program in this process: the main interface in a window, launched, until the
// second step put the root in place; quit() freezes as the program does at its end.
struct Run {
    // Launching happens here, so settings, idiom or orientation changed after construction come
    // too late for the choice of the first screen. The delegate and window are joined before the
    // launch call, which needs both.
    Run()
    {
        MainInterface::load(delegate, window);
        delegate.didFinishLaunchingWithOptions();
    }
    // Runs the event loop until the delegate reports its second step done, and gives false after
    // 10 seconds. Callers wrap it in QVERIFY, since the checks after it dereference controllers
    // that must exist by then.
    bool started()
    {
        return QTest::qWaitFor([this] { return delegate.isStartupMaintenanceDoneExecuted(); }, 10000);
    }
    // Calls the termination handler without ending the process. The destructor of Run does not
    // call it, so a test that expects values to be kept must call it before the Run leaves scope.
    void quit() { delegate.applicationWillTerminate(); }
    NavigationController *reveal() const { return delegate.revealNavigationController(); }

    // Declared before the delegate, so it is constructed first and destroyed last: the delegate
    // never outlives the window it was loaded with.
    Window window;
    LocationsAppDelegate delegate;
};

// mkpath creates missing parents and accepts a folder that is already there, so any test may ask
// first and in any order.
QString outputFolder()
{
    const QString dir = TestFolders::output() + QStringLiteral("/startup");
    QDir().mkpath(dir);
    return dir;
}

// Every control a person can reach in the window, shown now, that a screen reader has no name for:
// buttons, fields, whatever Tab reaches, and the rows and tiles of lists and grids.
QStringList unnamedControls(QWidget *window)
{
    // The search covers all descendants, and the result has one line per offending widget, so a
    // single failure names them all. An empty list means that every control showing at this moment
    // has a name.
    QStringList unnamed;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // A widget scrolled out of its parent's area still counts as visible to Qt, but its
        // visible region is empty. Both conditions are needed to keep off-screen rows out of the
        // result.
        if (!widget->isVisible() || widget->visibleRegion().isEmpty())
            continue;
        // The focus policy is a set of bits: StrongFocus includes TabFocus and matches, ClickFocus
        // does not. Cells are asked for by type because a row or tile need not take the keyboard
        // focus itself.
        const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                             || (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<TableViewCell *>(widget)
                             || qobject_cast<GridViewCell *>(widget);
        if (!control)
            continue;
        // A widget with no accessible interface at all counts as unnamed, and so does one whose
        // name is only white space.
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(widget);
        if (spoken && !spoken->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        // Builds a path from the widget up to, but not including, the window, such as
        // "QPushButton#ok < QWidget#panel", so that a control without an object name can still be
        // found through its parents.
        QStringList chain;
        for (QObject *at = widget; at && at != window; at = at->parent())
            chain.append(QString::fromLatin1(at->metaObject()->className()) + QLatin1Char('#') + at->objectName());
        unnamed.append(chain.join(QStringLiteral(" < ")));
    }
    return unnamed;
}

bool save(QWidget *widget, const QString &name)
{
    // grab() renders the widget by itself, so this works for a window that was never shown, as
    // with the launch pictures. The result is false when the file cannot be written.
    return widget->grab().save(outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The main screens at start-up: the launch screen, then the side menu with the remembered list on a
// phone or the tab bar on its remembered tab on a tablet; quitting and starting again keeps the
// tab and the segments.
class tst_MainInterface : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here stops the whole class, which is wanted: the tab titles and the list
        // headings checked later come from the translations.
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // Holds for the whole process and is not set back, so no test may count on a transition
        // taking time. Waits are still needed where a change arrives through the event loop.
        Animator::setDurationsZero(true);
    }
    void init()
    {
        // Runs before every data row. The paths come first and are released last in cleanup(), so
        // they span the server's whole life. The singletons are reset because they would otherwise
        // carry over from the row before.
        m_paths = std::make_unique<TestPaths>();
        Device::currentDevice().reset();
        LocationsList::sharedLocationsList()->resetForTesting();
        m_server = std::make_unique<DirectoryFixtureServer>();
        m_server->start();
        // Comes after start(), so the configuration is taken from a running server. It must be in
        // place before a test constructs its Run.
        UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    }
    void cleanup()
    {
        // Qt calls this after a failed row as well. The test function has returned by then, so its
        // local Run is already destroyed and no delegate is left when the server goes.
        m_server.reset();
        Device::currentDevice().reset();
        m_paths.reset();
    }

    void launchImage_data()
    {
        QTest::addColumn<bool>("pad");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QRect>("frame");
        // Both frames start 20 above the view. On the tablet the height is the 1024 of the view
        // plus those 20, giving 1044 and a lower edge level with the view's.
        QTest::newRow("phone") << false << "Default.png" << QRect(0, -20, 480, 480);
        QTest::newRow("tablet") << true << "Default-Portrait~ipad.png" << QRect(0, -20, 768, 1044);
    }

    void launchImage()
    {
        QFETCH(bool, pad);
        QFETCH(QString, image);
        QFETCH(QRect, frame);
        // Set before the name is asked for and before the controller exists, because the image
        // depends on the idiom.
        Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        QCOMPARE(LaunchViewController::launchImageName(), image);
        LaunchViewController launch;
        ImageView *view = launch.loadingImageView();
        // The image view exists only once view() has been called; the null here and the non-null
        // after it pin that order down.
        QVERIFY(!view);
        launch.view();
        view = launch.loadingImageView();
        QVERIFY(view);
        QVERIFY(!view->image().isNull());
        // The device independent size is compared, so an image stored with more pixels per point
        // still has to measure the same as the screen.
        QCOMPARE(view->image().deviceIndependentSize().toSize(), DeviceFrame::screenSize(Device::currentDevice().userInterfaceIdiom(),
                                                                                   InterfaceOrientation::Portrait));
        QCOMPARE(view->geometry(), frame);
    }

    void tabletLaunchImageFitsTheWindowInItsMiddle_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("portrait") << QSize(768, 1024);
        QTest::newRow("landscape") << QSize(1024, 768);
        QTest::newRow("a smaller window") << QSize(600, 500);
    }

    void tabletLaunchImageFitsTheWindowInItsMiddle()
    {
        QFETCH(QSize, window);
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        LaunchViewController launch;
        launch.view()->resize(window);
        QImage image = Bundle::imageNamed(LaunchViewController::launchImageName());
        image.setDevicePixelRatio(1);
        // On a dense display the grab has more pixels than the window has points. Scaling it back
        // to the window's size lets the points below be used directly as pixel positions.
        const QImage drawn = launch.view()->grab().toImage().scaled(window).convertToFormat(QImage::Format_RGB32);
        // The screen area is the view and the status bar above it.
        const QRect area = QRect(QPoint(), window).adjusted(0, -20, 0, 0);
        QCOMPARE(launch.loadingImageView()->geometry(), area);
        // The whole image as large as the area holds it, centred: its corners and middle land
        // where the scale puts them.
        const QSizeF fitted = QSizeF(768, 1024).scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
        // For the 600 by 500 window the area is 600 by 520 from y -20. Height limits the fit: the
        // scale is 520 / 1024, about 0.508, the width becomes 390, and the origin is (105, -20).
        const QPointF origin((area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2);
        const qreal scale = fitted.width() / 768;
        // Scaling blends neighbouring pixels, so each channel may differ by up to 23 instead of
        // having to match exactly.
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
                   && std::abs(a.blue() - b.blue()) < 24;
        };
        // Points are given in a 768 by 1024 image and stay clear of its edges. In the 600 by 500
        // case (20, 60) lands at about (115, 10), still below the view's top although the image
        // begins above it.
        for (const QPointF &point : {QPointF(20, 60), QPointF(384, 512), QPointF(748, 1004), QPointF(20, 1004)}) {
            // The point is converted to the file's own pixels: were the image 1536 wide, (20, 60)
            // would be read at (40, 120).
            const QColor expected = image.pixelColor((point * image.width() / 768).toPoint());
            const QPoint at = (origin + point * scale).toPoint();
            QVERIFY2(near(drawn.pixelColor(at), expected),
                     qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
        }
    }

    // The launch screen is the root until the second step; then the menu with the list.
    void phoneStartsOnTheRememberedList_data()
    {
        QTest::addColumn<QVariant>("storedTab");
        QTest::addColumn<int>("tab");
        // An invalid QVariant means nothing is stored. This row and the one with 9 both end on 4,
        // so a missing and an out-of-range index fall back to the same list.
        QTest::newRow("first start: featured") << QVariant() << 4;
        QTest::newRow("bookmarks") << QVariant(0) << 0;
        QTest::newRow("nearby") << QVariant(2) << 2;
        QTest::newRow("random") << QVariant(3) << 3;
        QTest::newRow("no such tab: featured") << QVariant(9) << 4;
    }

    void phoneStartsOnTheRememberedList()
    {
        QFETCH(QVariant, storedTab);
        QFETCH(int, tab);
        if (storedTab.isValid())
            UserDefaults::standardUserDefaults().setObject(storedTab, LocationsAppDelegate::kLastMainTabIndexKey);
        Run run;
        QVERIFY(run.delegate.launchViewController());
        // The cast gives both sides the same pointer type, which QCOMPARE requires.
        QCOMPARE(run.window.rootViewController(), static_cast<ViewController *>(run.delegate.launchViewController()));
        // An invalid QVariant also converts to 0, so isValid() is what limits the picture to the
        // bookmarks row.
        if (storedTab.toInt() == 0 && storedTab.isValid())
            QVERIFY(save(&run.window, QStringLiteral("launch-phone")));
        QVERIFY(run.started());
        QCOMPARE(run.window.rootViewController(), static_cast<ViewController *>(run.reveal()));
        // The menu's stack and the stacks screens are presented in keep the phone upright.
        for (NavigationController *navigation :
             {run.reveal(), run.delegate.generalNavigationController(), run.delegate.settingsNavigationController(),
              run.delegate.supportNavigationController(), run.delegate.collectionsNavigationController()}) {
            QVERIFY(qobject_cast<MainNavigationController *>(navigation));
            QVERIFY(navigation->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
            QVERIFY(!navigation->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
        }
        // The menu lies at the bottom of the stack with the list pushed on it, which is why going
        // back from a list leads to the menu.
        QCOMPARE(run.reveal()->viewControllers().size(), 2);
        QCOMPARE(run.reveal()->viewControllers().first(), run.delegate.rearViewController());
        QCOMPARE(run.delegate.getCurrentTabIndex(), tab);
        // The order has to follow the stored tab indexes, 0 for bookmarks up to 4 for featured,
        // since the expected index picks the screen.
        const ViewController *screens[] = {run.delegate.bookmarksController(), run.delegate.searchViewController(),
                                           run.delegate.nearbyViewController(), run.delegate.randomViewController(),
                                           run.delegate.featuredViewController()};
        QCOMPARE(run.reveal()->topViewController(), screens[tab]);
        // A tab whose screen comes later shows its title.
        if (auto *empty = qobject_cast<const EmptyListViewController *>(screens[tab]))
            QVERIFY(!empty->listTitle().isEmpty() && !empty->listTitle().startsWith(QStringLiteral("Title")));
    }

    // A run that starts on one tab, switches in the menu and quits; the next starts on that tab and
    // segments.
    void quitAndStartAgainKeepsTabAndSegments()
    {
        // The inner blocks end each run before the next begins, so two delegates never exist
        // together. The first round changes nothing and shows that quitting leaves a stored 0 as
        // it was.
        UserDefaults::standardUserDefaults().setObject(0, LocationsAppDelegate::kLastMainTabIndexKey);
        {
            Run run;
            QVERIFY(run.started());
            QCOMPARE(run.delegate.getCurrentTabIndex(), 0);
            run.quit();
        }
        QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(LocationsAppDelegate::kLastMainTabIndexKey), qint64(0));
        {
            Run run;
            QVERIFY(run.started());
            QCOMPARE(run.delegate.getCurrentTabIndex(), 0);
            run.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&run.window));
            auto *menu = qobject_cast<RearViewController *>(run.delegate.rearViewController());
            QVERIFY(menu);
            // Back to the menu, then random from it, then its video segment.
            run.reveal()->popViewController(false);
            QTRY_COMPARE_WITH_TIMEOUT(run.reveal()->topViewController(), static_cast<ViewController *>(menu), kTimeout);
            QVERIFY(save(&run.window, QStringLiteral("menu-phone")));
            menu->didSelectRowAtIndexPath(menu->rearTableView(), IndexPath(0, 2));
            QTRY_COMPARE_WITH_TIMEOUT(run.reveal()->topViewController(), run.delegate.randomViewController(), kTimeout);
            auto *random = qobject_cast<WebcamsRandomViewController *>(run.delegate.randomViewController());
            // Setting the segment and toggling are two steps, done in this order on both screens.
            // The values differ, 2 for random and 1 for featured, so mixing up the two stored
            // segments would be noticed below.
            random->setCurrentSegment(2);
            random->toggleSegment();
            auto *featured = qobject_cast<WebcamsFeaturedViewController *>(run.delegate.featuredViewController());
            featured->setCurrentSegment(1);
            featured->toggleSegment();
            run.quit();
        }
        // A new start reads the settings file again.
        UserDefaults::standardUserDefaults().reset();
        // Given again after the reset, as in init(), so that the new run also works with the
        // fixture server.
        UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
        Run run;
        QVERIFY(run.started());
        QCOMPARE(run.delegate.getCurrentTabIndex(), int(MainTabIndexRandom));
        QCOMPARE(run.reveal()->topViewController(), run.delegate.randomViewController());
        QCOMPARE(qobject_cast<WebcamsRandomViewController *>(run.delegate.randomViewController())->getCurrentSegment(), 2);
        QCOMPARE(qobject_cast<WebcamsFeaturedViewController *>(run.delegate.featuredViewController())->getCurrentSegment(), 1);
    }

    void phoneHeldInLandscapeOpensThePager()
    {
        // Turned before the launch, so the program starts in landscape and never sees a rotation.
        // The pager is presented over the menu's stack, which remains the window's root.
        Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
        Run run;
        QVERIFY(run.started());
        QCOMPARE(run.window.rootViewController(), static_cast<ViewController *>(run.reveal()));
        QTRY_VERIFY_WITH_TIMEOUT(run.delegate.isLandscape(), kTimeout);
        QCOMPARE(run.reveal()->presentedViewController(), static_cast<ViewController *>(run.delegate.landscapePager()));
        QCOMPARE(run.delegate.appOrientation(), int(InterfaceOrientation::LandscapeLeft));
    }

    // A screen reader has a name for every control of the main screens, on either device: the
    // lists with their rows, the bars' buttons, the segments, the search fields, the settings.
    void everyControlHasAnAccessibleName_data()
    {
        QTest::addColumn<bool>("pad");
        QTest::addColumn<int>("screen");
        const QStringList names{"bookmarks", "search", "nearby", "random", "featured", "settings"};
        // Two devices times six screens give twelve rows, tagged like "tablet nearby". Positions 0
        // to 4 are also the tab indexes; 5 stands for the settings, which are no tab.
        for (const bool pad : {false, true}) {
            for (int screen = 0; screen < names.size(); ++screen)
                QTest::addRow("%s %s", pad ? "tablet" : "phone", qPrintable(names.at(screen))) << pad << screen;
        }
    }

    void everyControlHasAnAccessibleName()
    {
        QFETCH(bool, pad);
        QFETCH(int, screen);
        if (pad)
            Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        // The settings row starts on tab 4 and opens the settings from there. The phone needs no
        // idiom set, as it relies on the reset in init().
        UserDefaults::standardUserDefaults().setObject(screen < 5 ? screen : 4, LocationsAppDelegate::kLastMainTabIndexKey);
        Run run;
        QVERIFY(run.started());
        run.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&run.window));
        if (screen == 5) {
            if (pad) {
                auto *tabBar = qobject_cast<MainTabBarController *>(run.delegate.tabBarController());
                QVERIFY(tabBar);
                tabBar->infoButtonAction();
            } else {
                auto *menu = qobject_cast<RearViewController *>(run.delegate.rearViewController());
                QVERIFY(menu);
                menu->showSettings();
            }
            // Waits for a screen other than the root to be on top and to have appeared; scanning
            // sooner could examine only the screen beneath it.
            QTRY_VERIFY_WITH_TIMEOUT(run.window.topViewController() && run.window.topViewController()->isAppeared()
                                         && run.window.topViewController() != run.window.rootViewController(),
                                     kTimeout);
        } else if (screen == 4) {
            // The featured list shows rows from the directory.
            QTRY_VERIFY_WITH_TIMEOUT(!run.window.findChildren<TableViewCell *>().isEmpty()
                                         || !run.window.findChildren<GridViewCell *>().isEmpty(),
                                     kTimeout);
        }
        // Gives events still queued, such as late layout, time to run before the widgets are
        // scanned.
        QTest::qWait(50);
        const QStringList unnamed = unnamedControls(&run.window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    }

    void tabletTabBar()
    {
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        UserDefaults::standardUserDefaults().setObject(2, LocationsAppDelegate::kLastMainTabIndexKey);
        {
            Run run;
            // Must come before started(), while the launch screen is still the root.
            QVERIFY(save(&run.window, QStringLiteral("launch-tablet")));
            QVERIFY(run.started());
            auto *tabBar = qobject_cast<MainTabBarController *>(run.delegate.tabBarController());
            QVERIFY(tabBar);
            QCOMPARE(run.window.rootViewController(), static_cast<ViewController *>(tabBar));
            QCOMPARE(tabBar->viewControllers().size(), 5);
            // Each tab's stack turns with the tablet.
            for (ViewController *tab : tabBar->viewControllers()) {
                QVERIFY(qobject_cast<MainNavigationController *>(tab));
                QVERIFY(tab->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
            }
            QCOMPARE(tabBar->selectedIndex(), 2);
            QVERIFY(run.delegate.landscapePager() == nullptr);
            const QStringList titles{Bundle::localizedString("TitleBookmarksTab"_tk),
                                     Bundle::localizedString("TitleSearchTab"_tk),
                                     Bundle::localizedString("TitleNearbyTab"_tk),
                                     Bundle::localizedString("TitleRandomTab"_tk),
                                     Bundle::localizedString("TitleHighlightsTab"_tk)};
            // Titles are compared by position, so this also fixes the order of the tabs.
            for (int index = 0; index < 5; ++index)
                QCOMPARE(tabBar->tabBar()->items().at(index).title, titles.at(index));
            // The settings button is drawn at the bar's right end.
            QVERIFY(tabBar->infoButton());
            QVERIFY(!tabBar->infoButton()->isHidden());

            run.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&run.window));
            const QRect bar = tabBar->tabBar()->geometry();
            // Read once the window is exposed, when the layout has its final size. On a bar 768
            // wide the button's centre is at 738.
            QCOMPARE(tabBar->infoButton()->geometry().center().x(), bar.width() - 30);
            // Selecting on the bar itself must reach the delegate, whose index is what the next
            // start is compared with.
            tabBar->setSelectedIndex(MainTabIndexRandom);
            QCOMPARE(run.delegate.getCurrentTabIndex(), int(MainTabIndexRandom));
            QVERIFY(save(&run.window, QStringLiteral("tabbar-tablet")));
            // The grids of the featured, random and nearby tabs, each at the root of its tab.
            auto *random = qobject_cast<WebcamsiPadRandomViewController *>(run.delegate.randomiPadViewController());
            auto *featured = qobject_cast<WebcamsiPadFeaturedViewController *>(run.delegate.featurediPadViewController());
            QVERIFY(random && featured);
            QVERIFY(qobject_cast<WebcamsiPadNearbyViewController *>(run.delegate.nearbyiPadViewController()));
            QCOMPARE(random->navigationController(), tabBar->viewControllers().at(MainTabIndexRandom));
            random->setCurrentSegment(2);
            random->toggleSegment();
            featured->setCurrentSegment(1);
            featured->toggleSegment();
            // Turned, the tablet shows its tabs in landscape, and upright again after.
            for (const InterfaceOrientation orientation :
                 {InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight,
                  InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::Portrait})
                QVERIFY(tabBar->shouldAutorotateToInterfaceOrientation(orientation));
            Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
            // The window takes its new size through the event loop, so both turns are waited for.
            // The tablet is upright again before quitting.
            QTRY_COMPARE_WITH_TIMEOUT(run.window.size(), QSize(1024, 768), kTimeout);
            Device::currentDevice().setOrientation(InterfaceOrientation::Portrait);
            QTRY_COMPARE_WITH_TIMEOUT(run.window.size(), QSize(768, 1024), kTimeout);
            run.quit();
        }
        // A new start reads the settings file again.
        UserDefaults::standardUserDefaults().reset();
        UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
        Run run;
        QVERIFY(run.started());
        QCOMPARE(qobject_cast<MainTabBarController *>(run.delegate.tabBarController())->selectedIndex(),
                 int(MainTabIndexRandom));
        auto *random = qobject_cast<WebcamsiPadRandomViewController *>(run.delegate.randomiPadViewController());
        QCOMPARE(random->getCurrentSegment(), 2);
        // Checks the control as well as the controller's number: a restored segment has to be
        // shown as selected too.
        QCOMPARE(random->sectionSegment()->selectedSegmentIndex(), 2);
        QCOMPARE(qobject_cast<WebcamsiPadFeaturedViewController *>(run.delegate.featurediPadViewController())
                     ->getCurrentSegment(),
                 1);
    }

    // Links bring a list to the front, closing the viewer first.
    void dataFolderAlertStaysInFront_data()
    {
        // The two rows differ in what replaces the launch screen beneath the alert: the menu's
        // stack on the phone, the tab bar on the tablet.
        QTest::addColumn<bool>("pad");
        QTest::newRow("phone") << false;
        QTest::newRow("tablet") << true;
    }

    // The alert about an unusable data folder, shown as the program starts, stays in front of the
    // main screens that come after the launch screen, and its OK takes a click.
    void dataFolderAlertStaysInFront()
    {
        QFETCH(bool, pad);
        Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        QTemporaryDir dir;
        // An ordinary file stands where a folder is expected. This makes the path unusable
        // whatever rights the test runs with, and the temporary directory removes it at the end.
        QFile file(dir.filePath(QStringLiteral("home")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString problem = DataFolderCheck::problemWithFolder(file.fileName());
        QVERIFY(!problem.isEmpty());
        Run run;
        run.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&run.window));
        // Raised before the wait for the second step, so the root can be exchanged while the alert
        // is up.
        AlertView *alert = DataFolderCheck::showAlert(problem, &run.window);
        QVERIFY(run.started());
        QTRY_VERIFY_WITH_TIMEOUT(pad ? run.delegate.tabBarController() != nullptr : run.reveal() != nullptr, kTimeout);
        QCoreApplication::processEvents();
        QVERIFY(alert->isVisible());
        QPushButton *ok = alert->panelWidget()->findChild<QPushButton *>();
        QVERIFY(ok);
        const QPoint center = ok->mapTo(&run.window, ok->rect().center());
        // childAt gives the topmost widget at that point, so a main screen lying over the alert
        // would be found instead of the button. The failure message then names its class.
        QWidget *hit = run.window.childAt(center);
        QVERIFY2(hit == ok || ok->isAncestorOf(hit), hit ? hit->metaObject()->className() : "nothing");
        save(&run.window, pad ? QStringLiteral("data-folder-alert-tablet") : QStringLiteral("data-folder-alert-phone"));
        // mouseClick delivers straight to the widget it is given, covered or not, so the check
        // above is what proves the button can be reached. The position is converted to that
        // widget's own coordinates.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&run.window, center));
        QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty(), kTimeout);
        run.quit();
    }

    void autoSwitchToMainList()
    {
        Run run;
        QVERIFY(run.started());
        run.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&run.window));
        run.delegate.switchToScrollImages(0, nullptr);
        // The viewer's flag changes within the call itself, both here and after the switch,
        // whereas the stack and the presented screen settle later and are waited for.
        QVERIFY(run.delegate.isScrollView());
        run.delegate.autoSwitchToMainList(MainTabIndexSearch);
        QVERIFY(!run.delegate.isScrollView());
        QTRY_COMPARE_WITH_TIMEOUT(run.reveal()->topViewController(), run.delegate.searchViewController(), kTimeout);
        QCOMPARE(run.delegate.getCurrentTabIndex(), int(MainTabIndexSearch));
        QTRY_VERIFY_WITH_TIMEOUT(run.reveal()->presentedViewController() == nullptr, kTimeout);
    }

private:
    // Both are made anew in init() and released in cleanup(). Members are destroyed in reverse
    // order, so the server would go before the paths here as well.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_MainInterface)
#include "tst_MainInterface.moc"
