/*
 * Feeds FileNames::sanitized a table of names, with "fallback" as the name to use when nothing
 * usable is left, and compares the result with the expected text. The data slot fills the rows,
 * and Qt Test calls the test slot once per row, which also checks that no slash and no two dots in
 * a row remain.
 */
#include <QTest>

#include "Foundation/FileNames.h"

class tst_FileNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leavesOneNameInsideTheFolder_data();
    void leavesOneNameInsideTheFolder();
};

void tst_FileNames::leavesOneNameInsideTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Zürich Lake.jpg" << "Zürich Lake.jpg";
    QTest::newRow("climbs out") << "../../x" << "x";
    QTest::newRow("climbs out with extension") << "../../x.jpg" << "x.jpg";
    QTest::newRow("absolute") << "/etc/passwd" << "etc passwd";
    QTest::newRow("backslashes") << "..\\..\\boot.ini" << "boot.ini";
    QTest::newRow("dots inside") << "a..b....c" << "a.b.c";
    QTest::newRow("hidden file") << ".bashrc" << "bashrc";
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.jpg") << "a b c .jpg";
    QTest::newRow("only dots") << "../.." << "fallback";
    QTest::newRow("empty") << "" << "fallback";
    // Three hundred letters go in and kMaxLength come out, so the row tests the cut just as long
    // as kMaxLength stays below 300.
    QTest::newRow("long") << QString(300, QLatin1Char('a')) << QString(FileNames::kMaxLength, QLatin1Char('a'));
}

void tst_FileNames::leavesOneNameInsideTheFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString sanitized = FileNames::sanitized(name, QStringLiteral("fallback"));
    QCOMPARE(sanitized, expected);
    QVERIFY(!sanitized.contains(QLatin1Char('/')));
    QVERIFY(!sanitized.contains(QLatin1String("..")));
}

QTEST_GUILESS_MAIN(tst_FileNames)
#include "tst_FileNames.moc"
