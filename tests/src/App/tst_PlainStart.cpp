/*
 * Checks which command lines PlainStart accepts and which idiom it picks for them. The first table
 * feeds each command line to PlainStart and, when it is accepted, to LaunchOptions as well, so
 * that the two readings are held to agree. The second table puts a settings file under a temporary
 * root set through Paths, checks the idiom that comes of it, and then checks that folder and file
 * are as they were.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "App/LaunchOptions.h"
#include "App/PlainStart.h"
#include "Foundation/Paths.h"

// The starts the launcher paints the launch screen for, before the program has seen the command
// line: only those the program runs as they are, in the idiom the launcher paints.
class tst_PlainStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<int>("idiom"); // the argument's, or -1 for the setting's
        // The enumerators become ints so that -1 can share their column; the later check for idiom
        // >= 0 needs both of them to be zero or more.
        const int phone = int(UserInterfaceIdiom::Phone);
        const int tablet = int(UserInterfaceIdiom::Pad);
        QTest::newRow("none") << QStringList{} << true << -1;
        QTest::newRow("tablet") << QStringList{"--idiom", "tablet"} << true << tablet;
        QTest::newRow("phone, joined, quit after") << QStringList{"--idiom=phone", "--quit-after", "800"} << true << phone;
        QTest::newRow("case and spaces") << QStringList{"--idiom", " Tablet "} << true << tablet;
        // Zero is still accepted; the row with -1 below lies on the other side of that bound.
        QTest::newRow("quit after 0, joined") << QStringList{"--quit-after=0"} << true << -1;
        // As an argument, pad is refused, though the settings table below accepts the same word in
        // the file.
        QTest::newRow("unknown idiom") << QStringList{"--idiom", "pad"} << false << -1;
        QTest::newRow("empty idiom") << QStringList{"--idiom="} << false << -1;
        QTest::newRow("idiom without value") << QStringList{"--idiom"} << false << -1;
        QTest::newRow("idiom twice") << QStringList{"--idiom", "phone", "--idiom", "tablet"} << false << -1;
        QTest::newRow("negative quit") << QStringList{"--quit-after", "-1"} << false << -1;
        QTest::newRow("word for quit") << QStringList{"--quit-after", "soon"} << false << -1;
        QTest::newRow("quit twice") << QStringList{"--quit-after", "1", "--quit-after", "2"} << false << -1;
        QTest::newRow("a setting for the run") << QStringList{"--set", "DeviceIdiom=tablet"} << false << -1;
        QTest::newRow("a link") << QStringList{"dederu://?id=1200000001"} << false << -1;
        QTest::newRow("a file") << QStringList{"Bookmarks.json"} << false << -1;
        QTest::newRow("help") << QStringList{"--help"} << false << -1;
        QTest::newRow("short help") << QStringList{"-h"} << false << -1;
        QTest::newRow("version") << QStringList{"--version"} << false << -1;
        QTest::newRow("an option of Qt's own") << QStringList{"-platform", "offscreen"} << false << -1;
        QTest::newRow("an option after a plain one") << QStringList{"--idiom", "phone", "--verbose"} << false << -1;
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, plain);
        QFETCH(int, idiom);
        const QStringList command = QStringList{QStringLiteral("dederu")} + arguments;
        const std::optional<PlainStart> start = PlainStart::fromArguments(command);
        QCOMPARE(start.has_value(), plain);
        // QCOMPARE has already returned on a mismatch, so an empty result here is the expected
        // refusal and leaves nothing more to compare.
        if (!start)
            return;
        // What the launcher paints for, the program runs as it is: nothing to refuse, hand on or
        // act on first, and the same idiom.
        const LaunchOptions options = LaunchOptions::parse(command);
        QCOMPARE(options.action(), LaunchOptions::Action::Run);
        QVERIFY(!options.link() && !options.file() && options.assignments().isEmpty());
        if (idiom >= 0) {
            QCOMPARE(int(start->idiom()), idiom);
            QCOMPARE(options.idiom().value_or(QString()), idiom == int(UserInterfaceIdiom::Pad) ? "tablet" : "phone");
        } else {
            // start->idiom() is left unchecked here: without the argument it comes from the stored
            // setting, and this function sets no root for one.
            QVERIFY(!options.idiom());
        }
    }

    // Without the argument, the stored setting, read as the program reads it; a file the program
    // would move aside (not text) stays where it is for the program to report.
    void idiomFromTheSettings_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("idiom");
        const int phone = int(UserInterfaceIdiom::Phone);
        const int tablet = int(UserInterfaceIdiom::Pad);
        QTest::newRow("no settings file") << QByteArray() << QStringList{} << phone;
        QTest::newRow("tablet") << QByteArray("[General]\nDeviceIdiom = tablet\n") << QStringList{} << tablet;
        // There is no [General] line here, unlike the row above: the key is found with or without
        // it, and the quotes are not part of the value.
        QTest::newRow("quoted pad") << QByteArray("DeviceIdiom = \"pad\"\n") << QStringList{} << tablet;
        QTest::newRow("phone") << QByteArray("DeviceIdiom = phone\n") << QStringList{} << phone;
        QTest::newRow("a number") << QByteArray("DeviceIdiom = 1\n") << QStringList{} << phone;
        QTest::newRow("the argument wins") << QByteArray("DeviceIdiom = tablet\n") << QStringList{"--idiom", "phone"}
                                           << phone;
        // The length is given because the constructor would otherwise stop at the NUL: 21 bytes of
        // readable text, then 4 more from the NUL on. The first line alone would give tablet, so
        // phone shows that the readable part of such a file is not used either.
        QTest::newRow("not text") << QByteArray("DeviceIdiom = tablet\n\0\x01\x02\xff\xfe", 25) << QStringList{}
                                  << phone;
    }
    void idiomFromTheSettings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, arguments);
        QFETCH(int, idiom);
        QTemporaryDir home;
        Paths::setRoot(home.path());
        const QString path = Paths::settingsFilePath();
        // An empty array means no file, so a row cannot stand for a file of zero bytes.
        if (!file.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // This object closes at the end of the block, which flushes the bytes before
            // PlainStart reads the file.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(file), file.size());
        }
        const std::optional<PlainStart> start = PlainStart::fromArguments(QStringList{QStringLiteral("dederu")} + arguments);
        QVERIFY(start);
        QCOMPARE(int(start->idiom()), idiom);
        // Read only: no folder made, no file moved or written.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 file.isEmpty() ? QStringList() : QStringList{QStringLiteral("Preferences")});
        if (!file.isEmpty()) {
            QFile in(path);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QCOMPARE(in.readAll(), file);
            // A copy moved aside within the same folder would show up here as a second name.
            QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QStringLiteral("defaults.ini")});
        }
        Paths::setRoot({});
    }
};

QTEST_GUILESS_MAIN(tst_PlainStart)
#include "tst_PlainStart.moc"
