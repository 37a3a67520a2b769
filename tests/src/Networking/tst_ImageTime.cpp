/*
 * Checks how ImageTime::fromHeaders turns HTTP headers and a given present moment into an image
 * time, the source it came from and a flag for an unreadable Last-Modified. The check runs once
 * for each table row, and a row states the expected time as seconds before the fixed kNow. The
 * dates in the headers are built from kNow too, so no expectation depends on the system clock.
 */
#include <QTest>

#include "Networking/ImageTime.h"

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::UTC);

QString httpDate(const QDateTime &time)
{
    // The C locale gives English day and month names whatever the system's language, and the
    // quotes keep the M of GMT from being read as a month. kNow gives "Sun, 10 Mar 2024 12:00:00
    // GMT".
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

QString beforeNow(qint64 seconds)
{
    return httpDate(kNow.addSecs(-seconds));
}

} // namespace

class tst_ImageTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromHeaders_data();
    void fromHeaders();
};

void tst_ImageTime::fromHeaders_data()
{
    QTest::addColumn<QVariantMap>("headers");
    // Qt Test checks a value's type against its column, so int literals are wrapped in qint64, and
    // hour and day are declared as qint64.
    QTest::addColumn<qint64>("secondsBeforeNow");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("unreadable");

    const int lastModified = int(ImageTime::Source::LastModified);
    const int age = int(ImageTime::Source::Age);
    const int date = int(ImageTime::Source::Date);
    const int now = int(ImageTime::Source::Now);
    const qint64 hour = 3600;
    const qint64 day = 86400;

    QTest::newRow("Last-Modified alone") << QVariantMap{{"Last-Modified", beforeNow(500)}} << qint64(500) << lastModified << false;
    QTest::newRow("header names in any case") << QVariantMap{{"last-modified", beforeNow(500)}} << qint64(500) << lastModified << false;
    // The server's clock runs 10 s behind ours: the image time moves onto our clock.
    QTest::newRow("Date gives the clock offset")
        << QVariantMap{{"Last-Modified", beforeNow(510)}, {"Date", beforeNow(10)}} << qint64(500) << lastModified << false;
    // The gap is 176400 s; the two added days of 86400 s leave 3600 s.
    QTest::newRow("two days and one hour before Date gain two days")
        << QVariantMap{{"Last-Modified", beforeNow(2 * day + hour)}, {"Date", httpDate(kNow)}} << hour << lastModified << false;
    QTest::newRow("exactly one day before Date gains one day")
        << QVariantMap{{"Last-Modified", beforeNow(day)}, {"Date", httpDate(kNow)}} << qint64(0) << lastModified << false;
    QTest::newRow("23 hours before Date stay")
        << QVariantMap{{"Last-Modified", beforeNow(23 * hour)}, {"Date", httpDate(kNow)}} << 23 * hour << lastModified << false;
    // One or two days are made good, but a gap of three is taken as the image's real age.
    QTest::newRow("three days before Date stay")
        << QVariantMap{{"Last-Modified", beforeNow(3 * day)}, {"Date", httpDate(kNow)}} << 3 * day << lastModified << false;
    QTest::newRow("299 days old") << QVariantMap{{"Last-Modified", beforeNow(299 * day)}} << 299 * day << lastModified << false;
    // The time becomes kNow while the source stays LastModified: the header could be read, only
    // its value was refused.
    QTest::newRow("301 days old is a wrong clock") << QVariantMap{{"Last-Modified", beforeNow(301 * day)}} << qint64(0) << lastModified << false;
    QTest::newRow("unreadable Date is ignored")
        << QVariantMap{{"Last-Modified", beforeNow(500)}, {"Date", "yesterday"}} << qint64(500) << lastModified << false;
    QTest::newRow("Age alone") << QVariantMap{{"Age", "120"}} << qint64(120) << age << false;
    QTest::newRow("Age of 300 days") << QVariantMap{{"Age", QString::number(300 * day)}} << 300 * day << age << false;
    QTest::newRow("Age of 301 days is a wrong clock") << QVariantMap{{"Age", QString::number(301 * day)}} << qint64(0) << age << false;
    // The largest qint64: it must end as kNow like other ages that are too great, not overflow.
    QTest::newRow("Age past any date") << QVariantMap{{"Age", "9223372036854775807"}} << qint64(0) << age << false;
    QTest::newRow("nothing") << QVariantMap{} << qint64(0) << now << false;
    QTest::newRow("Date alone is not the image's time") << QVariantMap{{"Date", beforeNow(5)}} << qint64(0) << now << false;
    QTest::newRow("empty Last-Modified counts as absent") << QVariantMap{{"Last-Modified", ""}, {"Age", "30"}} << qint64(30) << age << false;
    QTest::newRow("unreadable Last-Modified falls back to Age")
        << QVariantMap{{"Last-Modified", "last Tuesday"}, {"Age", "60"}, {"Date", beforeNow(5)}} << qint64(60) << age << true;
    // The date is well formed but for its zone, CET. Date, ignored when it stands alone, serves
    // here because Last-Modified was present but unreadable and there is no Age.
    QTest::newRow("unreadable Last-Modified falls back to Date")
        << QVariantMap{{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 CET"}, {"Date", beforeNow(5)}} << qint64(5) << date << true;
    QTest::newRow("unreadable Last-Modified and Age fall back to now")
        << QVariantMap{{"Last-Modified", "0"}, {"Age", "soon"}} << qint64(0) << now << true;
}

void tst_ImageTime::fromHeaders()
{
    QFETCH(QVariantMap, headers);
    QFETCH(qint64, secondsBeforeNow);
    const ImageTime::Result result = ImageTime::fromHeaders(headers, kNow);
    QCOMPARE(result.time, kNow.addSecs(-secondsBeforeNow));
    QTEST(int(result.source), "source");
    QTEST(result.lastModifiedUnreadable, "unreadable");
}

QTEST_GUILESS_MAIN(tst_ImageTime)
#include "tst_ImageTime.moc"
