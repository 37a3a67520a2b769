/*
 * Drives popovers in shown windows with synthetic clicks and key presses, and checks their
 * placement, dismissal, callbacks and hold on the content screen. Recording screens and a
 * recording delegate append to one shared string list, so a single comparison proves both which
 * callbacks came and how the two sources interleave. The usual path is to present, turn the event
 * loop so that the closing half of an appearance is delivered, clear the list, act, and compare.
 * That list and the current device outlive a single test, so init() has to restore both before the
 * next one.
 */
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"
#include "UI/Toolbar.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

namespace {

// Writes each appearance callback to the list as name.event, for example c.willAppear. The name
// prefix keeps screen entries apart from the delegate's, which carry none. The list is borrowed,
// so it must outlive the screen.
class RecordingScreen : public ViewController {
public:
    RecordingScreen(const QString &name, QStringList *log) : m_name(name), m_log(log) {}
    void viewWillAppear(bool) override { m_log->append(m_name + QStringLiteral(".willAppear")); }
    void viewDidAppear(bool) override { m_log->append(m_name + QStringLiteral(".didAppear")); }
    void viewWillDisappear(bool) override { m_log->append(m_name + QStringLiteral(".willDisappear")); }
    void viewDidDisappear(bool) override { m_log->append(m_name + QStringLiteral(".didDisappear")); }

private:
    QString m_name;
    QStringList *m_log;
};

// Stands in for the owner of a popover: it answers the question asked before a dismissal and logs
// both calls. The entry is appended before any check or return, so a refused dismissal still
// leaves shouldDismiss in the list.
class RecordingPopoverDelegate : public QObject, public PopoverDelegate {
public:
    explicit RecordingPopoverDelegate(QStringList *log) : m_log(log) {}
    bool popoverControllerShouldDismissPopover(Popover *) override
    {
        m_log->append(QStringLiteral("shouldDismiss"));
        return allowDismiss;
    }
    void popoverControllerDidDismissPopover(Popover *popover) override
    {
        m_log->append(QStringLiteral("didDismiss"));
        // By the time the delegate is told, the popover must already count as hidden. QVERIFY
        // returns only from this callback when it fails; the test is marked failed, but its body
        // runs on.
        QVERIFY(!popover->isPopoverVisible());
    }
    // Read afresh on every question, so a test can refuse one tap and allow the next without
    // changing the delegate.
    bool allowDismiss = true;

private:
    QStringList *m_log;
};

} // namespace

// The log is a member, not a local, so the pointers handed to screens and delegates stay valid
// until those locals are destroyed at the end of a test.
class TestPopover : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    // Qt Test calls this before each test function, and again for each data row. The device is
    // shared by the whole process: without the reset, the phone idiom set at the end of the action
    // sheet test would leak into the tests that follow it.
    void init()
    {
        Device::currentDevice().reset();
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        m_log.clear();
    }

    void arrowFollowsTheRoomAroundTheAnchor_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<int>("permitted");
        QTest::addColumn<int>("arrow");
        // The anchor touches the top edge, so the popover has to hang below it. The anchor's
        // centre is near x = 730, and a content 320 wide centred there would reach about 890, so
        // this row also needs the frame shifted left to stay within 768.
        QTest::newRow("room below") << QRect(700, 0, 60, 44) << int(Popover::ArrowDirectionAny)
                                    << int(Popover::ArrowDirectionUp);
        // 980 + 44 = 1024, the full window height, so nothing fits below and the popover goes
        // above with its arrow pointing down.
        QTest::newRow("toolbar at the bottom") << QRect(300, 980, 40, 44) << int(Popover::ArrowDirectionAny)
                                               << int(Popover::ArrowDirectionDown);
        // The anchor covers x 20 to 59. That leaves 20 pixels on its left and 708 on its right, so
        // of the two permitted sides only the right one holds a width of 320, and the arrow points
        // back to the left.
        QTest::newRow("only sideways") << QRect(20, 500, 40, 40)
                                       << int(Popover::ArrowDirectionLeft | Popover::ArrowDirectionRight)
                                       << int(Popover::ArrowDirectionLeft);
        // The permitted direction wins over the available room: the popover must stay above the
        // anchor although only 30 pixels are free there, and its content gives up height instead.
        QTest::newRow("only down, no room above") << QRect(300, 30, 40, 40) << int(Popover::ArrowDirectionDown)
                                                  << int(Popover::ArrowDirectionDown);
    }

    void arrowFollowsTheRoomAroundTheAnchor()
    {
        QFETCH(QRect, anchor);
        QFETCH(int, permitted);
        QFETCH(int, arrow);
        Window window;
        window.show();
        RecordingScreen content(QStringLiteral("c"), &m_log);
        content.setContentSizeForViewInPopover(QSize(320, 420));
        Popover popover(&content);
        popover.presentFromRect(anchor, &window, Popover::ArrowDirections(permitted), true);
        QVERIFY(popover.isPopoverVisible());
        QCOMPARE(int(popover.popoverArrowDirection()), arrow);
        QWidget *frame = popover.popoverWidget();
        const QRect frameRect = frame->geometry();
        // Inside the window, the tip on the anchor's edge.
        QVERIFY(QRect(0, 0, 768, 1024).contains(frameRect));
        // The tip is given in the frame's own coordinates, so the frame's position is added before
        // comparing it with the anchor, which is in window coordinates.
        const QPoint tip = popover.arrowTip() + frameRect.topLeft();
        switch (arrow) {
        // QRect::bottom() and right() name the last pixel inside the rectangle, hence the + 1. For
        // the first row bottom() is 43 and the tip belongs at 44; top() needs no such correction.
        case Popover::ArrowDirectionUp: QCOMPARE(tip.y(), anchor.bottom() + 1); break;
        case Popover::ArrowDirectionDown: QCOMPARE(tip.y(), anchor.top()); break;
        case Popover::ArrowDirectionLeft: QCOMPARE(tip.x(), anchor.right() + 1); break;
        }
        const QRect contentRect = content.view()->geometry();
        // Only the last row, with its anchor at y = 30, reaches the else branch. The toolbar row
        // also points down, but its anchor at 980 leaves room for the full 420.
        if (arrow != Popover::ArrowDirectionDown || anchor.top() > 500)
            QCOMPARE(contentRect.size(), QSize(320, 420));
        else
            QVERIFY(contentRect.height() < 420); // shrunk to the room above
        QCOMPARE(content.view()->parentWidget(), frame);
    }

    void tapOutsideDismissesAndTellsTheDelegate()
    {
        Window window;
        window.show();
        auto *under = new QPushButton(QStringLiteral("under"), &window);
        under->setGeometry(10, 900, 100, 40);
        // A child added to a window that is already shown stays hidden until it is shown itself,
        // and the clicks below need a visible target.
        under->show();
        auto *passing = new QPushButton(QStringLiteral("passing"), &window);
        passing->setGeometry(200, 900, 100, 40);
        passing->show();
        QSignalSpy underClicked(under, &QPushButton::clicked);
        QSignalSpy passingClicked(passing, &QPushButton::clicked);
        RecordingScreen content(QStringLiteral("c"), &m_log);
        auto *inside = new QPushButton(QStringLiteral("inside"), content.view());
        inside->setGeometry(0, 0, 100, 40);
        Popover popover(&content);
        RecordingPopoverDelegate delegate(&m_log);
        popover.setDelegate(&delegate);
        popover.setPopoverContentSize(QSize(300, 300));
        // Of the two buttons outside the popover only this one is exempt: a click on it must do
        // its normal work and leave the popover open, while one on the other is treated as a tap
        // outside.
        popover.setPassthroughViews({passing});
        popover.presentFromRect(QRect(400, 50, 10, 10), &window, Popover::ArrowDirectionUp, true);
        QCOMPARE(m_log, QStringList{"c.willAppear"}); // the end call comes on a later turn
        QCoreApplication::processEvents();
        QCOMPARE(m_log, (QStringList{"c.willAppear", "c.didAppear"}));
        QCOMPARE(Popover::visiblePopovers(), QList<Popover *>{&popover});
        m_log.clear();

        QTest::mouseClick(inside, Qt::LeftButton);
        QTest::mouseClick(passing, Qt::LeftButton);
        QVERIFY(popover.isPopoverVisible());
        QCOMPARE(passingClicked.count(), 1);
        delegate.allowDismiss = false;
        // A refused tap is still consumed. The click count of 0 checked further down covers this
        // press as well as the one that dismisses.
        QTest::mouseClick(under, Qt::LeftButton);
        QVERIFY(popover.isPopoverVisible());
        delegate.allowDismiss = true;
        QTest::mouseClick(under, Qt::LeftButton);
        QVERIFY(!popover.isPopoverVisible());
        // The press that dismissed was taken: the button under it saw nothing.
        QCOMPARE(underClicked.count(), 0);
        // The screen's didDisappear is delivered on a later turn of the event loop, which is why
        // it comes after didDismiss in the expected list. Without this call the comparison would
        // miss the last entry.
        QCoreApplication::processEvents();
        QCOMPARE(m_log, (QStringList{"shouldDismiss", "shouldDismiss", "c.willDisappear", "didDismiss",
                                     "c.didDisappear"}));
        QVERIFY(Popover::visiblePopovers().isEmpty());
        QTest::mouseClick(under, Qt::LeftButton);
        QCOMPARE(underClicked.count(), 1);
    }

    // Esc over a popover is a tap outside it: the popover goes (when the delegate lets it) and the
    // screen behind, which would go back on Esc, stays.
    void escClosesThePopoverAndNothingBehind()
    {
        Window window;
        auto *list = new ViewController(&window);
        auto *navigation = new NavigationController(list, &window);
        window.setRootViewController(navigation);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *viewer = new ViewController(&window);
        auto *mapButton = new QPushButton(QStringLiteral("Map"), viewer->view());
        navigation->pushViewController(viewer, false);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), 20000);
        mapButton->setFocus(Qt::TabFocusReason);
        RecordingScreen content(QStringLiteral("map"), &m_log);
        Popover popover(&content);
        RecordingPopoverDelegate delegate(&m_log);
        popover.setDelegate(&delegate);
        popover.setPopoverContentSize(QSize(300, 300));
        // The key presses below go to the Map button, which belongs to the screen behind and not
        // to the popover, so the popover has to catch Esc even when the focus is outside it.
        popover.presentFromRect(QRect(400, 50, 10, 10), mapButton, Popover::ArrowDirectionAny, false);
        QCoreApplication::processEvents();
        m_log.clear();

        delegate.allowDismiss = false;
        QTest::keyClick(mapButton, Qt::Key_Escape);
        QVERIFY(popover.isPopoverVisible());
        // Two screens on the stack means the viewer was not popped: a refused Esc closes nothing,
        // and it isn't passed on to the navigation controller either.
        QCOMPARE(navigation->viewControllers().size(), 2);
        delegate.allowDismiss = true;
        QTest::keyClick(mapButton, Qt::Key_Escape);
        QVERIFY(!popover.isPopoverVisible());
        QCOMPARE(navigation->viewControllers().size(), 2);
        QCOMPARE(m_log.count(QStringLiteral("didDismiss")), 1);
        // The next Esc is the screen's.
        QTest::keyClick(mapButton, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 20000);
        window.setRootViewController(nullptr);
    }

    void dismissingInCodeTellsNothingAndKeepsTheContent()
    {
        Window window;
        window.show();
        auto *content = new RecordingScreen(QStringLiteral("c"), &m_log);
        // A QPointer turns null when its widget is destroyed, so it can show later whether the
        // view outlived the popover that had hosted it.
        QPointer<QWidget> contentView = content->view();
        auto *popover = new Popover(content);
        RecordingPopoverDelegate delegate(&m_log);
        popover->setDelegate(&delegate);
        popover->presentFromRect(QRect(10, 10, 10, 10), &window, Popover::ArrowDirectionAny, true);
        m_log.clear();
        popover->dismissPopoverAnimated(true);
        // The second call has to be a no-op, since the log may hold one disappearance only. The
        // popover is also dismissed before the event loop has turned, so the exact comparison
        // proves that no late didAppear arrives.
        popover->dismissPopoverAnimated(true);
        QCoreApplication::processEvents();
        QCOMPARE(m_log, (QStringList{"c.willDisappear", "c.didDisappear"}));
        delete popover;
        // Deletions requested through deleteLater() wait for the event loop. Flushing them here
        // makes the check on the view meaningful, because a view wrongly left to such a deletion
        // would be gone by now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(contentView);
        // Shown again in a new popover, with the same view.
        Popover again(content);
        again.presentFromRect(QRect(10, 10, 10, 10), &window, Popover::ArrowDirectionAny, false);
        QCOMPARE(content->view(), contentView.data());
        again.dismissPopoverAnimated(false);
        {
            // A popover deleted while shown takes its content off screen.
            Popover shortLived(content);
            shortLived.presentFromRect(QRect(10, 10, 10, 10), &window, Popover::ArrowDirectionAny, false);
            QCoreApplication::processEvents();
            QVERIFY(content->isAppeared());
        }
        // The block has just run the destructor of a visible popover. The turn lets the content
        // finish disappearing before its state is read, and afterwards the view must be alive with
        // no parent, ready for another host.
        QCoreApplication::processEvents();
        QVERIFY(!content->isAppeared());
        QVERIFY(Popover::visiblePopovers().isEmpty());
        QVERIFY(contentView && !contentView->parentWidget());
        delete content;
    }

    void contentSizeComesFromTheTopScreenOfANavigationController()
    {
        Window window;
        window.show();
        auto *top = new RecordingScreen(QStringLiteral("top"), &m_log);
        // The window is declared before the navigation controller and therefore destroyed after
        // it, so this screen is still alive while the controller is torn down.
        top->setParent(&window); // screens belong to their maker, never to the stack
        top->setContentSizeForViewInPopover(QSize(320, 460));
        NavigationController navigation(top);
        Popover popover(&navigation);
        // The controller's size is taken from its top screen with 44 added to the height, giving
        // 320 by 504. A size set explicitly replaces that result outright, with nothing added, and
        // a popover with no content falls back to 320 by 480.
        QCOMPARE(popover.popoverContentSize(), QSize(320, 460 + 44));
        popover.setPopoverContentSize(QSize(200, 100));
        QCOMPARE(popover.popoverContentSize(), QSize(200, 100));
        Popover plain(nullptr);
        QCOMPARE(plain.popoverContentSize(), QSize(320, 480));
    }

    void barItemAnchorsAndItsBarPassesThrough()
    {
        Window window;
        auto *toolbar = new Toolbar(&window);
        toolbar->setGeometry(0, 980, 768, 44);
        int mapTaps = 0;
        auto *weather = new BarButtonItem(QStringLiteral("Weather"), BarButtonItem::Style::Bordered, nullptr, [] {}, &window);
        auto *map = new BarButtonItem(QStringLiteral("Map"), BarButtonItem::Style::Bordered, nullptr,
                                      [&mapTaps] { ++mapTaps; }, &window);
        toolbar->setItems({weather, map});
        window.show();
        RecordingScreen content(QStringLiteral("c"), &m_log);
        content.setContentSizeForViewInPopover(QSize(320, 320));
        Popover popover(&content);
        RecordingPopoverDelegate delegate(&m_log);
        popover.setDelegate(&delegate);
        popover.presentFromBarButtonItem(weather, Popover::ArrowDirectionDown, true);
        QCOMPARE(popover.popoverArrowDirection(), Popover::ArrowDirectionDown);
        // Maps the item's widget into window coordinates, the same space as the popover position
        // plus its tip. The arrow must meet the middle of the item's top edge.
        const QRect item(weather->barWidget()->mapTo(&window, QPoint(0, 0)), weather->barWidget()->size());
        QCOMPARE(popover.arrowTip() + popover.popoverWidget()->pos(), QPoint(item.center().x(), item.top()));

        // No passthrough views were set here. Presenting from a bar item is enough to let the
        // other items on the same bar take clicks while the popover stays open.
        QTest::mouseClick(map->barWidget(), Qt::LeftButton);
        QCOMPARE(mapTaps, 1);
        QVERIFY(popover.isPopoverVisible());
        QVERIFY(!m_log.contains(QStringLiteral("didDismiss")));
    }

    void actionSheetFromABarItemOnATabletIsAPopover()
    {
        Window window;
        auto *toolbar = new Toolbar(&window);
        toolbar->setGeometry(0, 980, 768, 44);
        auto *share = new BarButtonItem(QStringLiteral("Share"), BarButtonItem::Style::Bordered, nullptr, [] {}, &window);
        toolbar->setItems({share});
        window.show();
        auto *outside = new QWidget(&window);
        outside->setGeometry(0, 0, 200, 200);
        outside->show();

        // Indices run through the other buttons first, Mail 0 and Save 1, and then Cancel at 2.
        // The PanelButton names looked up below end in the same numbers.
        ActionSheet sheet(QStringLiteral("Share"), QStringLiteral("Cancel"), QString(),
                          {QStringLiteral("Mail"), QStringLiteral("Save")}, this);
        QSignalSpy clicked(&sheet, &ActionSheet::clickedButtonAtIndex);
        QSignalSpy dismissed(&sheet, &ActionSheet::didDismissWithButtonIndex);
        sheet.showFromBarButtonItem(share, true);
        QVERIFY(sheet.isVisible());
        QVERIFY(sheet.popover() && sheet.popover()->isPopoverVisible());
        QCOMPARE(sheet.popover()->popoverArrowDirection(), Popover::ArrowDirectionDown);
        QWidget *frame = sheet.popover()->popoverWidget();
        // No cancel button in a popover: a tap outside stands for it.
        QVERIFY(frame->findChild<QPushButton *>(QStringLiteral("PanelButton2"))->isHidden());
        QVERIFY(frame->findChild<QPushButton *>(QStringLiteral("PanelButton0"))->isVisible());
        QTest::mouseClick(outside, Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        QVERIFY(Popover::visiblePopovers().isEmpty());
        QCOMPARE(clicked.count(), 1);
        // The tap outside is reported as a click on the hidden Cancel button, so code that handles
        // index 2 works the same in a popover as in a sheet with a visible button.
        QCOMPARE(clicked.at(0).at(0).toInt(), 2);
        QCOMPARE(dismissed.at(0).at(0).toInt(), 2);

        // A button closes sheet and popover; dismissing in code (index -1) does too.
        sheet.showFromBarButtonItem(share, true);
        QTest::mouseClick(sheet.popover()->popoverWidget()->findChild<QPushButton *>(QStringLiteral("PanelButton1")),
                          Qt::LeftButton);
        QCOMPARE(clicked.last().at(0).toInt(), 1);
        QVERIFY(Popover::visiblePopovers().isEmpty());
        sheet.showFromBarButtonItem(share, true);
        sheet.dismissWithClickedButtonIndex(-1, true);
        QCOMPARE(dismissed.last().at(0).toInt(), -1);
        QVERIFY(Popover::visiblePopovers().isEmpty());

        // On a phone the same call shows the sheet at the bottom.
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        sheet.showFromBarButtonItem(share, true);
        QVERIFY(sheet.isVisible());
        // The popover accessor is null in this mode, so callers have to test it before use.
        QVERIFY(!sheet.popover());
        QVERIFY(Popover::visiblePopovers().isEmpty());
        sheet.dismissWithClickedButtonIndex(2, false);
    }

    // Both rows click the same alert button. They differ in whether the handler of that click
    // dismisses the popover, which covers a popover closing while the alert is still handling its
    // own click.
    void anAlertOverThePopoverTakesTheFirstClick_data()
    {
        QTest::addColumn<bool>("flowClosesThePopover");
        QTest::newRow("the flow keeps the popover") << false;
        QTest::newRow("the flow closes the popover") << true;
    }

    void anAlertOverThePopoverTakesTheFirstClick()
    {
        QFETCH(bool, flowClosesThePopover);
        Window window;
        window.show();
        auto *outside = new QWidget(&window);
        outside->setGeometry(0, 700, 768, 300);
        outside->show();
        RecordingScreen content(QStringLiteral("c"), &m_log);
        Popover popover(&content);
        RecordingPopoverDelegate delegate(&m_log);
        popover.setDelegate(&delegate);
        popover.setPopoverContentSize(QSize(300, 300));
        popover.presentFromRect(QRect(400, 50, 10, 10), &window, Popover::ArrowDirectionUp, true);

        // As a choice inside the popover would: an alert comes up over the window and the popover.
        AlertView alert(QStringLiteral("No program"), QStringLiteral("Nothing opens this."), QStringLiteral("OK"), {});
        QSignalSpy clicked(&alert, &AlertView::clickedButtonAtIndex);
        // Passing the popover as context object ties the connection to its lifetime: Qt drops it
        // when the popover is destroyed, so the captured reference can't be used after that.
        connect(&alert, &AlertView::clickedButtonAtIndex, &popover, [&popover, flowClosesThePopover] {
            if (flowClosesThePopover)
                popover.dismissPopoverAnimated(true);
        });
        alert.show();
        QVERIFY(alert.isVisible());
        // A press on the alert's dimmed layer beside its box is the alert's too.
        QTest::mouseClick(alert.panelWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(popover.isPopoverVisible());
        QVERIFY(alert.isVisible());

        QTest::mouseClick(alert.panelWidget()->findChild<QPushButton *>(QStringLiteral("PanelButton0")), Qt::LeftButton);
        QVERIFY(!alert.isVisible());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(popover.isPopoverVisible(), !flowClosesThePopover);
        // Holds for both rows. The delegate would have allowed a dismissal, so an entry here would
        // mean that a click on the alert was also taken for a tap outside the popover. Dismissing
        // in code doesn't ask the delegate.
        QVERIFY(!m_log.contains(QStringLiteral("shouldDismiss")));

        // With the alert gone, a press outside dismisses the popover again.
        if (!flowClosesThePopover) {
            QTest::mouseClick(outside, Qt::LeftButton);
            QVERIFY(!popover.isPopoverVisible());
            QVERIFY(m_log.contains(QStringLiteral("didDismiss")));
        }
    }

    void rendering()
    {
        const QString dir = TestFolders::output() + QStringLiteral("/platform");
        QVERIFY(QDir().mkpath(dir));
        Window window;
        window.setStyleSheet(QStringLiteral("Window { background: #d8dee6; }"));
        window.show();
        RecordingScreen content(QStringLiteral("c"), &m_log);
        content.view()->setStyleSheet(QStringLiteral("background: white;"));
        content.setContentSizeForViewInPopover(QSize(320, 240));
        Popover popover(&content);
        // Presented without animation, because the frame is grabbed straight away with no turn of
        // the event loop in between.
        popover.presentFromRect(QRect(600, 10, 40, 30), &window, Popover::ArrowDirectionUp, false);
        QWidget *frame = popover.popoverWidget();
        const QImage image = frame->grab().toImage();
        QVERIFY(image.save(dir + QStringLiteral("/popover.png")));
        // Dark frame at the border, white content inside.
        const QColor border = image.pixelColor(3, image.height() / 2);
        QVERIFY(border.lightness() < 80);
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
    }
};

// Supplies main() with an application object and runs the private slots. The moc file included
// after it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestPopover)
#include "tst_Popover.moc"
