#include <memory>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Foundation/NotificationCenter.h"
#include "UI/Application.h"
#include "UI/Window.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

// The application judges its windows on the next turn of the event loop: a timer posted after the
// change runs after that judgement.
bool checksRan()
{
    auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(0, [ran] { *ran = true; });
    return QTest::qWaitFor([ran] { return *ran; }, kTimeout);
}

} // namespace

// The lifecycle notices follow the program's windows: shown, hidden, minimised, gone.
class TestApplication : public QObject {
    Q_OBJECT

    QStringList m_notices;
    QObject m_observer;

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *name : {Application::DidEnterBackgroundNotification, Application::WillEnterForegroundNotification,
                                 Application::DidBecomeActiveNotification, Application::WillTerminateNotification}) {
            const QString notice = QString::fromLatin1(name);
            NotificationCenter::defaultCenter().addObserver(&m_observer, notice,
                                                            [this, notice](const Notification &) { m_notices.append(notice); });
        }
    }

    void init() { m_notices.clear(); }

    void noticesFollowTheWindows()
    {
        Application &application = Application::sharedApplication();
        QCOMPARE(application.applicationState(), Application::State::Background);
        Window first;
        Window second;
        QCoreApplication::processEvents();
        QVERIFY(m_notices.isEmpty()); // windows that never showed: not launched yet

        first.show();
        QTRY_COMPARE_WITH_TIMEOUT(m_notices, QStringList{"ApplicationDidBecomeActiveNotification"}, kTimeout);
        QCOMPARE(application.applicationState(), Application::State::Active);

        // Another window still shows: no background.
        second.show();
        first.hide();
        QVERIFY(checksRan());
        QCOMPARE(m_notices.size(), 1);

        // Minimised counts as hidden.
        second.showMinimized();
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.last(), QStringLiteral("ApplicationDidEnterBackgroundNotification"), kTimeout);
        QCOMPARE(application.applicationState(), Application::State::Background);

        second.showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 4, kTimeout);
        QCOMPARE(m_notices.mid(2), (QStringList{"ApplicationWillEnterForegroundNotification",
                                                "ApplicationDidBecomeActiveNotification"}));

        // A window hidden and shown again in one turn is no trip to the background.
        second.hide();
        second.show();
        QVERIFY(checksRan());
        QCOMPARE(m_notices.size(), 4);

        // Losing the focus is not the background either.
        first.show();
        first.activateWindow();
        second.activateWindow();
        QVERIFY(checksRan());
        QCOMPARE(m_notices.size(), 4);
    }

    void lastWindowGoneIsTheBackground()
    {
        {
            Window window;
            window.show();
            QTRY_COMPARE_WITH_TIMEOUT(Application::sharedApplication().applicationState(), Application::State::Active, kTimeout);
            m_notices.clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_notices, QStringList{"ApplicationDidEnterBackgroundNotification"}, kTimeout);
    }

    void willTerminateOnceAtQuit()
    {
        QSignalSpy terminating(&Application::sharedApplication(), &Application::willTerminate);
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(terminating.count(), 1);
        QCOMPARE(m_notices, QStringList{"ApplicationWillTerminateNotification"});
    }
};

QTEST_MAIN(TestApplication)
#include "tst_Application.moc"
