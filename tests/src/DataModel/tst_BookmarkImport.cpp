/*
 * Checks the import of an exchange text, JSON holding webcams and collections, from reading to the
 * saved files. Reading builds a BookmarkImport that tells what is new, already there or left out,
 * and leaves the shared LocationsList alone; apply then adds the new webcams and collections, and
 * after waitForSaves a test can look at the files or load them again. readThen hands its result to
 * a callback, at once or after a keychain lookup. The list, the stored defaults and the keychain
 * are shared between tests, so cleanup resets the list and deletes the keychain accounts collected
 * in m_accounts.
 */
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/Backup.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Security/Keychain.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

namespace {

LocationsList *model()
{
    return LocationsList::sharedLocationsList();
}

// Matches the bare upper-case form, without braces. Tests use it to recognise an id made during
// the import, whose value they cannot know beforehand.
const QRegularExpression kNewUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
// A login is two keychain entries under one account, the user name in this service and the
// password in the next, so storing or deleting a login takes two calls.
const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);

QByteArray text(const QJsonObject &root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray webcamsText(const QJsonArray &webcams)
{
    return text(QJsonObject{{QStringLiteral("webcams"), webcams}});
}

// The exchange text of a directory webcam and a user-defined Garden, with Home holding Garden.
QByteArray gardenAndHome()
{
    // The first entry is nothing but an id, which makes it a directory webcam. The second has a
    // UUID and an image address of its own, and the collection refers to it by that id alone. Read
    // into an empty list this gives two new webcams, or one when 1234500000 is bookmarked already.
    return QByteArrayLiteral(
        R"({"webcams":[{"pos":0,"id":"1234500000"},)"
        R"({"pos":1,"id":"4C6F1D2E-93A1-4F0B-8E77-0123456789AB","title":"Garden","image":"http://cam.example.com/still.jpg",)"
        R"("video":"","interval":60,"georsspoint":"47.37 8.54"}],)"
        R"("collections":[{"pos":0,"title":"Home","webcams":[{"pos":0,"id":"4C6F1D2E-93A1-4F0B-8E77-0123456789AB"}]}]})");
}

// Makes a new QFileInfo for each call, because a kept one may answer from its cache and hide a
// later write.
QDateTime modified(const QString &fileName)
{
    return QFileInfo(QDir(model()->storagePath()).filePath(fileName)).lastModified();
}

} // namespace

// As in any Qt Test class, initTestCase runs once before the tests, init and cleanup run around
// each data row, and a slot ending in _data supplies the rows of its test.
class tst_BookmarkImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The expected summary lines are written out as English sentences, so the translations
        // have to be installed before the first test compares one.
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"), TestFolders::buildTree() + QStringLiteral("/src")));
    }
    void init()
    {
        // The paths come first, then the delegate is made and registered, and the list is reset
        // with both in place; cleanup goes the other way round.
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<ApplicationDelegate>();
        ApplicationDelegate::setShared(m_delegate.get());
        model()->resetForTesting();
    }
    void cleanup()
    {
        // Keychain entries outlast a test and are not undone by resetting the list, so both
        // entries of each noted account are deleted. as_const keeps the loop from detaching the Qt
        // list.
        for (const QString &account : std::as_const(m_accounts)) {
            Keychain::deletePassword(kUserService, account);
            Keychain::deletePassword(kPasswordService, account);
        }
        m_accounts.clear();
        model()->resetForTesting();
        m_delegate.reset();
        m_paths.reset();
    }

    void entries_data();
    void entries();
    void oddIdsAreLeftOut_data();
    void oddIdsAreLeftOut();
    void anIdListedAgainCountsOnce();
    void readingTouchesNothing();
    void thePendingNoteGoesOnlyWithBothFilesWritten_data();
    void thePendingNoteGoesOnlyWithBothFilesWritten();
    void bothReadersReadAlike_data();
    void bothReadersReadAlike();
    void unreadableOrNothingNew_data();
    void unreadableOrNothingNew();
    void gardenAndHomeTwice();
    void aCollectionKeepsTheIdOfTheList_data();
    void aCollectionKeepsTheIdOfTheList();
    void membersPassTheIdCheck();
    void aCollectionOfTheListIsCompleted_data();
    void aCollectionOfTheListIsCompleted();
    void summaryCapsTheListOfWebcams();
    void busyWhileEditingIsBlocked();
    void anAnswerForAContextGoneIsDropped();
    void addressesAndOriginsAreReadAsQUrlReadsThem_data();
    void addressesAndOriginsAreReadAsQUrlReadsThem();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    // Accounts for cleanup to delete: image addresses under which a test stored a login, and ids
    // of imported webcams. An address is noted before its login is stored, so that a failing check
    // in between leaves nothing behind.
    QStringList m_accounts;
};

void tst_BookmarkImport::entries_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("imageLogin"); // the keychain holds a login for the image address
    QTest::addColumn<QString>("id");      // "new": a new UUID; "": left out
    QTest::addColumn<bool>("directory");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QStringList>("lines"); // of the summary

    const QString image = QStringLiteral("http://127.0.0.1:8/x.jpg");
    // Takes the id as a JSON value, so a row can pass a text or a number, and always adds a title
    // and an image address. An odd id is therefore the one thing that varies between these
    // entries.
    const auto user = [&image](const QJsonValue &id) {
        return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("Cam")},
                           {QStringLiteral("image"), image}};
    };
    const QStringList newUser{QStringLiteral("1 new webcam"), QStringLiteral("Cam (127.0.0.1)")};
    const QStringList newDirectory{QStringLiteral("1 new webcam"),
                                   QStringLiteral("1 of them by directory id only: the directory fills in its title and place")};
    const QStringList leftOut{QStringLiteral("1 entry left out: no id, an odd id without an address, or an address that is not http or https, or carries a login")};

    // An odd id does not cost an entry its place as long as it has an address: it becomes a
    // user-defined webcam with a newly made UUID and an update interval of 360, the value used
    // when none is given.
    QTest::newRow("id 0") << user(QStringLiteral("0")) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id empty") << user(QStringLiteral("")) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id a path") << user(QStringLiteral("../x")) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id blank 12") << user(QStringLiteral(" 12")) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id +12") << user(QStringLiteral("+12")) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id 012") << user(QStringLiteral("012")) << false << "new" << false << qint64(360) << "" << newUser;
    // 2^32 + 12 is 4294967308, ten digits and thus a directory id. Read through a 32-bit integer
    // it would shrink to 12, a different webcam.
    QTest::newRow("id 2^32 + 12") << QJsonObject{{"id", 4294967308.0}} << false << "4294967308" << true << qint64(0) << ""
                                  << newDirectory;
    // When both names are present, webcamtravel decides and the id "99" is ignored.
    QTest::newRow("webcamtravel 1200000012") << QJsonObject{{"webcamtravel", 1200000012}, {"id", "99"}} << false
                                             << "1200000012" << true << qint64(0) << "" << newDirectory;
    // Five digits are too few for a directory id, so the entry is taken for its address and gets a
    // new UUID.
    QTest::newRow("id of five digits, an address") << user(QStringLiteral("12345")) << false << "new" << false
                                                   << qint64(360) << "" << newUser;
    // A live address alone is enough to keep an entry. The host in brackets belongs to the image
    // address, so without an image the summary shows the bare title.
    QTest::newRow("no id, only a live address")
        << QJsonObject{{"id", ""}, {"title", "Cam"}, {"video", "http://127.0.0.1:8/live.mjpg"}} << false << "new" << false
        << qint64(360) << "http://127.0.0.1:8/live.mjpg" << QStringList{QStringLiteral("1 new webcam"), QStringLiteral("Cam")};
    // From 2^53 on a double can no longer tell neighbouring whole numbers apart, so a number of
    // this size does not count as an id.
    QTest::newRow("id 2^53") << user(9007199254740992.0) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id 12.5") << user(12.5) << false << "new" << false << qint64(360) << "" << newUser;
    QTest::newRow("id -12") << user(-12) << false << "new" << false << qint64(360) << "" << newUser;
    // A UUID in lower case is valid and kept, but turned into upper case, so that one webcam does
    // not appear under two spellings.
    QTest::newRow("id lower-case UUID") << user(QStringLiteral("4c6f1d2e-93a1-4f0b-8e77-0123456789ab")) << false
                                        << "4C6F1D2E-93A1-4F0B-8E77-0123456789AB" << false << qint64(360) << ""
                                        << newUser;
    // An absent id is treated differently from an empty one: the entry is left out although it has
    // an image address.
    QTest::newRow("no id") << QJsonObject{{"title", "Cam"}, {"image", image}} << false << "" << false << qint64(0) << ""
                           << QStringList{QStringLiteral("1 entry left out: no id, an odd id without an address, or an address that is not http or https, or carries a login")};

    // One entry is changed from row to row, as insert replaces the value under the same name. The
    // text "0" is kept as interval 0, while the number 0 in the next row gives the default of 360.
    QJsonObject entry = user(QStringLiteral(""));
    entry.insert(QStringLiteral("interval"), QStringLiteral("0"));
    QTest::newRow("interval text 0") << entry << false << "new" << false << qint64(0) << "" << newUser;
    entry.insert(QStringLiteral("interval"), 0);
    QTest::newRow("interval number 0") << entry << false << "new" << false << qint64(360) << "" << newUser;
    // A number beyond the range is cut to 2147483647, the largest 32-bit signed value, instead of
    // overflowing.
    entry.insert(QStringLiteral("interval"), 1e300);
    QTest::newRow("interval huge") << entry << false << "new" << false << qint64(2147483647) << "" << newUser;
    entry.insert(QStringLiteral("interval"), 60);
    QTest::newRow("interval 60") << entry << false << "new" << false << qint64(60) << "" << newUser;

    // Three addresses have another scheme, one carries a login and the last has no host. Each is
    // tried once as image and once as live address.
    for (const char *address : {"file:///etc/passwd", "data:image/png;base64,AAAA", "http://u:p@127.0.0.1:8/x.jpg",
                                "ftp://127.0.0.1/x.jpg", "http:///x.jpg"}) {
        QTest::addRow("image %s", address) << QJsonObject{{"id", ""}, {"image", address}} << false << "" << false
                                           << qint64(0) << "" << leftOut;
        // The image is fine here, yet the bad live address drops the whole entry, not just the
        // address.
        QTest::addRow("video %s", address) << QJsonObject{{"id", ""}, {"image", image}, {"video", address}} << false
                                           << "" << false << qint64(0) << "" << leftOut;
    }

    // A live address is dropped only if the keychain holds a login for the image and the address
    // has another origin, meaning scheme, host and port together. The webcam itself stays, and the
    // summary says what was left out. Without a saved login the same address is kept.
    const QString otherHost = QStringLiteral("http://127.0.0.2:8/live.mjpg");
    const QString sameHost = QStringLiteral("http://127.0.0.1:8/live.mjpg");
    QJsonObject live = user(QStringLiteral(""));
    live.insert(QStringLiteral("video"), otherHost);
    QTest::newRow("video elsewhere, no login") << live << false << "new" << false << qint64(360) << otherHost << newUser;
    QTest::newRow("video elsewhere, login for the image")
        << live << true << "new" << false << qint64(360) << ""
        << QStringList{QStringLiteral("1 new webcam"),
                       QStringLiteral("1 live address left out: it leads to another host than the image, whose login is saved here"),
                       QStringLiteral("Cam (127.0.0.1)")};
    live.insert(QStringLiteral("video"), sameHost);
    QTest::newRow("video on the image's host, login") << live << true << "new" << false << qint64(360) << sameHost << newUser;
    // The host is the same and only the port differs, 9 instead of 8. That already makes it
    // another origin, although the sentence in the summary speaks of a host.
    live.insert(QStringLiteral("video"), QStringLiteral("http://127.0.0.1:9/live.mjpg"));
    QTest::newRow("video another port, login") << live << true << "new" << false << qint64(360) << ""
                                               << QStringList{QStringLiteral("1 new webcam"),
                                                              QStringLiteral("1 live address left out: it leads to another host than the image, whose login is saved here"),
                                                              QStringLiteral("Cam (127.0.0.1)")};
    // The scheme is compared without regard to case, but the address is stored as it was written,
    // with its capitals.
    live.insert(QStringLiteral("video"), QStringLiteral("HTTP://127.0.0.1:8/live.mjpg"));
    QTest::newRow("video same origin in capitals, login") << live << true << "new" << false << qint64(360)
                                                          << "HTTP://127.0.0.1:8/live.mjpg" << newUser;
    live.insert(QStringLiteral("video"), QStringLiteral("https://127.0.0.1:8/live.mjpg"));
    QTest::newRow("video another scheme, login") << live << true << "new" << false << qint64(360) << ""
                                                 << QStringList{QStringLiteral("1 new webcam"),
                                                                QStringLiteral("1 live address left out: it leads to another host than the image, whose login is saved here"),
                                                                QStringLiteral("Cam (127.0.0.1)")};

    // The title is passed on unchanged: the summary holds plain text, and the markup is neither
    // removed nor escaped in it.
    QTest::newRow("title with markup") << QJsonObject{{"id", ""}, {"title", "<b>x</b>"}, {"image", image}} << false
                                       << "new" << false << qint64(360) << ""
                                       << QStringList{QStringLiteral("1 new webcam"), QStringLiteral("<b>x</b> (127.0.0.1)")};
}

// One entry read, checked and imported: the record it makes and what the question says of it.
void tst_BookmarkImport::entries()
{
    QFETCH(QJsonObject, entry);
    QFETCH(bool, imageLogin);
    QFETCH(QString, id);
    QFETCH(bool, directory);
    QFETCH(qint64, interval);
    QFETCH(QString, video);
    QFETCH(QStringList, lines);

    // Empty if the entry has no image; the url check below then expects an empty address.
    const QString image = entry.value(QStringLiteral("image")).toString();
    if (imageLogin) {
        // Only the rows with a login need a secret store; the others run without one.
        if (!TestKeychain::answers())
            QSKIP("No secret store answers; run under scripts/keyring-session");
        m_accounts.append(image);
        QVERIFY(Keychain::storePassword(QStringLiteral("admin"), kUserService, image));
        QVERIFY(Keychain::storePassword(QStringLiteral("secret"), kPasswordService, image));
    }
    // The counter covers calls made on the main thread. Comparing it before and after shows that
    // the lookup went to another thread, where a slow or locked keychain cannot stall the window.
    const int callsBefore = Keychain::mainThreadCalls();
    std::optional<BookmarkImport> read;
    // The answer belongs to this object and is delivered only while it lives, so it has to outlast
    // the wait below.
    QObject context;
    BookmarkImport::readThen(webcamsText({entry}), &context, [&read](BookmarkImport answer) { read = std::move(answer); });
    // The callback may have run already or may come later through the event loop, which this macro
    // keeps turning for up to 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 60000);
    // The question waits on no keychain call of the window's thread.
    QCOMPARE(Keychain::mainThreadCalls(), callsBefore);
    const BookmarkImport &import = *read;
    QCOMPARE(import.summaryLines(), lines);
    // An empty id column marks entries that must be left out. As each text holds a single entry,
    // nothing new remains and there is nothing to apply.
    if (id.isEmpty()) {
        QCOMPARE(import.reading(), BookmarkImport::Reading::NothingNew);
        QCOMPARE(import.leftOutEntryCount(), 1);
        return;
    }
    QCOMPARE(import.reading(), BookmarkImport::Reading::Importable);
    const int calls = Keychain::mainThreadCalls();
    // apply changes the list at once, while the files are written afterwards; waitForSaves has to
    // come before anything that depends on them.
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    QVERIFY(model()->waitForSaves());
    // Yes waits on no keychain: the picture's worker reads the login.
    QCOMPARE(Keychain::mainThreadCalls(), calls);
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    const std::shared_ptr<WebcamElement> record = model()->bookmarkLocations().first();
    // The id of the new record can be a keychain account as well, so it is noted for cleanup.
    m_accounts.append(record->webcamtravelid());
    if (id == QLatin1String("new"))
        QVERIFY2(kNewUuid.match(record->webcamtravelid()).hasMatch(), qPrintable(record->webcamtravelid()));
    else
        QCOMPARE(record->webcamtravelid(), id);
    QCOMPARE(record->isManualWebcam(), !directory);
    if (directory) {
        // A directory webcam arrives with its id alone and gets this position text. The checks
        // further down are about fields a user-defined webcam takes from the entry, so the row
        // ends here.
        QCOMPARE(record->geoRSSPoint(), QStringLiteral("0 0"));
        return;
    }
    QCOMPARE(record->updateInterval(), std::optional<qint64>(interval));
    QCOMPARE(record->url(), image);
    QCOMPARE(record->liveurl(), video);
    QCOMPARE(record->title(), entry.value(QStringLiteral("title")).toString());
    // The login is not part of the import: the record only knows that it has yet to be read. The
    // read is done on a thread of its own, as on the main thread it would raise the counter
    // checked at the end.
    if (record->isLoginUnread()) {
        // The account is copied into the lambda, so the worker does not touch the record.
        // QThread::create leaves the thread to the caller, who waits for it before deleting it.
        QThread *worker = QThread::create([account = record->keychainAccount()] { WebcamLogins::read(account); });
        worker->start();
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    // Once the worker has read the login, the record returns it; without a saved login both texts
    // are empty.
    QCOMPARE(record->user(), imageLogin ? QStringLiteral("admin") : QString());
    QCOMPARE(record->password(), imageLogin ? QStringLiteral("secret") : QString());
    // The count is still the one taken before apply, so neither the import nor asking the record
    // for its login went to the keychain on this thread.
    QCOMPARE(Keychain::mainThreadCalls(), calls);
}

void tst_BookmarkImport::oddIdsAreLeftOut_data()
{
    // The column holds JSON values rather than texts, because the type matters: numbers, words,
    // arrays and objects must be refused as well as bad texts.
    QTest::addColumn<QJsonValue>("id");
    QTest::newRow("1e308") << QJsonValue(1e308);
    QTest::newRow("-5") << QJsonValue(-5);
    QTest::newRow("1.5") << QJsonValue(1.5);
    QTest::newRow("true") << QJsonValue(true);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    QTest::newRow("[1]") << QJsonValue(QJsonArray{1});
    QTest::newRow("{}") << QJsonValue(QJsonObject{});
    QTest::newRow("text 0") << QJsonValue(QStringLiteral("0"));
    QTest::newRow("empty text") << QJsonValue(QStringLiteral(""));
    // Together with the next rows this marks the bounds of a directory id: five digits are too few
    // and eleven too many, and ten do not count if they start with a zero.
    QTest::newRow("five digits") << QJsonValue(12345);
    QTest::newRow("five digits as text") << QJsonValue(QStringLiteral("12345"));
    QTest::newRow("eleven digits") << QJsonValue(QStringLiteral("12000000010"));
    QTest::newRow("ten digits, a leading zero") << QJsonValue(QStringLiteral("0120000001"));
    // The id is well formed, but it belongs to a user-defined webcam, and without an address there
    // is nothing to show for it.
    QTest::newRow("a UUID") << QJsonValue(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
}

// An entry with neither a directory webcam's id nor an address of its own would be an untitled
// bookmark that shows nothing: left out, and said so.
void tst_BookmarkImport::oddIdsAreLeftOut()
{
    QFETCH(QJsonValue, id);
    const BookmarkImport import = BookmarkImport::read(
        webcamsText({QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("Cam")}}}));
    QCOMPARE(import.reading(), BookmarkImport::Reading::NothingNew);
    QCOMPARE(import.leftOutEntryCount(), 1);
    QCOMPARE(import.summaryLines(), QStringList{QStringLiteral(
        "1 entry left out: no id, an odd id without an address, or an address that is not http or https, or carries a login")});
}

void tst_BookmarkImport::anIdListedAgainCountsOnce()
{
    // One of the three ids is bookmarked beforehand, so that repeats of a known webcam are covered
    // along with repeats of new ones.
    QVERIFY(model()->addManualLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1200000009"))));
    QJsonArray webcams;
    // 800 entries for three webcams: 1200000001 in two spellings, the known 1200000009, and a UUID
    // in lower case. Each must be counted once, however often and in whatever form it comes.
    for (int i = 0; i < 200; ++i) {
        webcams.append(QJsonObject{{"id", "1200000001"}});
        webcams.append(QJsonObject{{"webcamtravel", 1200000001}});
        webcams.append(QJsonObject{{"id", "1200000009"}});
        webcams.append(QJsonObject{{"id", "4c6f1d2e-93a1-4f0b-8e77-0123456789ab"}, {"image", "http://127.0.0.1:8/x.jpg"}});
    }
    // A collection names each of them once, whichever way its members write the id.
    QJsonArray members;
    // The members start with 1200000009, then 1200000001 as a number, then the UUID, and that
    // first appearance sets the order expected at the end.
    for (int i = 0; i < 200; ++i) {
        members.append(QJsonObject{{"id", "1200000009"}});
        members.append(QJsonObject{{"id", 1200000001}});
        members.append(QJsonObject{{"id", "4c6f1d2e-93a1-4f0b-8e77-0123456789ab"}});
        members.append(QJsonObject{{"id", "1200000001"}});
    }
    const QJsonArray collections{QJsonObject{{"title", "Twice"}, {"webcams", members}}};
    const BookmarkImport import = BookmarkImport::read(text(QJsonObject{{"webcams", webcams}, {"collections", collections}}));
    // Two are new, 1200000001 and the UUID, and one of these comes with an id alone. The entry
    // with the image has no title, so it is listed as untitled with its host.
    QCOMPARE(import.summaryLines(),
             (QStringList{QStringLiteral("2 new webcams"),
                          QStringLiteral("1 of them by directory id only: the directory fills in its title and place"),
                          QStringLiteral("1 webcam bookmarked already"), QStringLiteral("1 new collection"),
                          QStringLiteral("Untitled webcam (127.0.0.1)")}));
    // The note a stopped import is completed from lists them once too.
    const QJsonArray noted = QJsonDocument::fromJson(import.pendingNote())
                                 .object()[QStringLiteral("collections")][0][QStringLiteral("webcams")].toArray();
    // 800 members shrink to the three different ids.
    QCOMPARE(noted.size(), 3);
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    m_accounts.append(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
    // The webcam that was there before plus the two new ones.
    QCOMPARE(model()->bookmarkLocations().size(), 3);
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    QStringList ids;
    for (const CustomCollectionsElement::Member &member : model()->bookmarksCustomCollections().first()->webcamElements())
        ids.append(member->webcamsTravelID());
    // The order of first mention is kept, and the UUID appears in upper case, the form under which
    // the bookmark is stored.
    QCOMPARE(ids, (QStringList{QStringLiteral("1200000009"), QStringLiteral("1200000001"),
                               QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB")}));
}

// A question that is never answered leaves the bookmarks, the collections, the filter and the
// files as they were.
void tst_BookmarkImport::readingTouchesNothing()
{
    // A filter other than the default is set and stored first, so that a reset by the reading
    // would be noticed.
    model()->setBookmarksCollectionType(BookmarkCollectionManual);
    model()->storeBookmarkFilter();
    const BookmarkImport import = BookmarkImport::read(gardenAndHome());
    QCOMPARE(import.reading(), BookmarkImport::Reading::Importable);
    // The list is empty here, so both webcams of the text count as new, the directory one
    // included.
    QCOMPARE(import.newWebcamCount(), 2);
    QCOMPARE(import.newCollectionCount(), 1);
    QVERIFY(model()->bookmarkLocations().isEmpty());
    QVERIFY(model()->bookmarksCustomCollections().isEmpty());
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionManual));
    // The file must not even exist: reading alone gives no cause to save.
    QVERIFY(!QFileInfo::exists(QDir(model()->storagePath()).filePath(QStringLiteral("bookmarks.plist"))));
}

void tst_BookmarkImport::thePendingNoteGoesOnlyWithBothFilesWritten_data()
{
    QTest::addColumn<QString>("blocked"); // the file that cannot be written
    // An empty name means that nothing is in the way; the other two rows block one file each, to
    // show that a single failure is enough to keep the note.
    QTest::newRow("both written") << "";
    QTest::newRow("bookmarks not written") << QString::fromLatin1(ModelFiles::kBookmarksFileName);
    QTest::newRow("collections not written") << QString::fromLatin1(ModelFiles::kCollectionsFileName);
}

// The note of an import under way is what the next start completes it from: it goes only once the
// bookmarks and the collections are both on disk, and only then is success told, once.
void tst_BookmarkImport::thePendingNoteGoesOnlyWithBothFilesWritten()
{
    QFETCH(QString, blocked);
    const QString documents = model()->storagePath();
    // Nothing has been saved yet, so the folder is created first; the blocking folder could not be
    // made inside it otherwise.
    QVERIFY(QDir().mkpath(documents));
    // A folder where the file goes: it cannot be replaced by the written file.
    if (!blocked.isEmpty())
        QVERIFY(QDir(documents).mkdir(blocked));
    const BookmarkImport import = BookmarkImport::read(gardenAndHome());
    QCOMPARE(import.reading(), BookmarkImport::Reading::Importable);
    // A list rather than a flag, so that a second report would show up as a second element.
    QList<bool> told;
    // apply reports Imported as soon as the list has changed. Whether the files were written is
    // told later through the callback, which is why a blocked file does not alter this result.
    QCOMPARE(import.apply([&told](bool saved) { told.append(saved); }), BookmarkImport::Outcome::Imported);
    QVERIFY(model()->waitForSaves());
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 60000);
    // Leaves time for a second report that ought not to come; without the wait it could arrive
    // after the check.
    QTest::qWait(50);
    for (const auto &record : model()->bookmarkLocations())
        m_accounts.append(record->webcamtravelid());
    // With both files written the callback was told true and the note is gone. With either one
    // blocked it was told false and the note is still there.
    const bool noted = QFileInfo::exists(ModelFiles::pathInDocuments(BookmarkImport::kPendingImportFileName));
    QCOMPARE(told, QList<bool>{blocked.isEmpty()});
    QCOMPARE(noted, !blocked.isEmpty());
}

// simdjson's one pass over a list decides a text only where it reads it as Qt's reader does; the
// rest is left to Qt's reader. Decided: 1 by simdjson, 0 by Qt's reader, -1 either.
void tst_BookmarkImport::bothReadersReadAlike_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("decided");
    QTest::newRow("a list") << gardenAndHome() << 1;
    // The collection comes before the webcam it names, so members cannot be settled while the text
    // is still being passed over for the first time.
    QTest::newRow("collections first") << QByteArray(R"({"collections":[{"title":"T","webcams":[{"id":"1500000001"}]}],)"
                                                     R"("webcams":[{"id":"1500000001"}]})")
                                       << 1;
    // If a name occurs twice in an object the last one counts, at each level: the second webcams
    // list replaces the first, the number 1500000003 replaces the text "1", and the collection
    // ends up as "B" with the member 1500000002.
    QTest::newRow("the last of a name counts")
        << QByteArray(R"({"webcams":[{"id":"1500000001"}],"webcams":[{"id":"1500000002","id":"x"},)"
                      R"({"id":"x","webcamtravel":"1","webcamtravel":1500000003}],)"
                      R"("collections":[{"title":"A","webcams":[{"id":"1500000002"}],"webcams":[{"id":"1500000003","id":"1500000002"}],"title":"B"}]})")
        << 1;
    QTest::newRow("escaped names and texts")
        << QByteArray(R"({"w\u0065bcams":[{"\u0069d":"\u0031500000001"},{"id":"","image":"http:\/\/cam.example.com\/a.jpg",)"
                      R"("title":"\ufeffG\u00e4rten \ud83d\ude00 \"x\"\n\u0000"}]})")
        << 1;
    // Ids in several notations, such as 1.500000002e9 for 1500000002, mixed with numbers that are
    // negative, broken or too large, and intervals as a tiny number, as text and just above the
    // 32-bit limit.
    QTest::newRow("numbers") << QByteArray(R"({"webcams":[{"id":1500000001},{"id":1.500000002e9},{"id":1500000003.0},{"id":-0},)"
                                           R"({"id":1e308},{"id":12345678901234567890},{"id":1.5},{"id":0.0000001},)"
                                           R"({"id":"","image":"http://cam.example.com/a.jpg","interval":1e-7},)"
                                           R"({"id":"","image":"http://cam.example.com/b.jpg","interval":"90"},)"
                                           R"({"id":"","image":"http://cam.example.com/c.jpg","interval":2147483648}]})")
                             << 1;
    // The last two collections carry a number as syncid and a syncid given twice, of which the
    // later "x" counts although the earlier one matches the title.
    QTest::newRow("collection ids") << QByteArray(R"({"webcams":[{"id":"1500000001"}],"collections":[)"
                                                  R"({"title":"A","syncid":"0f8c1d4e-2b7a-4c39-9e51-6d2f0a3b8c47","webcams":[{"id":"1500000001"}]},)"
                                                  R"({"title":"B","syncid":"title:B"},{"title":"C","syncid":7},)"
                                                  R"({"syncid":"title:D","title":"D","syncid":"x"}]})")
                                    << 1;
    // Small integers and words are read without Qt's reader, the rest by it: both read alike on
    // either side of that line, with blanks after the token too.
    QTest::newRow("integers at the edge of plain reading")
        << QByteArray(R"({"webcams":[{"id":999999999999999 },{"id":1000000000000000},{"id":-999999999999999},)"
                      "{\"id\":0\n},{\"id\":-0 },{\"id\":true\t},{\"id\":null\r\n},"
                      R"({"id":"","image":"http://cam.example.com/d.jpg","interval":60 },)"
                      R"({"id":"","image":"http://cam.example.com/e.jpg","interval":-60},)"
                      R"({"id":"","image":"http://cam.example.com/f.jpg","interval":0},)"
                      R"({"id":"","image":"http://cam.example.com/g.jpg","interval":999999999999999}],)"
                      R"("collections":[{"title":12,"webcams":[{"id":1500000001 ,"pos":7}]}]})")
        << 1;
    // 1E400 is beyond the range of a double, so simdjson must hand the text on. The next row is
    // too small for one instead, and there either reader may decide.
    QTest::newRow("a number too large") << QByteArray(R"({"webcams":[{"id":1E400}]})") << 0;
    QTest::newRow("a number too small") << QByteArray(R"({"webcams":[{"id":1500000001,"pos":1e-400}]})") << -1;
    QTest::newRow("leading zeros") << QByteArray(R"({"webcams":[{"id":01500000001}]})") << -1;
    QTest::newRow("words") << QByteArray(R"({"webcams":[{"id":true},{"id":null},{"id":false},{"webcamtravel":null}],)"
                                         R"("collections":[{"title":null},{"title":true,"webcams":[]}]})")
                           << 1;
    // Invalid JSON is not decided by simdjson either: Qt's reader has the last word on whether a
    // text is readable.
    QTest::newRow("a misspelt word") << QByteArray(R"({"webcams":[{"id":nul}]})") << 0;
    // Elements of the wrong kind inside a list must be handled alike by both readers, and must not
    // keep them from reading the valid elements beside them.
    QTest::newRow("entries that are no objects")
        << QByteArray(R"({"webcams":[1,"x",[],null,{}],"collections":[1,[],{"title":"T","webcams":[1,{"id":"1500000001"},)"
                      R"({"id":"1500000001"},{"pos":2}]}]})")
        << 1;
    QTest::newRow("lists that are no arrays") << QByteArray(R"({"webcams":{"id":"1500000001"},"collections":"x"})") << 1;
    QTest::newRow("an empty object") << QByteArray("{}") << 1;
    QTest::newRow("an array") << QByteArray(R"([{"webcams":[{"id":"1500000001"}]}])") << 1;
    // The list itself is complete and valid. The error comes after it, so the fast reader may not
    // settle the text before it has seen the end.
    QTest::newRow("trailing text") << QByteArray(R"({"webcams":[{"id":"1500000001"}]} {})") << 0;
    QTest::newRow("a broken member after the list") << QByteArray(R"({"webcams":[{"id":"1500000001"}],"x":[1,,2]})") << 0;
    // The literal is split after the three bytes because a hex escape takes in all hex digits that
    // follow, and the 1 of the id would become part of it.
    QTest::newRow("a raw mark inside") << QByteArray("{\"webcams\":[{\"id\":\"\xEF\xBB\xBF" "1500000001\"}]}") << 0;
    QTest::newRow("a raw mark first") << QByteArray("\xEF\xBB\xBF{\"webcams\":[{\"id\":\"1500000001\"}]}") << -1;
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"webcams\":[{\"id\":\"1500000001\",\"title\":\"\xC3\x28\"}]}") << 0;
    QTest::newRow("a lone surrogate") << QByteArray(R"({"webcams":[{"id":"","image":"http://a.example.com/x.jpg","title":"\ud800"}]})")
                                      << -1;
    // Texts simdjson may refuse where Qt's reader reads them, or the other way round: where simdjson
    // decides, it must read them as Qt's reader does.
    const QByteArray own = R"({"id":"","image":"http://a.example.com/x.jpg","title":)";
    // Each text is put in as the whole value and brings its own quotes, which lets the rows hold
    // bare words and numbers that are not JSON. Some literals are split so that the letter b is
    // not read as part of the hex escape before it.
    for (const char *title : {"\"a\tb\"", "\"a\nb\"", "\"a\x01" "b\"", "\"a\x7f" "b\"", "\"\\x41\"", "\"\\u12\"", "\"\\u00e9\\uDC00\"",
                              "'a'", "\"a\" // x", "NaN", "Infinity", "+1", "1.", ".5", "-", "\"\\ud83d\\ude00\\ud83d\"", "\"a\\/b\""})
        QTest::newRow(title) << QByteArray(R"({"webcams":[)" + own + title + "}]}") << -1;
    // The last one is a zero byte, for which qstrlen returns 0, so its length is set to 1 by hand.
    // The rows are named by the number of the first byte, as the characters themselves cannot be
    // printed.
    for (const char *space : {"\r", "\f", "\v", "\xC2\xA0", "\x00"})
        QTest::newRow(qPrintable(QStringLiteral("space %1").arg(int(uchar(space[0])))))
            << QByteArray(R"({"webcams":[)") + QByteArray(space, space[0] ? qsizetype(qstrlen(space)) : 1)
                   + R"({"id":"1500000002"}]})"
            << -1;
    QTest::newRow("a name that is no string") << QByteArray(R"({webcams:[{"id":"1500000002"}]})") << -1;
    QTest::newRow("a comma too many") << QByteArray(R"({"webcams":[{"id":"1500000002"},]})") << -1;
    QTest::newRow("nothing after the name") << QByteArray(R"({"webcams":[{"id":"1500000002"}],"x"})") << -1;
    QTest::newRow("unclosed") << QByteArray(R"({"webcams":[{"id":"1500000002"}])") << -1;
    // 70 arrays inside one another, in a member the import has no use for. The nesting alone is
    // enough to leave the text to Qt's reader.
    QByteArray deep(70, '[');
    deep.append(QByteArray(70, ']'));
    QTest::newRow("deep") << QByteArray(R"({"x":)" + deep + R"(,"webcams":[{"id":"1500000001"}]})") << 0;
}

void tst_BookmarkImport::bothReadersReadAlike()
{
    QFETCH(QByteArray, text);
    QFETCH(int, decided);
    // With 1500000001 bookmarked, the texts yield known webcams as well as new ones, and the
    // summaries compared below cover both.
    QVERIFY(model()->addManualLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1500000001"))));
    // Empty if the fast reader leaves the text undecided. That is no failure, so the rows with -1
    // accept either outcome.
    const std::optional<BookmarkImport> fast = BookmarkImport::readByFastReader(text);
    if (decided >= 0)
        QCOMPARE(fast.has_value(), decided == 1);
    const BookmarkImport qt = BookmarkImport::readByQtReader(text);
    // What the program reads is what Qt's reader reads.
    const BookmarkImport read = BookmarkImport::read(text);
    // The fast result is compared if there is one; otherwise read is simply checked twice.
    for (const BookmarkImport *import : {&read, fast ? &*fast : &read}) {
        QCOMPARE(import->reading(), qt.reading());
        QCOMPARE(import->summaryLines(), qt.summaryLines());
        QCOMPARE(import->webcams().size(), qt.webcams().size());
        // The sizes were compared just before, so the index is valid in both lists.
        for (qsizetype i = 0; i < qt.webcams().size(); ++i) {
            const WebcamElement &a = *import->webcams().at(i);
            const WebcamElement &b = *qt.webcams().at(i);
            QCOMPARE(a.isManualWebcam(), b.isManualWebcam());
            // Each reading makes its own new UUIDs, so these differ between the two. Ids are
            // compared if they are not of that form, or if the text itself contains them.
            if (!kNewUuid.match(b.webcamtravelid()).hasMatch() || text.contains(b.webcamtravelid().toUtf8()))
                QCOMPARE(a.webcamtravelid(), b.webcamtravelid());
            QCOMPARE(a.title(), b.title());
            QCOMPARE(a.city(), b.city());
            QCOMPARE(a.url(), b.url());
            QCOMPARE(a.liveurl(), b.liveurl());
            QCOMPARE(a.geoRSSPoint(), b.geoRSSPoint());
            QCOMPARE(a.updateInterval(), b.updateInterval());
        }
        // The collections as apply makes them, with the ids the list gives them.
        const auto collectionsOf = [](const BookmarkImport &i) {
            // The collections are taken from the pending note. Without one this gives an undefined
            // value, which is equal on both sides if neither reader found any.
            return QJsonDocument::fromJson(i.pendingNote()).object().value(QStringLiteral("collections"));
        };
        QCOMPARE(collectionsOf(*import), collectionsOf(qt));
    }
}

void tst_BookmarkImport::unreadableOrNothingNew_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("reading");
    QTest::newRow("hello") << QByteArray("hello") << int(BookmarkImport::Reading::NotReadable);
    QTest::newRow("empty") << QByteArray("") << int(BookmarkImport::Reading::NotReadable);
    // An empty object counts as unreadable, whereas an object with an unknown name, two rows
    // below, is readable and brings nothing new.
    QTest::newRow("empty object") << QByteArray("{}") << int(BookmarkImport::Reading::NotReadable);
    QTest::newRow("array") << QByteArray(R"([{"webcams":[]}])") << int(BookmarkImport::Reading::NotReadable);
    QTest::newRow("no known key") << QByteArray(R"({"x":1})") << int(BookmarkImport::Reading::NothingNew);
    QTest::newRow("all present") << QByteArray(R"({"webcams":[{"id":"1234500000"}]})") << int(BookmarkImport::Reading::NothingNew);
    // A known name with the wrong kind of value is passed over like an unknown one and does not
    // make the text unreadable.
    QTest::newRow("webcams not an array") << QByteArray(R"({"webcams":{"id":"1"}})") << int(BookmarkImport::Reading::NothingNew);
}

void tst_BookmarkImport::unreadableOrNothingNew()
{
    QFETCH(QByteArray, text);
    QFETCH(int, reading);
    QVERIFY(model()->addManualLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1234500000"))));
    // A filter other than the default, so that the last check would notice a reset.
    model()->setBookmarksCollectionType(BookmarkCollectionManual);
    // The data column is an int, so the enum is compared by its number.
    QCOMPARE(int(BookmarkImport::read(text).reading()), reading);
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionManual));
}

// The exchange text of the writer, read into a program that holds the directory webcam, then again.
void tst_BookmarkImport::aCollectionKeepsTheIdOfTheList_data()
{
    const QString uuid = QStringLiteral("0f8c1d4e-2b7a-4c39-9e51-6d2f0a3b8c47");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QJsonValue>("syncid");
    QTest::addColumn<bool>("kept");
    QTest::newRow("an id of its own") << QStringLiteral("Evening") << QJsonValue(uuid) << true;
    // An id made from a title is accepted only if it names the collection's own title. The next
    // row carries another title's id and gets a new one.
    QTest::newRow("known by its title") << QStringLiteral("Evening") << QJsonValue(QStringLiteral("title:Evening")) << true;
    QTest::newRow("another title's") << QStringLiteral("Evening") << QJsonValue(QStringLiteral("title:Morning")) << false;
    // Undefined means that the name is not written to the list at all, see below.
    QTest::newRow("no id") << QStringLiteral("Evening") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("a number") << QStringLiteral("Evening") << QJsonValue(7) << false;
    QTest::newRow("text") << QStringLiteral("Evening") << QJsonValue(QStringLiteral("../../etc")) << false;
    // The word held is replaced in the test by the id of the collection that exists here, which is
    // not known until that one is made.
    QTest::newRow("held here by another") << QStringLiteral("Evening") << QJsonValue(QStringLiteral("held")) << false;
}

// A collection brought by an exported list keeps the identity it has on the machine that wrote it,
// so that once both machines sync it is one collection, not two of one title.
void tst_BookmarkImport::aCollectionKeepsTheIdOfTheList()
{
    QFETCH(QString, title);
    QFETCH(QJsonValue, syncid);
    QFETCH(bool, kept);
    QVERIFY(model()->addLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1500000001"))));
    // The new collection gets index 0, and the imported one is therefore expected at index 1.
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("Mine")), 0);
    const QString held = model()->bookmarksCustomCollections().first()->syncID();
    // QFETCH makes a local copy, so the row's value can be replaced here without touching the data
    // table.
    if (syncid == QJsonValue(QStringLiteral("held")))
        syncid = held;
    QJsonObject collection{{QStringLiteral("title"), title},
                           {QStringLiteral("webcams"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1500000001")}}}}};
    if (!syncid.isUndefined())
        collection.insert(QStringLiteral("syncid"), syncid);
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("webcams"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1500000001")}}}},
                                                      {QStringLiteral("collections"), QJsonArray{collection}}})
                                .toJson(QJsonDocument::Compact);
    // The webcam is bookmarked already, so the collection is the only thing this import adds.
    BookmarkImport import = BookmarkImport::read(text);
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    QCOMPARE(model()->bookmarksCustomCollections().size(), 2);
    const QString id = model()->bookmarksCustomCollections().at(1)->syncID();
    // An id that is not kept must be replaced by a proper UUID, and never by the one the existing
    // collection holds, or two collections would share an identity.
    if (kept)
        QCOMPARE(id, syncid.toString());
    else
        QVERIFY(id != held && id != syncid.toString() && !QUuid::fromString(id).isNull());
    // The collection that was here first keeps its id in each case, also when the list claims the
    // same one.
    QCOMPARE(model()->bookmarksCustomCollections().first()->syncID(), held);

    // Written out again, the list carries it.
    model()->waitForSaves();
    // bookmarksJSON returns an optional; if it is empty the text is empty too and the comparison
    // below fails instead of reading a missing value.
    const QJsonObject exported = QJsonDocument::fromJson(Backup().bookmarksJSON(true).value_or(QString()).toUtf8()).object();
    QCOMPARE(exported.value(QStringLiteral("collections")).toArray().at(1).toObject().value(QStringLiteral("syncid")).toString(), id);
}

void tst_BookmarkImport::gardenAndHomeTwice()
{
    // The directory webcam is held beforehand, so the first reading meets one known webcam and one
    // new one.
    QVERIFY(model()->addLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1234500000"))));
    // Type and search text would both hide the imported webcam; they are set to show that a
    // successful import clears them.
    model()->setBookmarksCollectionType(BookmarkCollectionManual);
    model()->setBookmarkSearchString(QStringLiteral("x"));
    // Two values that can be told apart, so that a change to either, or a mix-up of the two, is
    // seen further down.
    m_delegate->setLastBookmarkChangeTimestamp(1000);
    m_delegate->setLastCollectionsChangeTimestamp(2000);
    // The file exists by now, since adding the webcam saved it.
    const QDateTime before = modified(QStringLiteral("bookmarks.plist"));
    QTest::qWait(1100); // file times count whole seconds on some file systems

    const BookmarkImport first = BookmarkImport::read(gardenAndHome());
    QCOMPARE(first.summaryLines(), (QStringList{QStringLiteral("1 new webcam"), QStringLiteral("1 webcam bookmarked already"),
                                                QStringLiteral("1 new collection"), QStringLiteral("Garden (cam.example.com)")}));
    QCOMPARE(first.apply(), BookmarkImport::Outcome::Imported);
    m_accounts.append(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
    QCOMPARE(model()->bookmarkLocations().size(), 2);
    const auto garden = model()->bookmarkLocations().at(1);
    QCOMPARE(garden->webcamtravelid(), QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
    // The position follows on from the bookmark that was there, which holds 0, and is not simply
    // copied from the text.
    QCOMPARE(garden->position(), std::optional<qint64>(1));
    QCOMPARE(garden->title(), QStringLiteral("Garden"));
    QCOMPARE(garden->updateInterval(), std::optional<qint64>(60));
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    QCOMPARE(model()->titleForCustomCollection(0), QStringLiteral("Home"));
    QVERIFY(model()->isBookmark(garden->webcamtravelid(), 0));
    // The filter shows everything again, also after a restart.
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionAll));
    // isNull is stricter than isEmpty: the search text must be unset, not merely empty.
    QVERIFY(model()->bookmarkSearchString().isNull());
    // Read from the stored defaults rather than from the list, because this is what the next start
    // will see.
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("LastBookmarkCollectionCustomID")).toInt(), -1);
    // The change times stay; the files are newer, so the next load reads them.
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1000.0);
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 2000.0);
    QVERIFY(modified(QStringLiteral("bookmarks.plist")) > before);

    // Read back from the files.
    model()->resetForTesting();
    // The reset emptied the list in memory, so whatever is found from here on comes from the
    // files.
    model()->loadBookmarks();
    model()->loadCustomCollections();
    QCOMPARE(model()->bookmarkLocations().size(), 2);
    QCOMPARE(model()->bookmarkLocations().at(1)->title(), QStringLiteral("Garden"));
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    QVERIFY(model()->isBookmark(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"), 0));

    const BookmarkImport second = BookmarkImport::read(gardenAndHome());
    QCOMPARE(second.reading(), BookmarkImport::Reading::NothingNew);
    // The second import meets its own result: both webcams are known, and "Home" already has the
    // member the text names, so there is nothing left to complete.
    QCOMPARE(second.summaryLines(), (QStringList{QStringLiteral("2 webcams bookmarked already"),
                                                 QStringLiteral("1 collection skipped: its title is in use")}));
}

void tst_BookmarkImport::membersPassTheIdCheck()
{
    // Members name saved bookmarks only: these three are.
    for (const QString &id : {QStringLiteral("12"), QStringLiteral("1234500000")})
        QVERIFY(model()->addLocation(WebcamElement::initNewWebcamTravel(id)));
    // The user-defined webcam gets a fixed id in upper case, which the lower-case member in the
    // text has to find.
    const auto own = WebcamElement::initNewManual();
    own->setWebcamtravelid(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
    own->setUrl(QStringLiteral("http://cam.example.com/still.jpg"));
    model()->addManualLocation(own);
    QCOMPARE(model()->bookmarkLocations().size(), 3);
    // Of the seven members three survive: the UUID, the number 12 and 1234500000. "../x", " 12"
    // with its blank, "0" and the member without an id are dropped. The second collection has
    // neither title nor members.
    const QByteArray text = QByteArrayLiteral(
        R"({"collections":[{"title":"C","webcams":[{"id":"4c6f1d2e-93a1-4f0b-8e77-0123456789ab"},{"id":"../x"},)"
        R"({"id":" 12"},{"id":"0"},{"id":12},{"id":"1234500000"},{"pos":3}]},{"pos":1}]})");
    const BookmarkImport import = BookmarkImport::read(text);
    // Four members drop out, yet the summary counts a single entry, so odd members are not counted
    // one by one.
    QCOMPARE(import.summaryLines(), (QStringList{QStringLiteral("1 new collection"),
                                                 QStringLiteral("1 entry left out: no id, an odd id without an address, or an address that is not http or https, or carries a login")}));
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    QStringList members;
    for (const auto &member : model()->bookmarksCustomCollections().first()->webcamElements())
        members.append(member->webcamsTravelID());
    // The number 12 has become the text "12". As a member it is valid despite its two digits,
    // because it names a saved bookmark.
    QCOMPARE(members, (QStringList{QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"), QStringLiteral("12"),
                                   QStringLiteral("1234500000")}));
}

namespace {

// Ids of the first collection with this title, in their order. If there is none, a text that
// cannot be an id is returned, so that a lost collection is not mistaken for an empty one.
QStringList memberIds(const QString &title)
{
    for (const LocationsList::Collection &collection : model()->bookmarksCustomCollections()) {
        if (collection->title() != title)
            continue;
        QStringList ids;
        for (const auto &member : collection->webcamElements())
            ids.append(member->webcamsTravelID());
        return ids;
    }
    return {QStringLiteral("(no such collection)")};
}

} // namespace

void tst_BookmarkImport::aCollectionOfTheListIsCompleted_data()
{
    // held is what "Trip" contains before the import, expected what it contains afterwards, and
    // summary the line about it.
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("summary");
    const QString a = QStringLiteral("1500000001");
    const QString b = QStringLiteral("1500000002");
    const QString c = QStringLiteral("1500000003");
    const QString d = QStringLiteral("1500000004");
    const QString completed = QStringLiteral("1 collection here already gets the members it lacks");
    const QString skipped = QStringLiteral("1 collection skipped: its title is in use");
    // As a stopped import left it: saved empty, or with some of its members.
    QTest::newRow("left empty") << QStringList{} << QStringList{a, b, c} << QStringList{completed};
    // The member that is there keeps its place, and the ones it lacks follow in the order of the
    // list: b, then a and c.
    QTest::newRow("left partial") << QStringList{b} << QStringList{b, a, c} << QStringList{completed};
    QTest::newRow("whole") << QStringList{a, b, c} << QStringList{a, b, c} << QStringList{skipped};
    // Someone's own collection of that title holds a camera the list does not name.
    QTest::newRow("someone's own") << QStringList{d} << QStringList{d} << QStringList{skipped};
    // One member the list does not know is enough to leave the collection alone, even though it
    // shares another with the list.
    QTest::newRow("someone's own, partly the list's") << QStringList{a, d} << QStringList{a, d} << QStringList{skipped};
}

// The list of an import a kill cut short, imported again: its collection "Trip" gets the members it
// lacks, and a member that names no saved bookmark and none the list adds is never written.
void tst_BookmarkImport::aCollectionOfTheListIsCompleted()
{
    QFETCH(QStringList, held);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, summary);
    // All four webcams are bookmarked, so the import is about the members alone. The fourth is not
    // in the list and marks a collection as someone's own.
    for (int i = 1; i <= 4; ++i)
        QVERIFY(model()->addLocation(WebcamElement::initNewWebcamTravel(QString::number(1500000000 + i))));
    const int trip = model()->createNewCustomCollectionWithTitle(QStringLiteral("Trip"));
    // The members are put in and saved before the reading, which leaves the state a stopped import
    // would have left.
    for (const QString &id : held)
        QVERIFY(model()->assignBookmark(id, trip, true));
    QVERIFY(model()->waitForSaves());
    // 1500000001 to 3 are bookmarked already; 1500000099 is in no list.
    QJsonArray webcams;
    QJsonArray members;
    for (const char *id : {"1500000001", "1500000002", "1500000003"}) {
        webcams.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)}});
        members.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)}});
    }
    // This member names neither a bookmark nor a webcam of the list. It may not be written, nor
    // may it make a complete collection look incomplete.
    members.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("1500000099")}});
    const QByteArray list = text(QJsonObject{
        {QStringLiteral("webcams"), webcams},
        {QStringLiteral("collections"),
         QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Trip")}, {QStringLiteral("webcams"), members}}}}});

    const BookmarkImport import = BookmarkImport::read(list);
    QCOMPARE(import.summaryLines(), QStringList{QStringLiteral("3 webcams bookmarked already")} + summary);
    // In the rows where the collection is skipped nothing is new and apply is not called; the
    // checks below then show that the collection is unchanged.
    if (import.reading() == BookmarkImport::Reading::Importable) {
        QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
        QVERIFY(model()->waitForSaves());
    }
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    // Checked here in memory and again below after loading, as the two could differ if the
    // completed collection were not saved.
    QCOMPARE(memberIds(QStringLiteral("Trip")), expected);
    // As saved, and the same list again brings nothing.
    model()->resetForTesting();
    model()->loadBookmarks();
    model()->loadCustomCollections();
    QCOMPARE(memberIds(QStringLiteral("Trip")), expected);
    // A completed collection must count as whole on the next reading, or the same list would be
    // offered again and again.
    QCOMPARE(BookmarkImport::read(list).reading(), BookmarkImport::Reading::NothingNew);
}

void tst_BookmarkImport::summaryCapsTheListOfWebcams()
{
    // Directory webcams among them are no user-defined webcams the last line counts.
    QJsonArray webcams;
    // Twelve user-defined webcams, plus a directory webcam after the 4th, 8th and 12th, make 15
    // new ones in all.
    for (int i = 1; i <= 12; ++i) {
        webcams.append(QJsonObject{{"id", ""}, {"title", QStringLiteral("Cam %1").arg(i)},
                                   {"image", QStringLiteral("http://h%1.example.com/x.jpg").arg(i)}});
        if (i % 4 == 0)
            webcams.append(QJsonObject{{"id", QString::number(1234500000 + i)}});
    }
    const BookmarkImport import = BookmarkImport::read(webcamsText(webcams));
    const QStringList lines = import.summaryLines();
    // Two lines of counts, the total and the three known by id only, then ten webcams, then the
    // line for the rest. The cap applies to the names: 12 - 10 leaves 2 for the last line.
    QCOMPARE(lines.size(), 2 + 10 + 1);
    QCOMPARE(lines.first(), QStringLiteral("15 new webcams"));
    QCOMPARE(lines.at(2), QStringLiteral("Cam 1 (h1.example.com)"));
    // The names start at index 2, so the tenth is at index 11.
    QCOMPARE(lines.at(11), QStringLiteral("Cam 10 (h10.example.com)"));
    QCOMPARE(lines.last(), QStringLiteral("\u2026and 2 more"));
    // The full list is not capped and holds the user-defined webcams alone, without the three
    // directory ones.
    QCOMPARE(import.userDefinedLines().size(), 12);
    QCOMPARE(import.userDefinedLines().last(), QStringLiteral("Cam 12 (h12.example.com)"));
}

// While the bookmarks are being edited elsewhere (a cloud merge), yes imports nothing; later it does.
void tst_BookmarkImport::busyWhileEditingIsBlocked()
{
    // A filter other than the default shows that the refused attempt does not reset it, as a
    // successful import would.
    model()->setBookmarksCollectionType(BookmarkCollectionManual);
    const BookmarkImport import = BookmarkImport::read(gardenAndHome());
    model()->setBlockEditing(true);
    // Busy is returned before anything is changed: bookmarks, collections and filter are all as
    // they were.
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Busy);
    QVERIFY(model()->bookmarkLocations().isEmpty());
    QVERIFY(model()->bookmarksCustomCollections().isEmpty());
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionManual));
    // The refused attempt must not leave saving switched off, or later changes would be lost.
    QVERIFY(!model()->blockSaveBookmarks());
    model()->setBlockEditing(false);
    // A refusal does not use up the import: the same object can be applied once editing is allowed
    // again.
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    m_accounts.append(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
    QCOMPARE(model()->bookmarkLocations().size(), 2);
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
}

// The keychain's answer arrives after the one who asked may be gone: it then reaches no one.
void tst_BookmarkImport::anAnswerForAContextGoneIsDropped()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    // The image has a saved login and the live address leads to another host, the case in which
    // the keychain has to be asked before the entry can be judged.
    const QString image = QStringLiteral("http://127.0.0.1:8/still.jpg");
    m_accounts.append(image);
    QVERIFY(Keychain::storePassword(QStringLiteral("admin"), kUserService, image));
    bool answered = false;
    // Held by a pointer so that it can be destroyed while the answer is still on its way.
    auto context = std::make_unique<QObject>();
    BookmarkImport::readThen(webcamsText({QJsonObject{{"id", ""}, {"image", image}, {"video", "http://127.0.0.2:8/live.mjpg"}}}),
                             context.get(), [&answered](const BookmarkImport &) { answered = true; });
    // No event loop has run since the call, so the answer cannot have been delivered yet; had it
    // come at once, the rest would prove nothing.
    QVERIFY(!answered);
    context.reset();
    // The lookup is given time to finish, and posted events are then delivered by hand. Without
    // both steps the last check would pass simply because no answer had a chance to arrive.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!answered);
}

void tst_BookmarkImport::addressesAndOriginsAreReadAsQUrlReadsThem_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("video");
    // importable is about the image address alone; sameOrigin compares the image with the live
    // address by scheme, host and port.
    QTest::addColumn<bool>("importable");
    QTest::addColumn<bool>("sameOrigin");

    QTest::newRow("same host") << "http://a.test/x.jpg" << "http://a.test/v.mjpg" << true << true;
    QTest::newRow("host and scheme in capitals") << "HTTP://A.Test/x.jpg" << "http://a.test/v" << true << true;
    // An http address without a port means port 80, so writing it out does not make another
    // origin. The next row does the same with 443 for https.
    QTest::newRow("the scheme's own port written") << "http://a.test/x" << "http://a.test:80/v" << true << true;
    QTest::newRow("the secure scheme's own port") << "https://a.test:443/x" << "https://a.test/v" << true << true;
    QTest::newRow("same other port") << "http://a.test:8080/x" << "http://a.test:8080/v?s=1" << true << true;
    QTest::newRow("dotted numbers") << "http://127.0.0.1:8/x" << "http://127.0.0.1:8/v" << true << true;
    QTest::newRow("another scheme") << "http://a.test/x" << "https://a.test/v" << true << false;
    QTest::newRow("another port") << "http://a.test/x" << "http://a.test:8080/v" << true << false;
    // Port 80 is the default of http, not of https, where an address without a port means 443: the
    // two differ.
    QTest::newRow("the other scheme's port") << "https://a.test/x" << "https://a.test:80/v" << true << false;
    QTest::newRow("another host") << "http://a.test/x" << "http://b.test/x" << true << false;
    // One host is the beginning of the other, which a comparison by prefix would take for the
    // same.
    QTest::newRow("a host within the other") << "http://a.test/x" << "http://a.test.b/x" << true << false;
    QTest::newRow("other dotted numbers") << "http://127.0.0.1:8/x" << "http://127.0.0.2:8/x" << true << false;
    // Hosts only the full parse reads.
    QTest::newRow("underscores, full parse") << "http://a_b.test/x" << "http://A_B.test:80/v" << true << true;
    QTest::newRow("one plain, one full parse") << "http://a.test/x" << "http://[::1]/v" << true << false;
    // For QUrl the origin is the same, as user information is not part of it, yet the image may
    // not be imported because it carries a login.
    QTest::newRow("user information") << "http://u:p@a.test/x" << "http://a.test/v" << false << true;
    // The part before the first slash is the authority, so QUrl reads the host admin with port
    // 1234 and takes the rest, including the "@", for the path. It is valid to the parser but
    // refused by the import.
    QTest::newRow("password that reads as a port") << "http://admin:1234/x@cam.test/y" << "http://cam.test/v" << false << false;
    QTest::newRow("another scheme altogether") << "ftp://a.test/x" << "http://a.test/v" << false << false;
    // Strict parsing refuses the blank; the tolerant parsing used for the origin accepts it, hence
    // the two different answers.
    QTest::newRow("blank in the path") << "http://a.test/a b" << "http://a.test/v" << false << true;
}

// The quick reading of plain addresses takes and compares them exactly as QUrl's parts do.
void tst_BookmarkImport::addressesAndOriginsAreReadAsQUrlReadsThem()
{
    QFETCH(QString, image);
    QFETCH(QString, video);
    QFETCH(bool, importable);
    QFETCH(bool, sameOrigin);
    // Where a typed login may hide (an "@"), the import is stricter than the parse.
    const QUrl strict(image, QUrl::StrictMode);
    const QString scheme = strict.scheme().toLower();
    // The table itself is first checked against QUrl, so that its expectations are the parser's
    // and not merely the import's. Rows with an "@" are excepted, as the import refuses more than
    // the parser there.
    if (!image.contains(u'@'))
        QCOMPARE(strict.isValid() && !strict.host().isEmpty()
                     && (scheme == QLatin1String("http") || scheme == QLatin1String("https")),
                 importable);
    // These two are parsed in QUrl's tolerant default mode, unlike the strict one above, because
    // the origin is also compared for addresses that are not importable.
    const QUrl a(image);
    const QUrl b(video);
    // port() returns the value passed in if the address names no port, so a missing port and the
    // written default come out equal.
    const auto defaultPort = [](const QUrl &url) { return url.scheme().toLower() == QLatin1String("https") ? 443 : 80; };
    QCOMPARE(a.scheme().toLower() == b.scheme().toLower() && a.host() == b.host() && a.port(defaultPort(a)) == b.port(defaultPort(b)),
             sameOrigin);

    QCOMPARE(BookmarkImport::isImportableAddress(image), importable);
    // An image that is refused leaves its entry out, so there is no question of origin left to put
    // to the reader.
    if (!importable)
        return;
    QVERIFY(BookmarkImport::isImportableAddress(video));
    // A live address on another origin than its image waits for the keychain's word on the image's
    // login; one on the same origin is read at once.
    bool answered = false;
    auto context = std::make_unique<QObject>();
    BookmarkImport::readThen(webcamsText({QJsonObject{{"id", ""}, {"image", image}, {"video", video}}}), context.get(),
                             [&answered](const BookmarkImport &) { answered = true; });
    // Checked without running the event loop: if the callback was called, it was called inside
    // readThen. So the timing tells whether the reader saw one origin or two.
    QCOMPARE(answered, sameOrigin);
    // The callback holds a reference to the local variable answered. Destroying the context first
    // makes sure that a late answer is dropped and does not write to it, and the pending work is
    // finished before the next row.
    context.reset();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
}

// Provides the QCoreApplication whose event loop delivers the late answers, without needing a
// display. The moc include below belongs to the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(tst_BookmarkImport)
#include "tst_BookmarkImport.moc"

