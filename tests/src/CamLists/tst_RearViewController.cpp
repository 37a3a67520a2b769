/*
 * Drives the side menu inside a navigation controller, with an app delegate beside it and five
 * plain view controllers as the list screens. A test enters by a row tap or selectMenuItem() and
 * reads the result from the top of the navigation stack and the delegate's current index.
 * m_screens ties the two together: it is indexed by the MainTabIndex values, so the index chosen
 * in the menu also names the controller expected on top. init() builds the set afresh for each
 * test and cleanup() takes it down, so neither stack nor delegate carries over.
 */
#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "CamLists/RearViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/IndexPath.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/TableViewCell.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Launch services whose hint is due until it is chosen. Choosing it turns showReviewHint() false,
// which is how the test can see the section go away.
class ReviewHint final : public LaunchServices {
public:
    explicit ReviewHint(bool shown) : m_shown(shown) {}
    bool showReviewHint() const override { return m_shown; }
    void didSelectReviewHint() override
    {
        ++chosen;
        m_shown = false;
    }
    // A count and not a flag, so that a selection reported twice shows up as 2.
    int chosen = 0;

private:
    bool m_shown;
};

} // namespace

// The side menu lists the five list screens (and the review hint while it is due) and switches
// between them.
class tst_RearViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the data functions, which matters because menuRows_data() already looks up
    // translated titles. Zero durations keep pushes and pops from waiting on animations.
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        Animator::setDurationsZero(true);
    }
    // The unique_ptr members keep ownership; the delegate and the navigation controller are handed
    // plain pointers, so those objects must stay alive as long as either may use them.
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<LocationsAppDelegate>();
        m_menu = std::make_unique<RearViewController>();
        m_navigation = std::make_unique<NavigationController>(m_menu.get());
        for (auto &screen : m_screens)
            screen = std::make_unique<ViewController>();
        m_delegate->setBookmarksController(m_screens[MainTabIndexBookmarks].get());
        m_delegate->setSearchViewController(m_screens[MainTabIndexSearch].get());
        m_delegate->setNearbyViewController(m_screens[MainTabIndexNearby].get());
        m_delegate->setRandomViewController(m_screens[MainTabIndexRandom].get());
        m_delegate->setFeaturedViewController(m_screens[MainTabIndexFeatured].get());
        m_navigation->view()->resize(320, 480);
    }
    // Takes the navigation controller down first, since it was given pointers to the menu and the
    // screens, and the delegate after the screens. The test paths were made first and go last.
    void cleanup()
    {
        m_navigation.reset();
        m_menu.reset();
        for (auto &screen : m_screens)
            screen.reset();
        m_delegate.reset();
        m_paths.reset();
    }

    // The tab column is both the index into m_screens and the expected currentViewIndex(). It
    // counts rows through the sections: one row in section 0, then two each, so row 1 of section 2
    // is 1 + 2 + 1 = 4.
    void menuRows_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("tab");
        QTest::newRow("bookmarks") << 0 << 0 << Bundle::localizedString("TitleBookmarksTab"_tk) << 0;
        QTest::newRow("search") << 1 << 0 << Bundle::localizedString("TitleSearchTab"_tk) << 1;
        QTest::newRow("nearby") << 1 << 1 << Bundle::localizedString("TitleNearbyTab"_tk) << 2;
        QTest::newRow("random") << 2 << 0 << Bundle::localizedString("TitleRandomTab"_tk) << 3;
        QTest::newRow("featured") << 2 << 1 << Bundle::localizedString("TitleHighlightsTab"_tk) << 4;
    }

    // Each row shows its title and mark and, tapped, brings its list above the menu.
    void menuRows()
    {
        QFETCH(int, section);
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(int, tab);
        TableView *table = m_menu->rearTableView();
        // No window is shown in this test, so the appearance call is made by hand before a cell is
        // asked for.
        m_menu->viewWillAppear(false);
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, section));
        QVERIFY(cell);
        QCOMPARE(cell->textLabel()->text(), title);
        // The expected title comes from localizedString() as well, so the comparison above would
        // also hold if both sides carried the bare key. The five keys begin with "Title", which a
        // translated text must not.
        QVERIFY(!title.startsWith(QStringLiteral("Title")));
        QVERIFY(!cell->imageView()->pixmap().isNull());
        QCOMPARE(cell->accessoryType(), TableViewCell::AccessoryDisclosureIndicator);

        m_menu->didSelectRowAtIndexPath(table, IndexPath(row, section));
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_screens[tab].get(), kTimeout);
        // The menu at the bottom and one list above it.
        QCOMPARE(m_navigation->viewControllers().size(), 2);
        QCOMPARE(m_delegate->currentViewIndex(), tab);
    }

    void reviewHintAddsASection_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("hint off") << false;
        QTest::newRow("hint due") << true;
    }

    void reviewHintAddsASection()
    {
        QFETCH(bool, shown);
        auto services = std::make_unique<ReviewHint>(shown);
        // Ownership moves to the delegate on the next line; this plain pointer is kept to read the
        // count later.
        ReviewHint *hint = services.get();
        m_delegate->setLaunchServices(std::move(services));
        TableView *table = m_menu->rearTableView();
        m_menu->viewWillAppear(false);
        QCOMPARE(table->numberOfSections(), shown ? 4 : 3);
        // Without the hint the sections hold 1 + 2 + 2 = 5 rows; the hint's section adds one more.
        int rows = 0;
        for (int section = 0; section < table->numberOfSections(); ++section)
            rows += table->numberOfRowsInSection(section);
        QCOMPARE(rows, shown ? 6 : 5);
        // Section 3 exists only with the hint, so the checks below have nothing to ask for without
        // it.
        if (!shown)
            return;
        QCOMPARE(m_menu->titleForHeaderInSection(table, 3), Bundle::localizedString("RateNowTitle"_tk));
        QCOMPARE(m_menu->titleForFooterInSection(table, 3), Bundle::localizedString("RateNowMessage"_tk));
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(0, 3));
        QVERIFY(cell);
        QCOMPARE(cell->textLabel()->text(), Bundle::localizedString("RateNowOk"_tk));

        // Chosen once: the hint is told and the section goes; the menu stays on top.
        m_menu->didSelectRowAtIndexPath(table, IndexPath(0, 3));
        QCOMPARE(hint->chosen, 1);
        // The count falls from 4 to 3 without another viewWillAppear(), so the selection itself
        // has to refresh the table.
        QCOMPARE(table->numberOfSections(), 3);
        QCOMPARE(m_navigation->topViewController(), m_menu.get());
    }

    // Back from a list whose bar holds a wide field (as the search screen's does), the menu still
    // shows its title.
    void theMenuKeepsItsTitleAfterAListWithAFieldInItsBar()
    {
        // The window must really be on screen: isVisible() is false for a widget whose window is
        // hidden, and the clicks below need exposed widgets.
        m_navigation->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_navigation->view()));
        ViewController *search = m_screens[MainTabIndexSearch].get();
        auto *field = new QLineEdit;
        // 260 of the bar's 320 points leaves at most 60 for everything else, which is what puts
        // pressure on the title.
        field->resize(260, 30);
        search->navigationItem()->setRightBarButtonItem(new BarButtonItem(field, search));
        auto *menu = new BarButtonItem(QStringLiteral("Menu"), BarButtonItem::Style::Plain, search,
                                       [this] { m_navigation->popViewController(true); }, search);
        search->navigationItem()->setLeftBarButtonItem(menu);
        // The same label is kept through the push and the pop, so the later checks speak of this
        // very widget. The cast gives null for a title view that is no QLabel, and the check stops
        // there before calling isVisible().
        auto *title = qobject_cast<QLabel *>(m_menu->navigationItem()->titleView());
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("Dederu+"));

        // IndexPath takes the row first: this is row 0 of section 1, the search list.
        TableViewCell *cell = m_menu->rearTableView()->cellForRowAtIndexPath(IndexPath(0, 1));
        QVERIFY(cell);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), search, kTimeout);
        // The null check comes first because the whole condition is polled and may run before the
        // bar has made the widget.
        QTRY_VERIFY_WITH_TIMEOUT(menu->barWidget() && menu->barWidget()->isVisible(), kTimeout);
        QTest::mouseClick(menu->barWidget(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_menu.get(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(title->isVisible(), kTimeout);
        QCOMPARE(title->text(), QStringLiteral("Dederu+"));
        // A label can be visible and still be squeezed until its text is cut, so its width is held
        // against the text's own. A failure prints the width found.
        QVERIFY2(title->width() >= title->fontMetrics().horizontalAdvance(title->text()),
                 qPrintable(QString::number(title->width())));
    }

    // Selecting a list, the same or another, ends with the menu and that one list on the stack. A
    // plain push on top of the old list would give a size of 3.
    void selectingTheShownListAgainPushesItAgain()
    {
        m_menu->selectMenuItem(MainTabIndexFeatured, false);
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_screens[MainTabIndexFeatured].get(), kTimeout);
        m_menu->selectMenuItem(MainTabIndexFeatured, false);
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_screens[MainTabIndexFeatured].get(), kTimeout);
        QCOMPARE(m_navigation->viewControllers().size(), 2);
        QCOMPARE(m_delegate->currentViewIndex(), int(MainTabIndexFeatured));

        m_menu->selectMenuItem(MainTabIndexRandom, false);
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_screens[MainTabIndexRandom].get(), kTimeout);
        QCOMPARE(m_navigation->viewControllers().size(), 2);

        // An index that is no list leaves the menu on top.
        m_menu->selectMenuItem(7, false);
        // The random list was on top before, so the unknown index also has to take that list away.
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_menu.get(), kTimeout);
    }

    // Closing settings or support lets the lists turn to the pager again.
    void dismissModalRestoresRotation()
    {
        m_navigation->view()->show();
        auto *settings = new ViewController(m_menu.get());
        m_navigation->presentViewController(settings, false);
        // Both flags are put to false by hand, so finding them true below shows that the dismissal
        // set them.
        m_delegate->setAllowRotation(false);
        m_delegate->setTableListView(false);
        m_menu->dismissModalAnimated(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_navigation->presentedViewController() == nullptr, kTimeout);
        QVERIFY(m_delegate->getAllowRotation());
        QVERIFY(m_delegate->isTableListView());
    }

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<RearViewController> m_menu;
    std::unique_ptr<NavigationController> m_navigation;
    // Indexed by MainTabIndex: menuRows expects 0 bookmarks, 1 search, 2 nearby, 3 random and 4
    // featured. A new tab needs a larger array here and a setter call in init().
    std::unique_ptr<ViewController> m_screens[5];
};

// Supplies main() with the application object that widgets need. The moc include follows because
// the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_RearViewController)
#include "tst_RearViewController.moc"
