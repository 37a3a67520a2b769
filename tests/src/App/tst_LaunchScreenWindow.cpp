#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "App/LaunchScreenWindow.h"
#include "App/LaunchViewController.h"
#include "Foundation/Bundle.h"
#include "UI/DeviceFrame.h"

// The launch screen the launcher paints before the program is loaded: the program's launch image,
// in a window of the device's size, said painted once.
class tst_LaunchScreenWindow : public QObject {
    Q_OBJECT

    static QImage shown(QWidget &window)
    {
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

private Q_SLOTS:
    // The launcher unpacks the image while Qt starts, at the scale it expects, and hands it over.
    void takesTheImageUnpackedAhead()
    {
        const QString name = LaunchScreenWindow::imageName(UserInterfaceIdiom::Pad);
        const QImage ahead = Bundle::decodeImageNamed(name, Bundle::screenScale());
        QCOMPARE(ahead, Bundle::decodeImageNamed(name));
        QVERIFY(!ahead.isNull());
        const LaunchScreenWindow given(UserInterfaceIdiom::Pad, ahead);
        QCOMPARE(given.image().cacheKey(), ahead.cacheKey());
        const LaunchScreenWindow own(UserInterfaceIdiom::Pad);
        QCOMPARE(own.image(), ahead);
        QVERIFY(own.image().cacheKey() != ahead.cacheKey());
    }

    void paintsTheProgramsLaunchImage_data()
    {
        QTest::addColumn<int>("idiom");
        QTest::newRow("phone") << int(UserInterfaceIdiom::Phone);
        QTest::newRow("tablet") << int(UserInterfaceIdiom::Pad);
    }
    void paintsTheProgramsLaunchImage()
    {
        QFETCH(int, idiom);
        const auto deviceIdiom = UserInterfaceIdiom(idiom);
        Device::currentDevice().setUserInterfaceIdiom(deviceIdiom);
        QCOMPARE(LaunchScreenWindow::imageName(deviceIdiom), LaunchViewController::launchImageName());

        LaunchScreenWindow window(deviceIdiom);
        const QSize device = DeviceFrame::screenSize(deviceIdiom, InterfaceOrientation::Portrait);
        QCOMPARE(window.size(), DeviceFrame::fittedSize(device, QGuiApplication::primaryScreen()->availableGeometry().size()));
        QSignalSpy painted(&window, &LaunchScreenWindow::firstFramePainted);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(painted.count(), 1, 20000);
        QVERIFY(window.isPainted());
        window.repaint();
        QCOMPARE(painted.count(), 1);
        // The window system shows the same frame from the moment it maps the window (under X11).
        QCOMPARE(window.frame(), shown(window));

        // At the device's size, the image as it is, pixel for pixel, under a status strip in the
        // colours the program's window gives it, so that the strip does not change at the take-over.
        window.resize(device);
        const QImage image = Bundle::imageNamed(LaunchScreenWindow::imageName(deviceIdiom)).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), device);
        const QImage drawn = shown(window);
        const int strip = DeviceFrame::StatusStripHeight;
        const QRect below(0, strip, device.width(), device.height() - strip);
        QCOMPARE(drawn.copy(below), image.copy(below));
        QImage programStrip(device.width(), strip, QImage::Format_RGB32);
        QPainter painter(&programStrip);
        painter.fillRect(programStrip.rect(), DeviceFrame::statusStripGradient(programStrip.rect()));
        painter.end();
        QCOMPARE(drawn.copy(0, 0, device.width(), strip), programStrip);

        // In a window of another shape, the whole image as large as it fits, in the middle.
        window.resize(device.width(), device.width());
        const QImage square = shown(window);
        const int side = device.width() * device.width() / device.height();
        const int left = (device.width() - side) / 2;
        QCOMPARE(square.pixel(left / 2, device.width() / 2), qRgb(0, 0, 0));
        QCOMPARE(square.pixel(device.width() - left / 2, device.width() / 2), qRgb(0, 0, 0));
        QVERIFY(square.pixel(device.width() / 2, device.width() / 2) != qRgb(0, 0, 0));
    }
};

QTEST_MAIN(tst_LaunchScreenWindow)
#include "tst_LaunchScreenWindow.moc"
