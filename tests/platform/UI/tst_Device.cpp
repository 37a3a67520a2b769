/*
 * Exercises the shared device and the windows bound to it: how the idiom is chosen, how turning is
 * announced, and how window size and orientation influence one another. The device holds two
 * orientations, its own and that of the status bar; rotate() changes the first, and the second
 * follows only if the window's root screen agrees. The tests share this one device, so it is reset
 * before a test, while the windows are local objects that are gone when a test returns.
 */
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/UserDefaults.h"
#include "UI/DeviceFrame.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "support/TestPaths.h"

namespace {

// Stands in for a screen: it refuses landscape until told otherwise and keeps the orientations it
// was turned to, so a test can count the real turns.
class RotationRecorder : public ViewController {
public:
    using ViewController::ViewController;
    bool allowLandscape = false;
    QList<InterfaceOrientation> rotations;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override
    {
        return allowLandscape || orientation == InterfaceOrientation::Portrait;
    }
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double) override
    {
        rotations.append(orientation);
    }
};

} // namespace

class TestDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Device::currentDevice().reset(); }

    void idiomFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("idiom");
        QTest::newRow("tablet argument") << QStringList{"dederu", "--idiom", "tablet"} << "" << 1;
        QTest::newRow("phone argument") << QStringList{"dederu", "--idiom", "phone"} << "tablet" << 0;
        QTest::newRow("argument with equals") << QStringList{"dederu", "--idiom=tablet"} << "" << 1;
        // An unknown value still counts as given: it yields 0 and the stored tablet is not
        // consulted.
        QTest::newRow("unknown argument") << QStringList{"dederu", "--idiom", "watch"} << "tablet" << 0;
        // An option without its value is treated as absent, so the setting decides.
        QTest::newRow("missing value") << QStringList{"dederu", "--idiom"} << "tablet" << 1;
        QTest::newRow("setting tablet") << QStringList{"dederu"} << "tablet" << 1;
        QTest::newRow("setting unknown") << QStringList{"dederu"} << "car" << 0;
        QTest::newRow("nothing") << QStringList{"dederu"} << "" << 0;
    }

    void idiomFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setting);
        QFETCH(int, idiom);
        TestPaths paths;
        // The setting is stored before the call, because idiomFromArguments() is handed the
        // arguments alone and must look the setting up itself.
        if (!setting.isEmpty())
            UserDefaults::standardUserDefaults().setObject(setting, QStringLiteral("DeviceIdiom"));
        QCOMPARE(int(Device::idiomFromArguments(arguments)), idiom);
    }

    void orientationNotificationsCanBeSwitchedOff()
    {
        Device &device = Device::currentDevice();
        QSignalSpy changed(&device, &Device::orientationChanged);
        device.rotate();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(device.orientation(), InterfaceOrientation::LandscapeRight);

        // Switching off is counted. After two ends and one begin the device still turns silently;
        // the second begin lets the next turn through, which brings the count from 1 to 2.
        device.endGeneratingDeviceOrientationNotifications();
        device.endGeneratingDeviceOrientationNotifications();
        device.rotate();
        device.beginGeneratingDeviceOrientationNotifications();
        device.rotate();
        QCOMPARE(changed.count(), 1); // still off: two ends need two begins
        device.beginGeneratingDeviceOrientationNotifications();
        device.rotate();
        QCOMPARE(changed.count(), 2);
    }

    void windowSizesFollowIdiomAndOrientation()
    {
        Device &device = Device::currentDevice();
        Window window;
        // The screen's free area may be smaller than a tablet; the window then takes the largest
        // size of the device's shape that fits.
        const QSize available = window.screen()->availableGeometry().size();
        QCOMPARE(window.size(), QSize(320, 480));
        device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        // Compared through fittedSize(), since a plain 768 by 1024 would fail on a low screen.
        QCOMPARE(window.size(), DeviceFrame::fittedSize(QSize(768, 1024), available));
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        QCOMPARE(window.size(), DeviceFrame::fittedSize(QSize(1024, 768), available));
        device.setStatusBarOrientation(InterfaceOrientation::PortraitUpsideDown);
        QCOMPARE(window.size(), DeviceFrame::fittedSize(QSize(768, 1024), available));
    }

    void windowTurnsOnlyWhenTheTopScreenAllows()
    {
        Device &device = Device::currentDevice();
        Window window;
        auto *root = new RotationRecorder(&window);
        window.setRootViewController(root);
        window.show();

        // The device turns although the screen refuses; the status bar and the window stay as they
        // were.
        device.rotate();
        QCOMPARE(device.orientation(), InterfaceOrientation::LandscapeRight);
        QCOMPARE(device.statusBarOrientation(), InterfaceOrientation::Portrait);
        QCOMPARE(window.size(), QSize(320, 480));
        QVERIFY(root->rotations.isEmpty());

        root->allowLandscape = true;
        // The device already lies in landscape: the first turn brings it back to portrait, where
        // the status bar still stands, and the second to landscape. Hence one recorded rotation,
        // not two.
        device.rotate();
        device.rotate();
        QCOMPARE(device.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
        QCOMPARE(window.size(), QSize(480, 320));
        QCOMPARE(root->view()->size(), QSize(480, 300)); // below the status-bar strip
        QCOMPARE(root->rotations, QList<InterfaceOrientation>{InterfaceOrientation::LandscapeRight});
    }

    void ctrlRTurnsTheDevice()
    {
        Window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QSignalSpy changed(&Device::currentDevice(), &Device::orientationChanged);
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(changed.count(), 1);
    }

    void resizedWindowReportsItsAspect()
    {
        Window window;
        window.show();
        // Wider than high, 600 by 400, counts as landscape, and 400 by 600 brings portrait back.
        // Here the size drives the orientation, not the other way round.
        window.resize(600, 400);
        QCOMPARE(Device::currentDevice().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
        window.resize(400, 600);
        QCOMPARE(Device::currentDevice().statusBarOrientation(), InterfaceOrientation::Portrait);
    }

    void windowsAndKeyWindow()
    {
        Window first;
        Window second;
        // The first window made is the key window before it is shown; when the second takes over,
        // the order of windows() does not change.
        QCOMPARE(Window::keyWindow(), &first);
        second.makeKeyAndVisible();
        QVERIFY(second.isKeyWindow());
        QCOMPARE(Window::windows().first(), &first);
    }
};

QTEST_MAIN(TestDevice)
#include "tst_Device.moc"
