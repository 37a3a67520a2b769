/*
 * Checks how a child widget's frame follows a change of its parent's size. A table feeds frames
 * and masks straight to the resize arithmetic; then a real window with a root screen is turned
 * through the shared device, so the same rules run on live widgets. The mask says which margins
 * and dimensions may take up the change, and along an axis with no flexible part the frame stays
 * as it was. The device is global state, hence its reset before a test.
 */
#include <QTest>

#include "UI/Autoresizing.h"
#include "UI/Window.h"

class TestAutoresizing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The device is shared by the tests and one of them turns it; the reset gives the next test
    // the same start.
    void init() { Device::currentDevice().reset(); }

    // A 320 by 480 parent turning to 480 by 320.
    void resizedFrame_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QRect>("expected");
        using A = Autoresizing;
        QTest::newRow("fixed") << QRect(10, 20, 100, 50) << int(A::None) << QRect(10, 20, 100, 50);
        QTest::newRow("full size") << QRect(0, 0, 320, 480) << int(A::FlexibleSize) << QRect(0, 0, 480, 320);
        QTest::newRow("flexible width keeps margins") << QRect(10, 0, 300, 44) << int(A::FlexibleWidth)
                                                      << QRect(10, 0, 460, 44);
        QTest::newRow("pinned right") << QRect(280, 10, 30, 30) << int(A::FlexibleLeftMargin | A::FlexibleBottomMargin)
                                      << QRect(440, 10, 30, 30);
        // The top margin absorbs the lost height, 436 - 160 = 276, while the width takes the
        // gained 160.
        QTest::newRow("pinned bottom") << QRect(0, 436, 320, 44) << int(A::FlexibleWidth | A::FlexibleTopMargin)
                                       << QRect(0, 276, 480, 44);
        // Two flexible margins share the change by their sizes: the view stays centred.
        QTest::newRow("centred") << QRect(110, 190, 100, 100)
                                 << int(A::FlexibleLeftMargin | A::FlexibleRightMargin | A::FlexibleTopMargin
                                        | A::FlexibleBottomMargin)
                                 << QRect(190, 110, 100, 100);
        // Left margin, width and right margin 80, 160, 80 grow by 480 / 320 to 120, 240, 120; the
        // vertical parts shrink by 320 / 480 in the same way.
        QTest::newRow("all flexible") << QRect(80, 120, 160, 240) << int(A::FlexibleAll) << QRect(120, 80, 240, 160);
        // Sizes of zero give no ratio to share by, so the 160 is halved: 80 for the left margin,
        // 80 for the width.
        QTest::newRow("flexible parts of zero share evenly") << QRect(0, 0, 0, 0)
                                                           << int(A::FlexibleLeftMargin | A::FlexibleWidth)
                                                           << QRect(80, 0, 80, 0);
    }

    void resizedFrame()
    {
        QFETCH(QRect, frame);
        QFETCH(int, mask);
        QFETCH(QRect, expected);
        QCOMPARE(Autoresizing::resizedFrame(frame, Autoresizing::Mask(mask), QSize(320, 480), QSize(480, 320)), expected);
    }

    // A screen's views keep their places when the window turns and turns back.
    void viewsFollowTheWindow()
    {
        Window window;
        auto *root = new ViewController(&window);
        window.setRootViewController(root);
        window.show();
        QWidget *content = root->view();
        QCOMPARE(content->size(), QSize(320, 460));
        auto *button = new QWidget(content);
        button->setGeometry(280, 10, 30, 30);
        Autoresizing::setAutoresizingMask(button, Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleBottomMargin);
        auto *list = new QWidget(content);
        list->setGeometry(0, 44, 320, 416);
        Autoresizing::setAutoresizingMask(list, Autoresizing::FlexibleSize);
        auto *fixed = new QWidget(content);
        fixed->setGeometry(5, 5, 20, 20);

        Device::currentDevice().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
        QCOMPARE(content->size(), QSize(480, 300));
        QCOMPARE(button->geometry(), QRect(440, 10, 30, 30));
        // The content loses 160 in height, from 460 to 300, so the list shrinks from 416 to 256
        // and keeps its top at 44.
        QCOMPARE(list->geometry(), QRect(0, 44, 480, 256));
        QCOMPARE(fixed->geometry(), QRect(5, 5, 20, 20));

        Device::currentDevice().setStatusBarOrientation(InterfaceOrientation::Portrait);
        QCOMPARE(button->geometry(), QRect(280, 10, 30, 30));
        QCOMPARE(list->geometry(), QRect(0, 44, 320, 416));

        // A view moved to another parent follows that one.
        auto *other = new QWidget(&window);
        other->setGeometry(0, 0, 100, 100);
        // Qt holds back the resize event of a hidden widget until it is shown, so the new parent
        // is made visible before it is resized.
        other->show();
        list->setParent(other);
        list->setGeometry(0, 0, 100, 100);
        other->resize(200, 50);
        QCOMPARE(list->geometry(), QRect(0, 0, 200, 50));
    }
};

// A class with Q_OBJECT in a .cpp file needs the moc output included at the end, or linking fails.
QTEST_MAIN(TestAutoresizing)
#include "tst_Autoresizing.moc"
