#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "UI/BarButtonItem.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Toolbar.h"
#include "UI/Window.h"

namespace {

// Writes every appearance call into a shared log as "<name>.<call>".
class RecordingController : public ViewController {
public:
    RecordingController(const QString &name, QStringList *log, QObject *parent = nullptr)
        : ViewController(parent), m_name(name), m_log(log)
    {
        setTitle(name);
    }
    void viewDidLoad() override { m_log->append(m_name + QStringLiteral(".load")); }
    void viewWillAppear(bool) override { m_log->append(m_name + QStringLiteral(".willAppear")); }
    void viewDidAppear(bool) override { m_log->append(m_name + QStringLiteral(".didAppear")); }
    void viewWillDisappear(bool) override { m_log->append(m_name + QStringLiteral(".willDisappear")); }
    void viewDidDisappear(bool) override { m_log->append(m_name + QStringLiteral(".didDisappear")); }

private:
    QString m_name;
    QStringList *m_log;
};

} // namespace

class TestNavigationController : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    void init()
    {
        Device::currentDevice().reset();
        m_log.clear();
    }

    void stackOperations()
    {
        NavigationController navigation(new RecordingController(QStringLiteral("root"), &m_log));
        ViewController *root = navigation.topViewController();
        auto *second = new RecordingController(QStringLiteral("second"), &m_log);
        auto *third = new RecordingController(QStringLiteral("third"), &m_log);
        navigation.pushViewController(second, true);
        navigation.pushViewController(third, false);
        navigation.pushViewController(third, false); // already there: ignored
        QCOMPARE(navigation.viewControllers(), (QList<ViewController *>{root, static_cast<ViewController *>(second), static_cast<ViewController *>(third)}));
        QCOMPARE(third->navigationController(), &navigation);
        QCOMPARE(third->parentViewController(), &navigation);

        QCOMPARE(navigation.popViewController(true), third);
        QCOMPARE(third->parentViewController(), nullptr);
        QCOMPARE(navigation.topViewController(), second);

        auto *fourth = new RecordingController(QStringLiteral("fourth"), &m_log);
        navigation.pushViewController(fourth, false);
        QCOMPARE(navigation.popToRootViewController(true), (QList<ViewController *>{static_cast<ViewController *>(second), static_cast<ViewController *>(fourth)}));
        QCOMPARE(navigation.viewControllers(), QList<ViewController *>{root});
        QCOMPARE(navigation.popViewController(true), nullptr); // the root stays
        QCOMPARE(navigation.viewControllers().size(), 1);
    }

    void poppedControllersFollowTheirOwner()
    {
        QObject keeper;
        NavigationController navigation(new ViewController);
        QPointer<ViewController> owned = new ViewController;
        QPointer<ViewController> kept = new ViewController(&keeper);
        navigation.pushViewController(owned, false);
        navigation.pushViewController(kept, false);
        navigation.popToRootViewController(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(owned.isNull());
        QVERIFY(!kept.isNull());
        QCOMPARE(kept->parent(), &keeper);
    }

    void lifecycleOrder()
    {
        Window window;
        auto *navigation = new NavigationController(new RecordingController(QStringLiteral("root"), &m_log), &window);
        window.setRootViewController(navigation);
        window.show();
        QCOMPARE(m_log, (QStringList{"root.load", "root.willAppear", "root.didAppear"}));

        m_log.clear();
        navigation->pushViewController(new RecordingController(QStringLiteral("detail"), &m_log), true);
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "detail.load", "detail.willAppear", "detail.didAppear",
                                     "root.didDisappear"}));

        m_log.clear();
        navigation->popViewController(true);
        QCOMPARE(m_log, (QStringList{"detail.willDisappear", "root.willAppear", "root.didAppear",
                                     "detail.didDisappear"}));

        // A push while the stack is off screen calls nothing; the top appears with the stack.
        m_log.clear();
        window.hide();
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "root.didDisappear"}));
        m_log.clear();
        navigation->pushViewController(new RecordingController(QStringLiteral("hidden"), &m_log), false);
        QCOMPARE(m_log, QStringList{"hidden.load"});
        m_log.clear();
        window.show();
        QCOMPARE(m_log, (QStringList{"hidden.willAppear", "hidden.didAppear"}));
    }

    void presentationLifecycle()
    {
        Window window;
        auto *root = new RecordingController(QStringLiteral("root"), &m_log, &window);
        window.setRootViewController(root);
        window.show();
        m_log.clear();

        QPointer<RecordingController> modal = new RecordingController(QStringLiteral("modal"), &m_log);
        bool completed = false;
        root->presentViewController(modal, true, [&completed] { completed = true; });
        QVERIFY(completed);
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "modal.load", "modal.willAppear", "modal.didAppear",
                                     "root.didDisappear"}));
        QCOMPARE(root->presentedViewController(), modal.data());
        QCOMPARE(modal->presentingViewController(), root);
        QCOMPARE(window.topViewController(), modal.data());
        QCOMPARE(modal->view()->geometry(), window.rect());
        QVERIFY(modal->view()->isVisible());

        // Dismissing from the presented screen reaches its presenter.
        m_log.clear();
        modal->dismissViewController(true);
        QCOMPARE(m_log, (QStringList{"modal.willDisappear", "root.willAppear", "modal.didDisappear",
                                     "root.didAppear"}));
        QCOMPARE(root->presentedViewController(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(modal.isNull());
    }

    void presentedNavigationDismissesFromItsChild()
    {
        Window window;
        auto *root = new ViewController(&window);
        window.setRootViewController(root);
        window.show();
        auto *child = new ViewController;
        root->presentViewController(new NavigationController(child), false);
        QCOMPARE(child->presentingViewController(), root);
        child->dismissViewController(false);
        QCOMPARE(root->presentedViewController(), nullptr);
        QVERIFY(root->isAppeared());
    }

    void backButtonTitles_data()
    {
        QTest::addColumn<QString>("previousTitle");
        QTest::addColumn<QString>("backItemTitle");
        QTest::addColumn<QString>("expected");
        QTest::newRow("previous title") << "Lists" << "" << "Lists";
        QTest::newRow("no previous title") << "" << "" << "Back";
        QTest::newRow("back item wins") << "Lists" << "All" << "All";
    }

    void backButtonTitles()
    {
        QFETCH(QString, previousTitle);
        QFETCH(QString, backItemTitle);
        QFETCH(QString, expected);
        auto *first = new ViewController;
        first->setTitle(previousTitle);
        if (!backItemTitle.isEmpty())
            first->navigationItem()->setBackBarButtonItem(
                new BarButtonItem(backItemTitle, BarButtonItem::Style::Plain, nullptr, {}));
        NavigationController navigation(first);
        navigation.view()->resize(320, 480);
        NavigationBar *bar = navigation.navigationBar();
        QVERIFY(bar->backButton()->isHidden());

        auto *second = new ViewController;
        navigation.pushViewController(second, false);
        QVERIFY(!bar->backButton()->isHidden());
        QCOMPARE(bar->backButton()->text(), expected);
        bar->backButton()->click();
        QCOMPARE(navigation.topViewController(), first);
    }

    void leftItemOrHiddenBackReplacesBackButton()
    {
        NavigationController navigation(new ViewController);
        navigation.view()->resize(320, 480);
        auto *second = new ViewController;
        navigation.pushViewController(second, false);
        NavigationBar *bar = navigation.navigationBar();

        second->navigationItem()->setHidesBackButton(true);
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);
        QVERIFY(bar->backButton()->isHidden());

        second->navigationItem()->setHidesBackButton(false);
        int taps = 0;
        auto *left = new BarButtonItem(QStringLiteral("Close"), BarButtonItem::Style::Plain, nullptr, [&taps] { ++taps; });
        second->navigationItem()->setLeftBarButtonItem(left);
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);
        QVERIFY(bar->backButton()->isHidden());
        QWidget *button = left->barWidget();
        QCOMPARE(button->parentWidget(), bar);
        QVERIFY(button->isVisibleTo(bar));
        QCOMPARE(button->x(), 5);
        static_cast<QAbstractButton *>(button)->click();
        QCOMPARE(taps, 1);

        left->setEnabled(false);
        left->trigger();
        QCOMPARE(taps, 1);
    }

    void titleViewIsCentredAndClampedToTheBar()
    {
        auto *root = new ViewController;
        auto *titleView = new QWidget;
        titleView->resize(400, 44);
        root->navigationItem()->setTitleView(titleView);
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        QCOMPARE(titleView->parentWidget(), navigation.navigationBar());
        QVERIFY(titleView->width() <= 310);
        QCOMPARE(titleView->geometry().center().x(), 159);

        titleView->resize(100, 30);
        navigation.navigationBar()->setNeedsLayout();
        QCoreApplication::sendPostedEvents(navigation.navigationBar(), QEvent::LayoutRequest);
        QCOMPARE(titleView->geometry(), QRect(110, 7, 100, 30));
    }

    void barsAndContentArea()
    {
        auto *root = new ViewController;
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        QCOMPARE(root->view()->geometry(), QRect(0, 44, 320, 436));

        navigation.setNavigationBarHidden(true, true);
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 480));
        QVERIFY(navigation.navigationBar()->isHidden());

        auto *flexible = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace);
        auto *action = new BarButtonItem(QStringLiteral("Go"), BarButtonItem::Style::Plain, nullptr, {});
        root->setToolbarItems({flexible, action});
        navigation.setToolbarHidden(false);
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 436));
        QCOMPARE(navigation.toolbar()->items(), (QList<BarButtonItem *>{flexible, action}));
        QCOMPARE(action->barWidget()->geometry().right(), 320 - 6 - 1);

        // A pushed screen that hides the bottom bar gets the whole height.
        auto *full = new ViewController;
        full->setHidesBottomBarWhenPushed(true);
        navigation.pushViewController(full, false);
        QCOMPARE(full->view()->geometry(), QRect(0, 0, 320, 480));
        QVERIFY(navigation.toolbar()->items().isEmpty());
    }

    void replacingTheBarKeepsItsItems()
    {
        auto *root = new ViewController;
        root->setTitle(QStringLiteral("Root"));
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        QPointer<NavigationBar> old = navigation.navigationBar();
        auto *styled = new NavigationBar;
        navigation.setNavigationBar(styled);
        QVERIFY(old.isNull());
        QCOMPARE(styled->parentWidget(), navigation.view());
        QCOMPARE(styled->topItem(), root->navigationItem());
        QCOMPARE(styled->titleLabel()->text(), QStringLiteral("Root"));
    }
};

QTEST_MAIN(TestNavigationController)
#include "tst_NavigationController.moc"
