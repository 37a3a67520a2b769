/*
 * Checks when ReviewsAlert offers its review hint, using a fixed clock, a supplied random draw and
 * a recorded launcher in place of real time, chance and a browser. init() gives each test new
 * paths, a review page and the same first start. The table-driven test replays short scripts of
 * activations, where the stored defaults carry over from one ReviewsAlert object to the next as
 * they would between runs. The other two tests cover opening the page and the case where there is
 * no page to open.
 */
#include <QTest>
#include <QTimeZone>

#include "DataModel/Configuration.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Settings/ReviewsAlert.h"
#include "UI/Application.h"
#include "support/RecordingLauncher.h"
#include "support/TestPaths.h"

namespace {

const QString kPage = QStringLiteral("https://store.example.net/review/dederu");
// The instant from which the steps count their days.
const QDateTime kFirstStart = QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC);

} // namespace

class tst_ReviewsAlert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void activations_data();
    void activations();
    void rateRowOpensThePageOnceAndEndsTheHints();
    void noPageNoHintNoDraw();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<RecordingLauncher> m_launcher;
};

void tst_ReviewsAlert::init()
{
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(Configuration::setup({QStringLiteral("ReviewPageURL=") + kPage}));
    m_launcher = std::make_unique<RecordingLauncher>();
    // Time stands still from here until a test moves it, so the day limits can be hit exactly.
    Clock::setFixed(kFirstStart);
}

void tst_ReviewsAlert::cleanup()
{
    // The clock is shared by the process, so the fixed time must not outlast the test.
    Clock::useSystemTime();
    m_launcher.reset();
    m_paths.reset();
}

// Each step is one activation at a time after the first start: "d<days>:<draw>" with the answer
// expected ("+" yes, "-" no); "crash" marks the runs from there as following a crash, "build"
// starts another build, "ban" has a configuration ban the hint.
void tst_ReviewsAlert::activations_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<int>("draws");

    // The answers hold one sign for each timed step; "crash", "build" and "ban" add none. In the
    // fourth row the draws at days 5, 5.1 and 5.2 make 3, and the step at day 0 draws nothing.
    QTest::newRow("first start: no") << QStringList{"0:3"} << "-" << 0;
    QTest::newRow("just under five days") << QStringList{"0:3", "4.99:3"} << "--" << 0;
    QTest::newRow("five days, draw 3: yes") << QStringList{"0:3", "5:3"} << "-+" << 1;
    QTest::newRow("five days, draw 4: no, drawn again next time") << QStringList{"0:3", "5:4", "5.1:4", "5.2:3"} << "---+" << 3;
    QTest::newRow("once yes, three days without a draw") << QStringList{"0:3", "5:3", "6:9", "7.99:9", "8:9", "20:0"}
                                                         << "-+++--" << 1;
    QTest::newRow("a crash in the last run: no draw") << QStringList{"0:3", "crash", "5:3", "6:0"} << "---" << 0;
    QTest::newRow("another build: no for good") << QStringList{"0:3", "build", "5:3", "10:0", "20:0"} << "----" << 0;
    QTest::newRow("banned by configuration") << QStringList{"0:3", "ban", "5:3"} << "--" << 0;
}

void tst_ReviewsAlert::activations()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, answers);
    QFETCH(int, draws);
    int draw = 0;
    int drawn = 0;
    bool crashed = false;
    QString build = QStringLiteral("100");
    QString given;
    // Declared after the variables its callbacks refer to, so it is destroyed before them.
    std::unique_ptr<ReviewsAlert> alert;
    const auto makeAlert = [&] {
        // A new object stands for a new run of the program. draw and crashed are read through
        // references when the callbacks run, but build is handed over at construction, so a change
        // of build needs a new object.
        alert = std::make_unique<ReviewsAlert>([&] { ++drawn; return draw; }, [&] { return crashed; }, build);
    };
    makeAlert();
    for (const QString &step : steps) {
        if (step == QLatin1String("crash")) {
            crashed = true;
            makeAlert();
            continue;
        }
        if (step == QLatin1String("build")) {
            build = QStringLiteral("101");
            makeAlert();
            continue;
        }
        if (step == QLatin1String("ban")) {
            UserDefaults::standardUserDefaults().setObject(true, UserDefaults::kRemoteGroup + QStringLiteral("/reviewsAlertBanned"));
            continue;
        }
        // The step "4.99:3" sets the clock about 431136000 ms after the first start, just short of
        // the 432000000 ms in five days, and makes 3 the next draw.
        Clock::setFixed(kFirstStart.addMSecs(qint64(step.section(':', 0, 0).toDouble() * 86400000.0)));
        draw = step.section(':', 1, 1).toInt();
        // Announces the activation before asking, since a new draw is expected at most once for
        // each activation.
        Q_EMIT Application::sharedApplication().didBecomeActive();
        const bool answer = alert->showReviewHint();
        // The side menu asks several times in one activation: the same answer, no new draw, the
        // stored dates written at most once.
        const int drawnBefore = drawn;
        const QVariant showing = UserDefaults::standardUserDefaults().objectForKey(ReviewsAlert::kStartDateShowingKey);
        // One second later, a date written again would differ from the one just read.
        Clock::advance(1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(alert->showReviewHint(), answer);
        QCOMPARE(drawn, drawnBefore);
        QCOMPARE(UserDefaults::standardUserDefaults().objectForKey(ReviewsAlert::kStartDateShowingKey), showing);
        given += answer ? QLatin1Char('+') : QLatin1Char('-');
    }
    QCOMPARE(given, answers);
    // Counts calls of the draw callback, so a draw whose answer was right but that should not have
    // happened also fails.
    QCOMPARE(drawn, draws);
    // The stored build is the first one's, whatever ran later.
    QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(ReviewsAlert::kVersionKey), QStringLiteral("100"));
}

void tst_ReviewsAlert::rateRowOpensThePageOnceAndEndsTheHints()
{
    // A draw of 0 is a yes, so time and rating alone decide the answers here.
    ReviewsAlert alert([] { return 0; }, [] { return false; }, QStringLiteral("100"));
    QVERIFY(!alert.showReviewHint());
    Clock::advance(5 * 86400);
    Q_EMIT Application::sharedApplication().didBecomeActive();
    QVERIFY(alert.showReviewHint());
    alert.didSelectReviewHint();
    QCOMPARE(m_launcher->starts().size(), 1);
    QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{kPage});
    // The hint ends within the same activation, without waiting for the next one.
    QVERIFY(!alert.showReviewHint());
    QVERIFY(UserDefaults::standardUserDefaults().boolForKey(ReviewsAlert::kUserDidRateKey));
    // Three hours in total, well inside the three days a hint would otherwise last, so the refusal
    // comes from the rating and not from expiry.
    for (int activation = 0; activation < 3; ++activation) {
        Clock::advance(3600);
        Q_EMIT Application::sharedApplication().didBecomeActive();
        QVERIFY(!alert.showReviewHint());
    }
    QCOMPARE(m_launcher->starts().size(), 1);
}

void tst_ReviewsAlert::noPageNoHintNoDraw()
{
    // One round without an address and one with an address that the launcher is not expected to
    // start.
    for (const QString &page : {QString(), QStringLiteral("store-without-handler:review")}) {
        QVERIFY(Configuration::setup({QStringLiteral("ReviewPageURL=") + page}));
        int drawn = 0;
        ReviewsAlert alert([&drawn] { ++drawn; return 0; }, [] { return false; }, QStringLiteral("100"));
        QVERIFY(!alert.showReviewHint());
        // Six days is past the five-day limit, where a draw of 0 would otherwise bring the hint.
        Clock::advance(6 * 86400);
        Q_EMIT Application::sharedApplication().didBecomeActive();
        QVERIFY(!alert.showReviewHint());
        QCOMPARE(drawn, 0);
        // Without a usable page not even the start date is stored, so the waiting time has not
        // begun.
        QVERIFY(!UserDefaults::standardUserDefaults().objectForKey(ReviewsAlert::kStartDateKey).isValid());
        alert.didSelectReviewHint();
        QVERIFY(m_launcher->starts().isEmpty());
    }
}

QTEST_MAIN(tst_ReviewsAlert)
#include "tst_ReviewsAlert.moc"
