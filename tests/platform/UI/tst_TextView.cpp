/*
 * Checks TextView in two steps: inserting text at a cursor or over a selection, and taking the
 * editing over from a TextField. RecordingDelegate notes what the view reports, including the text
 * at the time of each change, so the tests compare both the final state and the way to it. The
 * insertion test needs no window, while the takeover test needs a shown and active one because it
 * depends on focus and key events.
 */
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "UI/Keyboard.h"
#include "UI/TextField.h"
#include "UI/TextView.h"

namespace {

constexpr int kTimeout = 20000;

// Unlike the other callbacks, the question whether editing may begin is answered without an entry,
// so a refused attempt leaves no trace in calls.
struct RecordingDelegate final : TextViewDelegate {
    QStringList calls;
    bool allowBegin = true;
    bool textViewShouldBeginEditing(TextView *) override { return allowBegin; }
    void textViewDidBeginEditing(TextView *) override { calls << QStringLiteral("begin"); }
    void textViewDidEndEditing(TextView *) override { calls << QStringLiteral("end"); }
    void textViewDidChange(TextView *view) override { calls << QStringLiteral("change:") + view->text(); }
};

} // namespace

class tst_TextView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertsAtTheCursorWithoutTheClipboard_data();
    void insertsAtTheCursorWithoutTheClipboard();
    void tellsItsDelegateAndTakesOverFromAField();
};

void tst_TextView::insertsAtTheCursorWithoutTheClipboard_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");

    // Anchor and position are offsets into "Hello world". Equal values mean a plain cursor; 6 and
    // 11 select "world", and the last row makes the same selection from right to left.
    QTest::newRow("at the end") << 11 << 11 << "Hello worldX y ";
    QTest::newRow("in the middle") << 5 << 5 << "HelloX y  world";
    QTest::newRow("over a selection") << 6 << 11 << "Hello X y ";
    QTest::newRow("over a selection made backwards") << 11 << 6 << "Hello X y ";
}

void tst_TextView::insertsAtTheCursorWithoutTheClipboard()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, expected);
    // A known value that must survive: an insertion done by way of copy and paste would replace
    // it.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    TextView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.setText(QStringLiteral("Hello world"));
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(anchor);
    // The first setPosition() moves anchor and position together; KeepAnchor then moves the
    // position alone, which creates the selection.
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    // Drops what the setup reported, so the last entry below can only stem from insertText().
    delegate.calls.clear();

    view.insertText(QStringLiteral("X y "));
    QCOMPARE(view.text(), expected);
    // The cursor ends behind the four inserted characters, counted from the selection's start. For
    // anchor 11 and position 6 that is 6 + 4 = 10.
    QCOMPARE(view.textCursor().position(), std::min(anchor, position) + 4);
    QCOMPARE(delegate.calls.last(), QStringLiteral("change:") + expected);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

void tst_TextView::tellsItsDelegateAndTakesOverFromAField()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new TextField(&window);
    auto *view = new TextView(&window);
    layout->addWidget(field);
    layout->addWidget(view);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QVERIFY(field->becomeFirstResponder());
    delegate.allowBegin = false;
    // A refusal by the view must leave the field editing, so the view has to ask before it takes
    // anything away.
    QVERIFY(!view->becomeFirstResponder());
    QVERIFY(field->isFirstResponder());
    delegate.allowBegin = true;
    QVERIFY(view->becomeFirstResponder());
    QTRY_VERIFY_WITH_TIMEOUT(view->isFirstResponder(), kTimeout);
    QVERIFY(!field->isFirstResponder());
    // Exactly one "begin": the refused attempt above must not have reported one.
    QCOMPARE(delegate.calls, QStringList{QStringLiteral("begin")});

    QTest::keyClicks(view, QStringLiteral("ab"));
    QCOMPARE(view->text(), QStringLiteral("ab"));
    QVERIFY(view->resignFirstResponder());
    // Waits for the end notice, which need not arrive within the resignFirstResponder() call.
    QTRY_COMPARE_WITH_TIMEOUT(delegate.calls.last(), QStringLiteral("end"), kTimeout);
    QCOMPARE(delegate.calls,
             (QStringList{QStringLiteral("begin"), QStringLiteral("change:a"), QStringLiteral("change:ab"), QStringLiteral("end")}));
}

QTEST_MAIN(tst_TextView)
#include "tst_TextView.moc"
