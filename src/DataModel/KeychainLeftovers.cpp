#include "KeychainLeftovers.h"

#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include "Foundation/UrlUserInfo.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"

#include "BookmarkImport.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "WebcamElement.h"

static LogLevel s_keychainLeftoversLog{"KeychainLeftovers"};

namespace {

using Done = std::function<void(std::optional<int>)>;

const QStringList &services()
{
    static const QStringList names{QString::fromLatin1(WebcamElement::kKeychainUserService),
                                   QString::fromLatin1(WebcamElement::kKeychainPasswordService)};
    return names;
}

void onMainThread(std::function<void()> block)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

// Every account any record of the lists may keep items under: its own, and the addresses former
// versions kept a login under.
QSet<QString> accountsInUse()
{
    QSet<QString> kept;
    for (const LocationsList::Bookmark &bookmark : LocationsList::sharedLocationsList()->bookmarkLocations()) {
        kept.insert(bookmark->webcamtravelid());
        for (const QString &account : {bookmark->keychainAccount(), bookmark->loginAddress(), bookmark->url(), bookmark->liveurl()}) {
            if (!account.isEmpty())
                kept.insert(account);
        }
    }
    return kept;
}

QString notePath()
{
    return ModelFiles::pathInDocuments(KeychainLeftovers::kNoteFileName);
}

QSet<QString> notedRemovals()
{
    QSet<QString> accounts;
    const std::optional<QByteArray> bytes = ModelFiles::readFile(notePath());
    if (!bytes)
        return accounts;
    for (const QJsonValue &value : QJsonDocument::fromJson(*bytes).array()) {
        if (value.isString())
            accounts.insert(value.toString());
    }
    return accounts;
}

void writeNotedRemovals(const QSet<QString> &accounts)
{
    if (accounts.isEmpty()) {
        QFile::remove(notePath());
        return;
    }
    QJsonArray array;
    for (const QString &account : accounts)
        array.append(account);
    if (!ModelFiles::writeAtomically(notePath(), QJsonDocument(array).toJson(QJsonDocument::Compact)))
        DDLogWarn(s_keychainLeftoversLog, QStringLiteral("Could not note a removal's login items"));
}

void remove(const QStringList &accounts, QSet<QString> settled, Done done)
{
    QThreadPool::globalInstance()->start([accounts, settled, done = std::move(done)]() mutable {
        QStringList answeredGone;
        for (const QString &account : accounts) {
            bool gone = true;
            for (const QString &service : services())
                gone = Keychain::deletePassword(service, account) && gone;
            if (gone)
                answeredGone.append(account);
        }
        // A locked keyring answers a removal as done and keeps the items: only what the search no
        // longer finds is gone. One whose removal failed stays noted for the next start.
        QSet<QString> stillThere;
        for (const QString &service : answeredGone.isEmpty() ? QStringList() : services()) {
            const std::optional<QStringList> found = Keychain::accounts(service);
            if (!found) {
                stillThere = QSet<QString>(accounts.cbegin(), accounts.cend());
                break;
            }
            stillThere.unite(QSet<QString>(found->cbegin(), found->cend()));
        }
        int removed = 0;
        for (const QString &account : std::as_const(answeredGone)) {
            if (stillThere.contains(account))
                continue;
            ++removed;
            settled.insert(account);
        }
        onMainThread([removed, settled, done] {
            // Noted removals with no items left, or only those of a camera that is back, are done.
            QSet<QString> noted = notedRemovals();
            if (noted.intersects(settled))
                writeNotedRemovals(noted.subtract(settled));
            DDLogInfo(s_keychainLeftoversLog, QStringLiteral("Removed the login items of %1 former cameras").arg(removed));
            if (done)
                done(removed);
        });
    });
}

} // namespace

void KeychainLeftovers::noteRemoval(const QStringList &accounts)
{
    QSet<QString> noted = notedRemovals();
    const qsizetype before = noted.size();
    for (const QString &account : accounts) {
        if (!account.isEmpty())
            noted.insert(account);
    }
    if (noted.size() != before)
        writeNotedRemovals(noted);
}

std::optional<QStringList> KeychainLeftovers::leftovers(const QStringList &found, const QSet<QString> &kept,
                                                        const QSet<QString> &noted)
{
    QSet<QString> imported;
    QSet<QString> notedAddresses;
    const QString notePath = ModelFiles::pathInDocuments(BookmarkImport::kPendingImportFileName);
    if (QFileInfo::exists(notePath) || QFileInfo(notePath).isSymLink()) {
        const std::optional<QByteArray> note = ModelFiles::readFile(notePath);
        const QJsonDocument document = note ? QJsonDocument::fromJson(*note) : QJsonDocument();
        if (!document.isObject())
            return std::nullopt;
        for (const QJsonValue &entry : document.object().value(QStringLiteral("webcams")).toArray()) {
            const QJsonObject webcam = entry.toObject();
            imported.insert(BookmarkImport::entryId(webcam.value(QStringLiteral("id")).toVariant()));
            imported.insert(webcam.value(QStringLiteral("id")).toVariant().toString());
            for (const char *key : {"image", "video"}) {
                const QString address = webcam.value(QLatin1String(key)).toString();
                if (!address.isEmpty())
                    notedAddresses.insert(UrlUserInfo::stripped(address));
            }
        }
    }
    QStringList result;
    for (const QString &account : found) {
        if (!noted.contains(account) || kept.contains(account) || imported.contains(account) || result.contains(account))
            continue;
        if (notedAddresses.contains(UrlUserInfo::stripped(account)))
            continue;
        result.append(account);
    }
    return result;
}

void KeychainLeftovers::removeLater(std::function<void(std::optional<int> removed)> done)
{
    QThreadPool::globalInstance()->start([done = std::move(done)]() mutable {
        auto found = std::make_shared<QStringList>();
        bool searched = true;
        for (const QString &service : services()) {
            const std::optional<QStringList> accounts = Keychain::accounts(service);
            if (!accounts) {
                searched = false;
                break;
            }
            *found += *accounts;
        }
        onMainThread([searched, found, done = std::move(done)]() mutable {
            if (!searched) {
                // A desktop without a keyring service is an ordinary one, not a fault.
                DDLogInfo(s_keychainLeftoversLog, QStringLiteral("The keyring could not be searched; no login item removed"));
                if (done)
                    done(std::nullopt);
                return;
            }
            // Once the saves under way have ended: a camera removed just now keeps its items until its
            // file is written, and a save that failed brings it back with them.
            LocationsList::sharedLocationsList()->afterSaves([found, done = std::move(done)] {
                const QSet<QString> noted = notedRemovals();
                const QSet<QString> kept = accountsInUse();
                const std::optional<QStringList> accounts = leftovers(*found, kept, noted);
                if (!accounts) {
                    DDLogWarn(s_keychainLeftoversLog, QStringLiteral("The pending import could not be read; no login item removed"));
                    if (done)
                        done(std::nullopt);
                    return;
                }
                // A removal stopped before its bookmarks file was written left its camera in the
                // lists: its note is done with now, before any later removal may note it again.
                const QSet<QString> stillKept = QSet<QString>(noted).intersect(kept);
                if (!stillKept.isEmpty())
                    writeNotedRemovals(QSet<QString>(noted).subtract(stillKept));
                // Settled: the noted accounts the search found no items of, and those removed now.
                QSet<QString> settled = QSet<QString>(noted).subtract(stillKept);
                settled.subtract(QSet<QString>(found->cbegin(), found->cend()));
                remove(*accounts, settled, done);
            });
        });
    });
}
