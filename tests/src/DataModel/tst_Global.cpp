#include <QColor>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QTest>

#include "DataModel/Global.h"
#include "Foundation/Clock.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/Paths.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

QString regressionText(const char *name)
{
    QFile file(TestFolders::regressions() + QStringLiteral("/fuzz_text_helpers/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("1");
}

} // namespace

class tst_Global : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void cacheDirectoryFollowsRoot();
    void safeDecode();
    void md5_data();
    void md5();
    void httpDate_data();
    void httpDate();
    void rfc850TwoDigitYear_data();
    void rfc850TwoDigitYear();
    void distanceUnitAndRange_data();
    void distanceUnitAndRange();
    void roundCornersCutsCorners();
    void roundCornersZeroRadiusAndNull();
    void ids_data();
    void ids();
    void isNumber_data();
    void isNumber();
};

void tst_Global::cleanup()
{
    Clock::useSystemTime();
}

void tst_Global::cacheDirectoryFollowsRoot()
{
    QString first;
    {
        TestPaths paths;
        first = Global::stringWithCacheDirectory();
        QCOMPARE(first, Paths::cachesDirectory() + "/images");
        QVERIFY(first.startsWith(paths.root()));
    }
    TestPaths other;
    QVERIFY(Global::stringWithCacheDirectory().startsWith(other.root()));
    QVERIFY(Global::stringWithCacheDirectory() != first);
}

void tst_Global::safeDecode()
{
    KeyedUnarchiver coder(KeyedArchiver::archivedData(QStringLiteral("title"), QStringLiteral("Garden cam")));
    QCOMPARE(Global::safeDecode(coder, QStringLiteral("title")).toString(), QStringLiteral("Garden cam"));
    QVERIFY(!Global::safeDecode(coder, QStringLiteral("missing")).isValid());

    KeyedUnarchiver garbage(QByteArrayLiteral("bplist00 but not really"));
    QVERIFY(!Global::safeDecode(garbage, QStringLiteral("title")).isValid());
}

void tst_Global::md5_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // RFC 1321 test suite, plus UTF-8 texts.
    QTest::newRow("empty") << "" << "D41D8CD98F00B204E9800998ECF8427E";
    QTest::newRow("a") << "a" << "0CC175B9C0F1B6A831C399E269772661";
    QTest::newRow("abc") << "abc" << "900150983CD24FB0D6963F7D28E17F72";
    QTest::newRow("message digest") << "message digest" << "F96B697D7CB7938D525A2F31AAF161D0";
    QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz" << "C3FCD3D76192E4007DFB496CCA67E13B";
    QTest::newRow("utf-8") << QString::fromUtf8("Zürich") << "103A821A3A6A0B923C9F74A39662BB51";
    QTest::newRow("null text") << QString() << "1234567890123456";
}

void tst_Global::md5()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(Global::md5(text), digest);
}

void tst_Global::httpDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date

    const QDateTime example = utc(1994, 11, 6, 8, 49, 37);
    QTest::newRow("rfc 1123") << "Sun, 06 Nov 1994 08:49:37 GMT" << example;
    QTest::newRow("rfc 850") << "Sunday, 06-Nov-94 08:49:37 GMT" << example;
    QTest::newRow("asctime padded day") << "Sun Nov  6 08:49:37 1994" << example;
    QTest::newRow("asctime two-digit day") << "Sun Nov 06 08:49:37 1994" << example;
    QTest::newRow("weekday not checked") << "Wed, 06 Nov 1994 08:49:37 GMT" << example;
    QTest::newRow("every month") << "Fri, 31 Dec 1999 23:59:59 GMT" << utc(1999, 12, 31, 23, 59, 59);

    const QDateTime none;
    QTest::newRow("asctime one blank before one digit") << "Sun Nov 6 08:49:37 1994" << none;
    QTest::newRow("UTC instead of GMT") << "Sun, 06 Nov 1994 08:49:37 UTC" << none;
    QTest::newRow("lower-case month") << "Sun, 06 nov 1994 08:49:37 GMT" << none;
    QTest::newRow("upper-case month") << "Sun, 06 NOV 1994 08:49:37 GMT" << none;
    QTest::newRow("lower-case weekday") << "sun, 06 Nov 1994 08:49:37 GMT" << none;
    QTest::newRow("leading blank") << " Sun, 06 Nov 1994 08:49:37 GMT" << none;
    QTest::newRow("trailing blank") << "Sun, 06 Nov 1994 08:49:37 GMT " << none;
    QTest::newRow("double blank") << "Sun,  06 Nov 1994 08:49:37 GMT" << none;
    QTest::newRow("one-digit day") << "Sun, 6 Nov 1994 08:49:37 GMT" << none;
    QTest::newRow("one-digit hour") << "Sun, 06 Nov 1994 8:49:37 GMT" << none;
    QTest::newRow("two-digit year in rfc 1123") << "Sun, 06 Nov 94 08:49:37 GMT" << none;
    QTest::newRow("long weekday in rfc 1123") << "Sunday, 06 Nov 1994 08:49:37 GMT" << none;
    QTest::newRow("short weekday in rfc 850") << "Sun, 06-Nov-94 08:49:37 GMT" << none;
    QTest::newRow("offset zone") << "Sun, 06 Nov 1994 08:49:37 +0000" << none;
    QTest::newRow("iso date") << "1994-11-06T08:49:37Z" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("longer than the buffer") << "Sun, 06 Nov 1994 08:49:37 GMT" + QString(300, u' ') << none;

    // Out-of-range fields roll over.
    QTest::newRow("leap second") << "Sat, 31 Dec 2016 23:59:60 GMT" << utc(2017, 1, 1, 0, 0, 0);
    QTest::newRow("31 February") << "Sun, 31 Feb 2021 25:00:00 GMT" << utc(2021, 3, 4, 1, 0, 0);
}

void tst_Global::httpDate()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    Clock::setFixed(utc(2025, 6, 15, 12, 0, 0));
    const std::optional<QDateTime> parsed = Global::dateFromHttpDateString(text);
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed) {
        QCOMPARE(*parsed, expected);
        QCOMPARE(parsed->offsetFromUtc(), 0);
    }
}

void tst_Global::rfc850TwoDigitYear_data()
{
    QTest::addColumn<int>("nowYear");
    QTest::addColumn<QString>("twoDigits");
    QTest::addColumn<int>("year");
    QTest::newRow("2025: 05") << 2025 << "05" << 2005;
    QTest::newRow("2025: 25") << 2025 << "25" << 2025;
    QTest::newRow("2025: 00") << 2025 << "00" << 2000;
    QTest::newRow("2025: 75, 50 years ahead") << 2025 << "75" << 2075;
    QTest::newRow("2025: 76, past") << 2025 << "76" << 1976;
    QTest::newRow("2025: 99") << 2025 << "99" << 1999;
    QTest::newRow("2060: 99 ahead") << 2060 << "99" << 2099;
    QTest::newRow("2125: 99 past") << 2125 << "99" << 2099;
    QTest::newRow("2125: 75") << 2125 << "75" << 2175;
}

void tst_Global::rfc850TwoDigitYear()
{
    QFETCH(int, nowYear);
    QFETCH(QString, twoDigits);
    QFETCH(int, year);
    Clock::setFixed(utc(nowYear, 6, 15, 12, 0, 0));
    const std::optional<QDateTime> parsed =
        Global::dateFromHttpDateString(QStringLiteral("Monday, 03-Jan-%1 10:20:30 GMT").arg(twoDigits));
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, utc(year, 1, 3, 10, 20, 30));
}

void tst_Global::distanceUnitAndRange_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("range");
    QTest::newRow("metric") << QLocale(QLocale::German, QLocale::Switzerland) << "km" << 200;
    QTest::newRow("us") << QLocale(QLocale::English, QLocale::UnitedStates) << "miles" << 130;
    QTest::newRow("uk") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "miles" << 130;
}

void tst_Global::distanceUnitAndRange()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, unit);
    QFETCH(int, range);
    QCOMPARE(Global::getDistanceType(locale), unit);
    QCOMPARE(Global::getNearbyRange(locale), range);
    QCOMPARE(Global::getDistanceType(), Global::getDistanceType(QLocale::system()));
    QCOMPARE(Global::getNearbyRange(), Global::getNearbyRange(QLocale::system()));
}

void tst_Global::roundCornersCutsCorners()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    const QImage rounded = Global::roundCornersOfImage(image, 20);

    QCOMPARE(rounded.size(), image.size());
    QCOMPARE(rounded.format(), QImage::Format_ARGB32_Premultiplied);
    for (const QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 79), QPoint(119, 79), QPoint(3, 3)})
        QCOMPARE(qAlpha(rounded.pixel(corner)), 0);
    QCOMPARE(rounded.pixelColor(60, 40), QColor(200, 30, 40));
    // The straight edges between the corners stay.
    QCOMPARE(qAlpha(rounded.pixel(60, 0)), 255);
    QCOMPARE(qAlpha(rounded.pixel(0, 40)), 255);
    // The source is left alone.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
}

void tst_Global::roundCornersZeroRadiusAndNull()
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QImage plain = Global::roundCornersOfImage(image, 0);
    QCOMPARE(plain.size(), image.size());
    QCOMPARE(plain.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(plain.pixelColor(9, 9), QColor(Qt::blue));

    QVERIFY(Global::roundCornersOfImage(QImage(), 8).isNull());
}

void tst_Global::ids_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("directoryId");
    QTest::addColumn<bool>("fileSafe");
    QTest::newRow("directory id") << "1234567890" << true << true;
    QTest::newRow("beyond 32 bits") << "12345678901" << true << true;
    QTest::newRow("eighteen digits") << "999999999999999999" << true << true;
    QTest::newRow("largest 64-bit") << "9223372036854775807" << true << true;
    QTest::newRow("nineteen nines") << "9999999999999999999" << false << false;
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << false;
    QTest::newRow("zero") << "0" << true << true;
    QTest::newRow("leading zero") << "01" << false << false;
    QTest::newRow("zero twice") << "00" << false << false;
    QTest::newRow("303 characters found by fuzzing") << regressionText("directory-id-with-leading-zeros.txt") << false << false;
    QTest::newRow("uuid upper") << "0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44" << false << true;
    QTest::newRow("uuid lower") << "0f6a7e0c-3d1b-4e25-9c0b-7a1e5b2c9d44" << false << true;
    QTest::newRow("uuid in braces") << "{0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44}" << false << false;
    QTest::newRow("uuid with slash") << "0F6A7E0C-3D1B-4E25-9C0B/7A1E5B2C9D44" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("signed") << "-12" << false << false;
    QTest::newRow("blank") << " 12" << false << false;
    QTest::newRow("path") << "../../etc/passwd" << false << false;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣") << false << false;
}

void tst_Global::ids()
{
    QFETCH(QString, id);
    QFETCH(bool, directoryId);
    QFETCH(bool, fileSafe);
    QCOMPARE(Global::isDirectoryId(id), directoryId);
    QCOMPARE(Global::isFileSafeId(id), fileSafe);
}

void tst_Global::isNumber_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("number");
    QTest::newRow("int") << QVariant(3) << true;
    QTest::newRow("qint64") << QVariant(qint64(3)) << true;
    QTest::newRow("double") << QVariant(2.5) << true;
    QTest::newRow("bool") << QVariant(true) << true;
    QTest::newRow("text") << QVariant(QStringLiteral("30")) << false;
    QTest::newRow("invalid") << QVariant() << false;
    QTest::newRow("list") << QVariant(QVariantList{1}) << false;
}

void tst_Global::isNumber()
{
    QFETCH(QVariant, value);
    QFETCH(bool, number);
    QCOMPARE(Global::isNumber(value), number);
}

QTEST_GUILESS_MAIN(tst_Global)
#include "tst_Global.moc"
