/*
 * Exercises navigation stacks and modal presentation: the order of the appearance calls, who owns
 * a screen, where views and bars end up and what the bars show. Recording screens write their
 * calls into one shared list, which a test clears, then compares as a whole after an action. Most
 * checks come in two steps: what must hold as soon as the call returns, then a bounded wait for
 * what the transition brings at its end. Durations are zero unless a test switches the real ones
 * on, and even then the end comes on a later turn of the event loop.
 */
#include <cmath>

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Toolbar.h"
#include "UI/Window.h"
#include "UI/ElidingLabel.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

// Writes every appearance call into a shared log as "<name>.<call>".
class RecordingController : public ViewController {
public:
    // The list is borrowed, so it has to outlive every call the screen may still get.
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
    // Shared by several screens, so that the order of calls between them shows and not just the
    // order within one.
    QStringList *m_log;
};

} // namespace

class TestNavigationController : public QObject {
    Q_OBJECT

    QStringList m_log;
    // Parent of the screens in tests that have no window. The navigation controllers there are
    // locals, gone when the test function returns, so the screens outlive their stack and are
    // freed in cleanup().
    std::unique_ptr<QObject> m_owner;

private Q_SLOTS:
    // Runs before each test and each data row. The device is shared by the whole process, and a
    // modalStyles() row may have left it set to a tablet.
    void init()
    {
        Device::currentDevice().reset();
        m_log.clear();
        m_owner = std::make_unique<QObject>();
        Animator::setDurationsZero(true);
    }
    void cleanup()
    {
        m_owner.reset();
        Animator::setDurationsZero(false);
    }

    void stackOperations()
    {
        // Declared before the navigation controller, so it is destroyed after it, and the screens
        // are still alive while the stack is taken down.
        QObject owner;
        NavigationController navigation(new RecordingController(QStringLiteral("root"), &m_log, &owner));
        ViewController *root = navigation.topViewController();
        auto *second = new RecordingController(QStringLiteral("second"), &m_log, &owner);
        auto *third = new RecordingController(QStringLiteral("third"), &m_log, &owner);
        navigation.pushViewController(second, true);
        navigation.pushViewController(third, false);
        navigation.pushViewController(third, false); // already there: ignored
        QCOMPARE(navigation.viewControllers(), (QList<ViewController *>{root, static_cast<ViewController *>(second), static_cast<ViewController *>(third)}));
        QCOMPARE(third->navigationController(), &navigation);
        QCOMPARE(third->parentViewController(), &navigation);

        // The stack changes at once, but the popped screen may keep its parent until the
        // transition has ended. That is why the parent is waited for and the new top is not.
        QCOMPARE(navigation.popViewController(true), third);
        QCOMPARE(navigation.topViewController(), second);
        QTRY_COMPARE_WITH_TIMEOUT(third->parentViewController(), nullptr, kTimeout);

        auto *fourth = new RecordingController(QStringLiteral("fourth"), &m_log, &owner);
        navigation.pushViewController(fourth, false);
        // The popped screens come back in stack order, the lowest first, without the root.
        QCOMPARE(navigation.popToRootViewController(true), (QList<ViewController *>{static_cast<ViewController *>(second), static_cast<ViewController *>(fourth)}));
        QCOMPARE(navigation.viewControllers(), QList<ViewController *>{root});
        QCOMPARE(navigation.popViewController(true), nullptr); // the root stays
        QCOMPARE(navigation.viewControllers().size(), 1);
    }

    // Neither a pop nor a dismissal deletes a screen; the maker decides, here through closed().
    void screensOutliveTheirStackAndPresentation()
    {
        Window window;
        auto *root = new ViewController(&window);
        auto *navigation = new NavigationController(root, &window);
        window.setRootViewController(navigation);
        window.show();
        QPointer<ViewController> parentless = new ViewController;  // nobody's
        QPointer<ViewController> kept = new ViewController(&window);
        navigation->pushViewController(parentless, false);
        navigation->pushViewController(kept, false);
        // Made after the pushes, so it counts only what the pop brings.
        QSignalSpy closed(kept.data(), &ViewController::closed);
        navigation->popToRootViewController(false);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kTimeout);
        // Carries out any deletion that was merely posted. Without it a screen handed to
        // deleteLater() could still be there, and the null checks below would pass for the wrong
        // reason.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!parentless.isNull());
        QVERIFY(!kept.isNull());
        QCOMPARE(kept->parent(), &window);
        QCOMPARE(parentless->parent(), nullptr);

        // A screen presented again and again stays the same object.
        for (int i = 0; i < 3; ++i) {
            root->presentViewController(kept, false);
            QTRY_VERIFY_WITH_TIMEOUT(kept->isAppeared(), kTimeout);
            root->dismissViewController(false);
            // Waits for the state as well as the flag, so that the next round presents a screen
            // whose last transition is over, not one still on its way out.
            QTRY_VERIFY_WITH_TIMEOUT(!kept->isAppeared() && kept->appearanceState() == ViewController::AppearanceState::Disappeared, kTimeout);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!kept.isNull());
        }
        // Nothing owns this one, and surviving the pop is what was tested, so the test frees it
        // itself.
        delete parentless.data();
    }

    // One-use screens freed by their maker on closed(): none left after a hundred openings, pushed
    // or presented.
    void hundredOpeningsLeakNothing()
    {
        Window window;
        auto *root = new ViewController(&window);
        auto *navigation = new NavigationController(root, &window);
        window.setRootViewController(navigation);
        window.show();
        QList<QPointer<ViewController>> made;
        // Even rounds push and pop with animation, odd ones without. The pop follows its push with
        // no turn of the event loop between them, so it also meets pushes that have not ended yet.
        for (int i = 0; i < 100; ++i) {
            auto *details = new ViewController(&window);
            details->navigationItem()->setRightBarButtonItem(new BarButtonItem(QStringLiteral("Edit"), BarButtonItem::Style::Plain, nullptr, {}));
            // The screen is its own context object, and deleteLater() rather than delete lets the
            // emission of closed() finish before the object goes.
            connect(details, &ViewController::closed, details, &QObject::deleteLater);
            made.append(details);
            navigation->pushViewController(details, i % 2 == 0);
            navigation->popViewController(i % 2 == 0);

            auto *viewer = new ViewController(&window);
            viewer->setModalTransitionStyle(ViewController::ModalTransitionStyle::CrossDissolve);
            connect(viewer, &ViewController::closed, viewer, &QObject::deleteLater);
            made.append(viewer);
            navigation->presentViewController(viewer, true);
            QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), kTimeout);
            viewer->dismissViewController(true);
            // The last entry is the viewer of this round; the details screen may still be going
            // and is waited for after the loop.
            QTRY_VERIFY_WITH_TIMEOUT(made.last().isNull(), kTimeout);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(made.cbegin(), made.cend(), [](const auto &pointer) { return pointer.isNull(); }), kTimeout);
        // The search goes through all levels below the window, and the two that remain are the
        // root and the navigation controller.
        QCOMPARE(window.findChildren<ViewController *>().size(), 2);
        QCOMPARE(navigation->viewControllers(), QList<ViewController *>{root});
        QVERIFY(root->isAppeared());
    }

    void lifecycleOrder()
    {
        Window window;
        auto *navigation = new NavigationController(new RecordingController(QStringLiteral("root"), &m_log, &window), &window);
        window.setRootViewController(navigation);
        window.show();
        // Showing the window involves no transition, so load, will and did all come inside show().
        QCOMPARE(m_log, (QStringList{"root.load", "root.willAppear", "root.didAppear"}));

        // The end calls come on a later turn, the one that left first.
        m_log.clear();
        navigation->pushViewController(new RecordingController(QStringLiteral("detail"), &m_log, &window), true);
        // The old top is told first, and the new view is loaded only after that, just before it is
        // about to appear.
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "detail.load", "detail.willAppear"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_log, (QStringList{"root.willDisappear", "detail.load", "detail.willAppear", "root.didDisappear",
                                         "detail.didAppear"}), kTimeout);

        m_log.clear();
        navigation->popViewController(false);
        // No load this time: the root kept its view while it was covered.
        QCOMPARE(m_log, (QStringList{"detail.willDisappear", "root.willAppear"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_log, (QStringList{"detail.willDisappear", "root.willAppear", "detail.didDisappear",
                                         "root.didAppear"}), kTimeout);

        // A push while the stack is off screen calls nothing; the top appears with the stack.
        m_log.clear();
        window.hide();
        // Hiding the window has no transition either, so both calls are in the list when hide()
        // returns.
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "root.didDisappear"}));
        m_log.clear();
        navigation->pushViewController(new RecordingController(QStringLiteral("hidden"), &m_log, &window), false);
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

        QPointer<RecordingController> modal = new RecordingController(QStringLiteral("modal"), &m_log, &window);
        bool completed = false;
        // The completion writes into the same list as the screens, which shows that it runs after
        // the last didAppear and not merely after the call.
        root->presentViewController(modal, true, [&] {
            completed = true;
            m_log.append(QStringLiteral("completion"));
        });
        QVERIFY(!completed);
        QCOMPARE(root->presentedViewController(), modal.data());
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "modal.load", "modal.willAppear"}));
        QTRY_VERIFY_WITH_TIMEOUT(completed, kTimeout);
        QCOMPARE(m_log, (QStringList{"root.willDisappear", "modal.load", "modal.willAppear", "root.didDisappear",
                                     "modal.didAppear", "completion"}));
        QCOMPARE(modal->presentingViewController(), root);
        QCOMPARE(window.topViewController(), modal.data());
        // The presented view fills the content area of the window, not just that of its presenter.
        QCOMPARE(modal->view()->geometry(), window.contentRect());
        QVERIFY(modal->view()->isVisible());

        // Dismissing from the presented screen reaches its presenter.
        m_log.clear();
        QSignalSpy closed(modal.data(), &ViewController::closed);
        modal->dismissViewController(true);
        QCOMPARE(root->presentedViewController(), nullptr);
        QCOMPARE(m_log, (QStringList{"modal.willDisappear", "root.willAppear"}));
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kTimeout);
        // Compared without a further wait, so both end calls have to be in the list by the time
        // closed() has been seen.
        QCOMPARE(m_log, (QStringList{"modal.willDisappear", "root.willAppear", "modal.didDisappear",
                                     "root.didAppear"}));
        // The dismissed screen still exists and keeps its view, which is only hidden.
        QVERIFY(!modal.isNull());
        QVERIFY(modal->view()->isHidden());
    }

    // What a screen sees in its own calls: its stack and its presenter are in place.
    void newScreenSeesItsPlaceInItsFirstCalls()
    {
        Window window;
        auto *root = new ViewController(&window);
        auto *navigation = new NavigationController(root, &window);
        window.setRootViewController(navigation);
        window.show();

        class BackButtonScreen : public ViewController {
        public:
            using ViewController::ViewController;
            QList<ViewController *> stackInLoad;
            // The stack is used without a null check: it has to be set before the view loads, and
            // the list copied here must already hold this screen on top.
            void viewDidLoad() override { stackInLoad = navigationController()->viewControllers(); }
            void viewWillAppear(bool) override
            {
                // The button is set as late as the first willAppear and must still get into the
                // bar for this push.
                navigationItem()->setLeftBarButtonItem(new BarButtonItem(QStringLiteral("Lists"), BarButtonItem::Style::Plain, this,
                                                                         [this] { navigationController()->popViewController(true); }));
            }
        };
        auto *details = new BackButtonScreen(&window);
        navigation->pushViewController(details, true);
        QCOMPARE(details->stackInLoad, (QList<ViewController *>{root, details}));
        QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
        // The cast gives null if the bar made something other than a button for the item, which
        // the next line catches before the click.
        auto *button = qobject_cast<QAbstractButton *>(details->navigationItem()->leftBarButtonItem()->barWidget());
        QVERIFY(button);
        QVERIFY(button->isVisibleTo(navigation->navigationBar()));
        button->click();
        QCOMPARE(navigation->topViewController(), root);
        QTRY_VERIFY_WITH_TIMEOUT(root->isAppeared(), kTimeout);

        // A second push while the first still runs ends the first at once, in order.
        QStringList log;
        auto *first = new RecordingController(QStringLiteral("first"), &log, &window);
        auto *second = new RecordingController(QStringLiteral("second"), &log, &window);
        navigation->pushViewController(first, true);
        navigation->pushViewController(second, true);
        QTRY_VERIFY_WITH_TIMEOUT(second->isAppeared(), kTimeout);
        // The second push comes before the first has had its later turn. The first is therefore
        // finished on the spot, with didAppear before its willDisappear, so no screen leaves
        // without having fully appeared.
        QCOMPARE(log, (QStringList{"first.load", "first.willAppear", "first.didAppear", "first.willDisappear",
                                   "second.load", "second.willAppear", "first.didDisappear", "second.didAppear"}));
    }

    void modalStyles_data()
    {
        QTest::addColumn<bool>("pad");
        QTest::addColumn<int>("presentation");
        QTest::addColumn<int>("transition");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("presenterDisappears");
        // The styles travel as plain int, which test columns can hold without registering the
        // enums; modalStyles() casts them back.
        const int full = int(ViewController::ModalPresentationStyle::FullScreen);
        const int sheet = int(ViewController::ModalPresentationStyle::FormSheet);
        const int cover = int(ViewController::ModalTransitionStyle::CoverVertical);
        const int dissolve = int(ViewController::ModalTransitionStyle::CrossDissolve);
        const int flip = int(ViewController::ModalTransitionStyle::FlipHorizontal);
        QTest::newRow("phone, cover") << false << full << cover << QRect(0, 0, 320, 480) << true;
        QTest::newRow("phone, cross-dissolve") << false << full << dissolve << QRect(0, 0, 320, 480) << true;
        QTest::newRow("phone, flip") << false << full << flip << QRect(0, 0, 320, 480) << true;
        // A phone has no room for a sheet, so it gets the whole screen, and its presenter
        // disappears as with any full cover.
        QTest::newRow("phone, form sheet is full screen") << false << sheet << cover << QRect(0, 0, 320, 480) << true;
        QTest::newRow("tablet, full screen") << true << full << dissolve << QRect(0, 0, 768, 1024) << true;
        // The 540x620 sheet is centred in 768x1024: (768 - 540) / 2 = 114 and (1024 - 620) / 2 =
        // 202. The presenter stays visible around it and so does not disappear.
        QTest::newRow("tablet, form sheet") << true << sheet << cover << QRect(114, 202, 540, 620) << false;
    }

    // Each style puts the screen in its place; the completion and the end calls come when the
    // transition ended, never inside the call.
    void modalStyles()
    {
        QFETCH(bool, pad);
        QFETCH(int, presentation);
        QFETCH(int, transition);
        QFETCH(QRect, expected);
        QFETCH(bool, presenterDisappears);
        Animator::setDurationsZero(false); // the real transitions run
        // A transition that paints wrongly often shows only as a warning from QPainter, so a
        // matching message fails the row.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
        // Set before presenting, because the idiom decides whether a form sheet stays a sheet.
        Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        QWidget host;
        host.resize(pad ? QSize(768, 1024) : QSize(320, 480));
        auto *root = new RecordingController(QStringLiteral("root"), &m_log, m_owner.get());
        root->view()->setParent(&host);
        root->view()->setGeometry(host.rect());
        host.show();
        // The host is a plain widget that sends no appearance calls, so the test brings the root
        // to the appeared state by hand. The calls this causes are cleared from the list below.
        root->beginAppearanceTransition(true, false);
        root->endAppearanceTransition();
        m_log.clear();

        auto *modal = new RecordingController(QStringLiteral("modal"), &m_log, m_owner.get());
        modal->setModalPresentationStyle(ViewController::ModalPresentationStyle(presentation));
        modal->setModalTransitionStyle(ViewController::ModalTransitionStyle(transition));
        // A counter and not a flag, so that a completion that ran twice would be noticed.
        int completions = 0;
        root->presentViewController(modal, true, [&completions] { ++completions; });
        QCOMPARE(completions, 0);
        QVERIFY(!modal->isAppeared());
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kTimeout);
        QCOMPARE(modal->view()->geometry(), expected);
        QCOMPARE(modal->view()->parentWidget(), &host);
        QVERIFY(modal->view()->isVisible());
        QCOMPARE(root->isAppeared(), !presenterDisappears);
        // A presenter that stays visible under a sheet must get no disappearance calls at all, and
        // after the dismissal no appearance calls either.
        QCOMPARE(m_log.contains(QStringLiteral("root.didDisappear")), presenterDisappears);

        m_log.clear();
        root->dismissViewController(true, [&completions] { ++completions; });
        // Still the one from presenting: the dismissal must not complete inside its own call.
        QCOMPARE(completions, 1);
        QTRY_COMPARE_WITH_TIMEOUT(completions, 2, kTimeout);
        QVERIFY(root->isAppeared());
        // view() may load a view that is not there, so the loaded state is asked first.
        QVERIFY(!modal->isViewLoaded() || modal->view()->isHidden());
        QCOMPARE(m_log.contains(QStringLiteral("root.didAppear")), presenterDisappears);
        // The only direct child left is the view of the root, so the presented view has left the
        // host too.
        QCOMPARE(host.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1); // no backdrop left
    }

    void animatedPushSlidesAndEndsInPlace()
    {
        // With zero durations there would be no time between start and end in which to see the
        // slide.
        Animator::setDurationsZero(false);
        Window window;
        auto *root = new RecordingController(QStringLiteral("root"), &m_log, &window);
        auto *navigation = new NavigationController(root, &window);
        window.setRootViewController(navigation);
        window.show();
        auto *details = new RecordingController(QStringLiteral("details"), &m_log, &window);
        m_log.clear();
        navigation->pushViewController(details, true);
        QVERIFY(!details->isAppeared());
        QVERIFY(details->view()->x() > 0); // comes in from the right
        // Both views are on screen during the slide; the old one is hidden only when it has ended.
        QVERIFY(root->view()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
        QCOMPARE(details->view()->geometry(), navigation->contentRect());
        QVERIFY(root->view()->isHidden());
        // Skips root.willDisappear, details.load and details.willAppear, which came inside the
        // push. What follows is the end of the transition.
        QCOMPARE(m_log.mid(3), (QStringList{"root.didDisappear", "details.didAppear"}));

        navigation->popViewController(true);
        QTRY_VERIFY_WITH_TIMEOUT(root->isAppeared(), kTimeout);
        QCOMPARE(root->view()->geometry(), navigation->contentRect());
        // Either way the old view no longer covers the root: it is hidden or has been taken out of
        // the stack's view.
        QVERIFY(details->view()->isHidden() || details->view()->parentWidget() != navigation->view());
    }

    void presentingTwiceOrFromAStackIsRefused()
    {
        // A local with a parent: it is destroyed before m_owner and takes itself off the list of
        // children, so it is not deleted twice.
        ViewController root(m_owner.get());
        root.view()->show();
        auto *first = new ViewController(m_owner.get());
        auto *second = new ViewController(m_owner.get());
        root.presentViewController(first, false);
        root.presentViewController(second, false);
        // The second call changes nothing: the first screen stays presented, and the refused one
        // gets no presenter.
        QCOMPARE(root.presentedViewController(), first);
        QCOMPARE(second->presentingViewController(), nullptr);
        // Dismissing with nothing presented still completes, later.
        bool completed = false;
        second->dismissViewController(false, [&completed] { completed = true; });
        QVERIFY(!completed);
        QTRY_VERIFY_WITH_TIMEOUT(completed, kTimeout);
        QCOMPARE(root.presentedViewController(), first);
    }

    void translucentBarsLieOverTheContent()
    {
        auto *root = new ViewController(m_owner.get());
        root->setToolbarItems({new BarButtonItem(QStringLiteral("Go"), BarButtonItem::Style::Plain, nullptr, {})});
        NavigationController navigation(root);
        navigation.setToolbarHidden(false);
        navigation.view()->resize(320, 480);
        // Both bars are opaque and 44 high, so the content gets what lies between them: 480 - 44 -
        // 44 = 392.
        QCOMPARE(root->view()->geometry(), QRect(0, 44, 320, 392));
        navigation.navigationBar()->setTranslucent(true);
        // Only the bar that became translucent gives up its space: the content now starts at 0 and
        // ends at the toolbar, 480 - 44 = 436.
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 436));
        navigation.toolbar()->setTranslucent(true);
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 480));
        QVERIFY(navigation.toolbar()->isVisibleTo(navigation.view()));
        QVERIFY(navigation.navigationBar()->isVisibleTo(navigation.view()));
    }

    void presentedNavigationDismissesFromItsChild()
    {
        Window window;
        auto *root = new ViewController(&window);
        window.setRootViewController(root);
        window.show();
        auto *child = new ViewController(&window);
        // The navigation controller is what gets presented, not the child. The child has to find
        // the presenter through its stack, both when asked for it and when dismissing.
        root->presentViewController(new NavigationController(child, &window), false);
        QCOMPARE(child->presentingViewController(), root);
        child->dismissViewController(false);
        QCOMPARE(root->presentedViewController(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(root->isAppeared(), kTimeout);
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
        auto *first = new ViewController(m_owner.get());
        first->setTitle(previousTitle);
        // An empty text in the row means that no back item is set at all. The item goes on the
        // first screen, since the back button is described by the screen it leads to.
        if (!backItemTitle.isEmpty())
            first->navigationItem()->setBackBarButtonItem(
                new BarButtonItem(backItemTitle, BarButtonItem::Style::Plain, nullptr, {}));
        NavigationController navigation(first);
        navigation.view()->resize(320, 480);
        NavigationBar *bar = navigation.navigationBar();
        // The view is never shown in this test, so isVisible() would be false for everything;
        // isHidden() tells whether the bar itself hid the button.
        QVERIFY(bar->backButton()->isHidden());

        auto *second = new ViewController(m_owner.get());
        navigation.pushViewController(second, false);
        QVERIFY(!bar->backButton()->isHidden());
        QCOMPARE(bar->backButton()->text(), expected);
        bar->backButton()->click();
        QCOMPARE(navigation.topViewController(), first);
    }

    void leftItemOrHiddenBackReplacesBackButton()
    {
        NavigationController navigation(new ViewController(m_owner.get()));
        navigation.view()->resize(320, 480);
        auto *second = new ViewController(m_owner.get());
        navigation.pushViewController(second, false);
        NavigationBar *bar = navigation.navigationBar();

        second->navigationItem()->setHidesBackButton(true);
        // The change of the item reaches the bar as a posted layout request. Delivering it here
        // stands in for a turn of the event loop.
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);
        QVERIFY(bar->backButton()->isHidden());

        // Taken back first, so that the left item alone has to hide the back button.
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
        // Triggering a disabled item must not run its action, so the count stays at 1.
        left->trigger();
        QCOMPARE(taps, 1);
    }

    void titleViewIsCentredAndClampedToTheBar()
    {
        auto *root = new ViewController(m_owner.get());
        auto *titleView = new QWidget;
        titleView->resize(400, 44);
        root->navigationItem()->setTitleView(titleView);
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        QCOMPARE(titleView->parentWidget(), navigation.navigationBar());
        // At 400 the view is wider than the bar, which allows it 320 less 5 on each side.
        QVERIFY(titleView->width() <= 310);
        // QRect::center() rounds down: a view 310 wide at x = 5 has its last column at 314, and (5
        // + 314) / 2 gives 159.
        QCOMPARE(titleView->geometry().center().x(), 159);

        titleView->resize(100, 30);
        navigation.navigationBar()->setNeedsLayout();
        QCoreApplication::sendPostedEvents(navigation.navigationBar(), QEvent::LayoutRequest);
        // Now it fits and keeps its size, centred both ways: (320 - 100) / 2 = 110 and (44 - 30) /
        // 2 = 7.
        QCOMPARE(titleView->geometry(), QRect(110, 7, 100, 30));
    }

    void barsAndContentArea()
    {
        auto *root = new ViewController(m_owner.get());
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        // The toolbar is hidden to begin with, so only the navigation bar takes its 44 from the
        // height.
        QCOMPARE(root->view()->geometry(), QRect(0, 44, 320, 436));

        navigation.setNavigationBarHidden(true, true);
        // Checked right after an animated call: with zero durations the new geometry is in place
        // when the call returns.
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 480));
        QVERIFY(navigation.navigationBar()->isHidden());

        auto *flexible = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace);
        auto *action = new BarButtonItem(QStringLiteral("Go"), BarButtonItem::Style::Plain, nullptr, {});
        root->setToolbarItems({flexible, action});
        navigation.setToolbarHidden(false);
        QCOMPARE(root->view()->geometry(), QRect(0, 0, 320, 436));
        QCOMPARE(navigation.toolbar()->items(), (QList<BarButtonItem *>{flexible, action}));
        // The flexible space takes all the spare width and pushes the button against the margin of
        // 6. The further 1 is there because QRect::right() is the last column inside, here 313.
        QCOMPARE(action->barWidget()->geometry().right(), 320 - 6 - 1);

        // A pushed screen that hides the bottom bar gets the whole height.
        auto *full = new ViewController(m_owner.get());
        // Set before the push, which is when the stack settles whether the toolbar stays.
        full->setHidesBottomBarWhenPushed(true);
        navigation.pushViewController(full, false);
        QCOMPARE(full->view()->geometry(), QRect(0, 0, 320, 480));
        QVERIFY(navigation.toolbar()->items().isEmpty());
    }

    void longTitlesEndInAnEllipsisInTheBarsTextColour_data()
    {
        QTest::addColumn<int>("barStyle");
        QTest::newRow("light bar") << int(BarView::BarStyleDefault);
        QTest::newRow("black bar") << int(BarView::BarStyleBlack);
    }

    void longTitlesEndInAnEllipsisInTheBarsTextColour()
    {
        QFETCH(int, barStyle);
        auto *root = new ViewController(m_owner.get());
        root->setTitle(QStringLiteral("Root"));
        auto *pushed = new ViewController(m_owner.get());
        const QString title = QStringLiteral("Harbour of the old town seen from the castle hill");
        pushed->setTitle(title);
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        navigation.navigationBar()->setBarStyle(barStyle);
        navigation.pushViewController(pushed, false);
        navigation.view()->show();
        // The label's font, its width and the colours in the picture are read below, so the view
        // is really on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(navigation.view()));
        NavigationBar *bar = navigation.navigationBar();
        auto *label = qobject_cast<ElidingLabel *>(bar->titleLabel());
        QVERIFY(label);
        // Makes sure the title does not fit; if it did, the check for the ellipsis would say
        // nothing about cutting.
        QVERIFY(label->width() < QFontMetrics(label->font()).horizontalAdvance(title));
        // Its beginning shows, cut at the end, between the back button and the bar's edge.
        const QString shown = label->shownText();
        // U+2026 is the single ellipsis character. With it taken off, the rest has to be the
        // beginning of the title.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && title.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(bar->titleArea().contains(label->geometry()));
        // Readable on the bar: the text colour stands well apart from the bar behind it.
        const QImage picture = bar->grab().toImage();
        // Two pixels from the right edge at mid height: there is no right item, so this is bare
        // bar and not text.
        const QColor behind = picture.pixelColor(bar->width() - 2, bar->height() / 2);
        const QColor text = label->palette().color(QPalette::WindowText);
        // Relative luminance as for sRGB: each channel is made linear, then weighted, green most
        // and blue least. Black gives 0 and white 1.
        const auto luminance = [](const QColor &colour) {
            const auto channel = [](qreal value) {
                return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
        };
        const qreal lighter = std::max(luminance(text), luminance(behind));
        const qreal darker = std::min(luminance(text), luminance(behind));
        // Equal colours give 1 and black on white gives 1.05 / 0.05 = 21. Taking the lighter one
        // on top makes the same bound serve dark text on a light bar and light text on a black
        // one.
        const qreal contrast = (lighter + 0.05) / (darker + 0.05);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
    }

    void replacingTheBarKeepsItsItems()
    {
        auto *root = new ViewController(m_owner.get());
        root->setTitle(QStringLiteral("Root"));
        NavigationController navigation(root);
        navigation.view()->resize(320, 480);
        // Held weakly, because the old bar must be deleted within the replacing call itself: the
        // check below comes with no turn of the event loop.
        QPointer<NavigationBar> old = navigation.navigationBar();
        auto *styled = new NavigationBar;
        navigation.setNavigationBar(styled);
        QVERIFY(old.isNull());
        QCOMPARE(styled->parentWidget(), navigation.view());
        // The same item object moves to the new bar, so later changes to the screen's item still
        // have one place to go.
        QCOMPARE(styled->topItem(), root->navigationItem());
        QCOMPARE(styled->titleLabel()->text(), QStringLiteral("Root"));
    }
};

// Makes a main() with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestNavigationController)
#include "tst_NavigationController.moc"
