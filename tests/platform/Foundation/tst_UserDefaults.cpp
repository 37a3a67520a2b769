#include <QScopeGuard>
#include <QtTest>

#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "support/TestPaths.h"

namespace {

// Bound of the wait for the writer threads, one a busy machine meets under the sanitizers.
constexpr int kThreadTimeout = 120000;

UserDefaults &defaults()
{
    return UserDefaults::standardUserDefaults();
}

QString defaultsFile()
{
    return Paths::preferencesDirectory() + "/defaults.ini";
}

// The store starts from a file of these bytes, its problems unheard.
bool startFrom(const QByteArray &written)
{
    QFile ini(defaultsFile());
    if (!ini.open(QIODevice::WriteOnly) || ini.write(written) != written.size())
        return false;
    ini.close();
    defaults().reset();
    defaults().setProblemHandler([](const QString &) {});
    return true;
}

QByteArray savedFile()
{
    QFile ini(defaultsFile());
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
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
        QTest::addColumn<QString>("line"); // as a person reads it in the file
        const QDateTime date(QDate(2014, 2, 28), QTime(23, 59, 58, 125), Qt::UTC);
        QTest::newRow("string") << QVariant(QStringLiteral("Webcams of Zürich, 日本")) << "key=Webcams of Zürich, 日本";
        QTest::newRow("string like a number") << QVariant(QStringLiteral("42")) << "key=\"42\"";
        QTest::newRow("string like true") << QVariant(QStringLiteral("true")) << "key=\"true\"";
        QTest::newRow("string like a date") << QVariant(QStringLiteral("2014-02-28T23:59:58Z")) << "key=\"2014-02-28T23:59:58Z\"";
        QTest::newRow("string like a list") << QVariant(QStringLiteral("[1]")) << "key=\"[1]\"";
        QTest::newRow("string with @") << QVariant(QStringLiteral("@Variant(x) and @ByteArray()"))
                                       << "key=\"@Variant(x) and @ByteArray()\"";
        QTest::newRow("string in quotes") << QVariant(QStringLiteral("\"quoted\"")) << "key=\"\\\"quoted\\\"\"";
        QTest::newRow("string with edge blanks") << QVariant(QStringLiteral(" padded ")) << "key=\" padded \"";
        QTest::newRow("address") << QVariant(QStringLiteral("http://127.0.0.1:8642/a?b=c#d; e"))
                                 << "key=http://127.0.0.1:8642/a?b=c#d; e";
        QTest::newRow("empty string") << QVariant(QString()) << "key=";
        QTest::newRow("multi-line string") << QVariant(QStringLiteral("one\ntwo; three = 3, \"four\""))
                                           << "key=\"one\\ntwo; three = 3, \\\"four\\\"\"";
        // Control characters stand escaped: raw, they would make the line, once the whole file, unreadable.
        QTest::newRow("string with DEL") << QVariant(QStringLiteral("Genève\u007F")) << "key=\"Genève\\u007f\"";
        QTest::newRow("string with a C1 control") << QVariant(QStringLiteral("a\u0085b")) << "key=\"a\\u0085b\"";
        QTest::newRow("string with a lone surrogate") << QVariant(QString(QChar(0xD800)) + "x") << "key=\"\\ud800x\"";
        QTest::newRow("string with a tab and an emoji") << QVariant(QStringLiteral("a\tb \U0001F600"))
                                                        << "key=\"a\\tb \U0001F600\"";
        QTest::newRow("true") << QVariant(true) << "key=true";
        QTest::newRow("false") << QVariant(false) << "key=false";
        QTest::newRow("int") << QVariant(-17) << "key=-17";
        QTest::newRow("qint64") << QVariant(qint64(9007199254740993)) << "key=9007199254740993";
        QTest::newRow("double") << QVariant(2.5e-3) << "key=0.0025";
        QTest::newRow("whole double") << QVariant(3.0) << "key=3.0";
        QTest::newRow("list") << QVariant(QVariantList{1, "two", true, 4.5}) << "key=[1,\"two\",true,4.5]";
        QTest::newRow("one-element list") << QVariant(QVariantList{42}) << "key=[42]";
        QTest::newRow("empty list") << QVariant(QVariantList{}) << "key=[]";
        QTest::newRow("map") << QVariant(QVariantMap{{"name", "north"}, {"refresh", 60},
                                                     {"nested", QVariantMap{{"on", false}}}})
                             << "key={\"name\":\"north\",\"nested\":{\"on\":false},\"refresh\":60}";
        QTest::newRow("binary data") << QVariant(QByteArray("\x00\x01\n\xff@ByteArray(", 16))
                                     << "key=@bytes(AAEK/0BCeXRlQXJyYXkoAA==)";
        QTest::newRow("date") << QVariant(date) << "key=2014-02-28T23:59:58.125Z";
    }

    void valuesComeBackFromTheFileWithTheirType()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, line);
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
        QCOMPARE(QString::fromUtf8(file), "[General]\n" + line + "\n");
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

    void valuesWrittenByHandReadWithTheirType_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("flag") << "true" << QVariant(true);
        QTest::newRow("number") << "12" << QVariant(12);
        QTest::newRow("negative real") << "-0.5" << QVariant(-0.5);
        QTest::newRow("text") << "Alpine pass" << QVariant("Alpine pass");
        QTest::newRow("number in quotes") << "\"12\"" << QVariant("12");
        QTest::newRow("unclosed quote") << "\"12" << QVariant("\"12");
        QTest::newRow("blanks around") << "   15   " << QVariant(15);
        QTest::newRow("date") << "2024-05-01T12:30:00+02:00"
                              << QVariant(QDateTime(QDate(2024, 5, 1), QTime(10, 30), Qt::UTC));
        QTest::newRow("word for a flag") << "yes" << QVariant("yes");
        QTest::newRow("digits beyond 64 bits") << "123456789012345678901234567890"
                                               << QVariant("123456789012345678901234567890");
        QTest::newRow("broken list") << "[1, 2" << QVariant("[1, 2");
        QTest::newRow("broken binary data") << "@bytes(***)" << QVariant("@bytes(***)");
    }

    void valuesWrittenByHandReadWithTheirType()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(("; my settings\r\n[General]\r\nkey = " + text + "\r\n").toUtf8());
        ini.close();
        defaults().reset();
        const QVariant read = defaults().objectForKey("key");
        QCOMPARE(read.metaType(), value.metaType());
        QCOMPARE(read, value);
    }

    void savingKeepsThePersonsTextAndUnknownKeys()
    {
        TestPaths paths;
        const QByteArray written = "; Settings of Dederu+, edited by hand\n"
                                   "\n"
                                   "[General]\n"
                                   "# the level I like\n"
                                   "GlobalLogLevel = 7\n"
                                   "SomethingNewer=keep me\n"
                                   "LastMainTabIndex=2\n"
                                   "\n"
                                   "[Other]\n"
                                   "colour = blue\n";
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(written);
        ini.close();
        defaults().reset();
        QCOMPARE(defaults().objectForKey("Other/colour"), QVariant("blue"));

        defaults().setInteger(3, "GlobalLogLevel");
        defaults().setBool(true, "RemoteLogViewerEnabled");
        defaults().setObject("red", "Other/colour");
        defaults().setObject("round", "Other/shape");
        defaults().removeObjectForKey("LastMainTabIndex");
        QVERIFY(defaults().synchronize());

        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(ini.readAll()), QStringLiteral("; Settings of Dederu+, edited by hand\n"
                                                                  "\n"
                                                                  "[General]\n"
                                                                  "# the level I like\n"
                                                                  "GlobalLogLevel = 3\n"
                                                                  "SomethingNewer=keep me\n"
                                                                  "RemoteLogViewerEnabled=true\n"
                                                                  "\n"
                                                                  "[Other]\n"
                                                                  "colour = red\n"
                                                                  "shape=round\n"));
        ini.close();
        defaults().reset();
        QCOMPARE(defaults().objectForKey("SomethingNewer"), QVariant("keep me"));
        QCOMPARE(defaults().objectForKey("GlobalLogLevel"), QVariant(3));
        QVERIFY(!defaults().hasStoredValue("LastMainTabIndex"));
    }

    // Every start writes the values it keeps; the file is saved only for one that differs from
    // what stands in it (a save waits for the disk).
    void valuesWrittenAsTheyStandLeaveTheFileAlone()
    {
        TestPaths paths;
        QVERIFY(startFrom("[General]\nGlobalLogLevel = 7\nplace=Z\xc3\xbcrich\nshown=true\n"));
        const QDateTime longAgo(QDate(2020, 1, 1), QTime(12, 0), QTimeZone::utc());
        {
            QFile ini(defaultsFile());
            QVERIFY(ini.open(QIODevice::ReadWrite));
            QVERIFY(ini.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        const QByteArray before = savedFile();
        defaults().setInteger(7, "GlobalLogLevel");
        defaults().setObject(QStringLiteral("Z\u00fcrich"), "place");
        defaults().setBool(true, "shown");
        defaults().removeObjectForKey("neverStored");
        QVERIFY(defaults().synchronize());
        QCOMPARE(QFileInfo(defaultsFile()).lastModified().toUTC(), longAgo);
        QCOMPARE(savedFile(), before);

        // A change is saved, also one that goes back to what the file held before it.
        defaults().setInteger(3, "GlobalLogLevel");
        QVERIFY(defaults().synchronize());
        QVERIFY(savedFile().contains("GlobalLogLevel = 3\n"));
        defaults().setInteger(4, "GlobalLogLevel");
        defaults().setInteger(3, "GlobalLogLevel");
        defaults().removeObjectForKey("shown");
        QVERIFY(defaults().synchronize());
        QCOMPARE(savedFile(), QByteArray("[General]\nGlobalLogLevel = 3\nplace=Z\xc3\xbcrich\n"));
    }

    // The start holds saves until its first screen is painted; letting go saves what was held.
    void heldSavesWaitForTheirRelease()
    {
        TestPaths paths;
        defaults().reset();
        defaults().holdSaves();
        defaults().setInteger(5, "held");
        QVERIFY(defaults().synchronize());
        QVERIFY(!QFileInfo::exists(defaultsFile()));
        QVERIFY(defaults().releaseSaves());
        QVERIFY(savedFile().contains("held=5\n"));
        defaults().setInteger(6, "held");
        QVERIFY(defaults().synchronize());
        QVERIFY(savedFile().contains("held=6\n"));
        // Nothing held, nothing to save.
        defaults().holdSaves();
        QVERIFY(defaults().releaseSaves());
    }

    void editsMadeOnDiskMeanwhileAreKept()
    {
        TestPaths paths;
        defaults().setInteger(1, "mine");
        QVERIFY(defaults().synchronize());
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("theirs = added by hand while the program ran\n");
        ini.close();
        defaults().setInteger(2, "mine");
        QVERIFY(defaults().synchronize());
        defaults().reset();
        QCOMPARE(defaults().integerForKey("mine"), 2);
        QCOMPARE(defaults().stringForKey("theirs"), QStringLiteral("added by hand while the program ran"));
    }

    void invalidValueIsReportedOnceAndNeverSavedOver()
    {
        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nGlobalLogLevel=banana\nRemoteLogViewerEnabled=maybe\nRemoteLogViewerPort=8000\n");
        ini.close();
        defaults().reset();
        QStringList problems;
        defaults().setProblemHandler([&problems](const QString &problem) { problems.append(problem); });
        defaults().registerDefaults({{"GlobalLogLevel", 15}, {"RemoteLogViewerEnabled", false},
                                     {"RemoteLogViewerPort", 0}});

        QCOMPARE(defaults().integerForKey("GlobalLogLevel"), 15);
        QCOMPARE(defaults().integerForKey("GlobalLogLevel"), 15);
        QCOMPARE(defaults().boolForKey("RemoteLogViewerEnabled"), false);
        QCOMPARE(defaults().integerForKey("RemoteLogViewerPort"), 8000);
        QCOMPARE(problems.size(), 2);
        QVERIFY2(problems.at(0).contains(defaultsFile()) && problems.at(0).contains("GlobalLogLevel = banana")
                     && problems.at(0).contains("15"),
                 qPrintable(problems.at(0)));
        QVERIFY2(problems.at(1).contains("RemoteLogViewerEnabled = maybe"), qPrintable(problems.at(1)));

        defaults().setInteger(2, "LastMainTabIndex");
        QVERIFY(defaults().synchronize());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(text.contains("GlobalLogLevel=banana\n") && text.contains("LastMainTabIndex=2\n"), text);
        ini.close();

        // A value the program sets itself replaces the word.
        defaults().setInteger(7, "GlobalLogLevel");
        QCOMPARE(defaults().integerForKey("GlobalLogLevel"), 7);
    }

    // A byte of another encoding or a control character spoils its own line, not the file.
    void lineThatIsNotTextLosesOnlyItsValue()
    {
        TestPaths paths;
        const QByteArray latin1Comment = "; Einstellungen f\xfcr Dederu+";
        const QByteArray latin1Value = "LastBookmarkCollectionCountry=Z\xfcrich";
        const QByteArray written = latin1Comment + "\n[General]\nGlobalLogLevel=7\n" + latin1Value
            + "\nCountryOfAnEarlierVersion=\"Gen\x7f\"\nControl=a\x01z\nLastMainTabIndex=2\n";
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(written);
        ini.close();
        defaults().reset();
        QStringList problems;
        defaults().setProblemHandler([&problems](const QString &problem) { problems.append(problem); });
        defaults().registerDefaults({{"LastBookmarkCollectionCountry", ""}, {"Control", "default"}});

        QCOMPARE(defaults().integerForKey("GlobalLogLevel"), 7);
        QCOMPARE(defaults().integerForKey("LastMainTabIndex"), 2);
        QCOMPARE(defaults().stringForKey("CountryOfAnEarlierVersion"), QStringLiteral("Gen\u007F"));
        QCOMPARE(defaults().stringForKey("LastBookmarkCollectionCountry"), QString());
        QVERIFY(!defaults().hasStoredValue("LastBookmarkCollectionCountry"));
        QCOMPARE(defaults().stringForKey("Control"), QStringLiteral("default"));
        QCOMPARE(problems.size(), 2);
        QVERIFY2(problems.at(0).contains(defaultsFile()) && problems.at(0).contains("LastBookmarkCollectionCountry")
                     && problems.at(0).contains("line 4"),
                 qPrintable(problems.at(0)));
        QVERIFY2(problems.at(1).contains("Control"), qPrintable(problems.at(1)));
        QVERIFY(QDir(Paths::preferencesDirectory()).entryList({"defaults.ini.unreadable-*"}).isEmpty());

        // Saving keeps what did not read byte for byte.
        defaults().setInteger(3, "LastMainTabIndex");
        QVERIFY(defaults().synchronize());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray(written).replace("LastMainTabIndex=2", "LastMainTabIndex=3"));
        ini.close();

        // A value the program writes replaces the line.
        defaults().setObject(QStringLiteral("Zürich"), "LastBookmarkCollectionCountry");
        QVERIFY(defaults().synchronize());
        defaults().reset();
        QCOMPARE(defaults().stringForKey("LastBookmarkCollectionCountry"), QStringLiteral("Zürich"));
        QCOMPARE(defaults().integerForKey("LastMainTabIndex"), 3);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(text.startsWith(latin1Comment + "\n") && text.contains("\nLastBookmarkCollectionCountry=Zürich\n"),
                 text);
    }

    // Saving and reading again gives what was read: line ends as they were, and a line that did
    // not read does not read after the save either.
    void savedFileReadsBackAsItWasRead_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("unread");
        QTest::newRow("lines ending in CR LF") << QByteArray("; mine\r\n[General]\r\nA=1\r\nB = 2\r\n")
                                             << QByteArray("; mine\r\n[General]\r\nA=5\r\nB = 2\r\nAdded=x\r\n")
                                             << QString();
        QTest::newRow("line ends mixed") << QByteArray("[General]\nA=1\r\nB=2\n")
                                         << QByteArray("[General]\nA=5\r\nB=2\nAdded=x\n") << QString();
        QTest::newRow("UTF-8 cut off at the line end")
            << QByteArray("[General]\nLevel=2e30\xd9\nA=1\n") << QByteArray("[General]\nLevel=2e30\xd9\nA=5\nAdded=x\n")
            << QStringLiteral("Level");
        QTest::newRow("UTF-8 cut off before a carriage return of its own")
            << QByteArray("[General]\r\nLevel=2e30\xd9\r\r\nA=1\r\n")
            << QByteArray("[General]\r\nLevel=2e30\xd9\r\r\nA=5\r\nAdded=x\r\n") << QStringLiteral("Level");
        QTest::newRow("unclosed section header")
            << QByteArray("; f\xfcr\r\n[General]\r\n[Gen\xfcrich\r\nOld=\"Gen\x7f\"\r\nLevel=2e30\xd9\r\r\nA=1\r\n")
            << QByteArray("; f\xfcr\r\n[General]\r\n[Gen\xfcrich\r\nOld=\"Gen\x7f\"\r\nLevel=2e30\xd9\r\r\nA=5\r\nAdded=x\r\n")
            << QStringLiteral("Level");
    }

    void savedFileReadsBackAsItWasRead()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, saved);
        QFETCH(QString, unread);
        TestPaths paths;
        QVERIFY(startFrom(written));
        if (!unread.isEmpty())
            QVERIFY(!defaults().hasStoredValue(unread));
        QCOMPARE(defaults().integerForKey("A"), 1);

        defaults().setInteger(5, "A");
        defaults().setObject("x", "Added");
        QVERIFY(defaults().synchronize());
        QCOMPARE(savedFile(), saved);

        defaults().reset();
        defaults().setProblemHandler([](const QString &) {});
        if (!unread.isEmpty())
            QVERIFY(!defaults().hasStoredValue(unread));
        QCOMPARE(defaults().integerForKey("A"), 5);
        QCOMPARE(defaults().stringForKey("Added"), QStringLiteral("x"));
    }

    // A value written over the line of a key must leave that line reading as the same key, and
    // every key below it in its section.
    void rewrittenLineStillReadsAsItsKey_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("name with a leading bracket, text ending in one")
            << QByteArray("[General]\n[Old]x = 1\nA=1\n") << QStringLiteral("[Old]x") << QVariant("b]")
            << QByteArray("[General]\n%5BOld]x = b]\nA=5\n");
        QTest::newRow("name with a leading bracket, a list")
            << QByteArray("[General]\n  [Old]x=1\nA=1\n") << QStringLiteral("[Old]x") << QVariant(QVariantList{7})
            << QByteArray("[General]\n%5BOld]x=[7]\nA=5\n");
        QTest::newRow("unreadable line of a name with a slash")
            << QByteArray("[General]\na/b=\xff\nA=1\n") << QStringLiteral("a/b") << QVariant(3)
            << QByteArray("[General]\na%2Fb=3\nA=5\n");
    }

    void rewrittenLineStillReadsAsItsKey()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, saved);
        TestPaths paths;
        QVERIFY(startFrom(written));
        defaults().setObject(value, key);
        defaults().setInteger(5, "A");
        QVERIFY(defaults().synchronize());
        QCOMPARE(savedFile(), saved);

        defaults().reset();
        QCOMPARE(defaults().objectForKey(key), value);
        QCOMPARE(defaults().integerForKey("A"), 5);
    }

    void keysComeBackDecoded_data()
    {
        QTest::addColumn<QByteArray>("name"); // as the file holds it
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("asWritten"); // the program writes the name so itself
        QTest::newRow("trailing blank") << QByteArray("Place%20") << QStringLiteral("Place ") << true;
        QTest::newRow("leading blank") << QByteArray("%20Place") << QStringLiteral(" Place") << true;
        QTest::newRow("trailing percent sign") << QByteArray("Rate%25") << QStringLiteral("Rate%") << true;
        QTest::newRow("equals sign inside") << QByteArray("a%3Db") << QStringLiteral("a=b") << true;
        QTest::newRow("trailing control") << QByteArray("Tab%09") << QStringLiteral("Tab\t") << true;
        QTest::newRow("trailing four-digit escape") << QByteArray("Caf%U00E9") << QStringLiteral("Caf\u00e9") << false;
        QTest::newRow("percent sign without digits at the end") << QByteArray("50%") << QStringLiteral("50%") << false;
    }

    // A name escaped where it begins, inside and where it ends reads back as the key it stands for,
    // and the program's own writing of it too.
    void keysComeBackDecoded()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, key);
        QFETCH(bool, asWritten);
        {
            TestPaths paths;
            QVERIFY(startFrom("[General]\n" + name + "=1\n"));
            QCOMPARE(defaults().objectForKey(key), QVariant(1));
            defaults().setInteger(2, key);
            QVERIFY(defaults().synchronize());
            QCOMPARE(savedFile(), "[General]\n" + name + "=2\n");
        }
        TestPaths paths;
        defaults().reset();
        defaults().setInteger(3, key);
        QVERIFY(defaults().synchronize());
        if (asWritten)
            QVERIFY2(savedFile().contains("\n" + name + "=3\n"), savedFile().constData());
        defaults().reset();
        QCOMPARE(defaults().objectForKey(key), QVariant(3));
    }

    void wholeNumbersOnlyForIntegerSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value"); // invalid: refused
        QTest::newRow("whole") << "7" << QVariant(7);
        QTest::newRow("whole, written as a real") << "7.0" << QVariant(qint64(7));
        QTest::newRow("fraction") << "7.5" << QVariant();
        QTest::newRow("beyond any integer") << "1e300" << QVariant();
        QTest::newRow("just beyond 64 bits") << "9223372036854775808.0" << QVariant();
        QTest::newRow("word") << "banana" << QVariant();
    }

    void wholeNumbersOnlyForIntegerSettings()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QCOMPARE(UserDefaults::convertedLike(text, 15), value);
        QCOMPARE(UserDefaults::kindName(15), QStringLiteral("a whole number"));
        // A setting that is a real number takes fractions.
        QCOMPARE(UserDefaults::convertedLike("7.5", 1.5), QVariant(7.5));

        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("level=" + text.toUtf8() + "\nunregistered=" + text.toUtf8() + "\n");
        ini.close();
        defaults().reset();
        defaults().registerDefaults({{"level", 15}});
        QCOMPARE(defaults().integerForKey("level"), value.isValid() ? value.toLongLong() : 15);
        // Without a default to fall back on, nothing undefined: a number beyond 64 bits reads as 0.
        defaults().integerForKey("unregistered");
    }

    void problemsWaitForTheirHandler()
    {
        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("count=many\n");
        ini.close();
        defaults().reset();
        defaults().registerDefaults({{"count", 3}});
        QCOMPARE(defaults().integerForKey("count"), 3);
        QStringList problems;
        defaults().setProblemHandler([&problems](const QString &problem) { problems.append(problem); });
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().contains("count = many"));
    }

    void fileOfRandomBytesIsKeptAside()
    {
        TestPaths paths;
        QByteArray garbage(4096, Qt::Uninitialized);
        QRandomGenerator generator(10);
        for (char &byte : garbage)
            byte = char(generator.bounded(256));
        garbage[7] = '\0';
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(garbage);
        ini.close();
        defaults().reset();
        QStringList problems;
        defaults().setProblemHandler([&problems](const QString &problem) { problems.append(problem); });
        defaults().registerDefaults({{"GlobalLogLevel", 15}});

        QCOMPARE(defaults().integerForKey("GlobalLogLevel"), 15);
        QCOMPARE(problems.size(), 1);
        const QStringList aside = QDir(Paths::preferencesDirectory()).entryList({"defaults.ini.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(problems.first().contains(aside.first()), qPrintable(problems.first()));
        QFile kept(Paths::preferencesDirectory() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);

        defaults().setInteger(3, "GlobalLogLevel");
        QVERIFY(defaults().synchronize());
        defaults().reset();
        QCOMPARE(defaults().integerForKey("GlobalLogLevel"), 3);
    }

    void filesOfTheEarlierFormatAreReadAndRewrittenPlain()
    {
        TestPaths paths;
        {
            // What the store wrote before: QSettings with every value that is not text streamed.
            QSettings old(defaultsFile(), QSettings::IniFormat);
            const auto streamed = [](const QVariant &value) {
                QByteArray bytes;
                QDataStream stream(&bytes, QIODevice::WriteOnly);
                stream.setVersion(QDataStream::Qt_6_0);
                stream << value;
                return bytes;
            };
            old.setValue("GlobalLogLevel", streamed(7));
            old.setValue("RemoteLogViewerEnabled", streamed(true));
            old.setValue("LastBookmarkCollectionCountry", "Switzerland");
        }
        defaults().reset();
        QCOMPARE(defaults().objectForKey("GlobalLogLevel"), QVariant(7));
        QCOMPARE(defaults().objectForKey("RemoteLogViewerEnabled"), QVariant(true));
        QCOMPARE(defaults().objectForKey("LastBookmarkCollectionCountry"), QVariant("Switzerland"));
        defaults().setInteger(1, "LastMainTabIndex");
        QVERIFY(defaults().synchronize());
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(!text.contains("@ByteArray") && text.contains("GlobalLogLevel=7\n")
                     && text.contains("RemoteLogViewerEnabled=true\n"),
                 text);
    }

    // Found by fuzzing: the earlier form's reader read a value by the whole file, so a stray quote
    // lines above changed it, an earlier line of a key could win over its last, and a streamed
    // image could ask for any amount of memory.
    void valuesOfTheEarlierFormAreReadOneByOne()
    {
        TestPaths paths;
        QFile ini(defaultsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nTwice=@ByteArray(first)\nTwice=second\n"
                  "Stray=@ByteArray(\\0\\0\\0\\x2\\0\\0\\0\\a)\"and more\n"
                  "Level=@ByteArray(abc)\n"
                  // The reader's own streamed form, which can hold any type (an image of gigabytes).
                  "Image=@Variant(\\0\\0\\x10\\x6\\0\\xff\\xff\\xff\\xff)\n");
        ini.close();
        defaults().reset();
        QCOMPARE(defaults().objectForKey("Twice"), QVariant("second"));
        QCOMPARE(defaults().objectForKey("Level"), QVariant(QByteArray("abc")));
        QVERIFY(!defaults().objectForKey("Image").isValid());
        QVERIFY(defaults().synchronize());
        defaults().reset();
        QCOMPARE(defaults().objectForKey("Twice"), QVariant("second"));
        QCOMPARE(defaults().objectForKey("Level"), QVariant(QByteArray("abc")));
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
        // The threads work on this function's locals: none outlives it, however a check below ends.
        const auto joined = qScopeGuard([&threads] {
            for (QThread *thread : std::as_const(threads)) {
                thread->wait();
                delete thread;
            }
        });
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
        QDeadlineTimer deadline(kThreadTimeout);
        for (QThread *thread : std::as_const(threads))
            QVERIFY(thread->wait(deadline));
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
