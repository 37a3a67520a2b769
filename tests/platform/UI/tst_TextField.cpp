/*
 * Drives TextField widgets inside a Window and checks editing from two sides: the state that the
 * field and Keyboard::shared() report, and the order of the calls and notices they send out.
 * RecordingFieldDelegate and KeyboardNoticeLog append to the same m_log, so comparing one list
 * also proves how delegate calls and keyboard notices interleave. A test attaches its recorders,
 * clears m_log where the part under test starts, acts, then compares. Keyboard::shared() outlives
 * the single test, so a field left editing would carry over into the next one; init() checks for
 * that.
 */
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/NotificationCenter.h"
#include "UI/Keyboard.h"
#include "UI/ScrollView.h"
#include "UI/TextField.h"
#include "UI/Window.h"

namespace {

// Writes every delegate call into a shared log as "<name>.<call>"; answers as told.
class RecordingFieldDelegate : public QObject, public TextFieldDelegate {
public:
    // Keeps the pointer without owning the list, so the log must outlive the delegate; the tests
    // pass the m_log member of the test object.
    RecordingFieldDelegate(const QString &name, QStringList *log) : m_name(name), m_log(log) {}
    bool textFieldShouldBeginEditing(TextField *) override { return note("shouldBegin", allowBegin); }
    void textFieldDidBeginEditing(TextField *) override { note("didBegin", true); }
    bool textFieldShouldEndEditing(TextField *) override { return note("shouldEnd", allowEnd); }
    void textFieldDidEndEditing(TextField *) override { note("didEnd", true); }
    // Resigns from inside the callback, so a log shows shouldReturn followed at once by shouldEnd
    // and didEnd. The answer is a fixed false, whatever the two flags say.
    bool textFieldShouldReturn(TextField *field) override
    {
        note("shouldReturn", true);
        field->resignFirstResponder();
        return false;
    }

    bool allowBegin = true;
    bool allowEnd = true;

private:
    // Logs first and hands the answer back, which lets each override record and reply in one
    // expression. With the name "a" and the call "shouldBegin" the entry is "a.shouldBegin", and a
    // refusal is logged just like a consent.
    bool note(const char *call, bool answer)
    {
        m_log->append(m_name + QLatin1Char('.') + QLatin1String(call));
        return answer;
    }
    QString m_name;
    QStringList *m_log;
};

// Keyboard notices as "<notice> <begin> -> <end>".
class KeyboardNoticeLog : public QObject {
public:
    explicit KeyboardNoticeLog(QStringList *log)
    {
        for (const QString &name : {Keyboard::WillShowNotification, Keyboard::DidShowNotification,
                                    Keyboard::WillHideNotification, Keyboard::DidHideNotification}) {
            // Captures name by value because the loop variable refers into a temporary list that
            // is gone when a notice arrives. The log pointer is copied too, so the list must live
            // as long as the observer.
            NotificationCenter::defaultCenter().addObserver(this, name, [log, name](const Notification &n) {
                const QVariantMap info = n.object.toMap();
                // QRect(0, 480, 320, 0) becomes "0,480 320x0", which keeps the expected lists
                // below readable.
                auto text = [](const QRect &r) {
                    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                };
                // Cuts the notice name down to its middle, such as "WillShow". The copy made by
                // QString(name) is needed because remove() edits in place and the captured name is
                // const here.
                log->append(QStringLiteral("%1 %2 -> %3")
                                .arg(QString(name).remove(QStringLiteral("Keyboard")).remove(QStringLiteral("Notification")),
                                     text(info.value(Keyboard::FrameBeginUserInfoKey).toRect()),
                                     text(info.value(Keyboard::FrameEndUserInfoKey).toRect())));
            });
        }
    }
};

} // namespace

class TestTextField : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. A failure of the check at
    // the end points at the test that ran before, which left a field editing.
    void init()
    {
        Device::currentDevice().reset();
        m_log.clear();
        QVERIFY(!Keyboard::shared().firstResponder());
    }

    void becomingAndResigningBringTheKeyboardWithAnEmptyFrame()
    {
        Window window;
        window.show();
        auto *field = new TextField(&window);
        field->show();
        RecordingFieldDelegate delegate(QStringLiteral("a"), &m_log);
        field->setDelegate(&delegate);
        // Attached before the first becomeFirstResponder(), so the list compared below holds the
        // complete sequence from the first question to DidShow.
        KeyboardNoticeLog notices(&m_log);

        QVERIFY(field->becomeFirstResponder());
        QVERIFY(field->isFirstResponder());
        QVERIFY(field->becomeFirstResponder()); // already: nothing more
        QCOMPARE(Keyboard::shared().firstResponder(), field);
        QVERIFY(Keyboard::shared().isVisible());
        // The desktop keyboard takes no room: an empty frame on the window's bottom edge.
        QCOMPARE(Keyboard::shared().frame(), QRect(0, 480, 320, 0));
        // Fixes the order: the delegate hears didBegin before the keyboard announces itself. The
        // list also proves that the repeated becomeFirstResponder() returned true without asking
        // the delegate or posting again.
        QCOMPARE(m_log, (QStringList{"a.shouldBegin", "a.didBegin", "WillShow 0,480 320x0 -> 0,480 320x0",
                                     "DidShow 0,480 320x0 -> 0,480 320x0"}));

        m_log.clear();
        QVERIFY(field->resignFirstResponder());
        QVERIFY(!field->isFirstResponder());
        // Refusing here is silent as well: the list below has a single shouldEnd and a single
        // WillHide although resigning was called twice.
        QVERIFY(!field->resignFirstResponder()); // not first responder any more
        QVERIFY(!Keyboard::shared().isVisible());
        QCOMPARE(m_log, (QStringList{"a.shouldEnd", "a.didEnd", "WillHide 0,480 320x0 -> 0,480 320x0",
                                     "DidHide 0,480 320x0 -> 0,480 320x0"}));
    }

    void anotherFieldTakesOverWithoutHidingTheKeyboard()
    {
        Window window;
        window.show();
        auto *first = new TextField(&window);
        auto *second = new TextField(&window);
        first->show();
        second->show();
        RecordingFieldDelegate a(QStringLiteral("a"), &m_log);
        RecordingFieldDelegate b(QStringLiteral("b"), &m_log);
        first->setDelegate(&a);
        second->setDelegate(&b);
        QVERIFY(first->becomeFirstResponder());
        // The first field is already editing at this point, and the log is cleared next, so what
        // follows is the handover alone.
        KeyboardNoticeLog notices(&m_log);
        m_log.clear();

        QVERIFY(second->becomeFirstResponder());
        QVERIFY(!first->isFirstResponder());
        // The new field is asked before the current one, and the old one finishes before the new
        // one begins. The keyboard posts WillShow and DidShow again, but no WillHide comes between
        // them.
        QCOMPARE(m_log, (QStringList{"b.shouldBegin", "a.shouldEnd", "a.didEnd", "b.didBegin",
                                     "WillShow 0,480 320x0 -> 0,480 320x0", "DidShow 0,480 320x0 -> 0,480 320x0"}));
        second->resignFirstResponder();
    }

    // Each row lets one side refuse while the other consents, so a failing row tells which of the
    // two answers was ignored.
    void refusalsKeepTheFirstResponder_data()
    {
        QTest::addColumn<bool>("newAllowsBegin");
        QTest::addColumn<bool>("currentAllowsEnd");
        QTest::newRow("new field refuses to begin") << false << true;
        QTest::newRow("current field refuses to end") << true << false;
    }

    void refusalsKeepTheFirstResponder()
    {
        QFETCH(bool, newAllowsBegin);
        QFETCH(bool, currentAllowsEnd);
        Window window;
        window.show();
        auto *current = new TextField(&window);
        auto *next = new TextField(&window);
        current->show();
        next->show();
        RecordingFieldDelegate a(QStringLiteral("a"), &m_log);
        RecordingFieldDelegate b(QStringLiteral("b"), &m_log);
        current->setDelegate(&a);
        next->setDelegate(&b);
        QVERIFY(current->becomeFirstResponder());
        // Set after the current field has begun and before the next one tries, so the refusals
        // apply to the takeover and not to the setup.
        a.allowEnd = currentAllowsEnd;
        b.allowBegin = newAllowsBegin;

        QVERIFY(!next->becomeFirstResponder());
        QVERIFY(current->isFirstResponder());
        // Reads as "resigning succeeds only if the current field allows it". In the first row the
        // field may resign, which is why it becomes first responder again below; in the second row
        // it must refuse and is still editing.
        QVERIFY(!current->resignFirstResponder() || currentAllowsEnd);
        // Closing the keyboard by force does not ask.
        current->becomeFirstResponder();
        // The second argument forces the end. In the second row allowEnd is still false, yet the
        // call must return true and leave no first responder.
        QVERIFY(Keyboard::shared().endEditing(&window, true));
        QVERIFY(!Keyboard::shared().firstResponder());
        QVERIFY(!m_log.contains(QStringLiteral("b.didBegin")));
    }

    void endEditingOnlyReachesFieldsInsideTheView()
    {
        Window window;
        window.show();
        auto *panel = new QWidget(&window);
        auto *inside = new TextField(panel);
        auto *outside = new TextField(&window);
        panel->show();
        inside->show();
        outside->show();
        QVERIFY(outside->becomeFirstResponder());
        // Nothing inside the panel is editing, so there is nothing to end: the call reports
        // success and the field outside keeps its status.
        QVERIFY(Keyboard::shared().endEditing(panel, false));
        QVERIFY(outside->isFirstResponder());
        QVERIFY(inside->becomeFirstResponder());
        // Attached after the inner field began editing, so this delegate is there just to refuse
        // the end.
        RecordingFieldDelegate refusing(QStringLiteral("in"), &m_log);
        refusing.allowEnd = false;
        inside->setDelegate(&refusing);
        // Without force the delegate's refusal counts: the result is false and the field goes on
        // editing. The forced call below overrules the same delegate.
        QVERIFY(!Keyboard::shared().endEditing(panel, false));
        QVERIFY(inside->isFirstResponder());
        QVERIFY(Keyboard::shared().endEditing(panel, true));
        QVERIFY(!inside->isFirstResponder());
    }

    void hiddenOrDestroyedFirstResponderResigns()
    {
        Window window;
        window.show();
        auto *field = new TextField(&window);
        field->show();
        RecordingFieldDelegate delegate(QStringLiteral("a"), &m_log);
        field->setDelegate(&delegate);
        QVERIFY(field->becomeFirstResponder());
        KeyboardNoticeLog notices(&m_log);
        m_log.clear();
        field->hide();
        QVERIFY(!Keyboard::shared().firstResponder());
        // The first entry is didEnd and not shouldEnd: a field being hidden is not asked, since
        // its delegate could not keep it on screen anyway.
        QCOMPARE(m_log.value(0), QStringLiteral("a.didEnd"));
        QVERIFY(m_log.value(1).startsWith(QStringLiteral("WillHide")));

        field->show();
        QVERIFY(field->becomeFirstResponder());
        m_log.clear();
        // Deletes the field while it is editing. The log was cleared just before, and its first
        // entry must be the keyboard's WillHide, so no delegate call precedes it.
        delete field;
        QVERIFY(!Keyboard::shared().firstResponder());
        QVERIFY(!Keyboard::shared().isVisible());
        QVERIFY(m_log.value(0).startsWith(QStringLiteral("WillHide")));
        // A hidden field cannot begin.
        TextField hidden;
        QVERIFY(!hidden.becomeFirstResponder());
    }

    void accessoryViewStandsInForTheKeyboard()
    {
        Window window;
        window.show();
        // Stands for the accessory's original parent. The field moves the accessory into the
        // window while editing and must give it back to this widget afterwards.
        QWidget home;
        auto *accessory = new QWidget(&home);
        accessory->resize(320, 44);
        auto *field = new TextField(&window);
        field->show();
        field->setInputAccessoryView(accessory);
        KeyboardNoticeLog notices(&m_log);

        QVERIFY(field->becomeFirstResponder());
        QCOMPARE(accessory->parentWidget(), &window);
        QVERIFY(accessory->isVisible());
        // The accessory sits on the bottom edge of the 320x480 window: 480 - 44 = 436. The
        // keyboard reports the same rectangle as its own frame.
        QCOMPARE(accessory->geometry(), QRect(0, 436, 320, 44));
        QCOMPARE(Keyboard::shared().frame(), QRect(0, 436, 320, 44));
        // The frame slides up by the accessory's height, from 480 to 436, and has its full size at
        // both ends.
        QCOMPARE(m_log.value(0), QStringLiteral("WillShow 0,480 320x44 -> 0,436 320x44"));

        field->resignFirstResponder();
        QCOMPARE(accessory->parentWidget(), &home);
        QVERIFY(accessory->isHidden());
        // Entries 0 and 1 are WillShow and DidShow, so WillHide is entry 2; it runs the same path
        // in reverse.
        QCOMPARE(m_log.value(2), QStringLiteral("WillHide 0,436 320x44 -> 0,480 320x44"));
    }

    void userInputBeginsEditingAndReportsChanges()
    {
        Window window;
        window.show();
        window.activateWindow();
        // The click below has to give the field real keyboard focus, which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *field = new TextField(&window);
        field->setGeometry(10, 10, 200, 30);
        field->show();
        RecordingFieldDelegate delegate(QStringLiteral("a"), &m_log);
        field->setDelegate(&delegate);
        QSignalSpy changed(field, &TextField::editingChanged);

        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(field->isFirstResponder());
        QTest::keyClicks(field, QStringLiteral("cam"));
        // One signal for each typed character, the last one carrying the whole text and not just
        // the "m".
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("cam"));
        field->setText(QStringLiteral("set in code"));
        // The count stays at 3 because text set by the program is no user edit and sends no
        // editingChanged.
        QCOMPARE(changed.count(), 3);
        // Return asks the delegate, which closes the keyboard here.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!field->isFirstResponder());
        // The entries after shouldReturn come from the delegate resigning the field inside its own
        // callback. Typing and setText() add no entries here.
        QCOMPARE(m_log, (QStringList{"a.shouldBegin", "a.didBegin", "a.shouldReturn", "a.shouldEnd", "a.didEnd"}));

        // A refused field takes no typing.
        delegate.allowBegin = false;
        // The field stopped editing on Return and now may not begin again, so the key must leave
        // the text as it was.
        QTest::keyClicks(field, QStringLiteral("x"));
        QCOMPARE(field->text(), QStringLiteral("set in code"));
    }

    // Qt hands the focus of a widget being hidden on to the next one as if by Tab: that is no user
    // moving to the field, so it must not begin editing (the keyboard would come back after a list
    // under the field closed). A real Tab still does.
    void focusHandedOnByAHiddenWidgetBeginsNoEditing_data()
    {
        QTest::addColumn<bool>("list");
        QTest::newRow("list") << true;
        QTest::newRow("button") << false;
    }
    void focusHandedOnByAHiddenWidgetBeginsNoEditing()
    {
        QFETCH(bool, list);
        Window window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *container = new QWidget(&window);
        container->setGeometry(0, 50, 300, 300);
        // The cast gives both branches of the conditional one pointer type; without it ScrollView*
        // and QPushButton* have no common type to choose.
        QWidget *focused = list ? static_cast<QWidget *>(new ScrollView(container)) : new QPushButton(container);
        focused->setFocusPolicy(Qt::StrongFocus);
        focused->setGeometry(0, 0, 300, 300);
        auto *field = new TextField(&window);
        field->setGeometry(10, 10, 200, 30);
        container->show();
        field->show();
        RecordingFieldDelegate delegate(QStringLiteral("a"), &m_log);
        field->setDelegate(&delegate);

        focused->setFocus(Qt::MouseFocusReason);
        QVERIFY(focused->hasFocus());
        // Hides the parent and not the focused widget itself, so the focus leaves a child that
        // disappears along with its container.
        container->hide();
        QVERIFY(!field->isFirstResponder());
        QVERIFY(!field->hasFocus());
        // An empty log is stricter than the state checks above: the field must not even have asked
        // its delegate.
        QVERIFY(m_log.isEmpty());

        container->show();
        focused->setFocus(Qt::MouseFocusReason);
        // The counterpart: the same move of focus from the same widget, this time caused by a key,
        // must begin editing.
        QTest::keyClick(focused, Qt::Key_Tab);
        QVERIFY(field->isFirstResponder());
        QCOMPARE(m_log, (QStringList{"a.shouldBegin", "a.didBegin"}));
        field->resignFirstResponder();
    }

    void numberPadTakesDigitsOnly()
    {
        Window window;
        window.show();
        auto *field = new TextField(&window);
        field->show();
        field->setKeyboardType(TextField::KeyboardType::NumberPad);
        field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
        // The button follows the editing state: off before, on while the field is first responder,
        // off again after it resigns.
        QVERIFY(!field->isClearButtonEnabled());
        QVERIFY(field->becomeFirstResponder());
        QVERIFY(field->isClearButtonEnabled());
        // Typed key by key, so the filter sees single characters: "3", "6" and "0" pass, "a" and
        // "b" are dropped, leaving "360".
        QTest::keyClicks(field, QStringLiteral("3a6b0"));
        QCOMPARE(field->text(), QStringLiteral("360"));
        field->resignFirstResponder();
        QVERIFY(!field->isClearButtonEnabled());
    }

    void destroyedDelegateIsNotCalled()
    {
        Window window;
        window.show();
        auto *field = new TextField(&window);
        field->show();
        // Allocated on the heap so that it can be destroyed while the field still has it as its
        // delegate.
        auto *delegate = new RecordingFieldDelegate(QStringLiteral("gone"), &m_log);
        field->setDelegate(delegate);
        delete delegate;
        QVERIFY(!field->delegate());
        // With the delegate gone nobody can refuse, so beginning and ending both succeed.
        QVERIFY(field->becomeFirstResponder());
        QVERIFY(field->resignFirstResponder());
        QVERIFY(m_log.isEmpty());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTextField)
#include "tst_TextField.moc"
