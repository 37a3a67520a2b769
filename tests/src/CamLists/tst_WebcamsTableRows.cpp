/*
 * Loads one page of the new-webcams list from a local fixture server, then puts the filled data
 * source behind a table and checks the rows that come out. The answer travels as a notice through
 * the shared NotificationCenter, and the test itself hands its data to the data source. The steps
 * build on each other: the server's configuration goes into the defaults before the request, and
 * the table is made once the 25 webcams are stored.
 */
#include <memory>

#include <QLabel>
#include <QTest>

#include "Interface/LoadMoreTableViewCell.h"
#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamsTableRows.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "support/DirectoryFixtureServer.h"
#include "support/TestPaths.h"

class tst_WebcamsTableRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void makesWebcamRowsAndTheLoadMoreRow();
};

void tst_WebcamsTableRows::makesWebcamRowsAndTheLoadMoreRow()
{
    TestPaths paths;
    DirectoryFixtureServer server;
    QVERIFY(server.start());
    UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
    WebcamsTravelDataSource dataSource;
    dataSource.setDataStorage(WebcamListTypeNew);
    bool answered = false;
    // Answers to other requests are dropped by the URL comparison. The flag is set after
    // processResultData, so the wait below ends with the rows already in place.
    NotificationCenter::defaultCenter().addObserver(this, WebcamTravelQueueController::kWebcamListAvailable,
                                                    [&](const Notification &notice) {
        const QVariantMap answer = notice.object.toMap();
        const QString url = answer.value(QStringLiteral("url")).toString();
        if (dataSource.compareCurrentURL(url)) {
            dataSource.processResultData(url, answer.value(QStringLiteral("data")).toByteArray());
            answered = true;
        }
    });
    WebcamListRequest request;
    request.type = WebcamListTypeNew;
    request.page = 1;
    dataSource.loadWebcams(request);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    NotificationCenter::defaultCenter().removeObserver(this);
    QCOMPARE(dataSource.count(), 25);

    WebcamsTableRows rows(&dataSource);
    TableView table;
    table.setRowHeight(WebcamCell::kHeight);
    table.resize(320, 480);
    table.setDataSource(&rows);
    table.reloadData();
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.numberOfSections(), 2);
    QCOMPARE(table.numberOfRowsInSection(0), 25);
    QCOMPARE(table.numberOfRowsInSection(1), 1);
    // IndexPath takes the row first and the section second: (2, 0) is the third webcam, (0, 1) the
    // load-more row.
    auto *cell = qobject_cast<WebcamCell *>(table.cellForRowAtIndexPath(IndexPath(2, 0)));
    QVERIFY(cell);
    QCOMPARE(cell->reuseIdentifier(), QStringLiteral("MainListCell"));
    QCOMPARE(cell->getWebcam(), dataSource.getWebcam(2));

    // The last row: load more, or loading more while the next page is on its way.
    table.scrollToRowAtIndexPath(IndexPath(0, 1), TableView::ScrollPositionBottom, false);
    auto *more = qobject_cast<LoadMoreTableViewCell *>(table.cellForRowAtIndexPath(IndexPath(0, 1)));
    QVERIFY(more);
    QVERIFY(more->loadMoreButtonText()->isVisibleTo(more));
    // Set by hand, with no second page requested; the reload makes the row take up the new state.
    dataSource.setCurrentlyLoadingMore(true);
    table.reloadData();
    // Fetched again because a reload may put another cell object in the row.
    more = qobject_cast<LoadMoreTableViewCell *>(table.cellForRowAtIndexPath(IndexPath(0, 1)));
    QVERIFY(more);
    QVERIFY(more->loadingIndicator()->isAnimating());
    // Lets outstanding list requests finish while the local server still exists.
    QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(), 20000);
}

QTEST_MAIN(tst_WebcamsTableRows)
#include "tst_WebcamsTableRows.moc"
