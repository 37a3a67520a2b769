/*
 * Exercises WebcamElement, the record of one webcam, through Qt Test: defaults, archive form,
 * change tracking, activity rules, addresses, shown texts and the login held in the keychain. The
 * helpers in the unnamed namespace build records and drive them through a save (archive, store
 * keychain items, remove stale ones) and a load (decode, then read logins). A test either checks a
 * record straight after its setters or sends it through that cycle and checks what comes back.
 * Before each test row init() makes new test paths; afterwards cleanup() undoes process-wide
 * state: keychain items, the fixed clock and the shared location list. Tests that depend on a
 * secret store skip themselves when none answers.
 */
#include <cmath>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTest>
#include <QTranslator>

#include "DataModel/LocationsList.h"
#include "DataModel/ScreenTraits.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Foundation/Clock.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Security/Keychain.h"
#include "support/RawKeyedObject.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

using WebcamPtr = std::shared_ptr<WebcamElement>;
using Mutation = std::function<void(WebcamElement &)>;
// Lets a Mutation travel inside a QVariant, which QTest::addColumn and QFETCH need to carry a
// setter call as a row's value.
Q_DECLARE_METATYPE(Mutation)

namespace {

// Spelled out here instead of being taken from WebcamElement: the tests look under these names for
// what a record stored, so a renamed service makes them fail instead of following along.
const QString kUserService = QStringLiteral("DederuUser");
const QString kPasswordService = QStringLiteral("DederuPwd");
// Anchored at both ends and upper case only, so a lower-case UUID or one with text around it does
// not match.
const QString kUuidPattern = QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");

// Writes the objects in order under the root key "Bookmarks", the key unarchive() asks for; the
// two must name the same one. Order matters as well, since tests address decoded records by their
// index.
QByteArray archive(const QList<KeyedObject> &objects)
{
    QVariantList list;
    for (const KeyedObject &object : objects)
        list.append(QVariant::fromValue(object));
    return KeyedArchiver::archivedData(QStringLiteral("Bookmarks"), list);
}

// Decoding reads no login; with readLogins each record then reads its own, as a screen showing it does.
QList<WebcamPtr> unarchive(const QByteArray &data, bool readLogins = true)
{
    // The class name in the archive picks the factory. A RawKeyedObject written under that same
    // name is therefore decoded as a WebcamElement too, which decodeRaw() builds on.
    const QVariant root = KeyedUnarchiver::unarchiveTopObject(
        data, QStringLiteral("Bookmarks"), {{QStringLiteral("WebcamElement"), WebcamElement::archiveFactory()}});
    QList<WebcamPtr> records;
    // A root that could not be read is an invalid variant and gives an empty list here, so callers
    // see a failed load as a wrong record count.
    for (const QVariant &item : root.toList()) {
        // An item that is no WebcamElement becomes a null pointer but keeps its place in the list,
        // so indexes still match the archive. Hence the null check before reading the login, and
        // the QVERIFY(record) in the tests.
        records.append(std::dynamic_pointer_cast<WebcamElement>(item.value<KeyedObject>()));
        if (readLogins && records.last())
            records.last()->readLogin();
    }
    return records;
}

// What a save does: the archive first, then the keychain items of every record, then the removals.
QByteArray saved(const QList<WebcamPtr> &records)
{
    QList<KeyedObject> objects;
    for (const WebcamPtr &record : records)
        objects.append(record);
    // Taken before any keychain call, so the returned bytes cannot depend on what storing or
    // removing does to the records.
    const QByteArray data = archive(objects);
    for (const WebcamPtr &record : records)
        record->storeKeychainItems();
    // A loop of its own, after every record has stored its items: a login that two records share
    // under one address must not be removed while one of them has yet to write its own copy.
    for (const WebcamPtr &record : records)
        record->removeStaleKeychainItems();
    return data;
}

// One full save and load, login included. It gives null unless exactly one record comes back, so
// callers check the result before using it. For a user-defined record with a login it leaves items
// in the keychain, which the caller has to have removed.
WebcamPtr roundTrip(const WebcamPtr &record)
{
    const QList<WebcamPtr> records = unarchive(saved({record}));
    return records.size() == 1 ? records.first() : nullptr;
}

// Archives freely chosen keys under WebcamElement's class name, so that a test can present absent
// keys or values of the wrong kind that a record's own setters would not let through. The result
// is null unless exactly one record was decoded.
WebcamPtr decodeRaw(QList<QPair<QString, QVariant>> keys)
{
    const QList<WebcamPtr> records = unarchive(archive({std::make_shared<RawKeyedObject>(QString::fromLatin1(WebcamElement::kArchiveClassName), std::move(keys))}));
    return records.size() == 1 ? records.first() : nullptr;
}

// A clean directory record for tests to change. The id of digits alone keeps isManualWebcam()
// false, and the position keeps the activity rule from turning the record to 2. The tracked
// setters used here mark it as changed, so removeDirty() must stay the last step.
WebcamPtr directoryWebcam(const QString &id = QStringLiteral("1234567890"))
{
    WebcamPtr record = WebcamElement::initNewWebcamTravel();
    record->setWebcamtravelid(id);
    record->setTitle(QStringLiteral("Harbour"));
    record->setGeoRSSPoint(QStringLiteral("46.0 7.5"));
    record->removeDirty();
    return record;
}

// User and password are set after the address on purpose: setUrl() can take a login out of the
// address, and the arguments then replace it. With empty arguments the record ends up without a
// login even if the address carried one.
WebcamPtr manualWebcam(const QString &url, const QString &user, const QString &password)
{
    WebcamPtr record = WebcamElement::initNewManual();
    record->setUrl(url);
    record->setTitle(QStringLiteral("Garden cam"));
    record->setUser(user);
    record->setPassword(password);
    return record;
}

// Texts with a place for their count ("%n", filled in by the translation lookup), for the plural keys,
// and the interval wrapper with its argument; every other key stays untranslated and shows as itself.
class CountingTranslator final : public QTranslator {
public:
    // Only the source text decides; context, disambiguation and count are ignored. Qt puts the
    // count in place of %n after this lookup, so "%n minutes" with 2 shows as "2 minutes".
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        static const QHash<QByteArray, QString> texts{
            {"WebcamAgeSeconds", QStringLiteral("%n seconds")},
            {"WebcamAgeMinutes", QStringLiteral("%n minutes")},
            {"WebcamAgeHours", QStringLiteral("%n hours")},
            {"WebcamAgeDays", QStringLiteral("%n days")},
            {"WebcamUpdateSecondsShort", QStringLiteral("%ns")},
            {"WebcamUpdateMinutesShort", QStringLiteral("%nm")},
            {"WebcamUpdateHoursShort", QStringLiteral("%nh")},
            {"WebcamUpdateDaysShort", QStringLiteral("%nd")},
            {"WebcamUpdateSeconds", QStringLiteral("%n sec")},
            {"WebcamUpdateMinutes", QStringLiteral("%n min")},
            {"WebcamUpdateHours", QStringLiteral("%n hr")},
            {"LiveURLMultipleSeconds", QStringLiteral("every %1")},
        };
        // A key not in the table gives a null string, on which Qt falls back to the source text.
        // That is how "WebcamUpdateHour" shows as itself in countsInTexts().
        return texts.value(QByteArray(sourceText));
    }
    // A QTranslator with no file loaded counts as empty, and installTranslator() returns false for
    // an empty one. Without this override the QVERIFY in countsInTexts() would fail.
    bool isEmpty() const override { return false; }
};

// An absent item and one holding an empty text look the same in this result. Tests that need to
// know an item is gone ask Keychain::readPassword() for has_value() instead.
QString keychainItem(const QString &service, const QString &account)
{
    return Keychain::readPassword(service, account).value_or(QString());
}

} // namespace

// A macro because QSKIP returns from the function it stands in; inside a helper function it would
// leave only the helper and the test would run on. It belongs at the top of a test, before any
// item is stored.
#define REQUIRE_KEYCHAIN()                                                                               \
    do {                                                                                                 \
        if (!TestKeychain::answers())                                                                    \
            QSKIP("No secret store answers; run under scripts/keyring-session");                         \
    } while (false)

// Qt Test calls the private slots, taking the rows for a test from the slot of the same name with
// _data. init() and cleanup() run around each row, not once per test. One object serves all of
// them, so whatever a row leaves in the members would reach the next.
class tst_WebcamElement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newRecords();
    void decodeOnlyTitle();
    void decodeUndecodableKeysGiveDefaults();
    void archiveRoundTrip();
    void decodeFixture();

    void trackedSetters_data();
    void trackedSetters();
    void untrackedSettersLeaveClean_data();
    void untrackedSettersLeaveClean();
    void boxedSettersIgnoreNonNumbers();
    void absentAndZeroStayApart();
    void updateWebcamTravelLocation();

    void isManualWebcam_data();
    void isManualWebcam();
    void hasDirectAccess();
    void geoPoint_data();
    void geoPoint();
    void activityRule_data();
    void activityRule();
    void isInactive();
    void isRemoved_data();
    void isRemoved();
    void currentAge();
    void copyTakesLastUpdateAsCheckTimes();
    void implausibleTimesAreAbsent_data();
    void implausibleTimesAreAbsent();

    void isSameAsDictionary_data();
    void isSameAsDictionary();
    void isSameAsWebcamsTravelDictionary();
    void imageUrls();
    void addresses_data();
    void addresses();
    void cacheFilename_data();
    void cacheFilename();
    void getWebcamImage();
    void axis_data();
    void axis();
    void mailTextOfDirectoryWebcam();
    void mailTextOfUserDefinedWebcam();
    void sharedTextsCarryNoCredentials_data();
    void sharedTextsCarryNoCredentials();
    void activitySharingItems();
    void ageStrings_data();
    void ageStrings();
    void inactiveAgeStrings();
    void intervalStrings_data();
    void intervalStrings();
    void countsInTexts_data();
    void countsInTexts();

    void keychainStoresAndRestoresCredentials();
    void decodingLeavesTheKeychainToWorkers();
    void aScreenGetsTheLoginFromAWorker();
    void aLoginSavedWhileAWorkerReadsItIsKept();
    void keychainUntouchedForDirectoryWebcams();
    void keychainClearedValuesAreRemoved();
    void keychainChangedAddressKeepsTheItems();
    void keychainLeavesItemsOfOtherRecords();
    void camerasAtOneAddressKeepTheirOwnLogins();
    void loginsStoredUnderTheAddressAreMoved_data();
    void loginsStoredUnderTheAddressAreMoved();
    void inPlaceCopyKeepsTheObjectAndItsKeychainItems_data();
    void inPlaceCopyKeepsTheObjectAndItsKeychainItems();
    void typedCredentialsMoveToTheKeychain_data();
    void typedCredentialsMoveToTheKeychain();

private:
    // Removes the items of the account now and after the test, or only after it.
    void forgetItemsOf(const QString &account);
    void removeItemsAfterTest(const QString &account);

    // Held by pointer so that init() can make a new one for each row and cleanup() can end it at a
    // chosen moment.
    std::unique_ptr<TestPaths> m_paths;
    // Accounts whose user and password items cleanup() deletes. An account may be listed twice or
    // have no item left; the results of those deletions are not looked at.
    QStringList m_accounts;
};

// Deletes first, so that items left by an earlier run that was broken off cannot answer for the
// code under test. That matters most for fixed addresses used as accounts, as the UUID accounts
// are new in each run. The results are ignored because usually there is nothing to delete.
void tst_WebcamElement::forgetItemsOf(const QString &account)
{
    Keychain::deletePassword(kUserService, account);
    Keychain::deletePassword(kPasswordService, account);
    m_accounts.append(account);
}

// For tests that have already stored a login, through roundTrip() for instance, and still need it:
// forgetItemsOf() would delete it at this point.
void tst_WebcamElement::removeItemsAfterTest(const QString &account)
{
    m_accounts.append(account);
}

void tst_WebcamElement::init()
{
    m_paths = std::make_unique<TestPaths>();
}

void tst_WebcamElement::cleanup()
{
    // Done here instead of at the end of each test because a failing QVERIFY or QCOMPARE returns
    // from the test at once, while cleanup() still runs.
    for (const QString &account : std::as_const(m_accounts)) {
        Keychain::deletePassword(kUserService, account);
        Keychain::deletePassword(kPasswordService, account);
    }
    m_accounts.clear();
    // The fixed clock applies to the whole process. Left set, it would give later tests the frozen
    // time of isRemoved() or ageStrings().
    Clock::useSystemTime();
    // Records that activityRule() and isRemoved() added to the shared list would otherwise stay
    // there as bookmarks during later rows.
    LocationsList::sharedLocationsList()->resetForTesting();
    // Released last, so that the steps above still run with this row's paths in place.
    m_paths.reset();
}


// Pins what the two factories share and where they differ: type 0 with interval 360 for a
// user-defined record, type 2 with interval 0 for a directory one.
void tst_WebcamElement::newRecords()
{
    const WebcamPtr manual = WebcamElement::initNewManual();
    const WebcamPtr directory = WebcamElement::initNewWebcamTravel();
    const QRegularExpression uuid(kUuidPattern);

    QCOMPARE(manual->type(), std::optional<qint64>(0));
    QCOMPARE(directory->type(), std::optional<qint64>(2));
    QCOMPARE(manual->updateInterval(), std::optional<qint64>(360));
    QCOMPARE(directory->updateInterval(), std::optional<qint64>(0));
    QCOMPARE(manual->geoRSSPoint(), QString());
    // A directory record starts with a text for its position, so hasGeoRSSPoint() is true, while
    // geoPoint() treats "0 0" as unknown. A user-defined record starts with no text at all.
    QCOMPARE(directory->geoRSSPoint(), QStringLiteral("0 0"));
    // Both factories give a fresh UUID. A directory record therefore counts as user-defined by its
    // id until setWebcamtravelid() gives it a number.
    QVERIFY(manual->webcamtravelid() != directory->webcamtravelid());
    for (const WebcamPtr &record : {manual, directory}) {
        QVERIFY(uuid.match(record->webcamtravelid()).hasMatch());
        QVERIFY(!record->isDirty());
        QCOMPARE(record->active(), std::optional<qint64>(1));
        QCOMPARE(record->position(), std::optional<qint64>(0));
        QCOMPARE(record->lastUpdate(), std::optional<double>(0.0));
        // Both check times start equal to lastUpdate, the same rule that decoding and copying
        // follow.
        QCOMPARE(record->lastUpdateCheck(), record->lastUpdate());
        QCOMPARE(record->lastFullscreenLoad(), record->lastUpdate());
        QCOMPARE(record->browserAgentRequired(), std::optional<bool>(false));
        QCOMPARE(record->distance(), std::optional<double>(-1.0));
        QCOMPARE(record->rating(), std::optional<qint64>(0));
        QCOMPARE(record->views(), std::optional<qint64>(0));
        QCOMPARE(record->imageSize(), QSizeF(0, 0));
        // Empty for a new record, whereas a decoded record whose key is absent gets "0", as
        // decodeOnlyTitle() shows.
        QCOMPARE(record->ratingcount(), QString());
        QVERIFY(record->user().isEmpty() && record->password().isEmpty() && record->url().isEmpty());
        QVERIFY(!record->serverUpdateDone());
        QCOMPARE(record->networkFailures(), 0);
    }
}

// The smallest useful archive, a single key: all other values checked here are the decoder's own
// defaults.
void tst_WebcamElement::decodeOnlyTitle()
{
    const WebcamPtr record = decodeRaw({{QStringLiteral("title"), QStringLiteral("Only a title")}});
    QVERIFY(record);
    QCOMPARE(record->title(), QStringLiteral("Only a title"));
    // The absent type becomes 2 while the absent id becomes a new UUID. The record thus has the
    // directory's type and still answers true to isManualWebcam(), because that question looks at
    // the id and not at the type.
    QCOMPARE(record->type(), std::optional<qint64>(2));
    QCOMPARE(record->active(), std::optional<qint64>(1));
    // 360 applies here although the type fell back to 2; only initNewWebcamTravel() starts a
    // directory record at 0.
    QCOMPARE(record->updateInterval(), std::optional<qint64>(360));
    QVERIFY(QRegularExpression(kUuidPattern).match(record->webcamtravelid()).hasMatch());
    QVERIFY(record->isManualWebcam());
    QCOMPARE(record->position(), std::optional<qint64>(0));
    QCOMPARE(record->lastUpdate(), std::optional<double>(0.0));
    QCOMPARE(record->rating(), std::optional<qint64>(0));
    QCOMPARE(record->ratingcount(), QStringLiteral("0"));
    QCOMPARE(record->views(), std::optional<qint64>(0));
    QCOMPARE(record->browserAgentRequired(), std::optional<bool>(false));
    QCOMPARE(record->distance(), std::optional<double>(-1.0));
    QVERIFY(record->url().isEmpty() && record->city().isEmpty() && record->geoRSSPoint().isEmpty());
    // Filling in defaults is no change by the user, so a freshly decoded record does not ask to be
    // saved.
    QVERIFY(!record->isDirty());
}

void tst_WebcamElement::decodeUndecodableKeysGiveDefaults()
{
    // Values of the wrong kind must not leak into typed fields; a numeric id keeps its identity.
    const WebcamPtr record = decodeRaw({
        {QStringLiteral("title"), 17},
        {QStringLiteral("type"), QStringLiteral("0")},
        {QStringLiteral("updateinterval"), QStringLiteral("30")},
        {QStringLiteral("webcamtravelid"), 1234567890},
        {QStringLiteral("lastupdate"), QVariantList{1.0}},
        {QStringLiteral("ratingcount"), 17},
        {QStringLiteral("agent"), true},
    });
    QVERIFY(record);
    QCOMPARE(record->title(), QString());
    // The text "0" is not taken as the number 0, which would have turned this into a user-defined
    // record. It counts as undecodable and the default 2 stands.
    QCOMPARE(record->type(), std::optional<qint64>(2));
    QCOMPARE(record->updateInterval(), std::optional<qint64>(360));
    // The id is the exception to the strict reading: a number becomes its digits. Replacing it
    // with a new UUID would cut the record off from its directory entry and make isManualWebcam()
    // true.
    QCOMPARE(record->webcamtravelid(), QStringLiteral("1234567890"));
    QVERIFY(!record->isManualWebcam());
    QCOMPARE(record->lastUpdate(), std::optional<double>(0.0));
    // A number is turned into text for ratingcount, but not for the title above, where 17 gives an
    // empty text.
    QCOMPARE(record->ratingcount(), QStringLiteral("17"));
    QCOMPARE(record->browserAgentRequired(), std::optional<bool>(true));

    // Only a text or a number can serve as an id. A list, even one holding a text of digits, is
    // treated like an absent key and a new UUID takes its place.
    const WebcamPtr listId = decodeRaw({{QStringLiteral("webcamtravelid"), QVariantList{QStringLiteral("1")}}});
    QVERIFY(listId);
    QVERIFY(QRegularExpression(kUuidPattern).match(listId->webcamtravelid()).hasMatch());
}

// The values set here differ from the decoder's defaults, such as active 0 against 1 and interval
// 60 against 360, so a key lost on either side shows up as a default. The record belongs to the
// directory and has no keychain account, which is why no secret store is required.
void tst_WebcamElement::archiveRoundTrip()
{
    // Too large for 32 bits, whose unsigned limit is 4294967295, so an id squeezed through a
    // 32-bit number on the way would come back changed.
    WebcamPtr record = directoryWebcam(QStringLiteral("12345678901"));
    record->setTitle(QString::fromUtf8("Zürich – See"));
    record->setPosition(7);
    record->setUrl(QStringLiteral("http://images.example.net/full/12345678901.jpg"));
    record->setLiveurl(QStringLiteral("http://images.example.net/live.mjpg"));
    record->setActive(0);
    record->setUpdateInterval(60);
    // The half second shows that fractions survive; 1700000123.5 is exact in a double, so the
    // comparison needs no tolerance.
    record->setLastUpdate(1700000123.5);
    record->setRating(3);
    record->setRatingcount(QStringLiteral("21"));
    record->setViews(99999);
    record->setCity(QStringLiteral("Switzerland, Zürich"));
    record->setBrowserAgentRequired(true);
    record->setRefererurl(QStringLiteral("http://example.net/"));
    record->setTimelapseURL(QStringLiteral("http://archive.example.net/t.mp4"));
    // Values of the run only.
    record->setDistance(12.5);
    record->setImageSize(QSizeF(640, 480));
    record->setNetworkFailures(3);
    record->setServerUpdateDone(true);
    record->setLastUpdateCheck(5.0);

    const WebcamPtr decoded = roundTrip(record);
    QVERIFY(decoded);
    QCOMPARE(decoded->title(), record->title());
    QCOMPARE(decoded->position(), record->position());
    QCOMPARE(decoded->url(), record->url());
    QCOMPARE(decoded->liveurl(), record->liveurl());
    QCOMPARE(decoded->geoRSSPoint(), record->geoRSSPoint());
    QCOMPARE(decoded->type(), record->type());
    QCOMPARE(decoded->active(), std::optional<qint64>(0));
    QCOMPARE(decoded->webcamtravelid(), QStringLiteral("12345678901"));
    QVERIFY(!decoded->isManualWebcam());
    QCOMPARE(decoded->updateInterval(), std::optional<qint64>(60));
    QCOMPARE(decoded->lastUpdate(), std::optional<double>(1700000123.5));
    QCOMPARE(decoded->rating(), std::optional<qint64>(3));
    QCOMPARE(decoded->ratingcount(), QStringLiteral("21"));
    QCOMPARE(decoded->views(), std::optional<qint64>(99999));
    QCOMPARE(decoded->city(), record->city());
    QCOMPARE(decoded->browserAgentRequired(), std::optional<bool>(true));
    QCOMPARE(decoded->refererurl(), record->refererurl());
    QCOMPARE(decoded->timelapseURL(), record->timelapseURL());

    // Values of the run return to their starting state: the 12.5 set above comes back as -1, and
    // the image size as 0 by 0.
    QCOMPARE(decoded->distance(), std::optional<double>(-1.0));
    QCOMPARE(decoded->imageSize(), QSizeF(0, 0));
    QCOMPARE(decoded->networkFailures(), 0);
    QVERIFY(!decoded->serverUpdateDone());
    // The 5.0 set above is not stored. After decoding, both check times are taken from lastUpdate,
    // here 1700000123.5.
    QCOMPARE(decoded->lastUpdateCheck(), decoded->lastUpdate());
    QCOMPARE(decoded->lastFullscreenLoad(), decoded->lastUpdate());
    // The setters had marked the original as changed; that mark does not travel with the archive.
    QVERIFY(!decoded->isDirty());
}

// Reads an archive kept on disk, so it pins the stored format itself. A round trip alone would
// still pass if writer and reader changed a key's name together, while bookmarks already saved
// could no longer be read.
void tst_WebcamElement::decodeFixture()
{
    QFile file(TestFolders::fixtures() + QStringLiteral("/keyed-archive/bookmarks.plist"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<WebcamPtr> records = unarchive(file.readAll());
    // Checked before the at() calls below, which need all three records. No login is compared in
    // this test, so it does not ask for a secret store.
    QCOMPARE(records.size(), 3);
    for (const WebcamPtr &record : records)
        QVERIFY(record);

    const WebcamElement &matterhorn = *records.at(0);
    QCOMPARE(matterhorn.title(), QString::fromUtf8("Zermatt – Matterhorn"));
    QCOMPARE(matterhorn.webcamtravelid(), QStringLiteral("1234567890"));
    QVERIFY(!matterhorn.isManualWebcam());
    QCOMPARE(matterhorn.position(), std::optional<qint64>(0));
    QCOMPARE(matterhorn.type(), std::optional<qint64>(2));
    QCOMPARE(matterhorn.geoRSSPoint(), QStringLiteral("45.9763 7.6586"));
    QCOMPARE(matterhorn.lastUpdate(), std::optional<double>(1700000000.0));
    QCOMPARE(matterhorn.rating(), std::optional<qint64>(4));
    QCOMPARE(matterhorn.ratingcount(), QStringLiteral("17"));
    QCOMPARE(matterhorn.views(), std::optional<qint64>(12345));
    QCOMPARE(matterhorn.city(), QStringLiteral("Switzerland, Zermatt"));
    QCOMPARE(matterhorn.browserAgentRequired(), std::optional<bool>(false));
    QVERIFY(matterhorn.hasTimelapse());

    const WebcamElement &garden = *records.at(1);
    QCOMPARE(garden.title(), QStringLiteral("Garden cam"));
    QCOMPARE(garden.webcamtravelid(), QStringLiteral("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44"));
    QVERIFY(garden.isManualWebcam());
    QCOMPARE(garden.position(), std::optional<qint64>(1));
    QCOMPARE(garden.type(), std::optional<qint64>(0));
    QCOMPARE(garden.updateInterval(), std::optional<qint64>(30));
    QCOMPARE(garden.browserAgentRequired(), std::optional<bool>(true));
    QVERIFY(!garden.refererurl().isEmpty());
    QVERIFY(garden.hasVideoAccess());
    QVERIFY(garden.url().contains(QStringLiteral("/axis-cgi/")));

    const WebcamElement &onlyTitle = *records.at(2);
    QCOMPARE(onlyTitle.title(), QStringLiteral("Only a title"));
    QCOMPARE(onlyTitle.type(), std::optional<qint64>(2));
    QCOMPARE(onlyTitle.active(), std::optional<qint64>(1));
    QCOMPARE(onlyTitle.updateInterval(), std::optional<qint64>(360));
    // Type 2 and yet user-defined: the archive holds no id for this record, so it received a UUID,
    // and the id decides.
    QVERIFY(onlyTitle.isManualWebcam());
}

// The setters whose changes count as edits. Each row's value has to differ from what
// directoryWebcam() holds, such as type 0 against 2 or position 5 against 0; an equal value would
// leave the record clean and fail the row.
void tst_WebcamElement::trackedSetters_data()
{
    QTest::addColumn<Mutation>("set");
    QTest::newRow("title") << Mutation([](WebcamElement &r) { r.setTitle(QStringLiteral("New")); });
    QTest::newRow("url") << Mutation([](WebcamElement &r) { r.setUrl(QStringLiteral("http://a/b.jpg")); });
    QTest::newRow("liveurl") << Mutation([](WebcamElement &r) { r.setLiveurl(QStringLiteral("http://a/l")); });
    QTest::newRow("refererurl") << Mutation([](WebcamElement &r) { r.setRefererurl(QStringLiteral("http://a/")); });
    QTest::newRow("geoRSSPoint") << Mutation([](WebcamElement &r) { r.setGeoRSSPoint(QStringLiteral("1 2")); });
    QTest::newRow("webcamtravelid") << Mutation([](WebcamElement &r) { r.setWebcamtravelid(QStringLiteral("42")); });
    QTest::newRow("position") << Mutation([](WebcamElement &r) { r.setPosition(5); });
    QTest::newRow("type") << Mutation([](WebcamElement &r) { r.setType(0); });
    QTest::newRow("updateInterval") << Mutation([](WebcamElement &r) { r.setUpdateInterval(30); });
    QTest::newRow("browserAgentRequired") << Mutation([](WebcamElement &r) { r.setBrowserAgentRequired(true); });
}

void tst_WebcamElement::trackedSetters()
{
    QFETCH(Mutation, set);
    const WebcamPtr record = directoryWebcam();
    set(*record);
    QVERIFY(record->isDirty());
    record->removeDirty();
    QVERIFY(!record->isDirty());
    set(*record); // the same value again
    // A tracked setter compares before it marks. One that marked on every call would fail here,
    // and a refresh that brings unchanged values would look like an edit.
    QVERIFY(!record->isDirty());
}

// Changes of these fields do not mark the record. The user name is among them although a save
// writes it to the keychain, so isDirty() says nothing about a changed login.
void tst_WebcamElement::untrackedSettersLeaveClean_data()
{
    QTest::addColumn<Mutation>("set");
    QTest::newRow("active") << Mutation([](WebcamElement &r) { r.setActive(0); });
    QTest::newRow("city") << Mutation([](WebcamElement &r) { r.setCity(QStringLiteral("Iceland, Vik")); });
    QTest::newRow("lastUpdate") << Mutation([](WebcamElement &r) { r.setLastUpdate(1.0e9); });
    QTest::newRow("views") << Mutation([](WebcamElement &r) { r.setViews(77); });
    QTest::newRow("rating") << Mutation([](WebcamElement &r) { r.setRating(5); });
    QTest::newRow("ratingcount") << Mutation([](WebcamElement &r) { r.setRatingcount(QStringLiteral("3")); });
    QTest::newRow("timelapseURL") << Mutation([](WebcamElement &r) { r.setTimelapseURL(QStringLiteral("http://t")); });
    QTest::newRow("user") << Mutation([](WebcamElement &r) { r.setUser(QStringLiteral("u")); });
    QTest::newRow("distance") << Mutation([](WebcamElement &r) { r.setDistance(3.0); });
}

void tst_WebcamElement::untrackedSettersLeaveClean()
{
    QFETCH(Mutation, set);
    const WebcamPtr record = directoryWebcam();
    set(*record);
    QVERIFY(!record->isDirty());
}

// These setters take a boxed value and accept only numbers and booleans. Anything else leaves the
// old value and the clean state alone.
void tst_WebcamElement::boxedSettersIgnoreNonNumbers()
{
    const WebcamPtr record = directoryWebcam();
    record->setUpdateInterval(30);
    record->setBrowserAgentRequired(false);
    record->removeDirty();

    // The text is neither converted to 60 nor treated as "no value": 30 stays. Only an empty
    // QVariant clears the field, which absentAndZeroStayApart() covers.
    record->setUpdateInterval(QStringLiteral("60"));
    record->setBrowserAgentRequired(QStringLiteral("yes"));
    QCOMPARE(record->updateInterval(), std::optional<qint64>(30));
    QCOMPARE(record->browserAgentRequired(), std::optional<bool>(false));
    QVERIFY(!record->isDirty());

    // Numbers compare as numbers, whatever their box.
    record->setUpdateInterval(30.0);
    record->setBrowserAgentRequired(0);
    QVERIFY(!record->isDirty());
    // The step from false to 1 is a real change, which proves that the clean results above come
    // from equal values and not from ignored calls.
    record->setBrowserAgentRequired(1);
    QCOMPARE(record->browserAgentRequired(), std::optional<bool>(true));
    QVERIFY(record->isDirty());
}

// "No value" and 0 are different states of a field, and moving between them counts as a change in
// both directions.
void tst_WebcamElement::absentAndZeroStayApart()
{
    const WebcamPtr record = directoryWebcam();
    record->setUpdateInterval(0);
    record->removeDirty();
    // An empty QVariant clears the field to nullopt. A comparison that read nullopt as 0 would see
    // no change here and leave the record clean.
    record->setUpdateInterval(QVariant());
    QVERIFY(record->isDirty());
    QCOMPARE(record->updateInterval(), std::nullopt);

    record->removeDirty();
    record->setUpdateInterval(QVariant());
    QVERIFY(!record->isDirty()); // both absent

    record->setPosition(std::nullopt);
    record->removeDirty();
    // The other direction: from no position to position 0 is a change as well, even though 0 is
    // what a new record starts with.
    record->setPosition(0);
    QVERIFY(record->isDirty());
}

void tst_WebcamElement::updateWebcamTravelLocation()
{
    const WebcamPtr record = directoryWebcam();
    // Untracked values alone leave the record clean.
    record->updateWebcamTravelLocation(record->title(), 1700000000.0, 1700000100.0, 500, 4, QStringLiteral("9"),
                                       record->geoRSSPoint(), QStringLiteral("Norway, Bergen"),
                                       QStringLiteral("http://t.mp4"), record->url(), 0, record->liveurl(), 1,
                                       record->refererurl());
    // The call passes the record's own title, position, addresses and interval back to it. Only
    // untracked values such as views, rating and city differ, so a plain refresh does not mark a
    // bookmark as edited.
    QVERIFY(!record->isDirty());
    QCOMPARE(record->lastUpdate(), std::optional<double>(1700000000.0));
    QCOMPARE(record->lastUpdateCheck(), std::optional<double>(1700000100.0));
    QCOMPARE(record->views(), std::optional<qint64>(500));
    QCOMPARE(record->rating(), std::optional<qint64>(4));
    QCOMPARE(record->ratingcount(), QStringLiteral("9"));
    QCOMPARE(record->city(), QStringLiteral("Norway, Bergen"));
    QCOMPARE(record->timelapseURL(), QStringLiteral("http://t.mp4"));

    // A webcam that lost its position, no bookmark: tracked changes, and the activity rule ran.
    record->updateWebcamTravelLocation(QStringLiteral("Bergen harbour"), 1.0, 2.0, 1, 1, QStringLiteral("1"),
                                       QString(), QString(), QString(), QStringLiteral("http://d/img.jpg"), 60,
                                       QStringLiteral("http://d/live"), 1, QStringLiteral("http://d/"));
    QVERIFY(record->isDirty());
    QCOMPARE(record->title(), QStringLiteral("Bergen harbour"));
    QCOMPARE(record->url(), QStringLiteral("http://d/img.jpg"));
    QCOMPARE(record->updateInterval(), std::optional<qint64>(60));
    QCOMPARE(record->liveurl(), QStringLiteral("http://d/live"));
    QCOMPARE(record->refererurl(), QStringLiteral("http://d/"));
    // The empty position removed the "46.0 7.5" set by directoryWebcam(), and the record is not in
    // the shared list. That is the "list entry without position" case of activityRule(), which
    // ends at 2; reading active() directly shows that the update itself applied the rule.
    QCOMPARE(record->active(), std::optional<qint64>(2));
}

// Ids made of digits alone belong to the directory, including ones beyond 32 bits. Everything else
// tried here, the empty text and "42a" included, counts as user-defined.
void tst_WebcamElement::isManualWebcam_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("manual");
    QTest::newRow("directory id") << "1234567890" << false;
    QTest::newRow("64-bit directory id") << "12345678901" << false;
    QTest::newRow("uuid") << "0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digits and letters") << "42a" << true;
}

void tst_WebcamElement::isManualWebcam()
{
    QFETCH(QString, id);
    QFETCH(bool, manual);
    // Made by the directory factory, so its type is 2 in each row; a row that expects true
    // therefore shows that the type has no say.
    const WebcamPtr record = WebcamElement::initNewWebcamTravel();
    record->setWebcamtravelid(id);
    QCOMPARE(record->isManualWebcam(), manual);
}

// A position is known when the text holds exactly two finite numbers, latitude within 90 and
// longitude within 180 degrees either way, and not both are zero. For unknown rows the two number
// columns are fillers that the test does not compare.
void tst_WebcamElement::geoPoint_data()
{
    QTest::addColumn<QString>("geoRSSPoint");
    QTest::addColumn<bool>("known");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("a place") << "47.3769 8.5417" << true << 47.3769 << 8.5417;
    QTest::newRow("south and west") << "-33.8688 -151.2093" << true << -33.8688 << -151.2093;
    // A single zero is a valid coordinate. Only both together mean "unknown", so a check of each
    // number on its own would lose places on the equator or the meridian.
    QTest::newRow("on the equator") << "0 8.25" << true << 0.0 << 8.25;
    QTest::newRow("on the meridian") << "47.5 0" << true << 47.5 << 0.0;
    // The limits themselves still count as places; 90.5 and 180.01 below are the first rows past
    // them.
    QTest::newRow("the corners of the earth") << "-90 180" << true << -90.0 << 180.0;
    QTest::newRow("the default of a directory record") << "0 0" << false << 0.0 << 0.0;
    // The numbers are compared, not the text: "-0.0" equals zero as a double, so this is the same
    // unknown place as "0 0".
    QTest::newRow("zero written long") << "0.000000 -0.0" << false << 0.0 << 0.0;
    QTest::newRow("none") << "" << false << 0.0 << 0.0;
    QTest::newRow("one number") << "47.5" << false << 0.0 << 0.0;
    QTest::newRow("three numbers") << "47.5 8.25 3" << false << 0.0 << 0.0;
    QTest::newRow("a decimal comma") << "47,5 8,25" << false << 0.0 << 0.0;
    QTest::newRow("words") << "north east" << false << 0.0 << 0.0;
    QTest::newRow("beyond the pole") << "90.5 8" << false << 0.0 << 0.0;
    QTest::newRow("beyond the date line") << "47 180.01" << false << 0.0 << 0.0;
    // Comparisons with NaN are false, so a test of the form "greater than 90" would let it
    // through. The range check has to ask whether the value lies inside.
    QTest::newRow("not a number") << "nan 8" << false << 0.0 << 0.0;
    QTest::newRow("longitude far east") << "10 1e300" << false << 0.0 << 0.0;
    // 1e400 exceeds the largest double, about 1.8e308, whereas the 1e300 above is finite and fails
    // on its range alone.
    QTest::newRow("longitude past what a double holds") << "10 1e400" << false << 0.0 << 0.0;
    QTest::newRow("infinite longitude") << "10 -inf" << false << 0.0 << 0.0;
}

void tst_WebcamElement::geoPoint()
{
    QFETCH(QString, geoRSSPoint);
    QFETCH(bool, known);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    // A German user's locale reads no decimal comma into a stored position, nor loses the dot.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const auto record = WebcamElement::initNewWebcamTravel();
    record->setGeoRSSPoint(geoRSSPoint);
    // Evaluated while the German default locale is set: "47.3769 8.5417" must keep its dots, and
    // "47,5 8,25" must not turn into a place.
    const std::optional<WebcamElement::GeoPoint> point = record->geoPoint();
    // Reset before the comparisons, because a failing QCOMPARE returns at once and would leave the
    // German locale to the tests that follow.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(point.has_value(), known);
    if (known)
        QCOMPARE(*point, (WebcamElement::GeoPoint{latitude, longitude}));
    // The details rows and the daylight filter still count any stored text as a position.
    QCOMPARE(record->hasGeoRSSPoint(), !geoRSSPoint.isEmpty());
}

// Direct access takes both an address and an interval above zero. Interval 0 fails with an address
// present, 1 is enough, and clearing the address ends it although the interval is still 1.
void tst_WebcamElement::hasDirectAccess()
{
    const WebcamPtr record = directoryWebcam();
    record->setUrl(QStringLiteral("http://d/img.jpg"));
    record->setUpdateInterval(0);
    QVERIFY(!record->hasDirectAccess());
    record->setUpdateInterval(1);
    QVERIFY(record->hasDirectAccess());
    record->setUrl(QString());
    QVERIFY(!record->hasDirectAccess());
}

// The rows spell out the rule. A user-defined record is 1. A bookmark is 1 until its server
// refresh is done. After that, or without a bookmark, a directory record that has no position
// becomes 2, and a listed one with a position keeps the value it had.
void tst_WebcamElement::activityRule_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("bookmarked");
    QTest::addColumn<bool>("serverUpdateDone");
    QTest::addColumn<QString>("geoRSSPoint");
    QTest::addColumn<int>("activeBefore");
    QTest::addColumn<int>("activeAfter");
    QTest::newRow("user-defined is active") << 0 << false << false << "" << 0 << 1;
    QTest::newRow("bookmark awaiting refresh") << 2 << true << false << "" << 2 << 1;
    // Same record as the row above except for the finished refresh: the missing position now
    // counts, and 1 becomes 2.
    QTest::newRow("bookmark after refresh") << 2 << true << true << "" << 1 << 2;
    QTest::newRow("list entry without position") << 2 << false << false << "" << 1 << 2;
    QTest::newRow("inactive with position") << 2 << false << false << "1 2" << 0 << 0;
    // A position does not bring a removed webcam back; the rule only ever leaves the 2 in place
    // here.
    QTest::newRow("removed stays removed") << 2 << false << false << "1 2" << 2 << 2;
}

void tst_WebcamElement::activityRule()
{
    QFETCH(int, type);
    QFETCH(bool, bookmarked);
    QFETCH(bool, serverUpdateDone);
    QFETCH(QString, geoRSSPoint);
    QFETCH(int, activeBefore);
    QFETCH(int, activeAfter);
    const WebcamPtr record = directoryWebcam();
    record->setType(type);
    record->setGeoRSSPoint(geoRSSPoint);
    record->setServerUpdateDone(serverUpdateDone);
    record->setActive(activeBefore);
    // Being bookmarked means being in the shared list, so the record really is added to it.
    // cleanup() empties the list again.
    if (bookmarked)
        QVERIFY(LocationsList::sharedLocationsList()->addManualLocation(record));
    QCOMPARE(record->isBookmarked(), bookmarked);
    QCOMPARE(record->isActive(), activeAfter == 1);
    // Compared after isActive() has run, so the column covers the stored value which that call
    // leaves behind, not just its answer.
    QCOMPARE(record->active(), std::optional<qint64>(activeAfter));
}

// isActive() and isInactive() are not opposites: a directory record without a title answers true
// to both. Code that needs one of them must not negate the other.
void tst_WebcamElement::isInactive()
{
    const WebcamPtr directory = directoryWebcam();
    QVERIFY(!directory->isInactive());
    directory->setTitle(QString());
    QVERIFY(directory->isActive());
    QVERIFY(directory->isInactive());

    const WebcamPtr manual = WebcamElement::initNewManual();
    // For a user-defined record the stored 0 has no effect, in line with the first row of
    // activityRule_data().
    manual->setActive(0);
    QVERIFY(!manual->isInactive());
}

// Of the directory records without a title, a list entry counts as removed at once. A bookmark
// does so only once its refresh is done and its last check lies less than 11 seconds away from
// now.
void tst_WebcamElement::isRemoved_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("bookmarked");
    QTest::addColumn<bool>("serverUpdateDone");
    QTest::addColumn<double>("checkAge"); // seconds before now
    QTest::addColumn<bool>("removed");
    QTest::newRow("list entry without title") << 2 << "" << false << false << 0.0 << true;
    QTest::newRow("with title") << 2 << "Harbour" << false << false << 0.0 << false;
    QTest::newRow("user-defined") << 0 << "" << false << false << 0.0 << false;
    QTest::newRow("bookmark not refreshed") << 2 << "" << true << false << 0.0 << false;
    QTest::newRow("bookmark just checked") << 2 << "" << true << true << 5.0 << true;
    // 10.9 s still counts and 11 s does not, which fixes the limit between the tenth and the
    // eleventh whole second.
    QTest::newRow("bookmark 10.9 s") << 2 << "" << true << true << 10.9 << true;
    QTest::newRow("bookmark 11 s") << 2 << "" << true << true << 11.0 << false;
    // A negative age puts the check time ahead of the clock, as after the clock was set back. The
    // distance counts and not the sign: 5 s ahead is recent, 11 s ahead is not.
    QTest::newRow("bookmark check ahead") << 2 << "" << true << true << -5.0 << true;
    QTest::newRow("bookmark 11 s ahead") << 2 << "" << true << true << -11.0 << false;
}

void tst_WebcamElement::isRemoved()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(bool, bookmarked);
    QFETCH(bool, serverUpdateDone);
    QFETCH(double, checkAge);
    QFETCH(bool, removed);
    // With a running clock the rows at 10.9 and 11 seconds would depend on how long the test takes
    // between setting the time and asking.
    Clock::setFixedSeconds(1700000000.0);
    const WebcamPtr record = directoryWebcam();
    record->setType(type);
    record->setTitle(title);
    record->setServerUpdateDone(serverUpdateDone);
    record->setLastUpdateCheck(1700000000.0 - checkAge);
    if (bookmarked)
        QVERIFY(LocationsList::sharedLocationsList()->addManualLocation(record));
    QCOMPARE(record->isRemoved(), removed);
}

// The age is a count of whole seconds without a sign. 100.7 s gives 100; a time 5.5 s ahead gives
// 5, not -5 and not 6, so the fraction is cut towards zero.
void tst_WebcamElement::currentAge()
{
    Clock::setFixedSeconds(1700000000.25);
    const WebcamPtr record = directoryWebcam();
    record->setLastUpdate(1700000000.25 - 100.7);
    QCOMPARE(record->currentAge(), 100.0);
    record->setLastUpdate(1700000000.25 + 5.5);
    QCOMPARE(record->currentAge(), 5.0);
}

// Each row names an archive whose last update time is no usable number; the file is decoded like a
// real bookmark list.
void tst_WebcamElement::implausibleTimesAreAbsent_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("not a number") << "lastupdate-nan.bplist";
    QTest::newRow("minus infinity") << "lastupdate-minus-infinity.bplist";
    // Converted to whole seconds, it overflowed and showed as one second old.
    QTest::newRow("1.7e23") << "lastupdate-1.7e23.bplist";
}

void tst_WebcamElement::implausibleTimesAreAbsent()
{
    QFETCH(QString, file);
    QFile archived(TestFolders::regressions() + QStringLiteral("/fuzz_keyed_archive/") + file);
    QVERIFY(archived.open(QIODevice::ReadOnly));
    const QList<WebcamPtr> records = unarchive(archived.readAll());
    QCOMPARE(records.size(), 1);
    QVERIFY(records.first());
    // One bad value does not cost the whole record: the other fields still decode.
    QCOMPARE(records.first()->title(), QStringLiteral("Harbour"));
    // The implausible time becomes 0, the same as an absent key. The check time follows it, and
    // the age text stays empty instead of showing a made-up age.
    QCOMPARE(records.first()->lastUpdate(), std::optional<double>(0.0));
    QCOMPARE(records.first()->lastUpdateCheck(), std::optional<double>(0.0));
    QCOMPARE(records.first()->getAgeString(), QString());
}

// Shows which values a copy takes over and which start again. The editor works on such a copy, so
// it has to begin clean and must not share anything changeable with its original.
void tst_WebcamElement::copyTakesLastUpdateAsCheckTimes()
{
    const WebcamPtr record = directoryWebcam();
    record->setLastUpdate(1000.0);
    record->setLastUpdateCheck(2000.0);
    record->setLastFullscreenLoad(3000.0);
    record->setDistance(4.5);
    record->setImageSize(QSizeF(320, 240));
    record->setServerUpdateDone(true);
    record->setNetworkFailures(2);
    record->setUser(QStringLiteral("anna"));
    record->setTitle(QStringLiteral("Changed")); // dirty

    const WebcamPtr copy = WebcamElement::initNewWithCopy(*record);
    QVERIFY(copy != record);
    // 1000 from lastUpdate, not the 2000 and 3000 that the original holds as its own check times.
    QCOMPARE(copy->lastUpdateCheck(), std::optional<double>(1000.0));
    QCOMPARE(copy->lastFullscreenLoad(), std::optional<double>(1000.0));
    QCOMPARE(copy->title(), QStringLiteral("Changed"));
    QCOMPARE(copy->webcamtravelid(), record->webcamtravelid());
    // Distance and image size are copied although the archive drops them, so a copy is not the
    // same as a save and load.
    QCOMPARE(copy->distance(), std::optional<double>(4.5));
    QCOMPARE(copy->imageSize(), QSizeF(320, 240));
    QCOMPARE(copy->user(), QStringLiteral("anna"));
    // The state of a server refresh and the count of network failures belong to the original
    // object; the copy starts with false and 0.
    QVERIFY(!copy->serverUpdateDone());
    QCOMPARE(copy->networkFailures(), 0);
    // The original was dirty at this point. The copy being clean means that any later mark on it
    // comes from an edit made to the copy.
    QVERIFY(!copy->isDirty());

    copy->setTitle(QStringLiteral("Only the copy"));
    QCOMPARE(record->title(), QStringLiteral("Changed"));
}

// Matching works on a text id first and falls back to the address. If a size is asked for, the
// dictionary must also hold that size as a number. The two result columns are the answers without
// and with size 0.
void tst_WebcamElement::isSameAsDictionary_data()
{
    QTest::addColumn<QVariantMap>("dictionary");
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("sameThumbnail"); // with size 0
    const QString url = QStringLiteral("http://d/img.jpg");
    QTest::newRow("same id") << QVariantMap{{"webcamtravelid", "1234567890"}, {"size", 0}} << true << true;
    QTest::newRow("other size") << QVariantMap{{"webcamtravelid", "1234567890"}, {"size", 1}} << true << false;
    // A size given as text does not count as the number 0, so this row matches only when no size
    // is asked for. The double 0.0 in the next row does count.
    QTest::newRow("size as text") << QVariantMap{{"webcamtravelid", "1234567890"}, {"size", "0"}} << true << false;
    QTest::newRow("size as double") << QVariantMap{{"webcamtravelid", "1234567890"}, {"size", 0.0}} << true << true;
    // An id stored as a number does not match the text id, though the digits are the same. This
    // row matches through the address alone, which the following row proves by changing the
    // address.
    QTest::newRow("numeric id falls back to url")
        << QVariantMap{{"webcamtravelid", qint64(1234567890)}, {"url", url}, {"size", 0}} << true << true;
    QTest::newRow("numeric id, other url")
        << QVariantMap{{"webcamtravelid", qint64(1234567890)}, {"url", "http://x"}, {"size", 0}} << false << false;
    // A different id does not rule out a match by address. The dictionary has no size, so asking
    // for size 0 still fails.
    QTest::newRow("other id, same url") << QVariantMap{{"webcamtravelid", "7"}, {"url", url}} << true << false;
    QTest::newRow("nothing") << QVariantMap{} << false << false;
}

void tst_WebcamElement::isSameAsDictionary()
{
    QFETCH(QVariantMap, dictionary);
    QFETCH(bool, same);
    QFETCH(bool, sameThumbnail);
    const WebcamPtr record = directoryWebcam();
    record->setUrl(QStringLiteral("http://d/img.jpg"));
    QCOMPARE(record->isSameAsDictionary(dictionary), same);
    QCOMPARE(record->isSameAsDictionary(dictionary, 0), sameThumbnail);

    // A record without id or address matches nothing, not even empty values.
    const WebcamPtr empty = WebcamElement::initNewManual();
    // The factory's UUID has to go, because it would differ from the empty id in the dictionary
    // and the test would not reach the case of empty against empty.
    empty->setWebcamtravelid(QString());
    QVERIFY(!empty->isSameAsDictionary(QVariantMap{{"webcamtravelid", ""}, {"url", ""}}));
}

// Stricter than isSameAsDictionary(): the id, the size and the directory's own address for that
// size must all agree. Size 2 stands for the icon address and size 1 for the full picture.
void tst_WebcamElement::isSameAsWebcamsTravelDictionary()
{
    // The expected addresses below are built on this base address, so it has to be set before the
    // record is asked.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://img.example.net"),
                                                   QStringLiteral("DirectoryImageBaseURL"));
    const WebcamPtr record = directoryWebcam();
    record->setUrl(QStringLiteral("http://d/img.jpg"));
    const QString icon = QStringLiteral("http://img.example.net/icon/1234567890.png");
    const QString full = QStringLiteral("http://img.example.net/webcam/1234567890.jpg");

    QVERIFY(record->isSameAsWebcamsTravelDictionary({{"webcamtravelid", "1234567890"}, {"url", icon}, {"size", 2}}, 2));
    QVERIFY(record->isSameAsWebcamsTravelDictionary({{"webcamtravelid", "1234567890"}, {"url", full}, {"size", 1}}, 1));
    // The webcam's own (live) address is not the directory's image.
    QVERIFY(!record->isSameAsWebcamsTravelDictionary(
        {{"webcamtravelid", "1234567890"}, {"url", record->url()}, {"size", 1}}, 1));
    // Asked for size 2 while the dictionary says 1: the matching id and icon address do not make
    // up for it.
    QVERIFY(!record->isSameAsWebcamsTravelDictionary({{"webcamtravelid", "1234567890"}, {"url", icon}, {"size", 1}}, 2));
    QVERIFY(!record->isSameAsWebcamsTravelDictionary({{"webcamtravelid", "42"}, {"url", icon}, {"size", 2}}, 2));
    // Without an id there is no fallback to the address, unlike in isSameAsDictionary().
    QVERIFY(!record->isSameAsWebcamsTravelDictionary({{"url", icon}, {"size", 2}}, 2));
}

void tst_WebcamElement::imageUrls()
{
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://img.example.net"),
                                                   QStringLiteral("DirectoryImageBaseURL"));
    const WebcamPtr directory = directoryWebcam();
    directory->setUrl(QStringLiteral("http://d/img.jpg"));
    // The second argument asks for the webcam's own address. It takes effect for the full picture,
    // while the icon two lines on comes from the directory even with true.
    QCOMPARE(directory->getImageURL(1, true), QStringLiteral("http://d/img.jpg"));
    QCOMPARE(directory->getImageURL(1, false), QStringLiteral("http://img.example.net/webcam/1234567890.jpg"));
    QCOMPARE(directory->getImageURL(2, true), QStringLiteral("http://img.example.net/icon/1234567890.png"));

    const WebcamPtr manual = manualWebcam(QStringLiteral("http://cam/image.jpg"), QString(), QString());
    // The directory has no pictures of a user-defined webcam, so even size 0, the thumbnail, is
    // the camera's own address.
    QCOMPARE(manual->getImageURL(0, false), QStringLiteral("http://cam/image.jpg"));
}

void tst_WebcamElement::keychainStoresAndRestoresCredentials()
{
    REQUIRE_KEYCHAIN();
    const QString url = QStringLiteral("http://cam.example.org/axis-cgi/jpg/image.cgi?store");
    const WebcamPtr record = manualWebcam(url, QStringLiteral("anna"), QStringLiteral("s3cr3t"));
    const QString account = record->keychainAccount();
    // Before the first check, so that the "nothing stored yet" test below cannot trip over an old
    // item.
    forgetItemsOf(account);
    QCOMPARE(account, record->webcamtravelid());

    // Archiving alone stores nothing: the file is written before the login.
    const QByteArray data = archive({record});
    // Asks for has_value() because keychainItem() would show an item with an empty text as if it
    // were absent.
    QVERIFY(!Keychain::readPassword(kUserService, account).has_value());
    QVERIFY(!data.contains("s3cr3t"));
    QVERIFY(!data.contains("anna"));
    // Only the effect on the keychain is wanted. The bytes archived earlier are decoded further
    // down; they find the login because the account is the record's id, which they contain.
    saved({record});
    QCOMPARE(keychainItem(kUserService, account), QStringLiteral("anna"));
    QCOMPARE(keychainItem(kPasswordService, account), QStringLiteral("s3cr3t"));
    // Nothing is stored under the address: the account is the record's id, so that a changed
    // address or a second camera there does not disturb the login.
    QVERIFY(!Keychain::readPassword(kPasswordService, url).has_value());

    const QList<WebcamPtr> decoded = unarchive(data);
    QCOMPARE(decoded.size(), 1);
    QCOMPARE(decoded.first()->user(), QStringLiteral("anna"));
    QCOMPARE(decoded.first()->password(), QStringLiteral("s3cr3t"));
}

// What a screen that shows or sends a login (the editor, the live stream) asks for: the login read
// off the main thread, then its block on the main thread, not after its screen went.
// A worker reads the stored login while the person saves a new one: the saved login stands, the
// older one read from the keychain never replaces it (the newly typed password would revert). The
// save comes while the keychain is still answering, in most rounds.
void tst_WebcamElement::aLoginSavedWhileAWorkerReadsItIsKept()
{
    REQUIRE_KEYCHAIN();
    // An account of its own per run, so the read cannot meet items of another test or of an
    // earlier run.
    const QString account = QStringLiteral("worker-read-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString user = QString::fromLatin1(WebcamElement::kKeychainUserService);
    const QString password = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
    const auto cleanup = qScopeGuard([&] { forgetItemsOf(account); });
    // The secret comes first here, then the service and the account, whereas readPassword() and
    // deletePassword() start with the service. All three are texts, so swapped arguments would
    // compile.
    QVERIFY(Keychain::storePassword(QStringLiteral("old user"), user, account));
    QVERIFY(Keychain::storePassword(QStringLiteral("old pw"), password, account));
    // A race cannot be forced from here, so it is tried 20 times; in a given round the worker may
    // also be done before the update.
    for (int round = 0; round < 20; ++round) {
        // Forgets the login known from the round before. Otherwise readLater() could answer from
        // memory and no worker would read the keychain.
        WebcamLogins::markUnread(account, QString());
        QObject screen;
        bool read = false;
        WebcamLogins::readLater(account, QString(), &screen, [&read] { read = true; });
        WebcamLogins::update(account, QStringLiteral("new user"), QStringLiteral("new pw %1").arg(round));
        // Waits in the event loop, which has to run for the worker's result to reach the block on
        // this thread. The long limit leaves room for a slow secret store.
        QTRY_VERIFY_WITH_TIMEOUT(read, 60000);
        const std::optional<WebcamLogins::Login> known = WebcamLogins::known(account);
        QVERIFY(known);
        // The round's number is part of the password, so neither the old stored value nor one left
        // from the previous round can pass for the new one.
        QCOMPARE(known->password, QStringLiteral("new pw %1").arg(round));
        QCOMPARE(known->user, QStringLiteral("new user"));
    }
}

void tst_WebcamElement::aScreenGetsTheLoginFromAWorker()
{
    REQUIRE_KEYCHAIN();
    const WebcamPtr own = manualWebcam(QStringLiteral("http://cam.example.org/later.jpg"), QStringLiteral("carla"),
                                       QStringLiteral("l8er pw"));
    const auto cleanup = qScopeGuard([&] { forgetItemsOf(own->keychainAccount()); });
    const QByteArray data = saved({own});
    // The counter runs for the whole process and other tests read on the main thread too, so only
    // the difference from this value means anything.
    const int before = WebcamLogins::mainThreadReads();

    // Decoded without reading logins, as when bookmarks are loaded; otherwise unarchive() would
    // have read the login on this thread already.
    const WebcamPtr record = unarchive(data, false).first();
    QVERIFY(record->isLoginUnread());
    QObject screen;
    // Serves two purposes: non-null tells the wait below that the block ran, and the value tells
    // on which thread.
    QThread *ranOn = nullptr;
    record->readLoginLater(&screen, [&ranOn] { ranOn = QThread::currentThread(); });
    QTRY_VERIFY_WITH_TIMEOUT(ranOn, 60000);
    QCOMPARE(ranOn, QThread::currentThread());
    QCOMPARE(record->user(), QStringLiteral("carla"));
    QCOMPARE(record->password(), QStringLiteral("l8er pw"));
    // The record's user() and password() above were answered from what the worker had read,
    // without a keychain call on the main thread.
    QCOMPARE(WebcamLogins::mainThreadReads(), before);
    // Known now: at once.
    bool again = false;
    // For a known login the block runs before readLoginLater() returns; a caller has to be ready
    // for that. No event loop runs between this call and the check.
    record->readLoginLater(&screen, [&again] { again = true; });
    QVERIFY(again);

    // The screen closed before the worker was done: its block never runs.
    const WebcamPtr other = unarchive(data, false).first();
    // Decoding the same archive again makes the login unread again although it was known a moment
    // ago, so a worker really is needed here.
    QVERIFY(other->isLoginUnread());
    auto *closing = new QObject;
    bool ran = false;
    other->readLoginLater(closing, [&ran] { ran = true; });
    // Ends the context object while its request is still open, as a screen closed early would.
    delete closing;
    // Waits until the worker is done. Checking earlier would only show that the block had not run
    // yet, not that it never will.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    // The login that was read is kept for the account even though the screen that asked for it is
    // gone.
    QVERIFY(WebcamLogins::known(other->keychainAccount()).has_value());
    // Delivers anything still queued for this thread. Without it a block wrongly queued would go
    // unnoticed and the check below would pass for the wrong reason.
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QCOMPARE(WebcamLogins::mainThreadReads(), before);
}

void tst_WebcamElement::decodingLeavesTheKeychainToWorkers()
{
    REQUIRE_KEYCHAIN();
    // Three cameras of one's own: one with its own items, one whose login former versions kept under
    // its address, one without a login.
    const QString formerAddress = QStringLiteral("http://cam.example.org/former.jpg?%1").arg(QUuid::createUuid().toString());
    const WebcamPtr own = manualWebcam(QStringLiteral("http://cam.example.org/own.jpg"), QStringLiteral("anna"),
                                       QStringLiteral("s3cr3t"));
    const WebcamPtr former = manualWebcam(formerAddress, QString(), QString());
    const WebcamPtr none = manualWebcam(QStringLiteral("http://cam.example.org/none.jpg"), QString(), QString());
    const auto cleanup = qScopeGuard([&] {
        for (const QString &account : {own->keychainAccount(), former->keychainAccount(), formerAddress})
            forgetItemsOf(account);
    });
    // Puts a login under the address itself, while the record has its UUID as account. The record
    // knows nothing of these items yet.
    QVERIFY(Keychain::storePassword(QStringLiteral("bert"), kUserService, formerAddress));
    QVERIFY(Keychain::storePassword(QStringLiteral("old pass"), kPasswordService, formerAddress));
    // Stores the first camera's login. The record "former" was built here and never read the items
    // under its address, so this save leaves them for the decoded records to find.
    const QByteArray data = saved({own, former, none});

    const int before = WebcamLogins::mainThreadReads();
    const QList<WebcamPtr> decoded = unarchive(data, false);
    QCOMPARE(decoded.size(), 3);
    // Loading three bookmarks must not ask the keychain on the main thread, where a slow secret
    // store would hold up the program.
    QCOMPARE(WebcamLogins::mainThreadReads(), before);
    for (const WebcamPtr &record : decoded)
        QVERIFY(record->isLoginUnread());
    // A save of records whose login is unread neither stores nor removes an item.
    saved(decoded);
    // An unread login looks empty from outside. Had the save taken it for a cleared one, this item
    // and the one under the former address would be gone.
    QCOMPARE(keychainItem(kUserService, own->keychainAccount()), QStringLiteral("anna"));
    QCOMPARE(keychainItem(kPasswordService, formerAddress), QStringLiteral("old pass"));

    // A worker (as the picture's) reads them; the records take what it read without a keychain call.
    QThread *worker = QThread::create([&decoded] {
        // read() gets only the account. For the second camera it still finds the items under the
        // address, so the address must already be known to WebcamLogins by then.
        for (const WebcamPtr &record : decoded)
            WebcamLogins::read(record->keychainAccount());
    });
    worker->start();
    // A QThread must have finished before it is deleted, or the program ends. Waiting also makes
    // sure that what the worker read is complete before the records are asked.
    QVERIFY(worker->wait(120000));
    delete worker;
    QCOMPARE(decoded.at(0)->user(), QStringLiteral("anna"));
    QCOMPARE(decoded.at(0)->password(), QStringLiteral("s3cr3t"));
    QCOMPARE(decoded.at(1)->user(), QStringLiteral("bert"));
    QCOMPARE(decoded.at(1)->password(), QStringLiteral("old pass"));
    // No login is an answer too: the empty user name comes without another keychain call, and the
    // record no longer counts as unread below.
    QCOMPARE(decoded.at(2)->user(), QString());
    QCOMPARE(WebcamLogins::mainThreadReads(), before);
    for (const WebcamPtr &record : decoded)
        QVERIFY(!record->isLoginUnread());

    // The next save moves the former login to the record's own items and removes the address's.
    saved(decoded);
    // Moved means written to the record's own account first and then taken away from the address,
    // the order saved() keeps.
    QCOMPARE(keychainItem(kUserService, former->keychainAccount()), QStringLiteral("bert"));
    QVERIFY(!Keychain::readPassword(kUserService, formerAddress).has_value());

    // A screen that cannot wait reads its record's login itself.
    const QList<WebcamPtr> again = unarchive(data, false);
    again.at(0)->readLogin();
    // A login is two items, a user name and a password, so reading one on this thread adds two to
    // the count.
    QCOMPARE(WebcamLogins::mainThreadReads(), before + 2);
    QCOMPARE(again.at(0)->password(), QStringLiteral("s3cr3t"));
    // Cleared and saved, the items go; a record decoded meanwhile and still unread does not bring
    // them back.
    const QList<WebcamPtr> unread = unarchive(data, false);
    again.at(0)->setUser(QString());
    again.at(0)->setPassword(QString());
    // Saves only the cleared record. The other record of the same account, still unread, plays no
    // part in this save.
    saved({again.at(0)});
    QVERIFY(!Keychain::readPassword(kPasswordService, own->keychainAccount()).has_value());
    // Both records share one account, so the unread one takes over the cleared login known for it
    // instead of showing the password from before. It counts as read from then on.
    QCOMPARE(unread.at(0)->password(), QString());
    QVERIFY(!unread.at(0)->isLoginUnread());
}

// A directory webcam has no account, and nothing may be read, stored or removed on its behalf, not
// even an item that happens to lie under its address.
void tst_WebcamElement::keychainUntouchedForDirectoryWebcams()
{
    REQUIRE_KEYCHAIN();
    const WebcamPtr record = directoryWebcam();
    record->setUrl(QStringLiteral("http://images.example.net/full/dir-keychain.jpg"));
    QVERIFY(record->keychainAccount().isEmpty());
    // A decoy: if decoding or saving looked up the address of a directory webcam, this user name
    // would turn up in the record or vanish from the keychain.
    QVERIFY(Keychain::storePassword(QStringLiteral("someone"), kUserService, record->url()));

    const WebcamPtr decoded = roundTrip(record);
    QVERIFY(decoded);
    QVERIFY(decoded->user().isEmpty()); // only user-defined webcams read the keychain
    QCOMPARE(keychainItem(kUserService, record->url()), QStringLiteral("someone"));
    Keychain::deletePassword(kUserService, record->url());
}

void tst_WebcamElement::keychainClearedValuesAreRemoved()
{
    REQUIRE_KEYCHAIN();
    const QString url = QStringLiteral("http://cam.example.org/cleared.jpg");
    // The round trip gives a record that has read its login from the keychain, the state from
    // which clearing a value must lead to a removal.
    const WebcamPtr stored = roundTrip(manualWebcam(url, QStringLiteral("anna"), QStringLiteral("s3cr3t")));
    QVERIFY(stored);
    const QString account = stored->keychainAccount();
    // The items are in use from here on, so they are only registered for removal; forgetItemsOf()
    // would delete them now.
    removeItemsAfterTest(account);
    QCOMPARE(stored->user(), QStringLiteral("anna"));

    stored->setUser(QString());
    const WebcamPtr reloaded = roundTrip(stored);
    QVERIFY(reloaded);
    // Clearing the user name removes just that item; the password, checked below, stays. The two
    // halves of a login are handled separately.
    QVERIFY(!Keychain::readPassword(kUserService, account).has_value());
    QVERIFY(reloaded->user().isEmpty());
    QCOMPARE(reloaded->password(), QStringLiteral("s3cr3t"));

    reloaded->setPassword(QString());
    const WebcamPtr bare = roundTrip(reloaded);
    QVERIFY(bare);
    QVERIFY(!Keychain::readPassword(kPasswordService, account).has_value());
    QVERIFY(bare->password().isEmpty());
}

void tst_WebcamElement::keychainChangedAddressKeepsTheItems()
{
    REQUIRE_KEYCHAIN();
    const QString oldUrl = QStringLiteral("http://cam.example.org/old.jpg");
    const QString newUrl = QStringLiteral("http://cam.example.org/new.jpg");
    const WebcamPtr stored = roundTrip(manualWebcam(oldUrl, QStringLiteral("anna"), QStringLiteral("s3cr3t")));
    QVERIFY(stored);
    removeItemsAfterTest(stored->keychainAccount());

    stored->setUrl(newUrl);
    // A new address touches no item: the file alone changes.
    const WebcamPtr moved = unarchive(archive({stored})).value(0);
    // value(0) gives a null pointer when nothing was decoded, where first() would need a list that
    // is not empty.
    QVERIFY(moved);
    QCOMPARE(moved->url(), newUrl);
    // Found although only the file was written after the change of address: the account is the id,
    // which stays the same.
    QCOMPARE(moved->user(), QStringLiteral("anna"));
    QCOMPARE(moved->password(), QStringLiteral("s3cr3t"));
    // Neither address may have become an account, which would leave items behind each time an
    // address is edited.
    for (const QString &address : {oldUrl, newUrl}) {
        QVERIFY(!Keychain::readPassword(kUserService, address).has_value());
        QVERIFY(!Keychain::readPassword(kPasswordService, address).has_value());
    }
}

void tst_WebcamElement::keychainLeavesItemsOfOtherRecords()
{
    REQUIRE_KEYCHAIN();
    // A new camera without credentials at an address whose items it never held removes nothing.
    const QString url = QStringLiteral("http://cam.example.org/shared.jpg");
    QVERIFY(Keychain::storePassword(QStringLiteral("anna"), kUserService, url));
    // The record is new and was never decoded, so it has not read the item under this address. Its
    // empty login therefore means "none" and not "cleared".
    saved({manualWebcam(url, QString(), QString())});
    QCOMPARE(keychainItem(kUserService, url), QStringLiteral("anna"));
    Keychain::deletePassword(kUserService, url);
}

// A guest and an administrator of one camera: each record keeps its own login.
void tst_WebcamElement::camerasAtOneAddressKeepTheirOwnLogins()
{
    REQUIRE_KEYCHAIN();
    const QString url = QStringLiteral("http://cam.example.org/two-logins.jpg");
    const WebcamPtr guest = manualWebcam(url, QStringLiteral("guest"), QStringLiteral("gu3st"));
    const WebcamPtr admin = manualWebcam(url, QStringLiteral("admin"), QStringLiteral("adm1n"));
    forgetItemsOf(guest->keychainAccount());
    forgetItemsOf(admin->keychainAccount());
    // Also the address, since a login left under it could step in for one missing from a record's
    // own account and hide the mistake.
    forgetItemsOf(url);
    const QList<WebcamPtr> decoded = unarchive(saved({guest, admin}));
    QCOMPARE(decoded.size(), 2);
    QCOMPARE(decoded.at(0)->user(), QStringLiteral("guest"));
    QCOMPARE(decoded.at(0)->password(), QStringLiteral("gu3st"));
    QCOMPARE(decoded.at(1)->user(), QStringLiteral("admin"));
    QCOMPARE(decoded.at(1)->password(), QStringLiteral("adm1n"));

    // Clearing one login leaves the other.
    decoded.at(0)->setPassword(QString());
    const QList<WebcamPtr> again = unarchive(saved(decoded));
    QCOMPARE(again.at(0)->password(), QString());
    QCOMPARE(again.at(1)->password(), QStringLiteral("adm1n"));
}

void tst_WebcamElement::loginsStoredUnderTheAddressAreMoved_data()
{
    QTest::addColumn<bool>("halfMoved");
    QTest::newRow("stored before") << false;
    // A save stopped after the user name reached the record's own item.
    QTest::newRow("stopped half-way") << true;
}

// Items stored under the address, the account of former versions, are read and then moved to the
// record's own account; two records of that address both keep the login.
void tst_WebcamElement::loginsStoredUnderTheAddressAreMoved()
{
    REQUIRE_KEYCHAIN();
    QFETCH(bool, halfMoved);
    const QString url = QStringLiteral("http://cam.example.org/stored-before.jpg");
    // Chosen here instead of by a factory, since the same two ids go into the archive twice,
    // before and after the move.
    const QString first = StringHelpers::stringWithNewUUID();
    const QString second = StringHelpers::stringWithNewUUID();
    for (const QString &account : {url, first, second})
        forgetItemsOf(account);
    QVERIFY(Keychain::storePassword(QStringLiteral("anna"), kUserService, url));
    QVERIFY(Keychain::storePassword(QStringLiteral("s3cr3t"), kPasswordService, url));
    // The state after a save that was stopped early: the first record has its own user name, the
    // address has lost it, and the password still lies under the address only.
    if (halfMoved) {
        QVERIFY(Keychain::storePassword(QStringLiteral("anna"), kUserService, first));
        QVERIFY(Keychain::deletePassword(kUserService, url));
    }
    // Builds the archived form by hand, with an address and an id but no login, so the same file
    // can be decoded before and after the move like one read again after a restart.
    const auto raw = [&url](const QString &id) {
        return std::make_shared<RawKeyedObject>(
            QString::fromLatin1(WebcamElement::kArchiveClassName),
            QList<QPair<QString, QVariant>>{{QStringLiteral("url"), url},
                                            {QStringLiteral("type"), qint64(WebcamSourceManual)},
                                            {QStringLiteral("webcamtravelid"), id}});
    };
    const QList<WebcamPtr> decoded = unarchive(archive({raw(first), raw(second)}));
    QCOMPARE(decoded.size(), 2);
    for (const WebcamPtr &record : decoded) {
        // In the half-moved case the first record combines its own user name with the password
        // under the address, so each item has to be looked up separately. The second finds no user
        // name in either place and stays empty, but still gets the password.
        QCOMPARE(record->user(), halfMoved && record == decoded.at(1) ? QString() : QStringLiteral("anna"));
        QCOMPARE(record->password(), QStringLiteral("s3cr3t"));
    }

    saved(decoded);
    // The address is emptied only after both records have stored their own copy; the next checks
    // show that neither lost the password through the other's removal.
    QVERIFY(!Keychain::readPassword(kUserService, url).has_value());
    QVERIFY(!Keychain::readPassword(kPasswordService, url).has_value());
    QCOMPARE(keychainItem(kPasswordService, first), QStringLiteral("s3cr3t"));
    QCOMPARE(keychainItem(kPasswordService, second), QStringLiteral("s3cr3t"));
    const QList<WebcamPtr> restarted = unarchive(archive({raw(first), raw(second)}));
    // The second record's user name is not compared, because the half-moved row never had one to
    // give it.
    QCOMPARE(restarted.at(0)->user(), QStringLiteral("anna"));
    QCOMPARE(restarted.at(1)->password(), QStringLiteral("s3cr3t"));
}

// Combines a kept or changed address with kept, changed or cleared credentials, as each of them
// may take a different path through storing and removing.
void tst_WebcamElement::inPlaceCopyKeepsTheObjectAndItsKeychainItems_data()
{
    QTest::addColumn<QString>("newUrl");
    QTest::addColumn<QString>("newUser");
    QTest::addColumn<QString>("newPassword");

    // Has to be the same text as oldUrl in the test, or the rows meant to keep the address would
    // change it.
    const QString url = QStringLiteral("http://cam.example.org/inplace.jpg");
    QTest::newRow("credentials switched off") << url << QString() << QString();
    QTest::newRow("password changed") << url << QStringLiteral("anna") << QStringLiteral("n3w");
    QTest::newRow("address changed") << QStringLiteral("http://cam.example.org/moved.jpg") << QStringLiteral("anna")
                                     << QStringLiteral("s3cr3t");
    QTest::newRow("address changed, credentials off") << QStringLiteral("http://cam.example.org/moved.jpg")
                                                      << QString() << QString();
}

void tst_WebcamElement::inPlaceCopyKeepsTheObjectAndItsKeychainItems()
{
    REQUIRE_KEYCHAIN();
    QFETCH(QString, newUrl);
    QFETCH(QString, newUser);
    QFETCH(QString, newPassword);
    const QString oldUrl = QStringLiteral("http://cam.example.org/inplace.jpg");
    const WebcamPtr stored = roundTrip(manualWebcam(oldUrl, QStringLiteral("anna"), QStringLiteral("s3cr3t")));
    QVERIFY(stored);
    const QString account = stored->keychainAccount();
    removeItemsAfterTest(account);
    const WebcamElement *const object = stored.get();

    // The editor's working copy, changed and taken back into the stored record.
    const WebcamPtr copy = WebcamElement::initNewWithCopy(*stored);
    copy->setUrl(newUrl);
    copy->setUser(newUser);
    copy->setPassword(newPassword);
    copy->setTitle(QStringLiteral("Renamed"));
    stored->setNetworkFailures(3);
    // Takes the copy's values into the existing object instead of replacing it, so pointers to the
    // record held elsewhere stay good and show the new values.
    stored->takeValuesOf(*copy);
    QCOMPARE(stored.get(), object);
    QCOMPARE(stored->title(), QStringLiteral("Renamed"));
    QCOMPARE(stored->url(), newUrl);
    // The 3 set just before is gone: failures counted under the old values say nothing about the
    // new ones.
    QCOMPARE(stored->networkFailures(), 0);

    // Saving and reading back: the record's own items hold only the values still set.
    const WebcamPtr restored = roundTrip(stored);
    QVERIFY(restored);
    // The account is unchanged even in the rows with a new address, as it depends on the id alone.
    QCOMPARE(restored->keychainAccount(), account);
    // An emptied value must have no item at all; one stored with an empty text would make
    // has_value() true and fail here.
    QCOMPARE(Keychain::readPassword(kUserService, account).has_value(), !newUser.isEmpty());
    QCOMPARE(Keychain::readPassword(kPasswordService, account).has_value(), !newPassword.isEmpty());
    QCOMPARE(restored->user(), newUser);
    QCOMPARE(restored->password(), newPassword);
}

// One row per kind of webcam and screen. For a directory webcam the screen changes only the
// thumbnail: the phone's address contains the developer id, the tablet's does not. A user-defined
// one uses its own address throughout.
void tst_WebcamElement::addresses_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<QString>("fullscreenLive");
    QTest::addColumn<QString>("daylight");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("shared");

    const QString dirBrowser = QStringLiteral("http://web.example.net/webcam/1234567890");
    const QString dirShared = QStringLiteral("http://share.example.net/id/1234567890");
    const QString daylight = QStringLiteral("http://archive.example.net/daylight/webcam/1234567890.jpg");
    QTest::newRow("directory on a phone")
        << false << true << QStringLiteral("http://img.example.net/thumbnail/0123456789abcdef0123456789abcdef/1234567890.jpg")
        << QStringLiteral("http://d/img.jpg") << daylight << dirBrowser << dirShared;
    QTest::newRow("directory on a tablet")
        << true << true << QStringLiteral("http://img.example.net/toenail/1234567890.jpg")
        << QStringLiteral("http://d/img.jpg") << daylight << dirBrowser << dirShared;
    // The empty daylight column means "not checked": a user-defined webcam has no page in the
    // directory's archive to expect.
    QTest::newRow("user-defined on a tablet")
        << true << false << QStringLiteral("http://d/img.jpg") << QStringLiteral("http://d/img.jpg") << QString()
        << QStringLiteral("http://d/img.jpg") << QStringLiteral("http://d/img.jpg");
}

void tst_WebcamElement::addresses()
{
    QFETCH(bool, tablet);
    QFETCH(bool, directory);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The directory's addresses come from the user defaults, so the test sets its own and the
    // expected texts do not depend on what is configured.
    defaults.setObject(QStringLiteral("http://img.example.net"), QStringLiteral("DirectoryImageBaseURL"));
    defaults.setObject(QStringLiteral("http://archive.example.net"), QStringLiteral("DirectoryArchiveBaseURL"));
    defaults.setObject(QStringLiteral("http://web.example.net"), QStringLiteral("DirectoryWebBaseURL"));
    defaults.setObject(QStringLiteral("http://share.example.net"), QStringLiteral("SharePageBaseURL"));
    defaults.setObject(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("DirectoryDeveloperID"));
    ScreenTraits::setScreenTraits(tablet ? ScreenTraits::Tablet : ScreenTraits::Phone, 2.0);

    const WebcamPtr record = directory ? directoryWebcam() : manualWebcam(QStringLiteral("http://d/img.jpg"), {}, {});
    record->setUrl(QStringLiteral("http://d/img.jpg"));
    QTEST(record->getImageURL(0, false), "thumbnail");
    QTEST(record->getImageURL(1, true), "fullscreenLive");
    // True asks for the page to open in a browser and false for the one to share. They differ for
    // a directory webcam and are the same for a user-defined one.
    QTEST(record->getLocationWebURLForBrowser(true), "browser");
    QTEST(record->getLocationWebURLForBrowser(false), "shared");
    QFETCH(QString, daylight);
    if (!daylight.isEmpty())
        QCOMPARE(record->getDaylightURL(), daylight);
    // The traits outlive this test and cleanup() does not touch them, so the phone at scale 1 is
    // put back here.
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 1.0);
}

// The id becomes part of a file name, so only two forms are accepted: digits that fit 64 bits, or
// a whole UUID. Any other id gives no file name, which keeps the path inside the images folder.
void tst_WebcamElement::cacheFilename_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("namesFile");

    QTest::newRow("directory id") << QStringLiteral("1234567890") << true;
    QTest::newRow("upper-case UUID") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
    QTest::newRow("parent folder") << QStringLiteral("../../Documents/bookmarks") << false;
    QTest::newRow("slash") << QStringLiteral("12/34") << false;
    // Qt's text to number conversion accepts a sign, and blanks around the digits as in the next
    // row. A successful conversion alone is therefore not enough to accept an id.
    QTest::newRow("signed number") << QStringLiteral("-12") << false;
    QTest::newRow("number with blanks") << QStringLiteral(" 12 ") << false;
    QTest::newRow("word") << QStringLiteral("garden") << false;
    // About 1.2e23, while 64 bits end near 1.8e19 even without a sign.
    QTest::newRow("too large for 64 bits") << QStringLiteral("123456789012345678901234") << false;
    // Starts with a valid UUID, so the check has to cover the whole text and not just its
    // beginning.
    QTest::newRow("UUID with a path") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E/..") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_WebcamElement::cacheFilename()
{
    QFETCH(QString, id);
    QFETCH(bool, namesFile);
    const WebcamPtr record = directoryWebcam();
    record->setWebcamtravelid(id);
    const QString folder = Paths::cachesDirectory() + QStringLiteral("/images");
    for (const int type : {0, 1, 2}) {
        const QString path = record->getCacheFilename(type);
        if (!namesFile) {
            // An empty path is the answer for an id that is not usable; callers have to expect it.
            QVERIFY2(path.isEmpty(), qPrintable(path));
            continue;
        }
        // The type comes first in the name, so the three pictures of one webcam do not overwrite
        // each other: "0_1234567890", "1_1234567890", "2_1234567890".
        QCOMPARE(path, folder + QStringLiteral("/%1_%2").arg(type).arg(id));
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
    }
}

void tst_WebcamElement::getWebcamImage()
{
    const WebcamPtr record = directoryWebcam();
    QVERIFY(record->getWebcamImage().isNull());
    // QImage::save() and QFile::open() do not create folders, so the cache folder has to exist
    // before the first picture is written.
    QVERIFY(QDir().mkpath(Paths::cachesDirectory() + QStringLiteral("/images")));

    const auto writeImage = [](const QString &path, const QSize &size) {
        // The pictures differ in size so that the size alone tells which file was returned.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The format is named because cache files have no extension from which QImage could guess
        // it.
        QVERIFY(image.save(path, "JPEG"));
    };
    writeImage(record->getCacheFilename(0), QSize(128, 96));
    QCOMPARE(record->getWebcamImage().size(), QSize(128, 96));

    // An empty full-screen file does not count; a usable one wins over the thumbnail.
    QFile empty(record->getCacheFilename(1));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    // Leaves a file of zero bytes, like one from a download that never got its data. The thumbnail
    // must still be found, so the mere existence of the larger file is not enough.
    empty.close();
    QCOMPARE(record->getWebcamImage().size(), QSize(128, 96));
    writeImage(record->getCacheFilename(1), QSize(640, 480));
    QCOMPARE(record->getWebcamImage().size(), QSize(640, 480));
}

// Two separate questions: whether a record counts as such a camera, and where its base address
// ends. Some rows answer them differently on purpose.
void tst_WebcamElement::axis_data()
{
    QTest::addColumn<bool>("userDefined");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isAxis");
    QTest::addColumn<QString>("base");

    QTest::newRow("Axis address") << true << QStringLiteral("http://10.0.0.5/axis-cgi/jpg/image.cgi?resolution=640x480")
                                  << true << QStringLiteral("http://10.0.0.5");
    // The path is recognised regardless of case, and the base address keeps the port.
    QTest::newRow("path in capitals") << true << QStringLiteral("http://cam.local:8080/AXIS-CGI/jpg/image.cgi")
                                      << true << QStringLiteral("http://cam.local:8080");
    // The accent does not stop the recognition, but the cut at the path needs the plain letters,
    // so the base is the whole address.
    QTest::newRow("path with an accent") << true << QStringLiteral("http://cam.local/àxis-cgi/jpg/image.cgi")
                                         << true << QStringLiteral("http://cam.local/àxis-cgi/jpg/image.cgi");
    QTest::newRow("plain camera") << true << QStringLiteral("http://cam.local/image.jpg") << false
                                  << QStringLiteral("http://cam.local/image.jpg");
    // Only a user-defined webcam counts as such a camera, yet getAxisBaseURL() goes by the address
    // alone and still cuts it.
    QTest::newRow("directory webcam") << false << QStringLiteral("http://10.0.0.5/axis-cgi/jpg/image.cgi") << false
                                      << QStringLiteral("http://10.0.0.5");
    QTest::newRow("no address") << true << QString() << false << QString();
}

void tst_WebcamElement::axis()
{
    QFETCH(bool, userDefined);
    QFETCH(QString, url);
    QFETCH(bool, isAxis);
    const WebcamPtr record = userDefined ? manualWebcam(url, {}, {}) : directoryWebcam();
    // directoryWebcam() has no address of its own, so it is set here; for the user-defined record
    // this repeats the same value.
    record->setUrl(url);
    QCOMPARE(record->isAxis(), isAxis);
    QCOMPARE(record->webcamType(), isAxis ? ManualCameraAxis : ManualCameraPlain);
    QTEST(record->getAxisBaseURL(), "base");
}

void tst_WebcamElement::mailTextOfDirectoryWebcam()
{
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://share.example.net"),
                                                   QStringLiteral("SharePageBaseURL"));
    const WebcamPtr record = directoryWebcam();
    record->setCity(QStringLiteral("Zermatt"));
    // Title and city are joined with one blank. Without a city, checked at the end, the title
    // stands alone and no blank trails it.
    QCOMPARE(record->getSharingText(), QStringLiteral("Harbour Zermatt"));
    // No translator is installed, so texts show as their keys. The expected values are therefore
    // independent of any wording.
    QCOMPARE(record->getSharingTitleForEmail(), QStringLiteral("PromoteEmailSubject"));
    // A directory webcam is shared by its page and its id; the address of its picture does not
    // appear.
    QCOMPARE(record->getSharingTextForEmail(),
             QStringLiteral("PromoteEmailBody1\n\nBrowser URL: http://share.example.net/id/1234567890\n"
                            "Dederu+ Linux URL: dederu://?id=1234567890\n\nPromoteEmailBody2"));
    record->setCity(QString());
    QCOMPARE(record->getSharingText(), QStringLiteral("Harbour"));
}

void tst_WebcamElement::mailTextOfUserDefinedWebcam()
{
    // The link carries the whole address, its own query included, and opens it again.
    const QString url = QStringLiteral("http://10.0.0.5/axis-cgi/jpg/image.cgi?resolution=640x480&camera=1");
    const WebcamPtr record = manualWebcam(url, QStringLiteral("anna"), QStringLiteral("s3cr3t"));
    const QString text = record->getSharingTextForEmail();
    // The whole text is compared, so the login given to the record cannot appear in it unnoticed.
    // The form of arg() with two arguments replaces both places in one pass, so a "%2F" inside the
    // encoded address is not taken for the place marked %2.
    QCOMPARE(text, QStringLiteral("PromoteManualEmailBody1\n\nBrowser URL: %1\nDederu+ Linux URL: dederu://?url=%2\n\n")
                       .arg(url, StringHelpers::URLEncodedString(url)));

    const QRegularExpression link(QStringLiteral("dederu://\\?url=(\\S+)"));
    const QRegularExpressionMatch match = link.match(text);
    QVERIFY(match.hasMatch());
    const QUrl shared(QStringLiteral("dederu://?url=") + match.captured(1));
    // Exactly one entry: the address contains "&camera=1", which would be split off as a second
    // one if it were not encoded.
    QCOMPARE(StringHelpers::queryDictionary(shared).size(), 1);
    QCOMPARE(StringHelpers::URLDecodedString(StringHelpers::queryDictionary(shared).value(QStringLiteral("url"))), url);
}

// Two fields, seven passwords and two ways in make 28 rows. The passwords contain characters that
// normally end the host part of an address. "1234/abcd" and "99#x" also begin like a port, so
// "anna:1234" could be read as host and port.
void tst_WebcamElement::typedCredentialsMoveToTheKeychain_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("typedNow");
    for (const char *field : {"url", "liveurl"}) {
        for (const char *password : {"s3cr3t", "pa#ss", "pa/ss?x", "pa ss\"<q>", "/s3cr3t", "1234/abcd", "99#x"}) {
            QTest::addRow("%s typed %s", field, password) << QString::fromLatin1(field) << QString::fromLatin1(password)
                                                          << true;
            QTest::addRow("%s saved earlier %s", field, password)
                << QString::fromLatin1(field) << QString::fromLatin1(password) << false;
        }
    }
}

// Typed into an address, the credentials go where the dialog puts them; an address saved so earlier
// is read the same way and stored bare at the next save.
void tst_WebcamElement::typedCredentialsMoveToTheKeychain()
{
    REQUIRE_KEYCHAIN();
    QFETCH(QString, field);
    QFETCH(QString, password);
    QFETCH(bool, typedNow);
    const bool live = field == QLatin1String("liveurl");
    const QString bare = QStringLiteral("http://cam.example.org/typed.jpg");
    // The password goes in as a person would type it, without percent encoding, so the login has
    // to be found by the last part before the host and not by the first special character.
    const QString typed = QStringLiteral("http://anna:%1@cam.example.org/typed.jpg").arg(password);
    const QString still = QStringLiteral("http://cam.example.org/still.jpg");
    WebcamPtr record;
    if (typedNow) {
        record = WebcamElement::initNewManual();
        if (live) {
            // Gives the record a main address without a login, so whatever login it ends up with
            // came from the live address.
            record->setUrl(still);
            QVERIFY(record->setLiveurl(typed));
        } else {
            QVERIFY(record->setUrl(typed));
        }
    } else {
        // An archive that still holds the login inside an address. It has no id, so the record
        // gets a new UUID and its keychain account is new as well.
        record = decodeRaw({{QStringLiteral("url"), live ? still : typed},
                            {QStringLiteral("liveurl"), live ? typed : QString()},
                            {QStringLiteral("type"), qint64(WebcamSourceManual)}});
    }
    QVERIFY(record);
    // Only possible now, because the account follows from the id, which the record received when
    // it was made or decoded.
    forgetItemsOf(record->keychainAccount());
    QCOMPARE(live ? record->liveurl() : record->url(), bare);
    QCOMPARE(record->user(), QStringLiteral("anna"));
    QCOMPARE(record->password(), password);

    const QByteArray data = saved({record});
    // The file must hold neither half of the login, also when the archive it came from did.
    QVERIFY(!data.contains(password.toUtf8()));
    QVERIFY(!data.contains("anna"));
    QCOMPARE(keychainItem(kUserService, record->keychainAccount()), QStringLiteral("anna"));
    QCOMPARE(keychainItem(kPasswordService, record->keychainAccount()), password);
    const QList<WebcamPtr> decoded = unarchive(data);
    QCOMPARE(decoded.size(), 1);
    QCOMPARE(live ? decoded.first()->liveurl() : decoded.first()->url(), bare);
    // The archive no longer contains the password, so this one was read from the keychain.
    QCOMPARE(decoded.first()->password(), password);
}

// Each password contains the piece "s3cr3t", for which the test can search even if only the part
// after a separator was left in a text. The prefixes are the characters and port-like digits that
// could mislead a split of the address.
void tst_WebcamElement::sharedTextsCarryNoCredentials_data()
{
    QTest::addColumn<QString>("password");
    for (const char *password : {"s3cr3t", "/s3cr3t", "?s3cr3t", "#s3cr3t", "1234/s3cr3t", "99#s3cr3t"})
        QTest::addRow("%s", password) << QString::fromLatin1(password);
}

void tst_WebcamElement::sharedTextsCarryNoCredentials()
{
    QFETCH(QString, password);
    const QString url = QStringLiteral("http://anna:%1@cam.example.org/image.jpg?x=1").arg(password);
    // The empty arguments clear the login that setUrl() took out of the address. The checks below
    // are thus about the address and the texts made from it.
    const WebcamPtr record = manualWebcam(url, QString(), QString());
    QCOMPARE(record->url(), QStringLiteral("http://cam.example.org/image.jpg?x=1"));
    const QString mail = record->getSharingTextForEmail();
    QVERIFY2(!mail.contains(QLatin1String("s3cr3t")) && !mail.contains(QLatin1String("anna")), qPrintable(mail));
    // The rest of the address, its query included, has to survive the removal of the login.
    QVERIFY(mail.contains(QLatin1String("Browser URL: http://cam.example.org/image.jpg?x=1\n")));
    for (const QVariant &item : record->activitySharingItems()) {
        // toString() leaves a password in a QUrl where toDisplayString() would drop it, so one
        // left in the link would show up here.
        const QString text = item.typeId() == QMetaType::QUrl ? item.toUrl().toString() : item.toString();
        QVERIFY2(!text.contains(QLatin1String("s3cr3t")), qPrintable(text));
    }
}

void tst_WebcamElement::activitySharingItems()
{
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://share.example.net"),
                                                   QStringLiteral("SharePageBaseURL"));
    const WebcamPtr record = directoryWebcam();
    QVariantList items = record->activitySharingItems();
    // Nothing is cached yet, so there is only the text and the link. Once a full-size picture
    // exists, it goes between the two and the link moves to index 2.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toString(), QStringLiteral("Harbour"));
    QCOMPARE(items.at(1).toUrl(), QUrl(QStringLiteral("http://share.example.net/id/1234567890")));

    QVERIFY(QDir().mkpath(Paths::cachesDirectory() + QStringLiteral("/images")));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(record->getCacheFilename(1), "JPEG"));
    items = record->activitySharingItems();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(1).value<QImage>().size(), QSize(64, 48));
}

// The age is cut to whole units and the singular is used when one unit results: 119 s is 1 minute,
// 120 s is 2 minutes, 7199 s is 1 hour and 86399 s is 23 hours. Without a translator the expected
// texts are the keys themselves.
void tst_WebcamElement::ageStrings_data()
{
    QTest::addColumn<double>("age");
    QTest::addColumn<QString>("longForm");
    QTest::addColumn<QString>("shortForm");

    QTest::newRow("1 s") << 1.0 << QStringLiteral("WebcamAgeSecond") << QStringLiteral("WebcamUpdateSecondShort");
    QTest::newRow("59 s") << 59.0 << QStringLiteral("WebcamAgeSeconds") << QStringLiteral("WebcamUpdateSecondsShort");
    QTest::newRow("119 s") << 119.0 << QStringLiteral("WebcamAgeMinute") << QStringLiteral("WebcamUpdateMinuteShort");
    QTest::newRow("120 s") << 120.0 << QStringLiteral("WebcamAgeMinutes") << QStringLiteral("WebcamUpdateMinutesShort");
    QTest::newRow("7199 s") << 7199.0 << QStringLiteral("WebcamAgeHour") << QStringLiteral("WebcamUpdateHourShort");
    QTest::newRow("7200 s") << 7200.0 << QStringLiteral("WebcamAgeHours") << QStringLiteral("WebcamUpdateHoursShort");
    QTest::newRow("86399 s") << 86399.0 << QStringLiteral("WebcamAgeHours") << QStringLiteral("WebcamUpdateHoursShort");
    QTest::newRow("1 day") << 86400.0 << QStringLiteral("WebcamAgeDay") << QStringLiteral("WebcamUpdateDayShort");
    QTest::newRow("3 days") << 259200.0 << QStringLiteral("WebcamAgeDays") << QStringLiteral("WebcamUpdateDaysShort");
}

void tst_WebcamElement::ageStrings()
{
    QFETCH(double, age);
    Clock::setFixedSeconds(1700000000.0);
    const WebcamPtr record = directoryWebcam();
    record->setLastUpdate(1700000000.0 - age);
    QTEST(record->getAgeString(), "longForm");
    QTEST(record->getShortAgeString(), "shortForm");

    // Less than a whole second since the epoch counts as "never updated". Otherwise the text would
    // show an age of 19675 days.
    record->setLastUpdate(0.4);
    QCOMPARE(record->getAgeString(), QString());
    QCOMPARE(record->getShortAgeString(), QString());
}

void tst_WebcamElement::inactiveAgeStrings()
{
    Clock::setFixedSeconds(1700000000.0);
    const WebcamPtr record = directoryWebcam();
    record->setLastUpdate(1700000000.0 - 300);
    // The position set by directoryWebcam() lets the 0 stand, as in the "inactive with position"
    // row. The record is 300 s old, so without that state an age in minutes would show.
    record->setActive(0);
    QCOMPARE(record->getAgeString(), QStringLiteral("WebcamInactive"));
    QCOMPARE(record->getShortAgeString(), QStringLiteral("WebcamInactive"));
}

// Unlike for ages, the singular is used only for exactly one unit: 60 s takes the singular key and
// 90 s the plural one.
void tst_WebcamElement::intervalStrings_data()
{
    QTest::addColumn<bool>("userDefined");
    QTest::addColumn<QString>("url");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<QString>("shortForm"); // empty: absent

    const QString direct = QStringLiteral("http://d/img.jpg");
    QTest::newRow("1 s") << true << direct << qint64(1) << QStringLiteral("WebcamUpdateSecondShort");
    QTest::newRow("30 s") << true << direct << qint64(30) << QStringLiteral("WebcamUpdateSecondsShort");
    QTest::newRow("60 s") << true << direct << qint64(60) << QStringLiteral("WebcamUpdateMinuteShort");
    QTest::newRow("90 s") << true << direct << qint64(90) << QStringLiteral("WebcamUpdateMinutesShort");
    QTest::newRow("3600 s") << true << direct << qint64(3600) << QStringLiteral("WebcamUpdateHourShort");
    // A directory webcam with an address of its own and an interval gets a text too, so direct
    // access decides and not the kind of webcam.
    QTest::newRow("7200 s") << false << direct << qint64(7200) << QStringLiteral("WebcamUpdateHoursShort");
    QTest::newRow("directory without direct image") << false << QString() << qint64(60) << QString();
}

void tst_WebcamElement::intervalStrings()
{
    QFETCH(bool, userDefined);
    QFETCH(QString, url);
    QFETCH(qint64, interval);
    QFETCH(QString, shortForm);
    const WebcamPtr record = userDefined ? manualWebcam(url, {}, {}) : directoryWebcam();
    record->setUrl(url);
    record->setUpdateInterval(interval);
    const std::optional<QString> shortText = record->getShortUpdateIntervalString();
    const std::optional<QString> longText = record->getUpdateIntervalString();
    // An empty column stands for an absent text. Both optionals must be without a value, which is
    // different from holding an empty text.
    if (shortForm.isEmpty()) {
        QVERIFY(!shortText && !longText);
        return;
    }
    QCOMPARE(shortText.value_or(QString()), shortForm);
    // The long form wraps its text, which the missing translation shows as its key.
    QCOMPARE(longText.value_or(QString()), QStringLiteral("LiveURLMultipleSeconds"));
}

// Counts are cut, not rounded: 3599 s is 59 minutes and 86399 s is 23 hours. The interval of 90 s
// gives 90 / 60 = 1 but takes the plural key, hence "every 1 min".
void tst_WebcamElement::countsInTexts_data()
{
    QTest::addColumn<bool>("interval");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("longForm");
    QTest::addColumn<QString>("shortForm");

    QTest::newRow("age 59 s") << false << qint64(59) << QStringLiteral("59 seconds") << QStringLiteral("59s");
    QTest::newRow("age 120 s") << false << qint64(120) << QStringLiteral("2 minutes") << QStringLiteral("2m");
    QTest::newRow("age 3599 s") << false << qint64(3599) << QStringLiteral("59 minutes") << QStringLiteral("59m");
    QTest::newRow("age 7200 s") << false << qint64(7200) << QStringLiteral("2 hours") << QStringLiteral("2h");
    QTest::newRow("age 86399 s") << false << qint64(86399) << QStringLiteral("23 hours") << QStringLiteral("23h");
    QTest::newRow("age 3 days") << false << qint64(259200) << QStringLiteral("3 days") << QStringLiteral("3d");
    QTest::newRow("interval 30 s") << true << qint64(30) << QStringLiteral("every 30 sec") << QStringLiteral("30s");
    QTest::newRow("interval 90 s") << true << qint64(90) << QStringLiteral("every 1 min") << QStringLiteral("1m");
    // Exactly one hour takes the singular key, which CountingTranslator does not know, so the key
    // itself appears inside the translated wrapper.
    QTest::newRow("interval 3600 s") << true << qint64(3600) << QStringLiteral("every WebcamUpdateHour")
                                     << QStringLiteral("WebcamUpdateHourShort");
    QTest::newRow("interval 7200 s") << true << qint64(7200) << QStringLiteral("every 2 hr") << QStringLiteral("2h");
}

void tst_WebcamElement::countsInTexts()
{
    QFETCH(bool, interval);
    QFETCH(qint64, seconds);
    CountingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Declared after the translator, so it runs first and the application drops the translator
    // before that object ends. It must not stay installed, since other tests expect to see bare
    // keys.
    const auto uninstall = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
    Clock::setFixedSeconds(1700000000.0);
    if (interval) {
        const WebcamPtr record = manualWebcam(QStringLiteral("http://d/img.jpg"), {}, {});
        record->setUpdateInterval(seconds);
        // An absent text turns into an empty one and fails the comparison, because no row here
        // expects an empty text.
        QTEST(record->getUpdateIntervalString().value_or(QString()), "longForm");
        QTEST(record->getShortUpdateIntervalString().value_or(QString()), "shortForm");
    } else {
        const WebcamPtr record = directoryWebcam();
        record->setLastUpdate(1700000000.0 - double(seconds));
        QTEST(record->getAgeString(), "longForm");
        QTEST(record->getShortAgeString(), "shortForm");
    }
}

// Starts a QCoreApplication without a display, which is enough for QImage and provides the event
// loop that the worker tests wait in. The moc include after it is needed because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_WebcamElement)
#include "tst_WebcamElement.moc"
