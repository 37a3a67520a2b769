#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include "DataModel/Database.h"
#include "DataModel/Global.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UrlUserInfo.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"
#include "support/LegacyBookmarksFile.h"
#include "support/RecordingLogSink.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

// Rows of the former versions' bookmarks database, as the import turns them into bookmarks.
namespace {

using Row = LegacyBookmarksFile::Row;
using Bookmark = std::shared_ptr<WebcamElement>;

const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
// Any new UUID, upper case.
const QString kNewUuid = QStringLiteral("<new UUID>");

// A fully filled directory row; tests change what they look at.
Row directoryRow(qint64 id, qint64 position)
{
    Row row;
    row.id = id;
    row.title = QStringLiteral("Row %1").arg(id);
    row.position = position;
    row.type = 2;
    row.active = 1;
    row.webcamtravelid = QString::number(1300000000 + id);
    row.lastupdate = 1.4e9;
    row.geoRSSPoint = QStringLiteral("46.5 7.9");
    row.url = QStringLiteral("http://cam.example.org/%1.jpg").arg(id);
    row.homepage = QStringLiteral("http://example.org/");
    row.updateinterval = 60;
    row.streetcam = 0;
    row.rating = 4;
    row.views = 1200;
    row.city = QStringLiteral("Switzerland, Wengen");
    row.ratingcount = QStringLiteral("17");
    return row;
}

QVariantMap fieldsOf(const WebcamElement &element)
{
    const auto number = [](auto value) { return value ? QVariant(*value) : QVariant(); };
    return {{"title", element.title()},
            {"position", number(element.position())},
            {"type", number(element.type())},
            {"active", number(element.active())},
            {"webcamtravelid", element.webcamtravelid()},
            {"lastupdate", number(element.lastUpdate())},
            {"lastupdatecheck", number(element.lastUpdateCheck())},
            {"user", element.user()},
            {"password", element.password()},
            {"geoRSSPoint", element.geoRSSPoint()},
            {"url", element.url()},
            {"liveurl", element.liveurl()},
            {"updateinterval", number(element.updateInterval())},
            {"agent", number(element.browserAgentRequired())},
            {"rating", number(element.rating())},
            {"views", number(element.views())},
            {"city", element.city()},
            {"ratingcount", element.ratingcount()}};
}

} // namespace

Q_DECLARE_METATYPE(QList<LegacyBookmarksFile::Row>)

class tst_Database : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rowsBecomeRecords_data();
    void rowsBecomeRecords();
    void rowReadersWithoutConnectionUseTheSharedOne();
    void rowsWithoutAWholeNumberIdAreLeftOutAndCounted();
    void eachAddressLoginIsKeptOrNamed_data();
    void eachAddressLoginIsKeptOrNamed();

private:
    void forgetItems(const QStringList &accounts);

    std::unique_ptr<TestPaths> m_paths;
    QStringList m_accounts;
};

void tst_Database::init()
{
    LocationsList::sharedLocationsList()->resetForTesting();
    Database::resetSharedForTesting();
    m_paths = std::make_unique<TestPaths>();
}

void tst_Database::cleanup()
{
    forgetItems(m_accounts);
    m_accounts.clear();
    Database::resetSharedForTesting();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

void tst_Database::forgetItems(const QStringList &accounts)
{
    for (const QString &account : accounts) {
        Keychain::deletePassword(kUserService, account);
        Keychain::deletePassword(kPasswordService, account);
    }
}

void tst_Database::rowsBecomeRecords_data()
{
    QTest::addColumn<QList<Row>>("rows");
    // Per record in model order: the fields that differ from the filled directory row's.
    QTest::addColumn<QList<QVariantMap>>("records");

    Row inactive = directoryRow(1, 0);
    inactive.active = 0;
    QTest::newRow("active 0 counts as missing") << QList<Row>{inactive} << QList<QVariantMap>{{{"active", 1}}};

    const auto withId = [](const QVariant &id) {
        Row row = directoryRow(1, 0);
        row.webcamtravelid = id;
        return QList<Row>{row};
    };
    QTest::newRow("id empty") << withId(QString()) << QList<QVariantMap>{{{"webcamtravelid", kNewUuid}}};
    QTest::newRow("id of one character") << withId(QStringLiteral("x")) << QList<QVariantMap>{{{"webcamtravelid", kNewUuid}}};
    QTest::newRow("id with a blank") << withId(QStringLiteral(" 12")) << QList<QVariantMap>{{{"webcamtravelid", kNewUuid}}};
    QTest::newRow("id naming a path") << withId(QStringLiteral("../x")) << QList<QVariantMap>{{{"webcamtravelid", kNewUuid}}};
    QTest::newRow("id a lower-case UUID") << withId(QStringLiteral("5f0c2c1e-9b7a-4d1e-8f00-2a3b4c5d6e7f"))
                                          << QList<QVariantMap>{{{"webcamtravelid", "5F0C2C1E-9B7A-4D1E-8F00-2A3B4C5D6E7F"}}};
    QTest::newRow("id a directory id") << withId(QStringLiteral("1200000001"))
                                       << QList<QVariantMap>{{{"webcamtravelid", "1200000001"}}};
    QTest::newRow("id stored as a number") << withId(qint64(1200000001))
                                           << QList<QVariantMap>{{{"webcamtravelid", "1200000001"}}};

    Row empty;
    empty.id = 1;
    QTest::newRow("NULL in every column")
        << QList<Row>{empty}
        << QList<QVariantMap>{{{"title", ""}, {"position", 0}, {"type", 0}, {"active", 1}, {"webcamtravelid", kNewUuid},
                               {"lastupdate", 0.0}, {"lastupdatecheck", 0.0}, {"user", ""}, {"password", ""},
                               {"geoRSSPoint", ""}, {"url", ""}, {"liveurl", ""}, {"updateinterval", 0}, {"agent", false},
                               {"rating", 0}, {"views", 0}, {"city", ""}, {"ratingcount", ""}}};

    Row updated = directoryRow(1, 0);
    updated.lastupdate = 1.5e9;
    QTest::newRow("lastupdate") << QList<Row>{updated}
                                << QList<QVariantMap>{{{"lastupdate", 1.5e9}, {"lastupdatecheck", 1.5e9}}};

    Row street = directoryRow(1, 0);
    street.streetcam = 1;
    QTest::newRow("streetcam 1") << QList<Row>{street} << QList<QVariantMap>{{{"agent", true}}};

    Row login = directoryRow(1, 0);
    login.type = 0;
    login.webcamtravelid = QString();
    login.url = QStringLiteral("http://cam.example.org/legacy-login.jpg");
    login.user = QStringLiteral("viewer");
    login.password = QStringLiteral("s3cret pw");
    QTest::newRow("user name and password")
        << QList<Row>{login}
        << QList<QVariantMap>{{{"type", 0}, {"webcamtravelid", kNewUuid}, {"url", login.url}, {"user", "viewer"},
                               {"password", "s3cret pw"}}};

    QTest::newRow("rows in ascending position")
        << QList<Row>{directoryRow(1, 7), directoryRow(2, -1), directoryRow(3, 3)}
        << QList<QVariantMap>{{{"title", "Row 2"}, {"position", -1}},
                              {{"title", "Row 3"}, {"position", 3}},
                              {{"title", "Row 1"}, {"position", 7}}};
}

void tst_Database::rowsBecomeRecords()
{
    QFETCH(QList<Row>, rows);
    QFETCH(QList<QVariantMap>, records);
    const bool logins = std::any_of(rows.cbegin(), rows.cend(), [](const Row &row) { return row.user.isValid(); });
    if (logins && !TestKeychain::answers())
        QSKIP("no secret store answers (run inside scripts/keyring-session)");
    for (const Row &row : rows)
        m_accounts.append(row.url.toString());
    forgetItems(m_accounts);
    QVERIFY(QDir().mkpath(Paths::documentsDirectory()));
    QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), rows));

    Database database;
    database.initializeDatabase();
    QVERIFY(database.initDatabaseDone());
    const QList<Bookmark> &bookmarks = LocationsList::sharedLocationsList()->locationsDictionary();
    QCOMPARE(bookmarks.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Row &source = rows.size() == 1 ? rows.first() : *std::find_if(rows.cbegin(), rows.cend(), [&](const Row &row) {
            return row.title == bookmarks.at(i)->title();
        });
        QVariantMap expected{{"title", source.title.toString()},
                             {"position", source.position},
                             {"type", source.type},
                             {"active", source.active},
                             {"webcamtravelid", source.webcamtravelid.toString()},
                             {"lastupdate", 1.4e9},
                             {"lastupdatecheck", 1.4e9},
                             {"user", ""},
                             {"password", ""},
                             {"geoRSSPoint", "46.5 7.9"},
                             {"url", source.url.toString()},
                             {"liveurl", ""},
                             {"updateinterval", 60},
                             {"agent", false},
                             {"rating", 4},
                             {"views", 1200},
                             {"city", "Switzerland, Wengen"},
                             {"ratingcount", "17"}};
        expected.insert(records.at(i));
        QVariantMap actual = fieldsOf(*bookmarks.at(i));
        if (expected.value("webcamtravelid") == kNewUuid) {
            const QString id = actual.value("webcamtravelid").toString();
            QVERIFY2(Global::isFileSafeId(id) && !Global::isDirectoryId(id) && id == id.toUpper(), qPrintable(id));
            actual.insert("webcamtravelid", kNewUuid);
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QVariant value = actual.value(it.key());
            QVERIFY2(value == it.value() || value.toString() == it.value().toString(),
                     qPrintable(QStringLiteral("%1: %2 instead of %3").arg(it.key(), value.toString(), it.value().toString())));
        }
        // The login went to the keychain under the address, as former versions kept it.
        const Row &row = rows.at(0);
        if (row.user.isValid()) {
            QCOMPARE(Keychain::readPassword(kUserService, row.url.toString()), std::optional<QString>(row.user.toString()));
            QCOMPARE(Keychain::readPassword(kPasswordService, row.url.toString()),
                     std::optional<QString>(row.password.toString()));
        }
    }
}

// An id that is no whole number names no row the readers find: such a row would become an empty
// bookmark that never loads. An id written as the text of a whole number is that number: its row
// imports whole, title and address and all.
void tst_Database::rowsWithoutAWholeNumberIdAreLeftOutAndCounted()
{
    QVERIFY(QDir().mkpath(Paths::documentsDirectory()));
    // A file whose table declares its id without a type, as an edited or foreign file may.
    QVERIFY(LegacyBookmarksFile::execute(
        Database::legacyDatabasePath(),
        QStringLiteral("CREATE TABLE bookmarks (id, title TEXT, position INTEGER, type INTEGER, webcamtravelid TEXT);"
                       "INSERT INTO bookmarks VALUES (1, 'Row 1', 0, 2, '1300000001');"
                       "INSERT INTO bookmarks VALUES ('two', 'Row 2', 1, 2, '1300000002');"
                       "INSERT INTO bookmarks VALUES (3.5, 'Row 3', 2, 2, '1300000003');"
                       "INSERT INTO bookmarks VALUES ('4 cams', 'Row 4', 3, 2, '1300000004');"
                       "INSERT INTO bookmarks VALUES ('12', 'Row 5', 4, 2, '1300000005');"
                       "INSERT INTO bookmarks VALUES (' 13', 'Row 6', 5, 2, '1300000006');"
                       "INSERT INTO bookmarks VALUES ('99999999999999999999', 'Row 7', 6, 2, '1300000007');"
                       "INSERT INTO bookmarks VALUES ('-14', 'Row 8', 7, 2, '1300000008');")));
    Database database;
    database.initializeDatabase();
    QVERIFY(database.initDatabaseDone());
    const QList<Bookmark> &bookmarks = LocationsList::sharedLocationsList()->locationsDictionary();
    QCOMPARE(bookmarks.size(), 3);
    QCOMPARE(bookmarks.at(0)->title(), QStringLiteral("Row 1"));
    QCOMPARE(bookmarks.at(1)->title(), QStringLiteral("Row 5"));
    QCOMPARE(bookmarks.at(1)->webcamtravelid(), QStringLiteral("1300000005"));
    QCOMPARE(bookmarks.at(2)->title(), QStringLiteral("Row 8"));
    QCOMPARE(database.leftOutRowCount(), 5);
}

void tst_Database::eachAddressLoginIsKeptOrNamed_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("liveurl");
    QTest::addColumn<QString>("columnUser"); // empty: none
    QTest::addColumn<QString>("user");        // the login the record keeps
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("notKept");     // the addresses named in the log as losing theirs

    QTest::newRow("different logins in the two addresses")
        << "http://img:imagepw@cam.example.org/a.jpg" << "http://live:livepw@cam.example.org/a.mjpg" << ""
        << "img" << "imagepw" << "live";
    QTest::newRow("the same login in both") << "http://u:pw@cam.example.org/b.jpg" << "http://u:pw@cam.example.org/b.mjpg"
                                            << "" << "u" << "pw" << "";
    QTest::newRow("only the live address") << "http://cam.example.org/c.jpg" << "http://live:livepw@cam.example.org/c.mjpg"
                                           << "" << "live" << "livepw" << "";
    QTest::newRow("columns over both") << "http://img:imagepw@cam.example.org/d.jpg" << "http://live:livepw@cam.example.org/d.mjpg"
                                       << "col" << "col" << "colpw" << "image live";
}

// A camera keeps one login: the image address's when the two addresses bring different ones (the
// columns' over both), and the log names each address whose login was not kept.
void tst_Database::eachAddressLoginIsKeptOrNamed()
{
    QFETCH(QString, url);
    QFETCH(QString, liveurl);
    QFETCH(QString, columnUser);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, notKept);
    if (!TestKeychain::answers())
        QSKIP("no secret store answers (run inside scripts/keyring-session)");
    Row row = directoryRow(1, 0);
    row.type = 0;
    row.webcamtravelid = QString();
    row.url = url;
    row.liveurl = liveurl;
    if (!columnUser.isEmpty()) {
        row.user = columnUser;
        row.password = QStringLiteral("colpw");
    }
    const QString bare = UrlUserInfo::split(url).address;
    m_accounts << bare;
    forgetItems(m_accounts);
    QVERIFY(QDir().mkpath(Paths::documentsDirectory()));
    QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), {row}));
    const auto log = std::make_shared<RecordingLogSink>();
    LogLevel::named(QStringLiteral("Database")).set(LogFlag::Error | LogFlag::Warning | LogFlag::Info | LogFlag::Event);
    Logger::shared().addSink(log);
    const auto removeSink = qScopeGuard([&log] { Logger::shared().removeSink(log); });
    Database database;
    database.initializeDatabase();
    // Lines reach the sinks on the logging thread, late on a busy machine.
    Logger::shared().flush();
    const QString warnings = log->messagesWithFlag(LogFlag::Warning).join(QLatin1Char('\n'));
    const QString everything = [&log] {
        QStringList texts;
        for (const LogMessage &message : log->messages())
            texts << message.message;
        return texts.join(QLatin1Char('\n'));
    }();
    const QList<Bookmark> &bookmarks = LocationsList::sharedLocationsList()->locationsDictionary();
    QCOMPARE(bookmarks.size(), 1);
    bookmarks.first()->readLogin();
    QCOMPARE(bookmarks.first()->user(), user);
    QCOMPARE(bookmarks.first()->password(), password);
    QVERIFY(!bookmarks.first()->url().contains(QLatin1Char('@')) && !bookmarks.first()->liveurl().contains(QLatin1Char('@')));
    for (const QString &which : {QStringLiteral("image"), QStringLiteral("live")}) {
        const bool named = warnings.contains(QStringLiteral("login written in the %1 address").arg(which));
        QVERIFY2(named == notKept.split(QLatin1Char(' ')).contains(which), qPrintable(which + QLatin1Char('\n') + warnings));
    }
    // No password reaches the log.
    QVERIFY(!everything.contains(QStringLiteral("imagepw")) && !everything.contains(QStringLiteral("livepw")));
    // The person is told once, by the bookmark's title, whose second login was not kept.
    const QStringList told = database.takeLoginsNotKept();
    QCOMPARE(told.size(), notKept.isEmpty() ? 0 : 1);
    if (!notKept.isEmpty())
        QVERIFY(told.first().contains(bookmarks.first()->title()));
    QVERIFY(database.takeLoginsNotKept().isEmpty());
}

void tst_Database::rowReadersWithoutConnectionUseTheSharedOne()
{
    QVERIFY(QDir().mkpath(Paths::documentsDirectory()));
    QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), {directoryRow(1, 0)}));
    // The shared database imports on its first use and has closed its connection afterwards: a
    // reader without connection finds none and keeps the defaults, without a second import.
    Bookmark element = WebcamElement::initWithPrimaryKey(1);
    QCOMPARE(LocationsList::sharedLocationsList()->locationsDictionary().size(), 1);
    QVERIFY(Database::existingDatabase());
    QVERIFY(Database::existingDatabase()->ignoreEmptyDatabase());
    QCOMPARE(element->primaryKey(), 1);
    QCOMPARE(element->title(), QString(""));
    QVERIFY(element->hydrate());
    QVERIFY(!element->isDirty());
    // With a connection of its own the same row reads in full, once.
    std::unique_ptr<SQLiteDatabase> connection = SQLiteDatabase::open(Database::backupDatabasePath());
    QVERIFY(connection);
    Bookmark again = WebcamElement::initWithPrimaryKey(1, connection.get());
    QCOMPARE(again->title(), QStringLiteral("Row 1"));
    QVERIFY(again->hydrate(connection.get()));
    QCOMPARE(again->url(), QStringLiteral("http://cam.example.org/1.jpg"));
    QVERIFY(again->isDirty());
    QVERIFY(LegacyBookmarksFile::execute(Database::backupDatabasePath(), QStringLiteral("UPDATE bookmarks SET url = 'x'")));
    QVERIFY(again->hydrate(connection.get()));
    QCOMPARE(again->url(), QStringLiteral("http://cam.example.org/1.jpg"));
}

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_Database.moc"
