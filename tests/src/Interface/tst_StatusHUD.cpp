#include <QLabel>
#include <QTest>

#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/StatusHUD.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Window.h"

namespace {
constexpr int Settled = SPTwitterStatusActivityIndicatorWindow::AnimationMilliseconds + 150;
}

class TestStatusHUD : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Device::currentDevice().reset();
        m_window = std::make_unique<Window>();
        m_window->show();
    }
    void cleanup() { m_window.reset(); }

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
        QVERIFY(box->statusLabel()->isVisibleTo(box));
        QVERIFY(!box->descriptionLabel()->isVisibleTo(box));
        QVERIFY(box->activityIndicatorView()->isVisibleTo(box));
        QVERIFY(box->isAnimating());
    }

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
        QVERIFY(!layer->isVisible());
        QVERIFY(layer->isHiding());
        QVERIFY(!layer->activityIndicatorView()->isAnimating());
        hud.removeHUD(); // during the hide: ignored
        QTRY_VERIFY_WITH_TIMEOUT(!layer->isHiding(), Settled);
        QVERIFY(layer->isHidden());
        QCOMPARE(layer->parentWidget(), nullptr);
        QCOMPARE(hud.hudView(), layer); // kept for the next show

        hud.showHUD(QStringLiteral("Again"), true);
        QVERIFY(layer->isVisible());
        QCOMPARE(layer->parentWidget(), m_window.get());
    }

    void showDuringHideWins()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        SPTwitterStatusActivityIndicatorWindow *layer = hud.hudView();
        hud.removeHUD();
        QVERIFY(layer->isHiding());
        hud.showHUD(QStringLiteral("Loading more"), true);
        QVERIFY(layer->isVisible());
        QTest::qWait(Settled);
        QVERIFY(!layer->isHiding());
        QVERIFY(layer->isVisible());
        QVERIFY(layer->isVisibleTo(m_window.get()));
        QVERIFY(layer->activityIndicatorView()->isVisibleTo(layer));
        QCOMPARE(layer->parentWidget(), m_window.get());
        // Orientation changes stay off while the second show is up.
        QVERIFY(!Device::currentDevice().isGeneratingDeviceOrientationNotifications());
        hud.removeHUD();
        QTRY_VERIFY_WITH_TIMEOUT(!layer->isHiding(), Settled);
        QVERIFY(Device::currentDevice().isGeneratingDeviceOrientationNotifications());
    }

    void orientationChangesAreOffWhileUp()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Loading"), true);
        QVERIFY(!Device::currentDevice().isGeneratingDeviceOrientationNotifications());
        hud.removeHUD();
        QVERIFY(!Device::currentDevice().isGeneratingDeviceOrientationNotifications());
        QTRY_VERIFY_WITH_TIMEOUT(Device::currentDevice().isGeneratingDeviceOrientationNotifications(), Settled);
    }

    // Where a tap lands on the backdrop, away from labels and spinner.
    void tapHidesOnlyAfterMayHide_data()
    {
        QTest::addColumn<bool>("mayHide");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("hides");
        QTest::newRow("tap without permission") << false << "tap" << false;
        QTest::newRow("tap with permission") << true << "tap" << true;
        QTest::newRow("double tap") << true << "double" << false;
        QTest::newRow("moving tap") << true << "move" << false;
    }

    void tapHidesOnlyAfterMayHide()
    {
        QFETCH(bool, mayHide);
        QFETCH(QString, gesture);
        QFETCH(bool, hides);
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Done"), false);
        if (mayHide)
            hud.mayHideHUD();
        SPTwitterStatusActivityIndicatorView *box = hud.hudView()->activityIndicatorView();
        const QPoint point(10, 10);
        if (gesture == QLatin1String("double")) {
            QTest::mouseClick(box, Qt::LeftButton, {}, point);
            QTest::mouseDClick(box, Qt::LeftButton, {}, point);
        } else if (gesture == QLatin1String("move")) {
            QTest::mousePress(box, Qt::LeftButton, {}, point);
            QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), box->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &move);
            QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(30, 30));
        } else {
            QTest::mouseClick(box, Qt::LeftButton, {}, point);
        }
        if (hides) {
            QTRY_VERIFY(!hud.hudView()->isVisible());
        } else {
            QTest::qWait(QApplication::doubleClickInterval() + 100);
            QVERIFY(hud.hudView()->isVisible());
        }
    }

    void everyHideClearsThePermission()
    {
        StatusHUD hud;
        hud.showHUD(QStringLiteral("Done"), false);
        hud.mayHideHUD();
        hud.removeHUD();
        QTRY_VERIFY_WITH_TIMEOUT(!hud.hudView()->isHiding(), Settled);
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
        QCOMPARE(box.boxRect(), QRect(82, 118, 156, 124));
        box.show();
        QCOMPARE(box.statusLabel()->geometry(), QRect(87, 128, 146, 20));
        QCOMPARE(box.descriptionLabel()->geometry(), QRect(87, 128, 146, 104));
        const QRect spinner = box.activityIndicatorView()->geometry();
        QCOMPARE(spinner.size(), QSize(37, 37));
        QCOMPARE(spinner.topLeft(), QPoint(int(std::ceil(160 - 18.5)), int(std::ceil(180 - 18.5)) + 10));
    }

    void rotationFollowsTheStatusBarExceptUpsideDown()
    {
        SPTwitterStatusActivityIndicatorWindow layer(QStringLiteral("x"));
        Device &device = Device::currentDevice();
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        QCOMPARE(layer.rotationAngle(), 3 * M_PI / 2);
        QCOMPARE(layer.size(), QSize(480, 320));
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
