#include <QTest>

#include "App/LaunchOptions.h"

// The one optional argument: a link of the program's schemes or a file to import; anything else
// is refused before the program starts.
class tst_LaunchOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void argument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("file");
        const int run = int(LaunchOptions::Action::Run);
        const int refuse = int(LaunchOptions::Action::Refuse);
        QTest::newRow("none") << QStringList{} << run << "" << "";
        QTest::newRow("link") << QStringList{"dederu://?id=1200000001"} << run << "dederu://?id=1200000001" << "";
        QTest::newRow("other scheme's link, upper case") << QStringList{"ZUVARIVOVU://?place=Paris"} << run
                                                         << "zuvarivovu://?place=Paris" << "";
        QTest::newRow("relative path") << QStringList{"Bookmarks.json"} << run << "" << "Bookmarks.json";
        QTest::newRow("absolute path") << QStringList{"/tmp/b c.json"} << run << "" << "/tmp/b c.json";
        QTest::newRow("file URL") << QStringList{"file:///tmp/b%20c.json"} << run << "" << "/tmp/b c.json";
        QTest::newRow("web address") << QStringList{"https://example.invalid/?place=Paris"} << refuse << "" << "";
        QTest::newRow("broken escape") << QStringList{"dederu://?place=%zz"} << refuse << "" << "";
        QTest::newRow("two") << QStringList{"a.json", "b.json"} << refuse << "" << "";
        QTest::newRow("with options") << QStringList{"--idiom", "tablet", "dederu://?place=Paris"} << run
                                      << "dederu://?place=Paris" << "";
    }
    void argument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, link);
        QFETCH(QString, file);
        const LaunchOptions options = LaunchOptions::parse(QStringList{QStringLiteral("dederu")} + arguments);
        QCOMPARE(int(options.action()), action);
        QCOMPARE(options.link().value_or(QUrl()).toString(), link);
        QCOMPARE(options.file().value_or(QString()), file);
    }

    void helpNamesTheArgument()
    {
        const LaunchOptions options = LaunchOptions::parse({QStringLiteral("dederu"), QStringLiteral("--help")});
        QVERIFY2(options.text().contains(QStringLiteral("[link|file]")), qPrintable(options.text()));
    }
};

QTEST_GUILESS_MAIN(tst_LaunchOptions)
#include "tst_LaunchOptions.moc"
