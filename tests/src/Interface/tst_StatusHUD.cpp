/*
 * Drives StatusHUD through show, hide and tap and checks the layer it returns from hudView(), the
 * box inside that layer and the orientation notifications of the shared Device. Before a test
 * runs, Device is reset and a new Window is shown, and the layer is expected to become that
 * window's child while the HUD is up. Hiding takes time, so tests of the end state poll isHiding()
 * before they look at the parent or at the notifications. The two geometry tests near the end
 * build the box and the layer directly, without StatusHUD.
 */
#include <QGraphicsEffect>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/StatusHUD.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Window.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {
// 150 ms longer than the animation. A fixed wait is needed where the expected result is that
// nothing changes, since there is no condition to poll for.
constexpr int Settled = SPTwitterStatusActivityIndicatorWindow::AnimationMilliseconds + 150;
}

class TestStatusHUD : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Orientation and idiom set by one test would otherwise carry over into the next, because
        // the tests share one Device.
        Device::currentDevice().reset();
        // The window has to be up before a HUD is shown: no test passes it to StatusHUD, yet the
        // layer must end up inside it.
        m_window = std::make_unique<Window>();
        m_window->show();
    }
    // Runs after the test function has returned, so the local StatusHUD is destroyed before the
    // window.
    void cleanup() { m_window.reset(); }

    // Both calls must be harmless before the first show, and neither may create a layer.
    void removeWithoutHUDDoesNothing()
    {
        StatusHUD hud;
        hud.removeHUD();
        hud.mayHideHUD();
        QCOMPARE(hud.hudView(), nullptr);
    }

    void loadingShowsStatusAndSpinner()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        SPTwitterStatusActivityIndicatorWindow *layer = hud.hudView();
        QVERIFY(layer);
        QVERIFY(layer->isVisible());
        QCOMPARE(layer->parentWidget(), m_window.get());
        QCOMPARE(layer->geometry(), m_window->rect());
        SPTwitterStatusActivityIndicatorView *box = layer->activityIndicatorView();
        QCOMPARE(box->statusText(), QStringLiteral("Loading"));
        QCOMPARE(box->descriptionText(), QString());
        // isVisibleTo(box) asks whether the child would show along with the box, so the check
        // tells which label was chosen and doesn't depend on the window's own state.
        QVERIFY(box->statusLabel()->isVisibleTo(box));
        QVERIFY(!box->descriptionLabel()->isVisibleTo(box));
        QVERIFY(box->activityIndicatorView()->isVisibleTo(box));
        QVERIFY(box->isAnimating());
    }

    // With false as second argument the text goes to the description label and the status label
    // stays hidden, the reverse of the loading case.
    void messageShowsTheDescriptionWithoutSpinner()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("No connection to the directory"), false);
        SPTwitterStatusActivityIndicatorView *box = hud.hudView()->activityIndicatorView();
        QCOMPARE(box->descriptionText(), QStringLiteral("No connection to the directory"));
        QVERIFY(box->descriptionLabel()->isVisibleTo(box));
        QVERIFY(!box->statusLabel()->isVisibleTo(box));
        QVERIFY(!box->activityIndicatorView()->isVisibleTo(box));
    }

    // The second show passes false, which on a fresh HUD would pick the description label. Here
    // both texts become "Saved", but the status label from the first show stays the visible one.
    void secondShowReusesTheHUDAndKeepsItsArrangement()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        SPTwitterStatusActivityIndicatorWindow *layer = hud.hudView();
        hud.showHUD(QStringLiteral("Saved"), false);
        QCOMPARE(hud.hudView(), layer);
        SPTwitterStatusActivityIndicatorView *box = layer->activityIndicatorView();
        QCOMPARE(box->statusText(), QStringLiteral("Saved"));
        QCOMPARE(box->descriptionText(), QStringLiteral("Saved"));
        // The arrangement chosen when the box appeared stays until it is hidden.
        QVERIFY(box->statusLabel()->isVisibleTo(box));
        QVERIFY(!box->descriptionLabel()->isVisibleTo(box));
    }

    void hideRunsThenTheLayerGoes()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        SPTwitterStatusActivityIndicatorWindow *layer = hud.hudView();
        hud.removeHUD();
        // isVisible() turns false as soon as the hide starts, while isHiding() stays true until it
        // has ended. The layer leaves its parent only at that end.
        QVERIFY(!layer->isVisible());
        QVERIFY(layer->isHiding());
        QVERIFY(!layer->activityIndicatorView()->isAnimating());
        hud.removeHUD(); // during the hide: ignored
        QTRY_VERIFY_WITH_TIMEOUT(!layer->isHiding(), kTimeout);
        QVERIFY(layer->isHidden());
        QCOMPARE(layer->parentWidget(), nullptr);
        QCOMPARE(hud.hudView(), layer); // kept for the next show

        hud.showHUD(QStringLiteral("Again"), true);
        QVERIFY(layer->isVisible());
        QCOMPARE(layer->parentWidget(), m_window.get());
    }

    // A show in the middle of a hide cancels it. If the end of the old hide still ran, it would
    // detach the layer and switch the notifications back on under the second show.
    void showDuringHideWins()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        SPTwitterStatusActivityIndicatorWindow *layer = hud.hudView();
        hud.removeHUD();
        QVERIFY(layer->isHiding());
        hud.showHUD(QStringLiteral("Loading more"), true);
        QVERIFY(layer->isVisible());
        // Outlasts the first hide, so a late end of it would be caught by the checks that follow.
        QTest::qWait(Settled);
        QVERIFY(!layer->isHiding());
        QVERIFY(layer->isVisible());
        QVERIFY(layer->isVisibleTo(m_window.get()));
        QVERIFY(layer->activityIndicatorView()->isVisibleTo(layer));
        QCOMPARE(layer->parentWidget(), m_window.get());
        // Orientation changes stay off while the second show is up.
        QVERIFY(!Device::currentDevice().isGeneratingDeviceOrientationNotifications());
        hud.removeHUD();
        QTRY_VERIFY_WITH_TIMEOUT(!layer->isHiding(), kTimeout);
        QVERIFY(Device::currentDevice().isGeneratingDeviceOrientationNotifications());
    }

    void orientationChangesAreOffWhileUp()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        QVERIFY(!Device::currentDevice().isGeneratingDeviceOrientationNotifications());
        hud.removeHUD();
        // Starting the hide is not enough: the notifications come back when it has finished, hence
        // the polling on the next line.
        QVERIFY(!Device::currentDevice().isGeneratingDeviceOrientationNotifications());
        QTRY_VERIFY_WITH_TIMEOUT(Device::currentDevice().isGeneratingDeviceOrientationNotifications(), kTimeout);
    }

    // A tap on the backdrop, on the text or on the spinner is a tap on the box.
    void tapHidesOnlyAfterMayHide_data()
    {
        QTest::addColumn<bool>("mayHide");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("hides");
        QTest::newRow("tap without permission") << false << "tap" << "backdrop" << false;
        QTest::newRow("tap with permission") << true << "tap" << "backdrop" << true;
        QTest::newRow("tap on the text") << true << "tap" << "text" << true;
        QTest::newRow("tap on the spinner") << true << "tap" << "spinner" << true;
        QTest::newRow("tap on the text without permission") << false << "tap" << "text" << false;
        // In this and the following rows permission is given, so it is the kind of gesture alone
        // that must keep the HUD up.
        QTest::newRow("double tap") << true << "double" << "backdrop" << false;
        QTest::newRow("double tap on the text") << true << "double" << "text" << false;
        QTest::newRow("moving tap") << true << "move" << "backdrop" << false;
        QTest::newRow("right button") << true << "right" << "text" << false;
    }

    void tapHidesOnlyAfterMayHide()
    {
        QFETCH(bool, mayHide);
        QFETCH(QString, gesture);
        QFETCH(QString, where);
        QFETCH(bool, hides);
        StatusHUD hud;
        // The spinner is shown only with true, and the description label only with false, so this
        // picks the arrangement in which the row's target is visible.
        hud.showHUD(QStringLiteral("Loading"), where == QLatin1String("spinner"));
        if (mayHide)
            hud.mayHideHUD();
        SPTwitterStatusActivityIndicatorView *box = hud.hudView()->activityIndicatorView();
        // The press goes to the label or the spinner itself, as a click on them did before.
        QWidget *target = box;
        if (where == QLatin1String("text"))
            target = box->descriptionLabel();
        else if (where == QLatin1String("spinner"))
            target = box->activityIndicatorView();
        QVERIFY(target->isVisible());
        // In boxGeometry the drawn box starts at (82, 118) of a 320 by 480 view, so (10, 10) is a
        // point on the backdrop.
        const QPoint point = target == box ? QPoint(10, 10) : target->rect().center();
        if (gesture == QLatin1String("double")) {
            // A hide begun on this first click would fail the double tap rows, so a single tap may
            // act only once a second one can no longer follow.
            QTest::mouseClick(target, Qt::LeftButton, {}, point);
            QTest::mouseDClick(target, Qt::LeftButton, {}, point);
        } else if (gesture == QLatin1String("move")) {
            QTest::mousePress(box, Qt::LeftButton, {}, point);
            // Built by hand so that the event carries the left button as held. The point moves
            // from (10, 10) to (30, 30) between press and release.
            QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), box->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &move);
            QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(30, 30));
        } else {
            const Qt::MouseButton button = gesture == QLatin1String("right") ? Qt::RightButton : Qt::LeftButton;
            QTest::mouseClick(target, button, {}, point);
        }
        if (hides) {
            QTRY_VERIFY_WITH_TIMEOUT(!hud.hudView()->isVisible(), kTimeout);
        } else {
            // Waits past the time in which a tap may still be pending. With an interval of 400 ms
            // this is 500 ms.
            QTest::qWait(QApplication::doubleClickInterval() + 100);
            QVERIFY(hud.hudView()->isVisible());
        }
    }

    // One opacity effect for layer and box: showing and hiding paint without painter complaints.
    void showAndHidePaintWithoutNestedEffects()
    {
        // Turns any warning that mentions QPainter into a failure, so the grabs below need no
        // checks of their own. They paint during the show, at full opacity and during the hide.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        QTest::qWait(100);
        m_window->grab();
        QTRY_VERIFY_WITH_TIMEOUT(hud.hudView()->activityIndicatorView()->effectiveOpacity() == 1.0, kTimeout);
        m_window->grab();
        hud.removeHUD();
        QTest::qWait(100);
        m_window->grab();
        QTRY_VERIFY_WITH_TIMEOUT(!hud.hudView()->isHiding(), kTimeout);
        // Counts the effects below the layer plus one set on the layer itself. A second effect
        // nested in the first would make the sum 2.
        QCOMPARE(hud.hudView()->findChildren<QGraphicsEffect *>().size()
                     + (hud.hudView()->graphicsEffect() ? 1 : 0),
                 1);
    }

    // Permission given for one show must not reach the next, or a tap could close a message that
    // never allowed it.
    void everyHideClearsThePermission()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Done"), false);
        hud.mayHideHUD();
        hud.removeHUD();
        QTRY_VERIFY_WITH_TIMEOUT(!hud.hudView()->isHiding(), kTimeout);
        hud.showHUD(QStringLiteral("Next"), false);
        QVERIFY(!hud.hudView()->activityIndicatorView()->mayHide());
        QTest::mouseClick(hud.hudView()->activityIndicatorView(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(hud.hudView()->isVisible());
    }

    void boxGeometry()
    {
        SPTwitterStatusActivityIndicatorView box(QRect(0, 0, 320, 480), QStringLiteral("Loading"));
        box.resize(320, 480);
        // The box is centred at x = 82 + 78 = 160, half of 320, and at y = 118 + 62 = 180, which
        // is 60 above the middle of 480.
        QCOMPARE(box.boxRect(), QRect(82, 118, 156, 124));
        box.show();
        // Labels sit 5 in from the sides and 10 from the top of the box: 82 + 5 = 87, 118 + 10 =
        // 128, 156 - 10 = 146. The description also keeps 10 at the bottom: 124 - 20 = 104.
        QCOMPARE(box.statusLabel()->geometry(), QRect(87, 128, 146, 20));
        QCOMPARE(box.descriptionLabel()->geometry(), QRect(87, 128, 146, 104));
        const QRect spinner = box.activityIndicatorView()->geometry();
        QCOMPARE(spinner.size(), QSize(37, 37));
        // Half of 37 is 18.5, so 141.5 rounds up to 142 and 161.5 to 162. The added 10 moves the
        // spinner down to y = 172.
        QCOMPARE(spinner.topLeft(), QPoint(int(std::ceil(160 - 18.5)), int(std::ceil(180 - 18.5)) + 10));
    }

    void rotationFollowsTheStatusBarExceptUpsideDown()
    {
        SPTwitterStatusActivityIndicatorWindow layer(QStringLiteral("x"));
        Device &device = Device::currentDevice();
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        QCOMPARE(layer.rotationAngle(), 3 * M_PI / 2);
        QCOMPARE(layer.size(), QSize(480, 320));
        // Upside down is ignored rather than mapped to an angle of its own: the layer keeps the
        // landscape angle and size it had before.
        device.setStatusBarOrientation(InterfaceOrientation::PortraitUpsideDown);
        QCOMPARE(layer.rotationAngle(), 3 * M_PI / 2);
        QCOMPARE(layer.size(), QSize(480, 320));
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
        QCOMPARE(layer.rotationAngle(), M_PI / 2);
        device.setStatusBarOrientation(InterfaceOrientation::Portrait);
        QCOMPARE(layer.rotationAngle(), 0.0);
        QCOMPARE(layer.size(), QSize(320, 480));
    }

private:
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(TestStatusHUD)
#include "tst_StatusHUD.moc"
