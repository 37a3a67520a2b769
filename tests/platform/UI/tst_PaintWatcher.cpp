#include <QTest>
#include <QWidget>

#include "UI/PaintWatcher.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

// Counts its paints, so that a test can tell what the watcher saw at its call.
class CountingWidget final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class tst_PaintWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The call comes once, after the paint of the first widget that paints, not before it.
    void callsOnceAfterThePaint()
    {
        QWidget window;
        window.resize(200, 100);
        auto *first = new CountingWidget(&window);
        first->setGeometry(0, 0, 100, 100);
        auto *second = new CountingWidget(&window);
        second->setGeometry(100, 0, 100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(first->paints > 0, kTimeout);

        QObject context;
        QList<int> paintsAtCall;
        PaintWatcher::afterNextPaint({first, second}, &context,
                                     [&] { paintsAtCall.append(first->paints + second->paints); });
        const int before = first->paints + second->paints;
        QCoreApplication::processEvents();
        QVERIFY(paintsAtCall.isEmpty());

        second->update();
        QTRY_COMPARE_WITH_TIMEOUT(paintsAtCall.size(), 1, kTimeout);
        QVERIFY(paintsAtCall.first() > before);
        // Later paints call nothing more.
        first->update();
        second->update();
        QTRY_VERIFY_WITH_TIMEOUT(first->paints + second->paints > paintsAtCall.first() + 1, kTimeout);
        QCoreApplication::processEvents();
        QCOMPARE(paintsAtCall.size(), 1);
    }

    // A context that goes before the paint takes the call with it; a widget that goes is left out.
    void contextGoneMeansNoCall()
    {
        QWidget window;
        window.resize(100, 100);
        auto *view = new CountingWidget(&window);
        view->resize(100, 100);
        auto *gone = new CountingWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        bool called = false;
        auto context = std::make_unique<QObject>();
        PaintWatcher::afterNextPaint({view, gone}, context.get(), [&] { called = true; });
        delete gone;
        context.reset();
        view->update();
        const int paints = view->paints;
        QTRY_VERIFY_WITH_TIMEOUT(view->paints > paints, kTimeout);
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

QTEST_MAIN(tst_PaintWatcher)
#include "tst_PaintWatcher.moc"
