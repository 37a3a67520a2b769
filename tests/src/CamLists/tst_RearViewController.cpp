#include <memory>

#include <QLabel>
#include <QTest>

#include "CamLists/RearViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "LocationsAppDelegate.h"
#include "UI/Animator.h"
#include "UI/IndexPath.h"
#include "UI/NavigationController.h"
#include "UI/TableViewCell.h"
#include "support/TestPaths.h"

// The side menu lists the list screens the delegate holds and switches between them.
class tst_RearViewController : public QObject {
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
        m_delegate = std::make_unique<LocationsAppDelegate>();
        m_menu = std::make_unique<RearViewController>();
        m_navigation = std::make_unique<NavigationController>(m_menu.get());
        m_random = std::make_unique<ViewController>();
        m_featured = std::make_unique<ViewController>();
        m_delegate->setRandomViewController(m_random.get());
        m_delegate->setFeaturedViewController(m_featured.get());
        m_navigation->view()->resize(320, 480);
    }
    void cleanup()
    {
        m_navigation.reset();
        m_menu.reset();
        m_random.reset();
        m_featured.reset();
        m_delegate.reset();
        m_paths.reset();
    }

    void listsTheHeldListScreensInMenuOrder()
    {
        TableView *table = m_menu->rearTableView();
        m_menu->viewWillAppear(false);
        QCOMPARE(table->numberOfRowsInSection(0), 0); // no bookmarks screen yet
        QCOMPARE(table->numberOfRowsInSection(1), 0);
        QCOMPARE(table->numberOfRowsInSection(2), 2);
        TableViewCell *random = table->cellForRowAtIndexPath(IndexPath(0, 2));
        TableViewCell *featured = table->cellForRowAtIndexPath(IndexPath(1, 2));
        QVERIFY(random && featured);
        QCOMPARE(random->textLabel()->text(), Bundle::localizedString("TitleRandomTab"_tk));
        QCOMPARE(featured->textLabel()->text(), Bundle::localizedString("TitleHighlightsTab"_tk));
        QVERIFY(!random->imageView()->pixmap().isNull());
        QCOMPARE(featured->accessoryType(), TableViewCell::AccessoryDisclosureIndicator);
    }

    void selectingAListPushesItAboveTheMenu()
    {
        m_menu->selectMenuItem(MainTabIndexFeatured, false);
        QTRY_COMPARE(m_navigation->topViewController(), m_featured.get());
        QCOMPARE(m_delegate->currentViewIndex(), int(MainTabIndexFeatured));
        QCOMPARE(m_navigation->viewControllers().size(), 2);

        // The same list again stays as it is; another one replaces it above the menu.
        m_menu->selectMenuItem(MainTabIndexFeatured, false);
        QTRY_COMPARE(m_navigation->viewControllers().size(), 2);
        m_menu->selectMenuItem(MainTabIndexRandom, false);
        QTRY_COMPARE(m_navigation->topViewController(), m_random.get());
        QCOMPARE(m_navigation->viewControllers().size(), 2);
        QCOMPARE(m_delegate->currentViewIndex(), int(MainTabIndexRandom));

        // A list without a screen leaves the menu on top.
        m_menu->selectMenuItem(MainTabIndexBookmarks, false);
        QTRY_COMPARE(m_navigation->topViewController(), m_menu.get());
    }

    void tappingARowSelectsItsList()
    {
        m_menu->viewWillAppear(false);
        m_menu->didSelectRowAtIndexPath(m_menu->rearTableView(), IndexPath(0, 2));
        QTRY_COMPARE(m_navigation->topViewController(), m_random.get());
    }

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<RearViewController> m_menu;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<ViewController> m_random;
    std::unique_ptr<ViewController> m_featured;
};

QTEST_MAIN(tst_RearViewController)
#include "tst_RearViewController.moc"
