/*
 * Builds webcam records from database rows in two stages. The first reads the few head columns and
 * gives a record that can already be identified and listed; hydrate later fills in addresses,
 * login and the remaining details, and moves logins to the keychain. Both set defaults before they
 * query, so a missing row leaves a record with those defaults instead of an error. A single mutex
 * serialises the two stages across all records, and the record's hydrated flag keeps the second
 * from running twice.
 */
#include "WebcamElementLegacyRow.h"

#include <utility>

#include <QMutex>

#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UrlUserInfo.h"
#include "Security/Keychain.h"

#include "Database.h"
#include "Global.h"
#include "StringHelpers.h"
#include "WebcamElement.h"
#include "WebcamElementKeychain.h"

namespace {

// Not recursive: code that runs under it must not call back into either reader, or the thread
// would wait for itself.
QMutex s_legacyRowMutex;

const QString kRowHeadSql = QStringLiteral("SELECT title, position, type, active, webcamtravelid, lastupdate FROM "
                                           "bookmarks WHERE id=?");
// The readers fetch columns by their zero-based place in these lists, so a column inserted in the
// middle shifts every number after it.
const QString kRowRestSql = QStringLiteral("SELECT user, password, geoRSSPoint, url, liveurl, homepage, "
                                           "updateinterval, streetcam, rating, views, city, ratingcount FROM "
                                           "bookmarks WHERE id=?");

SQLiteDatabase *connectionOrShared(SQLiteDatabase *connection)
{
    return connection ? connection : Database::sharedDatabase()->getDatabase();
}

// The row's statement with the row id bound, stepped to its row; invalid when there is none.
SQLiteStatement selectRow(SQLiteDatabase *connection, const QString &sql, qint64 rowId)
{
    if (!connection)
        return SQLiteStatement();
    SQLiteStatement statement = connection->prepare(sql);
    // Parameters count from 1, whereas the result columns read later count from 0.
    if (!statement.bind(1, rowId) || statement.step() != SQLiteStatement::Step::Row)
        return SQLiteStatement();
    return statement;
}

} // namespace

std::shared_ptr<WebcamElement> WebcamElementLegacyRow::initWithPrimaryKey(qint64 rowId, SQLiteDatabase *connection)
{
    // Taken before the lock: the shared database's first use reads rows itself.
    SQLiteDatabase *database = connectionOrShared(connection);
    QMutexLocker locker(&s_legacyRowMutex);
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    element->m_primaryKey = rowId;
    element->m_title = QStringLiteral("");
    element->m_position = 0;
    element->m_type = 0;
    element->m_active = WebcamStateActive;
    // A fresh id in advance, so the record has an identity even when the row is missing or its id
    // is rejected below.
    element->m_webcamtravelid = StringHelpers::stringWithNewUUID();
    element->m_lastUpdate = 0.0;
    if (const SQLiteStatement row = selectRow(database, kRowHeadSql, rowId); row.isValid()) {
        element->m_title = row.text(0).value_or(QString());
        element->m_position = row.integer(1).value_or(0);
        element->m_type = row.integer(2).value_or(0);
        // A stored 0 is treated like NULL: the record keeps WebcamStateActive from above.
        if (const std::optional<qint64> active = row.integer(3); active && *active != 0)
            element->m_active = active;
        const QString id = row.text(4).value_or(QString());
        // The id must have at least two characters and a canonical form; otherwise the new UUID
        // stays.
        if (id.size() >= 2 && !Global::canonicalId(id).isEmpty())
            element->m_webcamtravelid = Global::canonicalId(id);
        element->m_lastUpdate = WebcamElement::plausibleTime(row.real(5)).value_or(0.0);
    }
    element->m_lastUpdateCheck = element->m_lastUpdate;
    element->m_lastFullscreenLoad = element->m_lastUpdate;
    element->m_distance = -1.0;
    element->m_dirty = false;
    return element;
}

bool WebcamElementLegacyRow::hydrate(WebcamElement &webcam, SQLiteDatabase *connection)
{
    WebcamElement &e = webcam;
    SQLiteDatabase *database = connectionOrShared(connection);
    QMutexLocker locker(&s_legacyRowMutex);
    // Checked under the lock, so that of two threads asking for the same record only one does the
    // work. A repeated call returns true even if the first one reported a failed keychain store.
    if (e.m_hydrated)
        return true;
    // The login starts out empty, so whatever stands in these fields after the setters below came
    // from the addresses.
    e.m_user = QStringLiteral("");
    e.m_password = QStringLiteral("");
    e.m_geoRSSPoint = QStringLiteral("");
    e.m_url = QStringLiteral("");
    e.m_liveurl = QStringLiteral("");
    e.m_updateInterval = 0;
    e.m_browserAgentRequired = false;
    e.m_rating = 0;
    e.m_views = 0;
    e.m_city = QStringLiteral("");
    e.m_ratingcount = QStringLiteral("");
    bool stored = true;
    if (const SQLiteStatement row = selectRow(database, kRowRestSql, e.m_primaryKey); row.isValid()) {
        e.setGeoRSSPoint(row.text(2).value_or(QString()));
        // A login written in an address of one's own camera moves to the fields; the columns win.
        // A camera keeps one login: the image address's, when both addresses bring one.
        const QString image = row.text(3).value_or(QString());
        const QString live = row.text(4).value_or(QString());
        e.setUrl(image);
        // Kept aside because setLiveurl may overwrite it. If the image address brought "ann" and
        // the live address "bob", "ann" is put back and the live login is marked as dropped; two
        // equal logins drop nothing.
        const QString imageUser = e.m_user;
        const QString imagePassword = e.m_password;
        if (e.setLiveurl(live) && UrlUserInfo::split(image).found) {
            e.m_droppedLiveLogin = e.m_user != imageUser || e.m_password != imagePassword;
            e.m_user = imageUser;
            e.m_password = imagePassword;
        }
        e.setUpdateInterval(row.integer(6).value_or(0));
        // The streetcam column supplies this flag; NULL counts as 0.
        e.setBrowserAgentRequired(row.integer(7).value_or(0));
        e.m_rating = row.integer(8).value_or(0);
        e.m_views = row.integer(9).value_or(0);
        e.m_city = row.text(10).value_or(QString());
        e.m_ratingcount = row.text(11).value_or(QString());
        // The addresses' login is remembered before the columns are applied. Each column replaces
        // its field only when not empty: with "ann" from an address, an empty user column and a
        // password column "z", the result is "ann" with "z", and the columns count as having won.
        const QString addressUser = e.m_user;
        const QString addressPassword = e.m_password;
        if (const QString user = row.text(0).value_or(QString()); !user.isEmpty())
            e.m_user = user;
        if (const QString password = row.text(1).value_or(QString()); !password.isEmpty())
            e.m_password = password;
        // The columns' login won over one the addresses brought.
        const bool columnsWon = e.m_user != addressUser || e.m_password != addressPassword;
        // Added with |= because the live login may already have been dropped in favour of the
        // image address's.
        e.m_droppedLiveLogin |= UrlUserInfo::split(live).found && columnsWon;
        e.m_droppedImageLogin = UrlUserInfo::split(image).found && columnsWon;
    }
    // Former versions kept a login in the keychain under the camera's address; a row whose login
    // was moved there already finds it again.
    const bool manual = e.m_webcamtravelid.isEmpty() || e.isManualWebcam();
    const QString userService = QString::fromLatin1(WebcamElement::kKeychainUserService);
    const QString passwordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
    // Pairs each login field with its service, so the loop treats user and password alike.
    const std::pair<QString *, const QString *> fields[] = {{&e.m_user, &userService},
                                                            {&e.m_password, &passwordService}};
    for (const auto &[value, service] : fields) {
        // The image address is the keychain account for both items; without it nothing can be
        // stored or looked up, and the login stays in the record only.
        if (e.m_url.isEmpty())
            break;
        // storeItem stands before the &&, so the password is still stored after the user failed,
        // while one failure is enough to make the result false.
        if (!value->isEmpty())
            stored = WebcamElementKeychain::storeItem(*value, *service, e.m_url) && stored;
        else if (manual)
            *value = Keychain::readPassword(*service, e.m_url).value_or(QString());
    }
    e.updateActive();
    // Set even when a store failed or no row was found, so the row is not read again; the caller
    // learns of a failed store from this return value alone.
    e.m_hydrated = true;
    return stored;
}
