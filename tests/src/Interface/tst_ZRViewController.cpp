/*
 * Checks how view controllers fill a navigation bar, with title labels, back buttons and right
 * items, and covers the toolbar background and the rotation rule besides. A title set on a
 * controller goes to the controller, to its navigation item and to the title view if that is a
 * label, and CustomNavigationController then shows the item of the screen on top. Bar layout is
 * driven by posted events, so tests that read positions deliver LayoutRequest themselves first.
 * Screens put on a stack are owned by a separate QObject that has to outlive the stack.
 */
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "Interface/CustomNavigationController.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRNavigationBarTitleLabel.h"
#include "Interface/ZRViewController.h"
#include "UI/NavigationItem.h"

class TestZRViewController : public QObject {
    Q_OBJECT

    // Screens belong to their maker, never to the stack that shows them.
    std::unique_ptr<QObject> m_owner;

private Q_SLOTS:
    void init()
    {
        Device::currentDevice().reset();
        m_owner = std::make_unique<QObject>();
    }
    // The navigation controllers are locals of the test functions, so they are gone before the
    // screens are deleted here.
    void cleanup() { m_owner.reset(); }

    void startsWithTheTitleLabel()
    {
        ZRViewController controller;
        auto *label = qobject_cast<ZRNavigationBarTitleLabel *>(controller.navigationItem()->titleView());
        QVERIFY(label);
        // 400 by 44 is only the starting frame. The label narrows to its text once a bar lays it
        // out, as titleLabelNarrowsAndCentresOnTheBar shows.
        QCOMPARE(label->geometry(), QRect(0, 0, 400, 44));

        controller.setNavigationBarTitle(QStringLiteral("Featured"));
        QCOMPARE(controller.title(), QStringLiteral("Featured"));
        QCOMPARE(controller.navigationItem()->title(), QStringLiteral("Featured"));
        QCOMPARE(label->text(), QStringLiteral("Featured"));
    }

    // Neither setup call may replace a label that is already there, even a plain QLabel, and later
    // titles are written into that label.
    void anExistingLabelIsKept()
    {
        BaseViewController controller;
        auto *own = new QLabel;
        controller.navigationItem()->setTitleView(own);
        controller.setupNavigationItemTitleView();
        controller.setupNavigationItemEmptyTitleView();
        QCOMPARE(controller.navigationItem()->titleView(), own);
        controller.setNavigationBarTitle(QStringLiteral("Search"));
        QCOMPARE(own->text(), QStringLiteral("Search"));
    }

    // A title view of another type is left alone by setNavigationBarTitle, since it has no text to
    // set. The empty title setup does replace it, unlike a label.
    void aTitleViewThatIsNoLabelGetsOnlyThePlainTitle()
    {
        BaseViewController controller;
        auto *custom = new QWidget;
        controller.navigationItem()->setTitleView(custom);
        controller.setNavigationBarTitle(QStringLiteral("Map"));
        QCOMPARE(controller.title(), QStringLiteral("Map"));
        QCOMPARE(controller.navigationItem()->titleView(), custom);

        controller.setupNavigationItemEmptyTitleView();
        auto *label = qobject_cast<ZRNavigationBarTitleLabel *>(controller.navigationItem()->titleView());
        QVERIFY(label);
        QCOMPARE(label->geometry(), QRect(0, 0, 10, 44));
    }

    // With no title view the bar falls back to its own titleLabel(), which takes its text from the
    // navigation item. The title is set before the stack exists, so the bar has to pick it up from
    // there.
    void disabledCustomTitleShowsThePlatformTitle()
    {
        auto *controller = new ZRViewController(m_owner.get());
        controller->disableCustomTitleView();
        QCOMPARE(controller->navigationItem()->titleView(), nullptr);
        controller->setNavigationBarTitle(QStringLiteral("Collections"));
        QCOMPARE(controller->navigationItem()->title(), QStringLiteral("Collections"));

        CustomNavigationController navigation(controller);
        navigation.view()->resize(320, 480);
        QCOMPARE(navigation.navigationBar()->titleLabel()->text(), QStringLiteral("Collections"));
    }

    void backButton_data()
    {
        QTest::addColumn<QString>("belowTitle");
        QTest::addColumn<bool>("previousTitle");
        QTest::addColumn<QString>("expected");
        QTest::newRow("previous title") << "Bookmarks" << true << "Bookmarks";
        // A previous screen without a title must not give a blank button, so the text falls back
        // to "Back".
        QTest::newRow("previous without title") << "" << true << "Back";
        QTest::newRow("always Back") << "Bookmarks" << false << "Back";
    }

    // Three screens are stacked so that the one below the top is not also the root. A lookup that
    // took the root, or a tap that popped to it, would be noticed.
    void backButton()
    {
        QFETCH(QString, belowTitle);
        QFETCH(bool, previousTitle);
        QFETCH(QString, expected);
        auto *root = new ZRViewController(m_owner.get());
        auto *middle = new ZRViewController(m_owner.get());
        middle->setNavigationBarTitle(belowTitle);
        auto *top = new ZRViewController(m_owner.get());
        CustomNavigationController navigation(root);
        navigation.pushViewController(middle, false);
        navigation.pushViewController(top, false);

        // Called after the push, because the text comes from the screen below and there is none
        // before that.
        top->setNavigationBarBackButton(previousTitle);
        auto *item = qobject_cast<ZRBarButtonItem *>(top->navigationItem()->leftBarButtonItem());
        QVERIFY(item);
        QCOMPARE(item->button()->text(), expected);
        QCOMPARE(item->button()->buttonStyle(), unsigned(ZRButtonStyleBack));

        QTest::mouseClick(item->button(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(navigation.topViewController(), middle);
    }

    // The argument true asks for the title of the screen below, and with no such screen no button
    // is made. With false the text is fixed, so the button appears even without a stack.
    void backButtonWithPreviousTitleNeedsAScreenBelow()
    {
        auto *root = new ZRViewController(m_owner.get());
        CustomNavigationController navigation(root);
        root->setNavigationBarBackButton(true); // a stack of one
        QCOMPARE(root->navigationItem()->leftBarButtonItem(), nullptr);

        auto *second = new ZRViewController(m_owner.get());
        navigation.pushViewController(second, false);
        // The stack now holds two screens, but root is still the lowest. What counts is the
        // controller's own place in the stack, not the number of screens.
        root->setNavigationBarBackButton(true); // the root of a longer stack
        QCOMPARE(root->navigationItem()->leftBarButtonItem(), nullptr);

        ZRViewController loose;
        loose.setNavigationBarBackButton(true); // no stack at all
        QCOMPARE(loose.navigationItem()->leftBarButtonItem(), nullptr);
        loose.setNavigationBarBackButton(false);
        QVERIFY(loose.navigationItem()->leftBarButtonItem());
        loose.popBack(); // nothing to pop: nothing happens
    }

    // A long title stays between the back button and the right item instead of covering them.
    void titleIsClampedBetweenTheBarItems_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("rightItem");
        QTest::newRow("long title, back button") << "Matterhorn Glacier Paradise, Zermatt" << false;
        QTest::newRow("long title, both sides") << "Matterhorn Glacier Paradise, Zermatt" << true;
        QTest::newRow("short title stays centred") << "Alps" << true;
    }

    void titleIsClampedBetweenTheBarItems()
    {
        QFETCH(QString, title);
        QFETCH(bool, rightItem);
        // Declared before the navigation controller and so destroyed after it, which keeps the
        // screens alive as long as the stack refers to them.
        QObject owner;
        auto *root = new ZRViewController(&owner);
        root->setNavigationBarTitle(QStringLiteral("Bookmarks"));
        auto *details = new ZRViewController(&owner);
        CustomNavigationController navigation(root);
        navigation.setNavigationBar(new SFNavigationBar);
        // The checks below use this width: the bar is 320 wide and its centre lies at 160.
        navigation.view()->resize(320, 480);
        navigation.view()->show();
        navigation.pushViewController(details, false);
        details->setNavigationBarBackButton(true);
        if (rightItem)
            details->navigationItem()->setRightBarButtonItem(ZRBarButtonItem::barItemWithTitle(QStringLiteral("Edit"), 0, nullptr, {}));
        details->setNavigationBarTitle(title);
        NavigationBar *bar = navigation.navigationBar();
        // Delivers the pending layout at once instead of waiting for the event loop. The second
        // call takes up a request left over from the first pass, so the geometry read below is
        // settled.
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);

        auto *label = qobject_cast<ZRNavigationBarTitleLabel *>(details->navigationItem()->titleView());
        QWidget *back = details->navigationItem()->leftBarButtonItem()->barWidget();
        QVERIFY(label->isVisibleTo(bar));
        QVERIFY(label->geometry().left() > back->geometry().right());
        if (rightItem) {
            QWidget *edit = details->navigationItem()->rightBarButtonItem()->barWidget();
            QVERIFY(label->geometry().right() < edit->geometry().left());
        }
        QVERIFY(label->geometry().right() < bar->width());
        // Tells the rows apart by length: "Alps" has 4 characters and must stay centred, with one
        // pixel allowed for rounding. The long title may leave the centre but must lie inside
        // titleArea(), as a rectangle equals its intersection with another only when it is
        // contained in it.
        if (title.size() < 10)
            QVERIFY(qAbs(label->geometry().center().x() - 160) <= 1);
        else
            QCOMPARE(label->geometry(), label->geometry() & bar->titleArea());
    }

    void titleLabelNarrowsAndCentresOnTheBar()
    {
        auto *root = new ZRViewController(m_owner.get());
        CustomNavigationController navigation(root);
        navigation.setNavigationBar(new SFNavigationBar);
        navigation.view()->resize(320, 480);
        navigation.view()->show();
        root->setNavigationBarTitle(QStringLiteral("Dederu+"));
        QCoreApplication::sendPostedEvents(navigation.navigationBar(), QEvent::LayoutRequest);
        auto *label = qobject_cast<ZRNavigationBarTitleLabel *>(root->navigationItem()->titleView());
        QCOMPARE(label->parentWidget(), navigation.navigationBar());
        // Well below the 400 the label started with, so the width now follows the text.
        QVERIFY(label->width() < 150);
        QVERIFY(qAbs(label->geometry().center().x() - 160) <= 1);
        QCOMPARE(label->font().pixelSize(), 20);
        QCOMPARE(ZRNavigationBarTitleLabel::titleColor(), QColor(63, 78, 95));
    }

    void emptyTitleLabelGrowsOnlyOnATablet_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<bool>("grows");
        QTest::newRow("phone") << false << false;
        QTest::newRow("tablet") << true << true;
    }

    // The label starts 10 wide. A title makes it wider on a tablet only, while a phone keeps the
    // 10, and in both cases it stays centred in its parent: at 384 for a bar of 768 and at 160 for
    // one of 320.
    void emptyTitleLabelGrowsOnlyOnATablet()
    {
        QFETCH(bool, tablet);
        QFETCH(bool, grows);
        if (tablet)
            Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        QWidget bar;
        bar.resize(tablet ? 768 : 320, 44);
        BaseViewController controller;
        controller.setupNavigationItemEmptyTitleView();
        auto *label = qobject_cast<ZRNavigationBarTitleLabel *>(controller.navigationItem()->titleView());
        // The label centres itself on its parent, so it needs the bar before the title is set.
        label->setParent(&bar);
        controller.setNavigationBarTitle(QStringLiteral("Bookmarks"));
        QCOMPARE(label->width() > 10, grows);
        QVERIFY(qAbs(label->geometry().center().x() - bar.width() / 2) <= 1);
    }

    void longTitlesShrinkTheFont()
    {
        ZRNavigationBarTitleLabel label(QRect(0, 0, 120, 44));
        label.setText(QStringLiteral("A rather long webcam title"));
        // Called directly because this label has no bar to lay it out.
        label.layoutSubviews();
        // A short title keeps 20 pixels, as in titleLabelNarrowsAndCentresOnTheBar. This one has
        // to come down to 12, and the label still may not exceed the width it was given.
        QCOMPARE(label.font().pixelSize(), 12);
        QVERIFY(label.width() <= 120);
    }

    // The image name depends on three settings: transparency or the black style removes the image
    // altogether, and otherwise toolbarImage picks bg2.png over bg.png.
    void toolbarFlags()
    {
        SFToolbar toolbar;
        QVERIFY(!toolbar.transparentBackground());
        QVERIFY(!toolbar.toolbarImage());
        QCOMPARE(toolbar.backgroundImageName(), QStringLiteral("bg.png"));
        toolbar.setToolbarImage(true);
        QCOMPARE(toolbar.backgroundImageName(), QStringLiteral("bg2.png"));

        toolbar.setTransparentBackground(true);
        QCOMPARE(toolbar.backgroundImageName(), QString());
        QCOMPARE(toolbar.backgroundColor().alpha(), 0);
        QVERIFY(!toolbar.isOpaque());
        QVERIFY(toolbar.isTranslucent());

        // Back to non-transparent: the clear settings stay, the image is drawn again.
        toolbar.setTransparentBackground(false);
        // The choice of bg2.png was kept while the toolbar was transparent, so it needn't be set
        // again.
        QCOMPARE(toolbar.backgroundImageName(), QStringLiteral("bg2.png"));
        QCOMPARE(toolbar.backgroundColor().alpha(), 0);
        QVERIFY(!toolbar.isOpaque());
        QVERIFY(toolbar.isTranslucent());

        // The black style wins even though toolbarImage is still set.
        toolbar.setBarStyle(BarView::BarStyleBlack);
        QCOMPARE(toolbar.backgroundImageName(), QString());
    }

    void toolbarDrawsItsImageOrNothing()
    {
        SFToolbar toolbar;
        toolbar.resize(320, 44);
        QImage drawn = toolbar.grab().toImage();
        QCOMPARE(drawn.pixelColor(160, 20).alpha(), 255);

        toolbar.setTransparentBackground(true);
        QImage clear(320, 44, QImage::Format_ARGB32_Premultiplied);
        // Starts fully clear, so a pixel with alpha 0 afterwards shows that the toolbar painted
        // nothing there.
        clear.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which render() would otherwise
        // paint beneath the toolbar and so hide the result.
        toolbar.render(&clear, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(clear.pixelColor(160, 20).alpha(), 0);
    }

    // A phone accepts orientation 1 and refuses 2 and 3, while a tablet accepts the 2 and 4 tried
    // here. The numbers are cast to InterfaceOrientation in the test.
    void rotationRule_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("phone portrait") << false << 1 << true;
        QTest::newRow("phone upside down") << false << 2 << false;
        QTest::newRow("phone landscape") << false << 3 << false;
        QTest::newRow("tablet landscape") << true << 4 << true;
        QTest::newRow("tablet upside down") << true << 2 << true;
    }

    void rotationRule()
    {
        QFETCH(bool, tablet);
        QFETCH(int, orientation);
        QFETCH(bool, allowed);
        Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        // Has no screens, so the answer comes from the kind of device and the orientation alone.
        CustomNavigationController navigation;
        QCOMPARE(navigation.shouldAutorotateToInterfaceOrientation(InterfaceOrientation(orientation)), allowed);
    }
};

QTEST_MAIN(TestZRViewController)
#include "tst_ZRViewController.moc"
