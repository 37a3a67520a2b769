/*
 * Checks the buttons made by the ZRButton factories and the ZRBarButtonItem that wraps one:
 * artwork and frame for a style number, height after a status bar rotation, and delivery of taps
 * and long presses. The factories return objects without a parent, so a test either holds the
 * result in a unique_ptr or gives the button to a parent widget. Orientation and idiom come from
 * the shared Device, which is reset before each test. An item can also go busy, which swaps its
 * image for a spinner and back.
 */
#include <cmath>

#include <QPointer>
#include <QTest>

#include "Foundation/Bundle.h"
#include "Interface/ZRBarButtonItem.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Device.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {
QImage icon(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A QImage of a given size starts with undefined pixels, so it is filled before tests compare
    // it.
    image.fill(Qt::red);
    return image;
}
} // namespace

class TestZRButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Device::currentDevice().reset(); }

    void stylesPickTheirBackgrounds_data()
    {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<int>("cap");
        QTest::newRow("regular") << 0u << "btn_regular.png" << "btn_pressed.png" << 10;
        QTest::newRow("black") << 1u << "btn_black_regular.png" << "btn_black_pressed.png" << 10;
        QTest::newRow("red") << 2u << "btn_red_regular.png" << "btn_red_pressed.png" << 10;
        QTest::newRow("back") << 3u << "btn_back_regular.png" << "btn_back_pressed.png" << 15;
        QTest::newRow("back black") << 4u << "btn_back_black_regular.png" << "btn_back_black_pressed.png" << 15;
        // Only the artwork falls back: buttonStyle() must still report 7.
        QTest::newRow("unknown is regular") << 7u << "btn_regular.png" << "btn_pressed.png" << 10;
    }

    void stylesPickTheirBackgrounds()
    {
        QFETCH(unsigned, style);
        QFETCH(QString, normal);
        QFETCH(QString, pressed);
        QFETCH(int, cap);
        std::unique_ptr<ZRButton> button(ZRButton::buttonWithTitle(QStringLiteral("Save"), style, nullptr, {}));
        QCOMPARE(button->buttonStyle(), style);
        QCOMPARE(button->normalBackground().image(), Bundle::imageNamed(normal));
        QCOMPARE(button->pressedBackground().image(), Bundle::imageNamed(pressed));
        // Two null images compare equal, so the comparisons above would also pass with the artwork
        // missing. This line rules that out.
        QVERIFY(!button->normalBackground().isNull());
        // The left cap is the part that is not stretched. The back styles keep 15 instead of 10,
        // and no style here has a top cap.
        QCOMPARE(button->normalBackground().leftCapWidth(), cap);
        QCOMPARE(button->normalBackground().topCapHeight(), 0);
        // The caps must fit the artwork: a stretchable column after the cap and a rest behind it.
        QVERIFY(button->normalBackground().size().width() > cap + 1);
        QVERIFY(!button->showsTouchWhenHighlighted());
    }

    // Without a background there is nothing to swap on a press, so style 5 shows the touch by a
    // glow, which the styles with artwork must not do.
    void plainStyleHasOnlyTheGlow()
    {
        std::unique_ptr<ZRButton> button(ZRButton::buttonWithImage(icon(20, 20), 5, nullptr, {}));
        QVERIFY(button->normalBackground().isNull());
        QVERIFY(button->showsTouchWhenHighlighted());
    }

    void titleButtonFrames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<bool>("alignedRight");
        QTest::newRow("regular") << "Cancel" << 0u << false;
        QTest::newRow("back") << "Featured" << 3u << true;
        QTest::newRow("back black") << "Featured" << 4u << true;
        QTest::newRow("no title") << "" << 1u << false;
    }

    void titleButtonFrames()
    {
        QFETCH(QString, title);
        QFETCH(unsigned, style);
        QFETCH(bool, alignedRight);
        std::unique_ptr<ZRButton> button(ZRButton::buttonWithTitle(title, style, nullptr, {}));
        // Rounded up so that the last glyph is not cut. An advance of 41.3 gives 42 and a button
        // 62 wide, and an empty title leaves just the 20 of padding.
        const int textWidth = title.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(ZRButton::titleFont()).horizontalAdvance(title)));
        QCOMPARE(button->geometry(), QRect(0, 0, textWidth + 20, 31));
        QCOMPARE(button->contentEdgeInsets(), QMargins(8, 0, 8, 0));
        // The back styles push their title to the right, and the insets stay the same 8 on both
        // sides.
        QCOMPARE(bool(button->contentHorizontalAlignment() & Qt::AlignRight), alignedRight);
        QVERIFY(button->font().bold());
        QCOMPARE(button->font().pixelSize(), 12);
    }

    void heightFollowsTheStatusBar()
    {
        Device &device = Device::currentDevice();
        // Set before the button is made, so this also checks that a new button starts at the
        // landscape height.
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        QWidget bar;
        ZRButton *button = ZRButton::buttonWithTitle(QStringLiteral("Save"), 0, nullptr, {});
        button->setParent(&bar);
        QCOMPARE(button->height(), 25);
        // An offset other than zero shows that the later rotation changes the height alone and
        // leaves position and width as they were.
        button->move(7, 3);
        const int width = button->width();
        device.setStatusBarOrientation(InterfaceOrientation::Portrait);
        QCOMPARE(button->geometry(), QRect(7, 3, width, 31));

        // A tablet's buttons are 31 high in any orientation.
        device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        device.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
        QCOMPARE(button->height(), 31);
    }

    // Losing its parent ends the following for good, and a new parent doesn't start it again. Code
    // that moves a button to another bar has to expect a fixed height afterwards.
    void takenOutOfItsParentItStopsFollowing()
    {
        QWidget bar;
        ZRButton *button = ZRButton::buttonWithTitle(QStringLiteral("Save"), 0, nullptr, {});
        button->setParent(&bar);
        QVERIFY(button->followsStatusBarOrientation());
        button->setParent(nullptr);
        button->setParent(&bar); // put back: still not following
        QVERIFY(!button->followsStatusBarOrientation());
        Device::currentDevice().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        QCOMPARE(button->height(), 31);
    }

    void tapSendsTheAction()
    {
        // The action captures the counter by reference, so the counter is declared before the item
        // and outlives it.
        int taps = 0;
        QObject target;
        std::unique_ptr<ZRBarButtonItem> item(
            ZRBarButtonItem::barItemWithTitle(QStringLiteral("Save"), 0, &target, [&taps] { ++taps; }));
        QTest::mouseClick(item->button(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(taps, 1);
        // trigger() runs the same action as a click on the button, without any mouse event.
        item->trigger();
        QCOMPARE(taps, 2);
    }

    // The action itself never touches the target, so it is the item that must notice the deletion
    // and drop the call. A target that is null from the start is different:
    // longPressSendsItsActionAndNoTap passes nullptr and its taps still count.
    void actionWithGoneTargetIsNotSent()
    {
        int taps = 0;
        auto *target = new QObject;
        std::unique_ptr<ZRBarButtonItem> item(
            ZRBarButtonItem::barItemWithTitle(QStringLiteral("Save"), 0, target, [&taps] { ++taps; }));
        delete target;
        QTest::mouseClick(item->button(), Qt::LeftButton, {}, QPoint(5, 5));
        item->trigger();
        QCOMPARE(taps, 0);
    }

    // The width is the image plus 20, and 5 more for the back styles: 24 gives 44 or 49. The back
    // insets take 15 + 10 = 25 of those 49, which leaves exactly the 24 of the image.
    void imageItemFrames_data()
    {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<QMargins>("insets");
        QTest::newRow("regular") << 0u << 24 << 44 << QMargins();
        QTest::newRow("back: 5 wider") << 3u << 24 << 49 << QMargins(15, 0, 10, 0);
        QTest::newRow("back black") << 4u << 24 << 49 << QMargins(15, 0, 10, 0);
        QTest::newRow("no image") << 0u << 0 << 20 << QMargins();
        QTest::newRow("back without image") << 3u << 0 << 25 << QMargins(15, 0, 10, 0);
    }

    void imageItemFrames()
    {
        QFETCH(unsigned, style);
        QFETCH(int, imageWidth);
        QFETCH(int, width);
        QFETCH(QMargins, insets);
        // A width of 0 stands for a null image, which must still give a button of the padding
        // width.
        const QImage image = imageWidth > 0 ? icon(imageWidth, 20) : QImage();
        std::unique_ptr<ZRBarButtonItem> item(ZRBarButtonItem::barItemWithImage(image, style, nullptr, {}));
        QCOMPARE(item->button()->geometry(), QRect(0, 0, width, 31));
        QCOMPARE(item->button()->contentEdgeInsets(), insets);
        QCOMPARE(item->button()->buttonStyle(), style);
        QVERIFY(item->button()->isImageStretchable());
        QVERIFY(item->button()->contentHorizontalAlignment() & Qt::AlignHCenter);
    }

    // One press must lead to one action: a short click sends the tap, and a held press sends the
    // long press and swallows the tap on release.
    void longPressSendsItsActionAndNoTap()
    {
        int taps = 0;
        int longPresses = 0;
        std::unique_ptr<ZRBarButtonItem> item(ZRBarButtonItem::barItemWithImage(
            icon(20, 20), 5, nullptr, [&taps] { ++taps; }, [&longPresses] { ++longPresses; }));
        ZRButton *button = item->button();
        QVERIFY(!button->isImageStretchable());
        QVERIFY(button->hasLongPressAction());

        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(taps, 1);
        QCOMPARE(longPresses, 0);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        // Polling keeps the event loop running while the button is held down, so the long press
        // can be recognised.
        QTRY_COMPARE_WITH_TIMEOUT(longPresses, 1, kTimeout);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(taps, 1);
        // The button must not stay pressed after a release that sent no tap.
        QVERIFY(!button->isDown());
    }

    void activityViewStandsInForTheImage()
    {
        const QImage image = icon(20, 20);
        std::unique_ptr<ZRBarButtonItem> item(ZRBarButtonItem::barItemWithImage(image, nullptr, {}));
        // Never busy: leaving busy changes nothing.
        item->setEnabled(false);
        // Leaving busy normally enables the item again. Without a busy state before it, the call
        // must keep the disabled state set by the caller.
        item->enableActivityView(false);
        QVERIFY(!item->isEnabled());
        item->setEnabled(true);

        item->enableActivityView(true);
        QVERIFY(!item->isEnabled());
        QVERIFY(!item->button()->isEnabled());
        // The button loses its image while busy, so defaultImage() is the copy from which it is
        // restored.
        QVERIFY(item->button()->image().isNull());
        QCOMPARE(item->defaultImage(), image);
        // Guarded because the spinner is looked at again after it has been detached from the
        // button.
        QPointer<ActivityIndicatorView> spinner = item->activityView();
        QCOMPARE(spinner->parentWidget(), item->button());
        // 3 above, 25 for the spinner and 3 below fill the button height of 31.
        QCOMPARE(spinner->geometry(), QRect(6, 3, 25, 25));
        QVERIFY(spinner->isAnimating());

        // Twice: one spinner, the first image kept.
        item->enableActivityView(true);
        // A second call finds the button without an image. Storing that as the default would lose
        // the real one, and a second spinner would be left behind on the button.
        QCOMPARE(item->activityView(), spinner.data());
        QCOMPARE(item->button()->findChildren<ActivityIndicatorView *>().size(), 1);
        QCOMPARE(item->defaultImage(), image);

        item->enableActivityView(false);
        QVERIFY(item->isEnabled());
        QCOMPARE(item->button()->image(), image);
        QVERIFY(!spinner->isAnimating());
        // Detached but not deleted: the guarded pointer is still usable here.
        QCOMPARE(spinner->parentWidget(), nullptr);
        QCOMPARE(item->defaultImage(), image);
    }
};

QTEST_MAIN(TestZRButton)
#include "tst_ZRButton.moc"
