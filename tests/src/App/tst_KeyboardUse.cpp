#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "App/MainInterface.h"
#include "App/MainTabBarController.h"
#include "CamLists/RearViewController.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFSegmentedControl.h"
#include "Settings/SettingsViewController.h"
#include "Settings/SharedFolderChooser.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/FocusRing.h"
#include "UI/GridView.h"
#include "UI/NavigationController.h"
#include "UI/Switch.h"
#include "UI/TableView.h"
#include "UI/TableViewCell.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/TestPaths.h"

namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

// The program in this process, started on the remembered main list.
struct Run {
    Run()
    {
        MainInterface::load(delegate, window);
        delegate.didFinishLaunchingWithOptions();
    }
    ~Run() { delegate.applicationWillTerminate(); }
    bool started()
    {
        return QTest::qWaitFor([this] { return delegate.isStartupMaintenanceDoneExecuted(); }, kTimeout)
               && QTest::qWaitForWindowExposed(&window);
    }
    QWidget *focused() const { return window.focusWidget(); }
    // Presses the key where the keyboard is: the focused widget, else the window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focused() ? focused() : static_cast<QWidget *>(&window);
        QTest::keyClick(target, key, modifiers);
        // The ring follows on a later turn.
        QCoreApplication::processEvents();
    }
    // The widgets Tab stops at, from the one focused now, once round.
    QList<QWidget *> tabStops(Qt::Key key = Qt::Key_Tab)
    {
        QList<QWidget *> stops;
        for (int i = 0; i < 60; ++i) {
            press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *at = focused();
            if (!at || stops.contains(at))
                break;
            stops.append(at);
        }
        return stops;
    }
    // Tabs until the widget has the focus; false when a round passes without it.
    bool tabTo(QWidget *widget)
    {
        for (int i = 0; i < 60 && focused() != widget; ++i)
            press(Qt::Key_Tab);
        return focused() == widget;
    }

    Window window;
    LocationsAppDelegate delegate;
};

// Where the ring stands for a list's part: inside the list, in the window's coordinates.
QRect inWindow(QWidget *widget, const QRect &rect)
{
    const QRect inside = rect.adjusted(FocusRing::Width, 1, -FocusRing::Width, -1);
    return QRect(widget->mapTo(widget->window(), inside.topLeft()), inside.size());
}

} // namespace

// The program without a mouse: Tab and Shift+Tab go round the controls and the list of the screen
// in front, the arrows move the current row or tile, Return opens it or presses the control, and a
// ring shows where the keyboard is.
class tst_KeyboardUse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        Animator::setDurationsZero(true);
    }
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        Device::currentDevice().reset();
        LocationsList::sharedLocationsList()->resetForTesting();
        m_server = std::make_unique<DirectoryFixtureServer>();
        m_server->start();
        UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    }
    void cleanup()
    {
        m_server.reset();
        Device::currentDevice().reset();
        m_paths.reset();
    }

    // The phone's featured list: Tab reaches the menu button, the segments and the list, Shift+Tab
    // goes the other way round; in the list the arrows move the current row, and Return opens it.
    void phoneListTabOrderAndReturn()
    {
        UserDefaults::standardUserDefaults().setObject(4, LocationsAppDelegate::kLastMainTabIndexKey);
        Run run;
        QVERIFY(run.started());
        ViewController *list = run.delegate.featuredViewController();
        QTRY_VERIFY_WITH_TIMEOUT(list->isAppeared(), kTimeout);
        auto *table = list->view()->findChild<TableView *>();
        QVERIFY(table);
        QTRY_VERIFY_WITH_TIMEOUT(table->numberOfSections() > 0 && table->numberOfRowsInSection(0) > 3, kTimeout);

        const QList<QWidget *> forward = run.tabStops();
        QVERIFY(forward.contains(table));
        QVERIFY(std::any_of(forward.cbegin(), forward.cend(), [](QWidget *w) { return qobject_cast<SFSegmentedControl *>(w); }));
        QVERIFY(std::any_of(forward.cbegin(), forward.cend(), [](QWidget *w) { return qobject_cast<QAbstractButton *>(w); }));
        for (QWidget *stop : forward)
            QVERIFY2(stop->isVisible(), stop->metaObject()->className());
        // Shift+Tab walks the same stops backwards.
        for (qsizetype i = 1; i < forward.size(); ++i) {
            QVERIFY(run.tabTo(forward.at(i)));
            run.press(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(run.focused(), forward.at(i - 1));
        }

        QVERIFY(run.tabTo(table));
        run.press(Qt::Key_Down);
        const IndexPath first = table->currentRow();
        QVERIFY(first.isValid());
        run.press(Qt::Key_Down);
        run.press(Qt::Key_Down);
        QCOMPARE(table->currentRow(), IndexPath(first.row() + 2, 0));
        run.press(Qt::Key_Up);
        QCOMPARE(table->currentRow(), IndexPath(first.row() + 1, 0));
        // The ring stands round the current row.
        QTRY_COMPARE_WITH_TIMEOUT(run.window.focusRing()->ringedWidget(), static_cast<QWidget *>(table), kTimeout);
        QCOMPARE(run.window.focusRing()->ringedRect(), inWindow(table, table->focusRingRect()));
        QVERIFY(table->focusRingRect().height() < table->height());

        NavigationController *navigation = run.delegate.revealNavigationController();
        run.press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(navigation->topViewController() != list || run.window.topViewController() != navigation,
                                 kTimeout);
        // A click puts the ring away.
        QTest::mouseClick(&run.window, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(!run.window.focusRing()->ringedWidget(), kTimeout);
    }

    // The tablet's featured grid: Tab reaches it, the arrows move the current tile by tiles and rows,
    // Return opens the viewer on it.
    void tabletGridArrowsAndReturn()
    {
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        UserDefaults::standardUserDefaults().setObject(4, LocationsAppDelegate::kLastMainTabIndexKey);
        Run run;
        QVERIFY(run.started());
        ViewController *screen = run.delegate.featurediPadViewController();
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
        auto *grid = screen->view()->findChild<GridView *>();
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->numberOfItems() > 8, kTimeout);
        QVERIFY(run.tabTo(grid));
        run.press(Qt::Key_Right);
        const int first = grid->currentItem();
        QVERIFY(first >= 0);
        run.press(Qt::Key_Right);
        QCOMPARE(grid->currentItem(), first + 1);
        const int columns = grid->width() / grid->gridCellSize().width();
        run.press(Qt::Key_Down);
        QCOMPARE(grid->currentItem(), first + 1 + columns);
        run.press(Qt::Key_Left);
        QCOMPARE(grid->currentItem(), first + columns);
        QTRY_COMPARE_WITH_TIMEOUT(run.window.focusRing()->ringedRect(), inWindow(grid, grid->focusRingRect()), kTimeout);
        QVERIFY(grid->focusRingRect().width() < grid->width());

        ViewController *before = run.window.topViewController();
        run.press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(run.window.topViewController() != before, kTimeout);
    }

    // The settings with the keyboard alone: Tab reaches the list and the switches; in the list Return
    // on the folder row opens the folder dialog, Space on a switch row turns the switch.
    void settingsByKeyboard()
    {
        Run run;
        QVERIFY(run.started());
        auto *menu = qobject_cast<RearViewController *>(run.delegate.rearViewController());
        QVERIFY(menu);
        menu->showSettings();
        NavigationController *navigation = run.delegate.settingsNavigationController();
        auto *settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        TableView *table = settings->tableView();
        const QList<QWidget *> stops = run.tabStops();
        QVERIFY(stops.contains(table));
        auto *reset = qobject_cast<Switch *>(table->cellForRowAtIndexPath(IndexPath(0, 1))->accessoryView());
        QVERIFY(reset);
        QVERIFY(stops.contains(reset));
        // Tab goes from the list into its rows' switches, top to bottom.
        QVERIFY(stops.indexOf(reset) > stops.indexOf(table));

        QVERIFY(run.tabTo(table));
        run.press(Qt::Key_Down);
        QCOMPARE(table->currentRow(), IndexPath(0, 0));
        run.press(Qt::Key_Down);
        QCOMPARE(table->currentRow(), IndexPath(1, 0));
        run.press(Qt::Key_Return);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                    return found;
            }
            return static_cast<QFileDialog *>(nullptr);
        }()), kTimeout);
        QCOMPARE(dialog->objectName(), QLatin1String(SharedFolderChooser::kDialogName));
        dialog->reject();

        QVERIFY(run.tabTo(table));
        run.press(Qt::Key_Down);
        QCOMPARE(table->currentRow(), IndexPath(0, 1));
        QVERIFY(!reset->isOn());
        run.press(Qt::Key_Space);
        QVERIFY(reset->isOn());
        run.press(Qt::Key_Return);
        QVERIFY(!reset->isOn());
        // The switch itself takes Space.
        QVERIFY(run.tabTo(reset));
        run.press(Qt::Key_Space);
        QVERIFY(reset->isOn());
        run.press(Qt::Key_Space);
        QVERIFY(!reset->isOn());
    }

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
};

QTEST_MAIN(tst_KeyboardUse)
#include "tst_KeyboardUse.moc"
