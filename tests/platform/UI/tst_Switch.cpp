/*
 * Checks that a Switch flips and signals for a left click or the space key, stays silent when code
 * sets it, and paints its two states in different colours. The first test acts on one control step
 * by step, so each check depends on the state the step before it left.
 */
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "UI/Switch.h"
#include "support/TestFolders.h"

class TestSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void userFlipsAndCodeSetsSilently()
    {
        Switch control;
        control.show();
        QCOMPARE(control.size(), QSize(79, 27));
        QSignalSpy changed(&control, &Switch::valueChanged);
        control.setOn(true, true);
        QVERIFY(control.isOn());
        QCOMPARE(changed.count(), 0);

        QTest::mouseClick(&control, Qt::LeftButton);
        QVERIFY(!control.isOn());
        QTest::mouseClick(&control, Qt::RightButton);
        QVERIFY(!control.isOn());
        // A press dragged out before the release does not flip.
        QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(10, 10));
        // x = 200 is beyond the control's width of 79.
        QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(200, 10));
        QVERIFY(!control.isOn());
        QTest::keyClick(&control, Qt::Key_Space);
        QVERIFY(control.isOn());
        // Setting from code, the right click and the dragged press add nothing. The left click
        // turned it off and the space key on again, hence false, then true.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QCOMPARE(changed.at(1).at(0).toBool(), true);
        QCOMPARE(control.property("on").toBool(), true);
    }

    void rendering()
    {
        const QString dir = TestFolders::output() + QStringLiteral("/platform");
        QVERIFY(QDir().mkpath(dir));
        QWidget strip;
        strip.setStyleSheet(QStringLiteral("background: #d8dee6;"));
        strip.resize(180, 37);
        auto *off = new Switch(&strip);
        off->move(5, 5);
        auto *on = new Switch(&strip);
        on->setOn(true);
        on->move(94, 5);
        const QImage image = strip.grab().toImage();
        QVERIFY(image.save(dir + QStringLiteral("/switch.png")));
        // Left of its knob the switch that is on is blue; the one that is off is grey there.
        const QColor lit = image.pixelColor(94 + 20, 5 + 13);
        // Blue has to lead red clearly, by more than 60, so small changes in shading do not break
        // the test.
        QVERIFY(lit.blue() > lit.red() + 60);
        // x = 60 is right of the knob in its off position.
        const QColor unlit = image.pixelColor(5 + 60, 5 + 13);
        QVERIFY(qAbs(unlit.blue() - unlit.red()) < 20);
    }
};

QTEST_MAIN(TestSwitch)
#include "tst_Switch.moc"
