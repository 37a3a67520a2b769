/*
 * Checks how a TabBarController selects among its screens, passes appearance calls to them, lays
 * them out above its TabBar and lets go of them, and how the bar sizes titles and paints icons.
 * RecordingScreen writes its appearance calls under its own name into the fixture's shared m_log,
 * so the order across two screens can be compared as one list. Tests that need appearance calls or
 * clicks make the controller the root of a shown Window and take it out again before the objects
 * go away.
 */
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "UI/TabBarController.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

namespace {

// The name serves twice: as the prefix in the log and as the title, from which the tab's item gets
// its text. The log belongs to the test and must outlive the screen.
class RecordingScreen : public ViewController {
public:
    RecordingScreen(const QString &name, QStringList *log) : m_name(name), m_log(log) { setTitle(name); }
    void viewWillAppear(bool) override { m_log->append(m_name + QStringLiteral(".willAppear")); }
    void viewDidAppear(bool) override { m_log->append(m_name + QStringLiteral(".didAppear")); }
    void viewWillDisappear(bool) override { m_log->append(m_name + QStringLiteral(".willDisappear")); }
    void viewDidDisappear(bool) override { m_log->append(m_name + QStringLiteral(".didDisappear")); }

private:
    QString m_name;
    QStringList *m_log;
};

// A black disc on a clear ground, 60 pixels wide and marked as double density, so it measures 30
// points. The ratio is set after painting, which keeps the drawing coordinates in pixels.
QImage roundIcon()
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRect(8, 8, 44, 44));
    painter.end();
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace

class TestTabBarController : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    void init()
    {
        Device::currentDevice().reset();
        m_log.clear();
    }

    void selectedIndexIsAPropertyAskedByName()
    {
        TabBarController tabs;
        // Without screens nothing is selected, and -1 says so; the first list set below moves the
        // index to 0.
        QCOMPARE(tabs.property("selectedIndex").toInt(), -1);
        RecordingScreen a(QStringLiteral("a"), &m_log), b(QStringLiteral("b"), &m_log), c(QStringLiteral("c"), &m_log);
        tabs.setViewControllers({&a, &b, &c});
        QCOMPARE(tabs.selectedIndex(), 0);
        QSignalSpy changed(&tabs, &TabBarController::selectedIndexChanged);
        QVERIFY(tabs.setProperty("selectedIndex", 2));
        QCOMPARE(tabs.selectedViewController(), &c);
        // Indexes outside the list are ignored without a signal: after 7 and -1 the selection is
        // still 2, and the only change counted is the one from 0 to 2.
        tabs.setSelectedIndex(7);
        tabs.setSelectedIndex(-1);
        QCOMPARE(tabs.property("selectedIndex").toInt(), 2);
        QCOMPARE(changed.count(), 1);
        tabs.setSelectedViewController(&b);
        QCOMPARE(tabs.selectedIndex(), 1);
        QCOMPARE(c.parentViewController(), &tabs);

        // A new list keeps the selected screen at its new place, else starts at the first.
        tabs.setViewControllers({&c, &b});
        // The selected screen b is second in the new list too, so the index stays 1. Screen a is
        // no longer in the list and loses its parent.
        QCOMPARE(tabs.selectedIndex(), 1);
        QCOMPARE(a.parentViewController(), nullptr);
        tabs.setViewControllers({&a, &c});
        // Now the selected b is missing from the list, so the selection falls back to index 0,
        // which is a.
        QCOMPARE(tabs.selectedViewController(), &a);
    }

    void switchingTabsWhileShownSendsAppearanceCalls()
    {
        Window window;
        auto *a = new RecordingScreen(QStringLiteral("a"), &m_log);
        auto *b = new RecordingScreen(QStringLiteral("b"), &m_log);
        TabBarController tabs;
        tabs.setViewControllers({a, b});
        // Both changes happen before the controller is in a window. They move the selection but
        // must not reach the screens, and end on index 0 so that a is the one to appear.
        tabs.setSelectedIndex(1);
        tabs.setSelectedIndex(0);
        QVERIFY(m_log.isEmpty()); // not on screen yet
        window.setRootViewController(&tabs);
        window.show();
        QCOMPARE(m_log, (QStringList{"a.willAppear", "a.didAppear"}));
        m_log.clear();

        tabs.setSelectedIndex(1);
        // The two screens interleave: both "will" calls come before both "did" calls, and in each
        // pair the screen that leaves goes first.
        QCOMPARE(m_log, (QStringList{"a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
        QVERIFY(a->view()->isHidden());
        QVERIFY(b->view()->isVisible());
        // The window's status-bar strip takes the top of the screen: the controller fills the rest.
        QCOMPARE(tabs.view()->size(), window.contentRect().size());
        const int height = tabs.view()->height();
        // The screen gets the area above the bar, and the bar the last TabBar::Height rows, so the
        // two meet without overlapping.
        QCOMPARE(b->view()->geometry(), QRect(0, 0, 320, height - TabBar::Height));
        QCOMPARE(tabs.tabBar()->geometry(), QRect(0, height - TabBar::Height, 320, TabBar::Height));

        // The controller keeps its layout when the window turns.
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        // Read directly after the change of idiom: the window and the controller must have resized
        // by the time the setter returns.
        const QSize turned = tabs.view()->size();
        QCOMPARE(turned, window.contentRect().size());
        QVERIFY(turned.width() > 320);
        QCOMPARE(tabs.tabBar()->geometry(),
                 QRect(0, turned.height() - TabBar::Height, turned.width(), TabBar::Height));
        QCOMPARE(b->view()->geometry(), QRect(0, 0, turned.width(), turned.height() - TabBar::Height));
        // The controller leaves the window first. It does not own its screens, so the test has to
        // delete the two it allocated.
        window.setRootViewController(nullptr);
        delete a;
        delete b;
    }

    void leftClickOnAnItemSelectsIt()
    {
        Window window;
        RecordingScreen a(QStringLiteral("Bookmarks"), &m_log), b(QStringLiteral("Search"), &m_log);
        TabBarController tabs;
        tabs.setViewControllers({&a, &b});
        window.setRootViewController(&tabs);
        window.show();
        TabBar *bar = tabs.tabBar();
        // A button put on the bar by a subclass stays over it whatever is selected.
        auto *info = new QWidget(tabs.view());
        // Covers x from 280 to 309 and y from 440 to 469, so the point (295, 455) used below is
        // inside it.
        info->setGeometry(280, 480 - 40, 30, 30);
        info->show();
        const QPoint second = bar->rectForItemAtIndex(1).center();
        // Aimed at the item that is not selected, so a right click that did select would show.
        QTest::mouseClick(bar, Qt::RightButton, {}, second);
        QCOMPARE(tabs.selectedIndex(), 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, second);
        QCOMPARE(tabs.selectedIndex(), 1);
        QCOMPARE(bar->selectedIndex(), 1);
        // childAt() returns the topmost child at a point, so this fails if changing tabs raises
        // the bar or a screen above the button.
        QCOMPARE(tabs.view()->childAt(QPoint(295, 480 - 25)), info);
        QCOMPARE(bar->indexAtPoint(QPoint(bar->width() - 1, 20)), -1); // two items of 76 points, centred
        window.setRootViewController(nullptr);
    }

    void itemTitlesFollowTheScreens()
    {
        RecordingScreen a(QStringLiteral("One"), &m_log), b(QStringLiteral("Two"), &m_log);
        TabBarController tabs;
        tabs.setViewControllers({&a, &b});
        QCOMPARE(tabs.tabBar()->items().at(1).title, QStringLiteral("Two"));
        // The item follows the screen's title until setTabBarItem() gives it one of its own; after
        // that, "Again" no longer reaches the bar.
        b.setTitle(QStringLiteral("Second"));
        QCOMPARE(tabs.tabBar()->items().at(1).title, QStringLiteral("Second"));
        tabs.setTabBarItem(1, {QStringLiteral("Fixed"), roundIcon()});
        b.setTitle(QStringLiteral("Again"));
        QCOMPARE(tabs.tabBar()->items().at(1).title, QStringLiteral("Fixed"));
        QVERIFY(!tabs.tabBar()->items().at(1).image.isNull());
    }

    void screensOutliveTheController()
    {
        RecordingScreen a(QStringLiteral("a"), &m_log);
        // A QPointer turns null when its widget is deleted, so it can show after the block whether
        // the controller took the view with it.
        QPointer<QWidget> aView = a.view();
        {
            // Declared before the controller, so it is destroyed after it; the root is therefore
            // cleared before the block ends. The screen a lives outside the block and must come
            // out with its view and without a parent.
            Window window;
            TabBarController tabs;
            tabs.setViewControllers({&a});
            window.setRootViewController(&tabs);
            window.show();
            QCOMPARE(aView->parentWidget(), tabs.view());
            window.setRootViewController(nullptr);
        }
        QVERIFY(aView);
        QCOMPARE(a.parentViewController(), nullptr);
    }

    // Five tabs share a phone's width: a title takes the largest size from 10 down to 8 pixels that
    // fits, a short one keeps 10, one too long even at 8 stays at 8 (and is elided when drawn).
    void longTitlesShrinkToFit()
    {
        TabBar bar;
        bar.resize(320, TabBar::Height);
        // A fifth of 320 is 64 points; less 2 that leaves 62 for the title.
        const int width = bar.width() / 5 - 2;
        const auto fits = [width](const QFont &font, const QString &title) {
            return QFontMetrics(font).horizontalAdvance(title) <= width;
        };
        const QString title = QStringLiteral("Bookmarks");
        const QFont fitted = bar.titleFont(title, width);
        QVERIFY(fitted.bold());
        QVERIFY(fitted.pixelSize() >= 8 && fitted.pixelSize() <= 10);
        QVERIFY(fits(fitted, title));
        // Proves that the size is the largest possible: one pixel more must be too wide. At 10,
        // the upper limit, there is nothing larger to try.
        if (fitted.pixelSize() < 10) {
            QFont larger = fitted;
            larger.setPixelSize(fitted.pixelSize() + 1);
            QVERIFY(!fits(larger, title));
        }
        QCOMPARE(bar.titleFont(QStringLiteral("Map"), width).pixelSize(), 10);
        // Does not fit even at the lower limit, so only the size is checked here, not the width.
        QCOMPARE(bar.titleFont(QStringLiteral("Bookmarks of the Alps"), width).pixelSize(), 8);
    }

    void rendering()
    {
        const QString dir = TestFolders::output() + QStringLiteral("/platform");
        QVERIFY(QDir().mkpath(dir));
        TabBar bar;
        bar.resize(768, TabBar::Height);
        QList<TabBar::Item> items;
        for (const char *title : {"Bookmarks", "Search", "Nearby", "Random", "Featured"})
            items.append({QString::fromLatin1(title), roundIcon()});
        bar.setItems(items);
        bar.setSelectedIndex(4);
        const QImage image = bar.grab().toImage();
        QVERIFY(image.save(dir + QStringLiteral("/tabbar.png")));
        // The selected icon is lit blue, the others grey.
        const QPoint selectedIcon(bar.rectForItemAtIndex(4).center().x(), 18);
        // Row 18 is taken to pass through the icons, at the middle column of each item.
        const QPoint otherIcon(bar.rectForItemAtIndex(0).center().x(), 18);
        // The icon itself is plain black, so any colour found here comes from the way the bar
        // paints it.
        QVERIFY(image.pixelColor(selectedIcon).blue() > image.pixelColor(selectedIcon).red() + 60);
        // Equal red and blue is the sign of a neutral grey; green is not looked at.
        QCOMPARE(image.pixelColor(otherIcon).red(), image.pixelColor(otherIcon).blue());
    }
};

QTEST_MAIN(TestTabBarController)
#include "tst_TabBarController.moc"
