#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "Foundation/Clock.h"
#include "Services/NetworkIndicator.h"

class tst_ApplicationDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void changeTimesStartAtNeverChanged();
    void installedDelegateAnswersUntilItGoes();
    void bookmarkAddedSetsTheChangeTime();
    void requestCountsDriveTheNetworkIndicator();
};

void tst_ApplicationDelegate::cleanup()
{
    ApplicationDelegate::setShared(nullptr);
    Clock::useSystemTime();
}

void tst_ApplicationDelegate::changeTimesStartAtNeverChanged()
{
    const ApplicationDelegate delegate;
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1.0);
    QCOMPARE(delegate.lastCollectionsChangeTimestamp(), 1.0);
    QCOMPARE(delegate.lastSearchHistoryChangeTimestamp(), 1.0);
    QVERIFY(!delegate.isBookmarkAdded());
}

void tst_ApplicationDelegate::installedDelegateAnswersUntilItGoes()
{
    ApplicationDelegate *fallback = ApplicationDelegate::shared();
    QVERIFY(fallback);
    QCOMPARE(ApplicationDelegate::shared(), fallback);
    {
        ApplicationDelegate installed;
        ApplicationDelegate::setShared(&installed);
        QCOMPARE(ApplicationDelegate::shared(), &installed);
    }
    QCOMPARE(ApplicationDelegate::shared(), fallback);
}

void tst_ApplicationDelegate::bookmarkAddedSetsTheChangeTime()
{
    ApplicationDelegate delegate;
    Clock::setFixedSeconds(1700000000.75);
    delegate.setBookmarkAdded();
    QVERIFY(delegate.isBookmarkAdded());
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1700000000.75);
    QCOMPARE(delegate.getLastBookmarkChangeTimestamp(), 1700000000);
    delegate.resetBookmarkAdded();
    QVERIFY(!delegate.isBookmarkAdded());
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1700000000.75);
}

void tst_ApplicationDelegate::requestCountsDriveTheNetworkIndicator()
{
    NetworkIndicator &indicator = NetworkIndicator::shared();
    indicator.resetNetworkUse();
    ApplicationDelegate delegate;
    delegate.increaseNumberOfRequestsRunning();
    delegate.increaseNumberOfRequestsRunning();
    QCOMPARE(indicator.count(), 2);
    QVERIFY(indicator.isIndicatorVisible());
    delegate.decreaseNumberOfRequestsRunning();
    delegate.decreaseNumberOfRequestsRunning();
    delegate.decreaseNumberOfRequestsRunning();
    QCOMPARE(indicator.count(), 0);
    QVERIFY(!indicator.isIndicatorVisible());
}

QTEST_GUILESS_MAIN(tst_ApplicationDelegate)
#include "tst_ApplicationDelegate.moc"
