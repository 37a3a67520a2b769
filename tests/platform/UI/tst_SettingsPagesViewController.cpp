/*
 * Runs the settings screen against property lists written to a fresh folder for each test, then
 * checks the table it builds, the values it stores and when its delegate hears of the close. The
 * helpers item(), text() and page() assemble the schema, init() writes it as Root.plist and
 * Child.plist, and a test then puts a SettingsPagesViewController into a NavigationController
 * inside a Window through show(). Clicks go through tapCell() or straight to a control, and
 * results are read back from the table, the navigation stack and the shared UserDefaults. Because
 * that store is shared, it is reset both before and after each test.
 */
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "Foundation/UserDefaults.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/SettingsPagesViewController.h"
#include "UI/Switch.h"
#include "UI/TableViewCell.h"
#include "UI/Window.h"
#include "support/TestPaths.h"

namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

// Builds one entry of a page's Items array. The fields must already be complete key and value
// pairs in XML, since they are pasted in as they are.
QByteArray item(const QByteArray &kind, const QByteArray &fields)
{
    return "<dict><key>Kind</key><string>" + kind + "</string>" + fields + "</dict>";
}

// Gives one key with a string value. Nothing is escaped, so a value with "&" or "<" would make the
// property list unreadable.
QByteArray text(const char *key, const QByteArray &value)
{
    return QByteArray("<key>") + key + "</key><string>" + value + "</string>";
}

QByteArray page(const QByteArray &title, const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + text("Title", title)
           + "<key>Items</key><array>" + items + "</array></dict></plist>";
}

// Keeps the senders and not just a count, so a test can also see which controller reported its
// end.
class EndListener final : public SettingsPagesViewControllerDelegate {
public:
    void settingsViewControllerDidEnd(SettingsPagesViewController *sender) override { ends.append(sender); }
    QList<SettingsPagesViewController *> ends;
};

// Waits until the window is exposed, since the clicks need cells that are laid out. The result is
// false if that takes too long, so callers wrap the call in QVERIFY. The navigation controller
// stays owned by the caller.
bool show(Window &window, NavigationController &navigation)
{
    window.resize(320, 480);
    window.setRootViewController(&navigation);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Sends a real click to the left part of the row, halfway down, instead of calling the selection
// handler. IndexPath takes the row first, then the section: (2, 1) is the third row of the second
// section. A QVERIFY that fails here leaves only this helper; the test function itself goes on.
void tapCell(TableView *table, const IndexPath &path)
{
    TableViewCell *cell = table->cellForRowAtIndexPath(path);
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(60, cell->height() / 2));
}

} // namespace

// The settings pages: a schema's groups, switches, titles, value lists and child pages, written to
// the user-defaults store, and one close that tells the delegate.
class tst_SettingsPagesViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Holds for all tests of the class. Page transitions then take no time of their own, though
    // the tests still poll for their outcome.
    void initTestCase() { Animator::setDurationsZero(true); }

    void init()
    {
        // Comes first, because the schema folder and the settings file read in
        // switchWritesTheStore() both lie below this root.
        m_paths = std::make_unique<TestPaths>();
        UserDefaults::standardUserDefaults().reset();
        m_folder = m_paths->root() + QStringLiteral("/schema");
        QVERIFY(QDir().mkpath(m_folder));
        // Ten entries give three sections with 1, 3 and 1 rows. "Early" stands before any group
        // and gets a section of its own; "First" keeps Flag, Name and Choice; "Second" keeps More.
        // The switch without a key, the kind "Shape" and the page that points to "../outside" are
        // dropped, which is why "First" has three rows and not six.
        const QByteArray root = page(
            "Main",
            item("Switch", text("Title", "Before any group") + text("Key", "Early") + "<key>Default</key><true/>")
                + item("Group", text("Title", "First") + text("Footer", "First footer"))
                + item("Switch", text("Title", "Flag") + text("Key", "Flag") + "<key>Default</key><false/>")
                + item("Title", text("Title", "Name") + text("Key", "Name") + text("Default", "unnamed"))
                + item("List", text("Title", "Choice") + text("Key", "Choice") + "<key>Default</key><integer>1</integer>"
                                   + "<key>Titles</key><array><string>One</string><string>Two</string></array>"
                                   + "<key>Values</key><array><integer>1</integer><integer>2</integer></array>")
                + item("Switch", text("Title", "No key"))
                + item("Shape", text("Title", "Unknown kind") + text("Key", "Shape"))
                + item("Page", text("Title", "Escape") + text("File", "../outside"))
                + item("Group", text("Title", "Second"))
                + item("Page", text("Title", "More") + text("File", "Child")));
        writeFile(QStringLiteral("Root.plist"), root);
        writeFile(QStringLiteral("Child.plist"), page("More", item("Title", text("Title", "Inner") + text("Key", "Inner"))));
    }

    void cleanup()
    {
        // The store is emptied while its folder is still held; only then are the paths given up.
        UserDefaults::standardUserDefaults().reset();
        m_paths.reset();
    }

    // Groups start sections (items before the first get one without a title); items without what
    // they need, of unknown kinds or naming a file outside the folder are left out.
    void schemaShowsItsPage()
    {
        // Stored before the page is built, so that the row has to show "Anna" in place of the
        // schema's default "unnamed".
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("Anna"), QStringLiteral("Name"));
        SettingsPagesViewController settings(m_folder);
        NavigationController navigation(&settings);
        Window window;
        QVERIFY(show(window, navigation));
        TableView *table = settings.tableView();
        QVERIFY(settings.isSchemaValid());
        QCOMPARE(settings.title(), QStringLiteral("Main"));
        QCOMPARE(table->numberOfSections(), 3);
        const QList<int> rows{1, 3, 1};
        for (int section = 0; section < rows.size(); ++section)
            QCOMPARE(table->numberOfRowsInSection(section), rows.at(section));
        QCOMPARE(settings.titleForHeaderInSection(table, 1), QStringLiteral("First"));
        QCOMPARE(settings.titleForFooterInSection(table, 1), QStringLiteral("First footer"));
        QCOMPARE(settings.titleForHeaderInSection(table, 0), QString());

        // The cast gives null for a missing accessory or one of another type, so the check below
        // covers the kind of control as well as its state. On comes from the default, as nothing
        // is stored for "Early".
        auto *early = qobject_cast<Switch *>(table->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryView());
        QVERIFY(early && early->isOn());
        TableViewCell *name = table->cellForRowAtIndexPath(IndexPath(1, 1));
        QCOMPARE(name->detailTextLabel()->text(), QStringLiteral("Anna"));
        TableViewCell *choice = table->cellForRowAtIndexPath(IndexPath(2, 1));
        // The row shows the title that belongs to the value, not the value: the default 1 is the
        // first of Values, so the first of Titles, "One", appears.
        QCOMPARE(choice->detailTextLabel()->text(), QStringLiteral("One"));
        QCOMPARE(choice->accessoryType(), TableViewCell::AccessoryDisclosureIndicator);

        QVERIFY(settings.showCreditsFooter());
        QVERIFY(table->tableFooterView());
        QVERIFY(settings.doneItem());
        QCOMPARE(settings.navigationItem()->rightBarButtonItem(), settings.doneItem());
    }

    // A click on a switch lands in the settings file at once.
    void switchWritesTheStore()
    {
        SettingsPagesViewController settings(m_folder);
        NavigationController navigation(&settings);
        Window window;
        QVERIFY(show(window, navigation));
        auto *flag = qobject_cast<Switch *>(settings.tableView()->cellForRowAtIndexPath(IndexPath(0, 1))->accessoryView());
        QVERIFY(flag && !flag->isOn());
        QTest::mouseClick(flag, Qt::LeftButton);
        QVERIFY(flag->isOn());
        QCOMPARE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("Flag")).toBool(), true);
        // Read straight after the click, with no wait and no explicit sync, so the test passes
        // only if the switch writes through to disk.
        QFile file(m_paths->root() + QStringLiteral("/Preferences/defaults.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains("Flag=true"), "the switch is written to the settings file");
    }

    // The child page and the value list go on the same stack without "Done" and credits; a value
    // chosen is stored, marked and shown on the page.
    void childPagesAndValueLists()
    {
        SettingsPagesViewController settings(m_folder);
        NavigationController navigation(&settings);
        Window window;
        QVERIFY(show(window, navigation));
        TableView *table = settings.tableView();

        // Row 0 of section 2 is "More", the entry that names the file "Child".
        tapCell(table, IndexPath(0, 2));
        QTRY_COMPARE_WITH_TIMEOUT(navigation.viewControllers().size(), 2, kTimeout);
        auto *child = qobject_cast<SettingsPagesViewController *>(navigation.topViewController());
        QVERIFY(child && child != &settings);
        QCOMPARE(child->page(), QStringLiteral("Child"));
        QVERIFY(child->isChildPage());
        QVERIFY(!child->showCreditsFooter());
        QVERIFY(!child->tableView()->tableFooterView());
        QVERIFY(!child->navigationItem()->rightBarButtonItem());
        QCOMPARE(child->tableView()->numberOfRowsInSection(0), 1);
        navigation.popViewController(false);
        // The root page must be on top again before the next tap, or the wait for a stack of two
        // could be met by the old child page.
        QTRY_COMPARE_WITH_TIMEOUT(navigation.topViewController(), &settings, kTimeout);

        tapCell(table, IndexPath(2, 1));
        QTRY_COMPARE_WITH_TIMEOUT(navigation.viewControllers().size(), 2, kTimeout);
        // The value list is the same class in another mode, so isValueList() is what tells it from
        // a child page.
        auto *list = qobject_cast<SettingsPagesViewController *>(navigation.topViewController());
        QVERIFY(list && list->isValueList());
        TableView *values = list->tableView();
        QCOMPARE(values->numberOfRowsInSection(0), 2);
        // With nothing stored, the mark follows the default: 1 is the first value, so row 0 has
        // it.
        QCOMPARE(values->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryType(), TableViewCell::AccessoryCheckmark);
        QCOMPARE(values->cellForRowAtIndexPath(IndexPath(1, 0))->accessoryType(), TableViewCell::AccessoryNone);
        tapCell(values, IndexPath(1, 0));
        // Choosing a value also leaves the list, without a pop from the test. Row 1 stands for the
        // second value, so 2 is stored and the page shows "Two".
        QTRY_COMPARE_WITH_TIMEOUT(navigation.topViewController(), &settings, kTimeout);
        QCOMPARE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("Choice")).toLongLong(), 2);
        // The cell is fetched anew on each try, so it does not matter if the table replaces it
        // while reloading.
        QTRY_COMPARE_WITH_TIMEOUT(table->cellForRowAtIndexPath(IndexPath(2, 1))->detailTextLabel()->text(),
                                  QStringLiteral("Two"), kTimeout);
    }

    // "Done" tells the delegate once per showing; child pages cannot close the screen.
    void doneTellsTheDelegateOnce()
    {
        // Declared before the controller, so it is destroyed after it and the delegate pointer
        // stays valid throughout.
        EndListener listener;
        SettingsPagesViewController settings(m_folder);
        settings.setDelegate(&listener);
        NavigationController navigation(&settings);
        Window window;
        QVERIFY(show(window, navigation));
        auto *done = qobject_cast<QAbstractButton *>(settings.doneItem()->barWidget());
        QVERIFY(done);
        QTest::mouseClick(done, Qt::LeftButton);
        // A second close in the same showing must add nothing: the list still holds a single
        // sender.
        settings.dismiss();
        QCOMPARE(listener.ends, QList<SettingsPagesViewController *>{&settings});
        // Shown again (back from a child page), it closes again.
        tapCell(settings.tableView(), IndexPath(0, 2));
        QTRY_COMPARE_WITH_TIMEOUT(navigation.viewControllers().size(), 2, kTimeout);
        auto *child = qobject_cast<SettingsPagesViewController *>(navigation.topViewController());
        QVERIFY(child);
        // Has no effect on the root's listener, so the count stays at 1.
        child->dismiss();
        QCOMPARE(listener.ends.size(), 1);
        navigation.popViewController(false);
        // Being shown again is what allows another report, so the test waits for the appearance to
        // finish before it closes the screen a second time.
        QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
        settings.dismiss();
        QCOMPARE(listener.ends.size(), 2);
    }

    void unreadableSchema_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Empty bytes stand for no file at all: the test function skips the write for them.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("no property list") << QByteArray("Items = none");
        // Still a well-formed property list, only without Items. The replacement finds its text
        // because page() writes exactly this for an empty item list; if the markup there changes,
        // this must follow.
        QTest::newRow("no items") << page("Main", QByteArray()).replace("<key>Items</key><array></array>", "");
    }

    // A page that does not read shows nothing rather than failing.
    void unreadableSchema()
    {
        QFETCH(QByteArray, bytes);
        // init() has already put a valid root page here, which would otherwise be read in the
        // "missing" case.
        QFile::remove(m_folder + QStringLiteral("/Root.plist"));
        if (!bytes.isEmpty())
            writeFile(QStringLiteral("Root.plist"), bytes);
        SettingsPagesViewController settings(m_folder);
        QVERIFY(!settings.isSchemaValid());
        QCOMPARE(settings.tableView()->numberOfSections(), 0);
    }

private:
    // Needs m_folder to exist. The length is compared so that a short write fails here and not
    // later as a puzzling schema error; the file is closed when the function returns, before any
    // controller reads it.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    // Made anew by init() and released by cleanup(), so no test sees files left by another.
    std::unique_ptr<TestPaths> m_paths;
    QString m_folder;
};

QTEST_MAIN(tst_SettingsPagesViewController)
#include "tst_SettingsPagesViewController.moc"
