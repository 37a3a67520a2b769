#include <QtTest>

#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "support/TestPaths.h"

namespace {

UserDefaults &defaults()
{
    return UserDefaults::standardUserDefaults();
}

QString defaultsFile()
{
    return Paths::preferencesDirectory() + "/defaults.ini";
}

} // namespace

class tst_UserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void testPathsPointEverythingAtATemporaryFolder()
    {
        QString root;
        {
            TestPaths paths;
            root = paths.root();
            QCOMPARE(Paths::root(), root);
            QCOMPARE(Paths::documentsDirectory(), root + "/Documents");
            QCOMPARE(Paths::cachesDirectory(), root + "/Caches");
            QCOMPARE(Paths::preferencesDirectory(), root + "/Preferences");
            defaults().setObject("kept in the temporary folder", "where");
            QVERIFY(defaults().synchronize());
            QVERIFY(QFileInfo::exists(root + "/Preferences/defaults.ini"));
        }
        QVERIFY(Paths::root() != root);
        QVERIFY(!QFileInfo::exists(root));
    }

    void foldersAreCreatedOnFirstUse()
    {
        TestPaths paths;
        const QDir root(paths.root());
        QVERIFY(!root.exists("Documents"));
        QVERIFY(!root.exists("Caches"));
        QVERIFY(QFileInfo(Paths::documentsDirectory()).isDir());
        QVERIFY(QFileInfo(Paths::cachesDirectory()).isDir());
        QVERIFY(QFileInfo(Paths::preferencesDirectory()).isDir());

        // A root that does not exist yet is made as well.
        Paths::setRoot(paths.root() + "/deeper/root");
        QCOMPARE(Paths::cachesDirectory(), paths.root() + "/deeper/root/Caches");
        QVERIFY(QFileInfo(Paths::cachesDirectory()).isDir());
    }

    void emptyRootMeansTheDefault()
    {
        const QByteArray saved = qgetenv("DEDERU_HOME");
        QTemporaryDir home;
        qputenv("DEDERU_HOME", home.path().toLocal8Bit());
        Paths::setRoot("/somewhere/else");
        QCOMPARE(Paths::root(), QStringLiteral("/somewhere/else"));
        Paths::setRoot({});
        QCOMPARE(Paths::root(), home.path());

        qunsetenv("DEDERU_HOME");
        QCOMPARE(Paths::root(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        if (!saved.isEmpty())
            qputenv("DEDERU_HOME", saved);
    }

    void registeredDefaultsAnswerUntilAValueIsStored()
    {
        TestPaths paths;
        defaults().registerDefaults({{"interval", 30}, {"title", "Registered"}});
        defaults().registerDefaults({{"interval", 60}}); // a later registration wins
        QCOMPARE(defaults().objectForKey("interval"), QVariant(60));
        QVERIFY(!defaults().hasStoredValue("interval"));

        defaults().setInteger(5, "interval");
        QVERIFY(defaults().hasStoredValue("interval"));
        QCOMPARE(defaults().integerForKey("interval"), 5);
        QCOMPARE(defaults().stringForKey("title"), QStringLiteral("Registered"));

        defaults().removeObjectForKey("interval");
        QVERIFY(!defaults().hasStoredValue("interval"));
        QCOMPARE(defaults().integerForKey("interval"), 60);

        defaults().setObject("stored", "title");
        defaults().setObject(QVariant(), "title"); // nothing stored: the key goes
        QVERIFY(!defaults().hasStoredValue("title"));
        QCOMPARE(defaults().stringForKey("title"), QStringLiteral("Registered"));

        QVERIFY(!defaults().objectForKey("missing").isValid());
        QCOMPARE(defaults().stringForKey("missing"), QString());
        QCOMPARE(defaults().boolForKey("missing"), false);
        QCOMPARE(defaults().integerForKey("missing"), 0);
        QCOMPARE(defaults().doubleForKey("missing"), 0.0);

        // reset drops registrations but keeps what was stored.
        defaults().setBool(true, "stored flag");
        defaults().reset();
        QVERIFY(!defaults().objectForKey("interval").isValid());
        QCOMPARE(defaults().objectForKey("stored flag"), QVariant(true));
    }

    void valuesComeBackFromTheFileWithTheirType_data()
    {
        QTest::addColumn<QVariant>("value");
        const QDateTime date(QDate(2014, 2, 28), QTime(23, 59, 58, 125), Qt::UTC);
        QTest::newRow("string") << QVariant(QStringLiteral("Webcams of Zürich, 日本"));
        QTest::newRow("string like a number") << QVariant(QStringLiteral("42"));
        QTest::newRow("string like true") << QVariant(QStringLiteral("true"));
        QTest::newRow("string with @") << QVariant(QStringLiteral("@Variant(x) and @ByteArray()"));
        QTest::newRow("empty string") << QVariant(QString());
        QTest::newRow("multi-line string") << QVariant(QStringLiteral("one\ntwo; three = 3, \"four\""));
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("int") << QVariant(-17);
        QTest::newRow("qint64") << QVariant(qint64(9007199254740993));
        QTest::newRow("double") << QVariant(2.5e-3);
        QTest::newRow("list") << QVariant(QVariantList{1, "two", true, 4.5});
        QTest::newRow("one-element list") << QVariant(QVariantList{42});
        QTest::newRow("empty list") << QVariant(QVariantList{});
        QTest::newRow("map") << QVariant(QVariantMap{{"name", "north"}, {"refresh", 60},
                                                     {"nested", QVariantMap{{"on", false}}}});
        QTest::newRow("binary data") << QVariant(QByteArray("\x00\x01\n\xff@ByteArray(", 16));
        QTest::newRow("date") << QVariant(date);
    }

    void valuesComeBackFromTheFileWithTheirType()
    {
        QFETCH(QVariant, value);
        QByteArray file;
        {
            TestPaths paths;
            defaults().setObject(value, "key");
            QCOMPARE(defaults().objectForKey("key"), value);
            QVERIFY(defaults().synchronize());

            // Reopened at the same place.
            defaults().reset();
            const QVariant reread = defaults().objectForKey("key");
            QCOMPARE(reread.metaType(), value.metaType());
            QCOMPARE(reread, value);

            QFile ini(defaultsFile());
            QVERIFY(ini.open(QIODevice::ReadOnly));
            file = ini.readAll();
        }
        // The same bytes at a fresh place, where nothing can answer from memory.
        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(file);
        ini.close();
        defaults().reset();
        const QVariant reread = defaults().objectForKey("key");
        QCOMPARE(reread.metaType(), value.metaType());
        QCOMPARE(reread, value);
    }

    void typedReadersConvert_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<double>("real");
        QTest::addColumn<QString>("string");
        QTest::newRow("true") << QVariant(true) << true << qint64(1) << 1.0 << "true";
        QTest::newRow("int") << QVariant(12) << true << qint64(12) << 12.0 << "12";
        QTest::newRow("zero") << QVariant(0) << false << qint64(0) << 0.0 << "0";
        QTest::newRow("double") << QVariant(2.75) << true << qint64(2) << 2.75 << "2.75";
        QTest::newRow("text YES") << QVariant("YES") << true << qint64(0) << 0.0 << "YES";
        QTest::newRow("text no") << QVariant("no") << false << qint64(0) << 0.0 << "no";
        QTest::newRow("text false") << QVariant("false") << false << qint64(0) << 0.0 << "false";
        QTest::newRow("text number") << QVariant(" 12 ") << true << qint64(12) << 12.0 << " 12 ";
        QTest::newRow("text real") << QVariant("2.5") << true << qint64(2) << 2.5 << "2.5";
        QTest::newRow("list") << QVariant(QVariantList{1}) << false << qint64(0) << 0.0 << "";
    }

    void typedReadersConvert()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, boolean);
        QFETCH(qint64, integer);
        QFETCH(double, real);
        QFETCH(QString, string);
        TestPaths paths;
        // Stored and registered values read alike.
        defaults().setObject(value, "stored");
        defaults().registerDefaults({{"registered", value}});
        for (const char *key : {"stored", "registered"}) {
            QCOMPARE(defaults().boolForKey(key), boolean);
            QCOMPARE(defaults().integerForKey(key), integer);
            QCOMPARE(defaults().doubleForKey(key), real);
            QCOMPARE(defaults().stringForKey(key), string);
        }
    }

    void valuesWrittenByHandReadAsText()
    {
        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nflag=true\ncount=12\nratio=0.5\nname=Alpine pass\n");
        ini.close();
        defaults().reset();
        QCOMPARE(defaults().objectForKey("count"), QVariant(QStringLiteral("12")));
        QVERIFY(defaults().boolForKey("flag"));
        QCOMPARE(defaults().integerForKey("count"), 12);
        QCOMPARE(defaults().doubleForKey("ratio"), 0.5);
        QCOMPARE(defaults().stringForKey("name"), QStringLiteral("Alpine pass"));
    }

    void valueWithoutAStoredFormIsRefused()
    {
        TestPaths paths;
        defaults().setObject("kept", "key");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("UserDefaults: cannot store"));
        defaults().setObject(QVariant::fromValue<QObject *>(this), "key");
        QCOMPARE(defaults().objectForKey("key"), QVariant("kept"));
    }

    void synchronizeReportsAFileThatCannotBeWritten()
    {
        TestPaths paths;
        // Not even root can write a file where a folder stands.
        QVERIFY(QDir().mkpath(defaultsFile()));
        defaults().reset();
        defaults().setObject("lost", "key");
        QVERIFY(!defaults().synchronize());

        // Once the way is clear again, the pending value is written and success reported.
        QVERIFY(QDir().rmdir(defaultsFile()));
        defaults().setObject("written", "key");
        QVERIFY(defaults().synchronize());
        defaults().reset();
        QCOMPARE(defaults().stringForKey("key"), QStringLiteral("written"));
    }

    void concurrentWritersAndReaders()
    {
        TestPaths paths;
        defaults().registerDefaults({{"shared", -1}});
        constexpr int threadCount = 4;
        constexpr int keysPerThread = 200;
        std::atomic<int> mismatches{0};
        QList<QThread *> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.append(QThread::create([t, &mismatches] {
                for (int i = 0; i < keysPerThread; ++i) {
                    const QString key = QString("thread%1/key%2").arg(t).arg(i);
                    defaults().setInteger(t * 1000 + i, key);
                    if (defaults().integerForKey(key) != t * 1000 + i)
                        ++mismatches;
                    defaults().setInteger(i, "shared");
                    defaults().objectForKey("shared");
                    if (i % 50 == 0)
                        defaults().synchronize();
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(mismatches.load(), 0);
        QVERIFY(defaults().synchronize());
        defaults().reset();
        for (int t = 0; t < threadCount; ++t) {
            for (int i = 0; i < keysPerThread; i += 37)
                QCOMPARE(defaults().integerForKey(QString("thread%1/key%2").arg(t).arg(i)), t * 1000 + i);
        }
        QCOMPARE(defaults().integerForKey("shared"), keysPerThread - 1);
    }
};

QTEST_GUILESS_MAIN(tst_UserDefaults)
#include "tst_UserDefaults.moc"
