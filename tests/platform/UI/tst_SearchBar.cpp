/*
 * Drives a SearchBar with synthetic keys and clicks and checks its text, its editing state, its
 * layout and what its delegate is told. RecordingSearchDelegate appends every call to the
 * fixture's m_log, which init() empties before each test, so a single comparison of the log proves
 * both which calls came and their order. The editing tests put the bar in a shown Window, as
 * keyboard focus needs one; the layout and rendering tests work without it.
 */
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "UI/Keyboard.h"
#include "UI/SearchBar.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

namespace {

// Writes to a list owned by the test, which must outlive it. Only shouldBegin has an answer that
// matters: allowBegin lets a test refuse the start of editing, and the refused question is still
// logged.
class RecordingSearchDelegate : public QObject, public SearchBarDelegate {
public:
    explicit RecordingSearchDelegate(QStringList *log) : m_log(log) {}
    bool searchBarShouldBeginEditing(SearchBar *) override { return note(QStringLiteral("shouldBegin"), allowBegin); }
    void searchBarTextDidBeginEditing(SearchBar *) override { note(QStringLiteral("didBegin")); }
    void searchBarTextDidEndEditing(SearchBar *) override { note(QStringLiteral("didEnd")); }
    void textDidChange(SearchBar *, const QString &text) override { note(QStringLiteral("change:") + text); }
    void searchBarSearchButtonClicked(SearchBar *bar) override { note(QStringLiteral("search:") + bar->text()); }
    void searchBarCancelButtonClicked(SearchBar *bar) override
    {
        // Logged before resigning, since resigning triggers didEnd: the other way round the log
        // would read "didEnd", "cancel".
        note(QStringLiteral("cancel"));
        bar->resignFirstResponder();
    }

    bool allowBegin = true;

private:
    bool note(const QString &call, bool answer = true)
    {
        m_log->append(call);
        return answer;
    }
    QStringList *m_log;
};

} // namespace

class TestSearchBar : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    void init()
    {
        // The device is shared by the whole process, so what one test sets on it would otherwise
        // reach the next.
        Device::currentDevice().reset();
        m_log.clear();
    }

    void textNeverSetDiffersFromAnEmptyOne()
    {
        Window window;
        window.show();
        auto *bar = new SearchBar(&window);
        bar->show();
        QVERIFY(bar->text().isNull());
        // isEmpty() is true for a null string as well, so only isNull() tells a text set to
        // nothing from one never set. Setting a null QString goes back to the unset state.
        bar->setText(QStringLiteral(""));
        QVERIFY(!bar->text().isNull());
        QVERIFY(bar->text().isEmpty());
        bar->setText(QString());
        QVERIFY(bar->text().isNull());

        // Typing and deleting everything leaves an empty text, not none.
        QVERIFY(bar->becomeFirstResponder());
        QTest::keyClicks(bar->searchField(), QStringLiteral("a"));
        QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
        QVERIFY(!bar->text().isNull());
        QVERIFY(bar->text().isEmpty());
        bar->resignFirstResponder();
    }

    void delegateHearsTheSearchInOrder()
    {
        Window window;
        window.show();
        auto *bar = new SearchBar(&window);
        bar->show();
        RecordingSearchDelegate delegate(&m_log);
        bar->setDelegate(&delegate);
        bar->setShowsCancelButton(true);

        QVERIFY(bar->becomeFirstResponder());
        QTest::keyClicks(bar->searchField(), QStringLiteral("Zug"));
        bar->setText(QStringLiteral("Bern")); // in code: no change call
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        QVERIFY(bar->isFirstResponder()); // Search leaves the resigning to the delegate
        QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
        QVERIFY(!bar->isFirstResponder());
        // Each typed letter gives one change call carrying the whole text so far. The search call
        // reads the bar when Return is pressed, hence "Bern", set from code, and not the typed
        // "Zug".
        QCOMPARE(m_log, (QStringList{"shouldBegin", "didBegin", "change:Z", "change:Zu", "change:Zug",
                                     "search:Bern", "cancel", "didEnd"}));

        // Escape is the cancel button while it shows, and nothing without it.
        m_log.clear();
        bar->becomeFirstResponder();
        QTest::keyClick(bar->searchField(), Qt::Key_Escape);
        QCOMPARE(m_log, (QStringList{"shouldBegin", "didBegin", "cancel", "didEnd"}));
        bar->setShowsCancelButton(false);
        bar->becomeFirstResponder();
        // Cleared after editing has begun, so that the list holds only what Escape causes.
        m_log.clear();
        QTest::keyClick(bar->searchField(), Qt::Key_Escape);
        QVERIFY(m_log.isEmpty());
        bar->resignFirstResponder();
    }

    void cancelButtonTakesRoomFromTheField()
    {
        SearchBar bar;
        bar.resize(0, 0);
        bar.sizeToFit();
        // A width of 0 is replaced by 320, while a width already given is kept: 250 by 10 becomes
        // 250 by 44. The height becomes 44 in both cases.
        QCOMPARE(bar.size(), QSize(320, 44));
        bar.resize(250, 10);
        bar.sizeToFit();
        QCOMPARE(bar.size(), QSize(250, 44));
        const int wide = bar.searchField()->width();
        QVERIFY(bar.cancelButton()->isHidden());
        // Nothing runs the event loop between this call and the checks, so even the animated form
        // must have its final geometry on return.
        bar.setShowsCancelButton(true, true);
        QVERIFY(!bar.cancelButton()->isHidden());
        QVERIFY(bar.searchField()->width() < wide);
        QVERIFY(bar.searchField()->geometry().right() < bar.cancelButton()->geometry().left());
        QVERIFY(bar.cancelButton()->geometry().right() < bar.width());
        QCOMPARE(bar.cancelButton()->text(), QStringLiteral("Cancel"));
    }

    void barWithoutInteractionCannotBeEdited()
    {
        Window window;
        window.show();
        auto *bar = new SearchBar(&window);
        bar->show();
        RecordingSearchDelegate delegate(&m_log);
        bar->setDelegate(&delegate);
        bar->setUserInteractionEnabled(false);
        QVERIFY(!bar->becomeFirstResponder());
        QVERIFY(bar->searchField()->testAttribute(Qt::WA_TransparentForMouseEvents));
        bar->setUserInteractionEnabled(true);
        delegate.allowBegin = false;
        QVERIFY(!bar->becomeFirstResponder());
        delegate.allowBegin = true;
        QVERIFY(bar->becomeFirstResponder());
        // Three attempts leave two questions: with interaction off the bar refuses before asking
        // the delegate, the second attempt is asked and refused, the third is asked and begins.
        QCOMPARE(m_log, (QStringList{"shouldBegin", "shouldBegin", "didBegin"}));
        // The delegate is destroyed before the window and its bar, so editing ends while it can
        // still take the didEnd call.
        bar->resignFirstResponder();
    }

    void rendering()
    {
        const QString dir = TestFolders::output() + QStringLiteral("/platform");
        QVERIFY(QDir().mkpath(dir));
        QWidget strip;
        strip.resize(320, 88);
        auto *plain = new SearchBar(&strip);
        plain->setGeometry(0, 0, 320, 44);
        plain->setPlaceholder(QStringLiteral("Search webcams"));
        auto *editing = new SearchBar(&strip);
        editing->setGeometry(0, 44, 320, 44);
        editing->setBarStyle(SearchBar::BarStyleBlack);
        editing->setText(QStringLiteral("Matterhorn"));
        editing->setShowsCancelButton(true);
        const QImage image = strip.grab().toImage();
        QVERIFY(image.save(dir + QStringLiteral("/searchbar.png")));
        // The field is white, the bar around it is not.
        QCOMPARE(image.pixelColor(230, 22), QColor(Qt::white));
        QVERIFY(image.pixelColor(2, 22) != QColor(Qt::white));
    }
};

QTEST_MAIN(TestSearchBar)
#include "tst_SearchBar.moc"
