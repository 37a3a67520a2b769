/*
 * Checks how loosely typed request values become the typed fields of WebcamListRequest, and how
 * the span and width of a map area become a zoom level.
 */
#include <QTest>

#include "DataModel/WebcamListRequest.h"

class tst_WebcamListRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsKeysOfTheirKind();
    void zoomLevelOfAMapArea_data();
    void zoomLevelOfAMapArea();
};

void tst_WebcamListRequest::readsKeysOfTheirKind()
{
    // Numbers may arrive as texts, so "2" gives 2 and "8.25" gives 8.25, and a fraction is cut for
    // a whole-number field, so 9.7 gives 9. "north" leaves its field unset, just as the absent
    // bottomlongitude does, and the number 5 is not turned into a query text.
    const WebcamListRequest request = WebcamListRequest::fromDictionary(
        {{QStringLiteral("type"), 11}, {QStringLiteral("page"), QStringLiteral("2")},
         {QStringLiteral("latitude"), 47.5}, {QStringLiteral("longitude"), QStringLiteral("8.25")},
         {QStringLiteral("bottomlatitude"), QStringLiteral("north")}, {QStringLiteral("zoomlevel"), 9.7},
         {QStringLiteral("queryString"), 5}, {QStringLiteral("other"), 1}});
    QCOMPARE(request.type, 11);
    QCOMPARE(request.page, std::optional<int>(2));
    QCOMPARE(request.latitude, std::optional<double>(47.5));
    QCOMPARE(request.longitude, std::optional<double>(8.25));
    QVERIFY(!request.bottomlatitude);
    QVERIFY(!request.bottomlongitude);
    QCOMPARE(request.zoomlevel, std::optional<int>(9));
    QVERIFY(!request.queryString);
}

void tst_WebcamListRequest::zoomLevelOfAMapArea_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("zoom");

    // The row names give the level before and after the mapping: 10 goes out as 11 and 12 as 14,
    // while 9 is kept.
    QTest::newRow("1 degree on 320 points: 9 stays") << 1.0 << 320.0 << 9;
    QTest::newRow("0.1 degree: 12 sent as 14") << 0.1 << 320.0 << 14;
    QTest::newRow("0.5 degree: 10 sent as 11") << 0.5 << 320.0 << 11;
    QTest::newRow("0.25 degree: 11 sent as 12") << 0.25 << 320.0 << 12;
    QTest::newRow("4 degrees: 7 sent as 6") << 4.0 << 320.0 << 6;
    QTest::newRow("whole world on a tablet: 2 sent as 1") << 360.0 << 768.0 << 1;
    // With a zero width or a zero span there is no scale to work out, and the level is 0.
    QTest::newRow("no width") << 1.0 << 0.0 << 0;
    QTest::newRow("no span") << 0.0 << 320.0 << 0;
}

void tst_WebcamListRequest::zoomLevelOfAMapArea()
{
    QFETCH(double, span);
    QFETCH(double, width);
    QFETCH(int, zoom);
    QCOMPARE(WebcamListRequest::zoomLevel(span, width), zoom);
}

QTEST_GUILESS_MAIN(tst_WebcamListRequest)
#include "tst_WebcamListRequest.moc"
