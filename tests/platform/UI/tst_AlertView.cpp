/*
 * Exercises alerts and action sheets against real windows: how button titles become indices, which
 * signals a click or a key raises, and what is left once a panel goes. The tests build a panel,
 * show it over a Window, act on it through widgets, keys or direct calls, then read signal spies
 * and the lists of visible panels. The two _data slots feed rows to the slots named like them. The
 * Esc test gets its panels from one helper, which also says what index to expect. Shared settings,
 * such as the device idiom and the animation durations, are put back so that no test sees
 * another's.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"

namespace {

// Upper bound in milliseconds for the waits on a condition; a wait ends as soon as its condition
// holds, so a generous value costs nothing when the test passes.
constexpr int kTimeout = 20000;

// SheetInPopover builds the same sheet as Sheet but shows it from a rectangle of an anchor widget,
// and its test switches the device to the Pad idiom first.
enum class PanelKind { Question, Notice, TextInput, Sheet, SheetInPopover };
// How the screen behind the panel came up, which decides what leaving it means: a pushed screen is
// popped from its navigation stack, a presented one is dismissed.
enum class ScreenKind { Pushed, Presented };

// The panel of the kind, shown over the window, and the index Esc must report.
ButtonPanel *showPanel(PanelKind kind, Window &window, QWidget *anchor, int *cancelIndex)
{
    const QString cancel = QStringLiteral("Cancel");
    switch (kind) {
    case PanelKind::Question: {
        // The cancel title comes first in an alert, so Cancel is 0 and Delete is 1.
        auto *alert = new AlertView(QStringLiteral("Delete?"), QString(), cancel, {QStringLiteral("Delete")}, &window);
        alert->show();
        *cancelIndex = 0;
        return alert;
    }
    case PanelKind::Notice: {
        // The null cancel title leaves OK as the only button, at index 0. The alert then has no
        // cancel button of its own, yet Esc is still expected to answer with 0.
        auto *alert = new AlertView(QStringLiteral("Copied"), QString(), QString(), {QStringLiteral("OK")}, &window);
        alert->show();
        *cancelIndex = 0;
        return alert;
    }
    case PanelKind::TextInput: {
        auto *alert = new AlertView(QStringLiteral("Name"), QString(), cancel, {QStringLiteral("Save")}, &window);
        // The style goes in before show(), because the text field does not exist until the alert
        // is shown.
        alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
        alert->show();
        *cancelIndex = 0;
        return alert;
    }
    case PanelKind::Sheet:
    case PanelKind::SheetInPopover: {
        // A sheet orders its buttons differently from an alert: destructive first, others next,
        // cancel last. Here Remove is 0, Copy is 1 and Cancel is 2, hence the index reported
        // below.
        auto *sheet = new ActionSheet(QStringLiteral("Share"), cancel, QStringLiteral("Remove"), {QStringLiteral("Copy")},
                                      &window);
        if (kind == PanelKind::Sheet)
            sheet->showInView(&window);
        else
            sheet->showFromRect(QRect(10, 10, 40, 40), anchor, false);
        *cancelIndex = 2;
        return sheet;
    }
    }
    // Reached only with a value outside the enum, as each case above returns.
    return nullptr;
}

} // namespace

// QTest columns store their values in QVariant, so both enums have to be known to the meta-type
// system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(PanelKind)
Q_DECLARE_METATYPE(ScreenKind)

class TestAlertView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so the Pad idiom set for a popover row
    // does not leak into the next one.
    void init() { Device::currentDevice().reset(); }

    void alertIndices_data()
    {
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("cancelIndex");
        QTest::addColumn<int>("firstOther");
        QTest::newRow("cancel and others") << "Cancel" << QStringList{"Save", "Delete"}
                                           << QStringList{"Cancel", "Save", "Delete"} << 0 << 1;
        // Without a cancel title the others move up to start at 0, and -1 stands for the missing
        // cancel button.
        QTest::newRow("others only") << QString() << QStringList{"OK"} << QStringList{"OK"} << -1 << 0;
        // The mirror case: cancel takes index 0 and firstOtherButtonIndex has nothing to point at,
        // so it is -1.
        QTest::newRow("cancel only") << "Close" << QStringList{} << QStringList{"Close"} << 0 << -1;
    }

    void alertIndices()
    {
        QFETCH(QString, cancel);
        QFETCH(QStringList, others);
        QFETCH(QStringList, titles);
        QFETCH(int, cancelIndex);
        QFETCH(int, firstOther);
        // The alert is never shown here: titles and indices must be right from construction alone.
        AlertView alert(QStringLiteral("Title"), QStringLiteral("Message"), cancel, others);
        QCOMPARE(alert.numberOfButtons(), titles.size());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(alert.buttonTitleAtIndex(i), titles.at(i));
        QCOMPARE(alert.cancelButtonIndex(), cancelIndex);
        QCOMPARE(alert.firstOtherButtonIndex(), firstOther);
    }

    void clickReportsTheIndexThenGoesAway()
    {
        Window window;
        window.show();
        // Created on the heap and without a parent, since such an alert deletes itself after its
        // dismissal. The QPointer lets the end of the test see that without touching freed memory.
        QPointer<AlertView> alert = new AlertView(QStringLiteral("Delete all?"), QStringLiteral("This cannot be undone."),
                                                  QStringLiteral("Cancel"), {QStringLiteral("Delete")});
        QSignalSpy clicked(alert.data(), &AlertView::clickedButtonAtIndex);
        QSignalSpy dismissed(alert.data(), &AlertView::didDismissWithButtonIndex);
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        alert->show();
        QCOMPARE(AlertView::visibleAlertViews(), QList<AlertView *>{alert.data()});
        QWidget *panel = alert->panelWidget();
        // No window was passed to the alert, so it has to find the shown one by itself and cover
        // it completely.
        QCOMPARE(panel->parentWidget(), &window);
        QCOMPARE(panel->geometry(), window.rect());
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("AlertTitle"))->text(), QStringLiteral("Delete all?"));

        // A tap on the button widget with index 1.
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("PanelButton1"));
        QCOMPARE(button->text(), QStringLiteral("Delete"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 1);
        // Read with no wait in between: the dismissal must have been reported by the time the
        // click returns.
        QCOMPARE(dismissed.at(0).at(0).toInt(), 1);
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        // Without a parent the alert deletes itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alert.isNull());
    }

    // Titles and messages may carry outside text: markup in them is shown, never rendered.
    void markupIsShownAsText()
    {
        Window window;
        window.show();
        // Having the test object as parent exempts this alert from deleting itself, which would be
        // fatal for an object on the stack.
        AlertView alert(QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"http://127.0.0.1:1/t.png\">"),
                        QStringLiteral("OK"), {}, this);
        alert.show();
        for (const QString &name : {QStringLiteral("AlertTitle"), QStringLiteral("AlertMessage")}) {
            const auto *label = alert.panelWidget()->findChild<QLabel *>(name);
            QVERIFY(label);
            // The format must be set explicitly, as a QLabel left at its default AutoText guesses
            // from the content and would render these strings as rich text.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(alert.panelWidget()->findChild<QLabel *>(QStringLiteral("AlertTitle"))->text(), QStringLiteral("<b>x</b>"));
        alert.dismissWithClickedButtonIndex(0, false);
    }

    // A message of many wrapped lines gets the height it needs, as long as the window has it.
    void longMessageIsNotCut()
    {
        Window window;
        // Narrow enough that each message line wraps, tall enough that the box can grow to hold
        // them all.
        window.resize(320, 480);
        window.show();
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines.append(QStringLiteral("Line %1 of a message long enough to wrap in the box").arg(i));
        AlertView alert(QStringLiteral("Title"), lines.join(QLatin1Char('\n')), QStringLiteral("No"),
                        {QStringLiteral("Yes")}, this);
        alert.show();
        const auto *label = alert.panelWidget()->findChild<QLabel *>(QStringLiteral("AlertMessage"));
        // Guards the test itself: ten lines that did not wrap would need about ten font heights,
        // so exceeding that proves the wrapping which the next check depends on.
        QVERIFY(label->heightForWidth(label->width()) > 10 * label->fontMetrics().height());
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        alert.dismissWithClickedButtonIndex(0, false);
    }

    void clicksOutsideTheShowAreIgnored()
    {
        Window window;
        AlertView alert(QStringLiteral("T"), QString(), QStringLiteral("OK"), {}, this);
        QSignalSpy clicked(&alert, &AlertView::clickedButtonAtIndex);
        alert.clickButtonAtIndex(0); // not shown yet
        alert.show();
        // The single button has index 0, so 5 lies past the end and -1 before the start; both must
        // leave the alert up and silent.
        alert.clickButtonAtIndex(5);
        alert.clickButtonAtIndex(-1);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(alert.isVisible());
        // A dismissal from code closes the alert but is no click, so the spy stays empty even
        // though a valid index is passed.
        alert.dismissWithClickedButtonIndex(0, false);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!alert.isVisible());
    }

    void textInputAlertOffersItsField()
    {
        Window window;
        AlertView alert(QStringLiteral("Name"), QString(), QStringLiteral("Cancel"), {QStringLiteral("Save")}, this);
        alert.setAlertViewStyle(AlertView::Style::PlainTextInput);
        // The field is created by show(); until then textField() returns null and callers must not
        // use it.
        QVERIFY(!alert.textField());
        alert.show();
        QVERIFY(alert.textField());
        QTest::keyClicks(alert.textField(), QStringLiteral("Alps"));
        QString typed;
        // The text is read inside the handler, since that is where a program would fetch it: the
        // field must still exist and hold its text while the click is being reported.
        connect(&alert, &AlertView::clickedButtonAtIndex, this, [&] { typed = alert.textField()->text(); });
        alert.clickButtonAtIndex(1);
        QCOMPARE(typed, QStringLiteral("Alps"));
    }

    // Over any screen, Esc is the panel's cancel: the screen behind neither goes back nor closes, a
    // shortcut of the screen behind does not fire, and one Esc more then goes back as usual.
    void escIsTheCancelOfThePanelInFront_data()
    {
        QTest::addColumn<PanelKind>("panel");
        QTest::addColumn<ScreenKind>("screen");
        // Five panels over two kinds of screen give ten rows.
        const QList<std::pair<const char *, PanelKind>> panels{{"question", PanelKind::Question},
                                                               {"notice", PanelKind::Notice},
                                                               {"text input", PanelKind::TextInput},
                                                               {"action sheet", PanelKind::Sheet},
                                                               {"sheet in a popover", PanelKind::SheetInPopover}};
        for (const auto &[panelName, panel] : panels) {
            QTest::addRow("%s over a pushed screen", panelName) << panel << ScreenKind::Pushed;
            QTest::addRow("%s over a presented screen", panelName) << panel << ScreenKind::Presented;
        }
    }

    void escIsTheCancelOfThePanelInFront()
    {
        QFETCH(PanelKind, panel);
        QFETCH(ScreenKind, screen);
        Animator::setDurationsZero(true);
        // A failing QVERIFY or QCOMPARE returns from the function at once, so a scope guard is
        // what makes sure real durations come back for later tests.
        const auto restore = qScopeGuard([] { Animator::setDurationsZero(false); });
        if (panel == PanelKind::SheetInPopover)
            Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        Window window;
        auto *list = new ViewController(&window);
        auto *navigation = new NavigationController(list, &window);
        window.setRootViewController(navigation);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *front = new ViewController(&window);
        auto *button = new QPushButton(QStringLiteral("Row"), front->view());
        int shortcutFired = 0;
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), front->view());
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [&shortcutFired] { ++shortcutFired; });
        auto *plain = new QShortcut(QKeySequence(Qt::Key_D), front->view());
        plain->setContext(Qt::WindowShortcut);
        connect(plain, &QShortcut::activated, this, [&shortcutFired] { ++shortcutFired; });
        int closings = 0;
        NavigationController *sheetNavigation = nullptr;
        // True while the front screen is still up: list and front make a stack of two, or the
        // presented controller is still the one made below. sheetNavigation is captured by
        // reference because it is assigned only later.
        const auto stillThere = [&] {
            return screen == ScreenKind::Pushed ? navigation->viewControllers().size() == 2
                                                : navigation->presentedViewController() == sheetNavigation;
        };
        if (screen == ScreenKind::Pushed) {
            navigation->pushViewController(front, false);
        } else {
            sheetNavigation = new NavigationController(front, &window);
            // Esc on a presented screen is expected to act through this left Done item, so
            // closings tells whether the key got past the panel.
            front->navigationItem()->setLeftBarButtonItem(new BarButtonItem(
                QStringLiteral("Done"), BarButtonItem::Style::Done, front, [&] {
                    ++closings;
                    sheetNavigation->dismissViewController(false);
                }, front));
            navigation->presentViewController(sheetNavigation, false);
        }
        // Even with zero durations an animation's completion comes on a later turn of the event
        // loop, so the appearance is waited for instead of checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(front->isAppeared(), kTimeout);
        // The person had reached a row of the screen with the keyboard.
        button->setFocus(Qt::TabFocusReason);
        shortcut->setEnabled(false);

        int cancelIndex = -1;
        QPointer<ButtonPanel> shown = showPanel(panel, window, button, &cancelIndex);
        QVERIFY(shown->isVisible());
        QSignalSpy clicked(shown.data(), &ButtonPanel::clickedButtonAtIndex);
        QSignalSpy dismissed(shown.data(), &ButtonPanel::didDismissWithButtonIndex);

        // A plain key sent to the screen's widget behind goes to the panel, which leaves it: no
        // shortcut there fires and nothing is pressed.
        QTest::keyClick(button, Qt::Key_D);
        // The D shortcut is enabled and has window context, so without the panel in front this key
        // would have raised the counter.
        QCOMPARE(shortcutFired, 0);
        QVERIFY(shown->isVisible());
        QVERIFY(clicked.isEmpty());
        // Esc, whether to the widget with the focus or to the screen behind.
        shortcut->setEnabled(true);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : button, Qt::Key_Escape);
        QCOMPARE(shortcutFired, 0);
        // Exactly one click: the key must not be handled a second time by another receiver on its
        // way.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), cancelIndex);
        QCOMPARE(dismissed.size(), 1);
        QVERIFY(ButtonPanel::visiblePanels().isEmpty());
        // For the popover rows, the popover holding the sheet has to close along with it.
        QVERIFY(Popover::visiblePopovers().isEmpty());
        QCOMPARE(closings, 0);
        QVERIFY(stillThere());
        QVERIFY(front->isAppeared());

        // With the panel gone, Esc is the screen's again.
        shortcut->setEnabled(false);
        // The test's own Esc shortcut is off again, as it would otherwise compete for the key that
        // should now reach the navigation.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!stillThere(), kTimeout);
        // Leaving a presented screen runs the Done action once; going back from a pushed screen
        // never touches it.
        QCOMPARE(closings, screen == ScreenKind::Presented ? 1 : 0);
        window.setRootViewController(nullptr);
    }

    // The keyboard alone answers a question: the focus starts on the cancel button, Tab and the arrows
    // go round the buttons and never leave the box, Return presses the one with the focus.
    void keysGoRoundTheButtonsAndReturnPresses()
    {
        Window window;
        auto *screen = new ViewController(&window);
        auto *behind = new QPushButton(QStringLiteral("Behind"), screen->view());
        window.setRootViewController(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gives the focus a known place behind the alert, to which it must return after the
        // answer.
        behind->setFocus(Qt::TabFocusReason);
        AlertView alert(QStringLiteral("Reset?"), QString(), QStringLiteral("Cancel"),
                        {QStringLiteral("Keep"), QStringLiteral("Delete")}, this);
        alert.show();
        QWidget *box = alert.panelWidget();
        const auto buttonAt = [box](int i) { return box->findChild<QPushButton *>(QStringLiteral("PanelButton%1").arg(i)); };
        QCOMPARE(QApplication::focusWidget(), buttonAt(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), buttonAt(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), buttonAt(2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab on the last button, 2, wraps to 0, and Backtab below wraps the other way, from 0 to
        // 2.
        QCOMPARE(QApplication::focusWidget(), buttonAt(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), buttonAt(2));
        QSignalSpy clicked(&alert, &AlertView::clickedButtonAtIndex);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 2);
        // The focus goes back where it was.
        QCOMPARE(QApplication::focusWidget(), behind);

        // Return in a text alert's field is its first button that is not the cancel button.
        AlertView named(QStringLiteral("Name"), QString(), QStringLiteral("Cancel"), {QStringLiteral("Save")}, this);
        named.setAlertViewStyle(AlertView::Style::PlainTextInput);
        named.show();
        // A text alert starts in its field rather than on the cancel button, so typing works
        // without a click.
        QCOMPARE(QApplication::focusWidget(), named.textField());
        QTest::keyClicks(named.textField(), QStringLiteral("Alps"));
        QSignalSpy saved(&named, &AlertView::clickedButtonAtIndex);
        QTest::keyClick(named.textField(), Qt::Key_Return);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toInt(), 1);
        window.setRootViewController(nullptr);
    }

    void actionSheetIndices()
    {
        Window window;
        ActionSheet sheet(QStringLiteral("Share"), QStringLiteral("Cancel"), QStringLiteral("Remove"),
                          {QStringLiteral("Mail"), QStringLiteral("Copy")}, this);
        QCOMPARE(sheet.destructiveButtonIndex(), 0);
        QCOMPARE(sheet.firstOtherButtonIndex(), 1);
        // Remove is 0, Mail 1, Copy 2 and Cancel 3: unlike in an alert, the cancel index depends
        // on how many buttons precede it.
        QCOMPARE(sheet.cancelButtonIndex(), 3);
        QCOMPARE(sheet.buttonTitleAtIndex(2), QStringLiteral("Copy"));

        QSignalSpy clicked(&sheet, &ActionSheet::clickedButtonAtIndex);
        sheet.showInView(&window);
        QCOMPARE(ActionSheet::visibleActionSheets(), QList<ActionSheet *>{&sheet});
        // Alerts and sheets are listed apart, so a visible sheet must not turn up among the
        // alerts.
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        QWidget *box = sheet.panelWidget()->findChild<QWidget *>(QStringLiteral("ActionSheetBox"));
        // QRect::bottom() is top + height - 1, so a box flush with the lower edge of the window
        // ends at height() - 1.
        QCOMPARE(box->geometry().bottom(), window.height() - 1);
        sheet.clickButtonAtIndex(3);
        QCOMPARE(clicked.at(0).at(0).toInt(), 3);
        QVERIFY(ActionSheet::visibleActionSheets().isEmpty());
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAlertView)
#include "tst_AlertView.moc"
