/*
 * Exercises a segmented control's selection by mouse and by code, its signals, and the geometry of
 * its segments, separators and views. The controls get labels from a helper and a fixed size,
 * commonly 150 by 30, so the expected numbers can be worked out by hand. Mouse events are sent
 * straight to the control, and signal spies count what it emits. The device orientation is shared
 * between tests and affects sizing, so it is reset before each of them.
 */
#include <QSignalSpy>
#include <QTest>

#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRSegmentedLabel.h"
#include "UI/Device.h"

namespace {
// The labels are made without a parent. The control they are passed to becomes their parent, as
// the first test checks for one of them, and so deletes them with itself.
QList<QWidget *> labels(const QStringList &titles)
{
    QList<QWidget *> views;
    for (const QString &title : titles)
        views.append(new ZRSegmentedLabel(title));
    return views;
}
} // namespace

class TestSFSegmentedControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and data row. A failed check in landscapeSizing() returns before
    // portrait is restored, and this keeps the landscape setting out of the tests that follow.
    void init() { Device::currentDevice().reset(); }

    void newControlShowsNoSelection()
    {
        SFSegmentedControl control(labels({"New", "Recent", "Popular"}));
        // -1 stands for no selection. The background images are loaded even so, but the selected
        // background's rectangle is null and no label is highlighted.
        QCOMPARE(control.selectedSegmentIndex(), -1);
        QCOMPARE(control.numberOfSegments(), 3);
        QCOMPARE(control.viewForSegmentAtIndex(1)->parentWidget(), &control);
        QVERIFY(!control.backgroundImage().isNull());
        QVERIFY(!control.selectedBackgroundImage().isNull());
        QCOMPARE(control.backgroundImage().leftCapWidth(), 6);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!control.viewForSegmentAtIndex(i)->property("highlighted").toBool());
        QVERIFY(control.selectedBackgroundRect().isNull());
    }

    // One press after another on a control 150 wide with three segments of 50.
    void touchEvents_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("valueChanges");
        // Segment 1 covers x from 50 to 99, so a press at 75 selects it and one at 60 in the next
        // row changes nothing. Presses at 120 and 10 go to segment 2 and back to 0, which makes
        // two changes although the selection ends where it began.
        QTest::newRow("first press selects") << -1 << QList<int>{75} << 1 << 1;
        QTest::newRow("press on the selected") << 1 << QList<int>{60} << 1 << 0;
        QTest::newRow("press elsewhere then back") << 0 << QList<int>{120, 10} << 0 << 2;
        QTest::newRow("same segment twice") << -1 << QList<int>{10, 20} << 0 << 1;
        // The event reaches the control although x = 200 lies past its width of 150, so the
        // control itself has to turn it down and keep segment 2.
        QTest::newRow("press outside every segment") << 2 << QList<int>{200} << 2 << 0;
    }

    void touchEvents()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, presses);
        QFETCH(int, selected);
        QFETCH(int, valueChanges);
        QWidget host;
        host.resize(300, 40);
        SFSegmentedControl control(labels({"New", "Recent", "Popular"}), &host);
        control.setGeometry(0, 0, 150, 30);
        control.setSelectedSegmentIndex(start);
        // Attached after the starting selection is set, so it counts only what the presses cause.
        QSignalSpy changed(&control, &SFSegmentedControl::valueChanged);
        for (int x : presses) {
            QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(x, 15));
            QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(x, 15));
        }
        QCOMPARE(control.selectedSegmentIndex(), selected);
        QCOMPARE(changed.count(), valueChanges);
    }

    void selectsOnPressAndIgnoresTheDrag()
    {
        SFSegmentedControl control(labels({"A", "B", "C"}));
        control.setGeometry(0, 0, 150, 30);
        QSignalSpy changed(&control, &SFSegmentedControl::valueChanged);
        QSignalSpy released(&control, &SFSegmentedControl::touchUpInside);
        QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(10, 15));
        QCOMPARE(control.selectedSegmentIndex(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(released.count(), 0);
        // x = 140 is over segment 2, yet the selection stays at 0: the press decides it. The
        // release is still inside the control, so touchUpInside is sent once.
        QTest::mouseMove(&control, QPoint(140, 15));
        QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(140, 15));
        QCOMPARE(control.selectedSegmentIndex(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(released.count(), 1);
        // A release outside the control is no touch-up-inside.
        QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(10, 15));
        // x = 170 is beyond the right edge at 150, so the count stays at 1.
        QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(170, 15));
        QCOMPARE(released.count(), 1);
    }

    void onlyTheLeftButtonSelects_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("selected");
        // The click lands at x = 140, in segment 2, while segment 0 is selected beforehand. A
        // button that is ignored therefore leaves 0.
        QTest::newRow("left") << Qt::LeftButton << 2;
        QTest::newRow("right") << Qt::RightButton << 0;
        QTest::newRow("middle") << Qt::MiddleButton << 0;
    }

    void onlyTheLeftButtonSelects()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, selected);
        SFSegmentedControl control(labels({"A", "B", "C"}));
        control.setGeometry(0, 0, 150, 30);
        control.setSelectedSegmentIndex(0);
        QSignalSpy changed(&control, &SFSegmentedControl::valueChanged);
        QSignalSpy released(&control, &SFSegmentedControl::touchUpInside);
        QTest::mouseClick(&control, button, {}, QPoint(140, 15));
        QCOMPARE(control.selectedSegmentIndex(), selected);
        // An expected index of 0 means the click was ignored, so neither signal may come;
        // otherwise each comes once.
        QCOMPARE(changed.count(), selected == 0 ? 0 : 1);
        QCOMPARE(released.count(), selected == 0 ? 0 : 1);
    }

    void settingInCodeSendsNothing()
    {
        SFSegmentedControl control(labels({"A", "B"}));
        control.setGeometry(0, 0, 100, 30);
        QSignalSpy changed(&control, &SFSegmentedControl::valueChanged);
        control.setSelectedSegmentIndex(1);
        // The repeated call covers setting the index that is already selected. Neither call may
        // emit valueChanged, but the highlight must still follow the selection.
        control.setSelectedSegmentIndex(1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(control.selectedSegmentIndex(), 1);
        QVERIFY(control.viewForSegmentAtIndex(1)->property("highlighted").toBool());
        QVERIFY(!control.viewForSegmentAtIndex(0)->property("highlighted").toBool());
    }

    void segmentsOfAControl150Wide()
    {
        SFSegmentedControl control(labels({"A", "B", "C", "D"}));
        control.setGeometry(0, 0, 150, 30);
        // 150 / 4 is 37.5 and is cut to 37. The four segments cover 148, and the background ends
        // there too, leaving the last 2 points free.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(control.rectForSegmentAtIndex(i), QRect(37 * i, 0, 37, 30));
        QCOMPARE(control.backgroundRect(), QRect(0, 0, 148, 30));
    }

    void selectedBackgroundReachesOverInnerEdges_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QRect>("rect");
        // The selected background reaches 6 past its segment of 50 wherever there is a neighbour.
        // The first grows to the right only (56 wide), the middle to both sides (from 50 - 6 = 44,
        // 62 wide), and the last to the left only (from 94).
        QTest::newRow("first") << 0 << QRect(0, 0, 56, 30);
        QTest::newRow("middle") << 1 << QRect(44, 0, 62, 30);
        QTest::newRow("last") << 2 << QRect(94, 0, 56, 30);
    }

    void selectedBackgroundReachesOverInnerEdges()
    {
        QFETCH(int, selected);
        QFETCH(QRect, rect);
        SFSegmentedControl control(labels({"A", "B", "C"}));
        control.setGeometry(0, 0, 150, 30);
        control.setSelectedSegmentIndex(selected);
        QCOMPARE(control.selectedBackgroundRect(), rect);
    }

    void separatorsAroundTheSelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<qreal>>("opacities");
        QTest::addColumn<QList<int>>("modes");
        const int normal = QPainter::CompositionMode_SourceOver;
        const int soft = QPainter::CompositionMode_SoftLight;
        // Separator i stands between segments i and i + 1. One that touches the selection is drawn
        // normally at 0.8, the others in soft light at 0.9. With segment 0 selected, separator 0
        // touches it and separator 1 does not.
        QTest::newRow("middle selected") << 1 << QList<qreal>{0.8, 0.8} << QList<int>{normal, normal};
        QTest::newRow("first selected") << 0 << QList<qreal>{0.8, 0.9} << QList<int>{normal, soft};
        QTest::newRow("none selected") << -1 << QList<qreal>{0.9, 0.9} << QList<int>{soft, soft};
    }

    void separatorsAroundTheSelection()
    {
        QFETCH(int, selected);
        QFETCH(QList<qreal>, opacities);
        QFETCH(QList<int>, modes);
        SFSegmentedControl control(labels({"A", "B", "C"}));
        control.setGeometry(0, 0, 150, 30);
        control.setSelectedSegmentIndex(selected);
        const auto draws = control.separatorDraws();
        QCOMPARE(draws.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(draws.at(i).opacity, opacities.at(i));
            QCOMPARE(int(draws.at(i).mode), modes.at(i));
            // The separators start on the segment borders, at x = 50 and x = 100.
            QCOMPARE(draws.at(i).rect.x(), 50 * (i + 1));
            QCOMPARE(draws.at(i).rect.height(), 30);
        }
    }

    void oneItemSpansTheWidthWithoutSeparator()
    {
        SFSegmentedControl control(labels({"Only"}));
        control.setGeometry(0, 0, 90, 30);
        QCOMPARE(control.rectForSegmentAtIndex(0), QRect(0, 0, 90, 30));
        // Separators stand between segments, so a single segment has none.
        QVERIFY(control.separatorDraws().isEmpty());
    }

    void landscapeSizing()
    {
        // The orientation must be set before the control is made, since the sizes checked next are
        // those it takes on when constructed.
        Device::currentDevice().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        SFSegmentedControl control(labels({"List", "Map"}));
        QCOMPARE(control.height(), 25);
        // Each segment needs its view's hinted width plus 20: hints of 30 and 28 would give 50 +
        // 48 = 98.
        int width = 0;
        for (int i = 0; i < 2; ++i)
            width += control.viewForSegmentAtIndex(i)->sizeHint().width() + 20;
        QCOMPARE(control.width(), width);
        for (int i = 0; i < 2; ++i)
            QVERIFY(control.viewForSegmentAtIndex(i)->height() <= 21);
        for (const auto &draw : control.separatorDraws())
            QCOMPARE(draw.rect.height(), 23);

        Device::currentDevice().setStatusBarOrientation(InterfaceOrientation::Portrait);
        // Works out the size anew for portrait, where the height is 30 and not 25.
        control.sizeToFit();
        QCOMPARE(control.height(), 30);
    }

    void sizeHasAFloor()
    {
        // Without segments, or with one whose view is null, there is no hint to add up, and the
        // width falls back to 44.
        SFSegmentedControl empty({});
        QCOMPARE(empty.size(), QSize(44, 30));
        SFSegmentedControl withoutView({nullptr});
        QCOMPARE(withoutView.width(), 44);
    }

    void segmentViewsAreCentred()
    {
        SFSegmentedControl control(labels({"A", "B"}));
        control.setGeometry(0, 0, 200, 30);
        // Qt holds back the resize event of a hidden widget until it is shown, so the views are
        // placed for the new size only now.
        control.show();
        QWidget *second = control.viewForSegmentAtIndex(1);
        const QSize size = second->sizeHint();
        // With two segments of 100, the second one's centre is at (150, 15). Halves round up and
        // the view then sits 1 higher: a view of 31 by 17 goes to x = ceil(134.5) = 135 and y =
        // ceil(6.5) - 1 = 6.
        QCOMPARE(second->geometry(), QRect(int(std::ceil(150 - size.width() / 2.0)),
                                           int(std::ceil(15 - size.height() / 2.0)) - 1, size.width(), size.height()));
        // The first segment's view sits 2 further right.
        QWidget *first = control.viewForSegmentAtIndex(0);
        QCOMPARE(first->x(), int(std::ceil(50 - first->width() / 2.0)) + 2);

        auto *replacement = new ZRSegmentedLabel(QStringLiteral("Longer title"));
        // The new view takes over index 1 and is made a child of the control, like the views
        // passed to the constructor.
        control.setView(replacement, 1);
        QCOMPARE(control.viewForSegmentAtIndex(1), replacement);
        QCOMPARE(replacement->parentWidget(), &control);
    }
};

QTEST_MAIN(TestSFSegmentedControl)
#include "tst_SFSegmentedControl.moc"
