/*
 * Builds styled controls on plain widgets or windows, grabs each scene into a PNG file and fails
 * when the picture is a single flat colour. Each slot lays out one scene and hands it to save(),
 * which does the grabbing, writing and checking. The folder in m_dir is set in initTestCase(),
 * which Qt Test runs before the other slots, so save() can rely on it. Colours and positions are
 * not compared, so a control drawn in the wrong place can still pass.
 */
#include <QDir>
#include <QTest>

#include "Foundation/Bundle.h"
#include "Interface/CustomCellBackgroundView.h"
#include "Interface/CustomNavigationController.h"
#include "Interface/EGOGradientView.h"
#include "Interface/JPRadialProgressView.h"
#include "Interface/RatingView.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/SFToolbar.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/StatusHUD.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/TWLabel.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRSegmentedLabel.h"
#include "Interface/ZRViewController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

// Renders the styled controls to PNG files for a person to look at; each picture must show
// something where the control draws.
class TestControlsRendering : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The device object is shared by the whole process, so it is reset before the first
        // control is built.
        Device::currentDevice().reset();
        m_dir = TestFolders::output() + QStringLiteral("/controls");
        // mkpath() also succeeds when the folder is already there, so the test can be repeated. If
        // it fails, Qt Test runs none of the other slots.
        QVERIFY(QDir().mkpath(m_dir));
    }

    void buttons()
    {
        QWidget strip;
        strip.setStyleSheet(QStringLiteral("background: #d8dee6;"));
        strip.resize(420, 45);
        int x = 6;
        // Each button starts 8 past the end of the one before, whatever its title's width: a first
        // button 60 wide at x = 6 puts the second at 74.
        for (unsigned style : {0u, 1u, 2u, 3u, 4u}) {
            ZRButton *button = ZRButton::buttonWithTitle(QStringLiteral("Style %1").arg(style), style, nullptr, {});
            // The strip becomes the parent and so deletes the buttons when it goes out of scope.
            button->setParent(&strip);
            button->move(x, 7);
            x += button->width() + 8;
        }
        save(strip, QStringLiteral("buttons.png"));
    }

    void segmentedControl()
    {
        QWidget strip;
        strip.setStyleSheet(QStringLiteral("background: #d8dee6;"));
        strip.resize(260, 44);
        auto *control = new SFSegmentedControl({new ZRSegmentedLabel(QStringLiteral("New")),
                                                new ZRSegmentedLabel(QStringLiteral("Recent")),
                                                new ZRSegmentedLabel(QStringLiteral("Popular"))},
                                               &strip);
        control->setGeometry(20, 7, 220, 30);
        // The middle one of three is selected, so the picture shows the selected background with a
        // neighbour on both sides.
        control->setSelectedSegmentIndex(1);
        save(strip, QStringLiteral("segmented.png"));
    }

    void navigationBarAndToolbar()
    {
        Window window;
        auto *root = new ZRViewController(&window);
        root->setNavigationBarTitle(QStringLiteral("Featured"));
        auto *detail = new ZRViewController(&window);
        auto *navigation = new CustomNavigationController(root, &window);
        navigation->setNavigationBar(new SFNavigationBar);
        auto *toolbar = new SFToolbar;
        toolbar->setToolbarImage(true);
        navigation->setToolbar(toolbar);
        navigation->setToolbarHidden(false);
        window.setRootViewController(navigation);
        window.show();
        // Pushed without animation, so no transition has to be waited for before the grabs below.
        navigation->pushViewController(detail, false);
        detail->setNavigationBarTitle(QStringLiteral("Matterhorn"));
        detail->setNavigationBarBackButton(true);
        detail->navigationItem()->setRightBarButtonItem(
            ZRBarButtonItem::barItemWithTitle(QStringLiteral("Save"), 0, nullptr, {}));
        // The random list's refresh button, sized by its image as in the program, so its spinner fits.
        auto *refresh = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("refresh.png")), nullptr, {});
        detail->setToolbarItems({new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace), refresh});
        refresh->enableActivityView(true);
        // No event loop runs between the changes above and the grabs. The queued layout request is
        // delivered by hand, or the bar could be pictured with its earlier layout.
        QCoreApplication::sendPostedEvents(navigation->navigationBar(), QEvent::LayoutRequest);
        // One state is pictured three times: each bar alone, then the whole window.
        save(*navigation->navigationBar(), QStringLiteral("navigationbar.png"));
        save(*navigation->toolbar(), QStringLiteral("toolbar.png"));
        save(window, QStringLiteral("window.png"));
    }

    void statusHUD()
    {
        Window window;
        auto *root = new ZRViewController(&window);
        root->view()->setStyleSheet(QStringLiteral("background: #eef1f5;"));
        window.setRootViewController(root);
        window.show();
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading webcams"), true);
        // The wait covers the animation time and 100 ms more, so the picture is not taken halfway
        // through the appearance.
        QTest::qWait(SPTwitterStatusActivityIndicatorWindow::AnimationMilliseconds + 100);
        save(window, QStringLiteral("hud-loading.png"));
        hud.removeHUD();
        // Removal goes on after removeHUD() returns. The second message waits for its end, so that
        // it does not meet a HUD that is still hiding; QTRY keeps events running meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!hud.hudView()->isHiding(), kTimeout);
        hud.showHUD(QStringLiteral("The webcam was added to your bookmarks."), false);
        QTest::qWait(SPTwitterStatusActivityIndicatorWindow::AnimationMilliseconds + 100);
        save(window, QStringLiteral("hud-message.png"));
    }

    void smallViews()
    {
        QWidget panel;
        panel.setStyleSheet(QStringLiteral("background: #3b4652;"));
        panel.resize(320, 200);
        auto *rating = new RatingView(QRect(10, 10, 100, 20), &panel);
        // Half a star is included on purpose of the picture: 3.5 of 5 over 100 points fills 70.
        rating->setRating(3.5);
        auto *round = new SPRoundProgressView(&panel);
        round->setGeometry(130, 5, 37, 37);
        round->setProgress(0.4f);
        auto *radial = new JPRadialProgressView(QRect(180, 5, 37, 37), &panel);
        radial->setFillColor(QColor(255, 193, 46));
        radial->setEmptyColor(QColor(90, 100, 110));
        radial->setProgress(0.7f);
        auto *gradient = new EGOGradientView(QRect(230, 5, 80, 80), &panel);
        gradient->setColors({QColor(0xe8, 0xec, 0xf1), QColor(0xa9, 0xb4, 0xc2)});
        auto *label = new TWLabel(QRect(10, 50, 200, 40), &panel);
        label->setStyleSheet(QStringLiteral("color: white; background: #55606c;"));
        label->setText(QStringLiteral("Bottom aligned"));
        // 2 places the text at the bottom; the bottom inset of 4 then lifts it off the edge.
        label->setVerticalTextAlignment(2);
        label->setTextInsets(QMargins(6, 0, 6, 4));
        // Positions 0, 1 and 2 are the top, middle and bottom of a group. The rows start at 100,
        // 130 and 160 and are 30 high, so they touch and read as one block with only its outer
        // corners round.
        for (int position = 0; position < 3; ++position) {
            auto *cell = new CustomCellBackgroundView(QRect(10, 100 + position * 30, 300, 30), &panel);
            cell->setPosition(position);
            cell->setBorderColor(QColor(0xa0, 0xa8, 0xb2));
        }
        save(panel, QStringLiteral("smallviews.png"));
    }

private:
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but the
    // calling slot goes on to its next picture. The file is written before the colour check, so a
    // flat picture can still be looked at.
    void save(QWidget &widget, const QString &name)
    {
        const QImage image = widget.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_dir + QLatin1Char('/') + name));
        // Something was drawn: the picture is not one flat colour.
        const QColor corner = image.pixelColor(0, 0);
        // Every third pixel in both directions is compared with the top left one, and the first
        // difference ends both loops. A detail that falls wholly between the sampled pixels goes
        // unnoticed.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 3) {
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixelColor(x, y) != corner;
        }
        QVERIFY2(varied, qPrintable(name));
    }

    QString m_dir;
};

// The macro supplies main(). The moc file has to be included after the class because a Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestControlsRendering)
#include "tst_ControlsRendering.moc"
