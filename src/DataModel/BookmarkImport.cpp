#include "BookmarkImport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include "Foundation/Bundle.h"
#include "Foundation/UrlUserInfo.h"
#include "Net/HttpClient.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "Backup.h"
#include "CustomCollectionWebcamElement.h"
#include "CustomCollectionsElement.h"
#include "Global.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

static LogLevel s_bookmarkImportLog{"BookmarkImport"};

namespace {

// The note of the largest import: ten thousand entries, each at most as long as in the list read.
constexpr qint64 kMaxPendingNoteBytes = 32 * 1024 * 1024;

constexpr qint64 kDefaultImportedInterval = 360;

QString keyText(const QJsonObject &entry, const QString &key)
{
    const QJsonValue value = entry.value(key);
    return value.isString() ? value.toString() : QString();
}

// The interval as the exchange text gives it: an integer text as it is, a number of at least one
// second, else the default.
qint64 intervalOf(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return StringHelpers::isInteger(value.toString()) && ok ? number : kDefaultImportedInterval;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!(number >= 1))
            return kDefaultImportedInterval;
        return number >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : qint64(number);
    }
    return kDefaultImportedInterval;
}

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool sameOrigin(const QString &first, const QString &second)
{
    const QUrl a(first);
    const QUrl b(second);
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Whether a login is saved for the address, read as the record would read it once bookmarked.
bool hasSavedLogin(const QString &address)
{
    return !Keychain::readPassword(QString::fromLatin1(WebcamElement::kKeychainUserService), address)
                .value_or(QString())
                .isEmpty()
           || !Keychain::readPassword(QString::fromLatin1(WebcamElement::kKeychainPasswordService), address)
                   .value_or(QString())
                   .isEmpty();
}

int collectionIndex(LocationsList &model, const QString &title)
{
    const QList<LocationsList::Collection> &collections = model.bookmarksCustomCollections();
    for (qsizetype i = 0; i < collections.size(); ++i) {
        if (collections.at(i)->title() == title)
            return int(i);
    }
    return -1;
}

} // namespace

QString BookmarkImport::entryId(const QVariant &value)
{
    QString text;
    if (value.typeId() == QMetaType::QString) {
        text = value.toString();
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong
               || value.typeId() == QMetaType::Int) {
        const double number = value.toDouble();
        if (number >= 1 && number < kLargestExactId && std::floor(number) == number)
            text = QString::number(qint64(number));
    }
    if (text.isEmpty() || text == QLatin1String("0"))
        return {};
    if (Global::isDirectoryId(text))
        return text;
    const QString upper = text.toUpper();
    return Global::isFileSafeId(upper) ? upper : QString();
}

bool BookmarkImport::isImportableDirectoryId(const QString &id)
{
    return id.size() == kDirectoryIdLength && Global::isDirectoryId(id);
}

bool BookmarkImport::isImportableAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && HttpClient::hasSupportedScheme(url) && !url.host().isEmpty() && url.userInfo().isEmpty()
           && !UrlUserInfo::split(address).found;
}

BookmarkImport BookmarkImport::read(const QByteArray &text)
{
    BookmarkImport import = readWithoutLogins(text);
    import.closeChecks(addressesWithSavedLogins(import.checkedImageAddresses()));
    return import;
}

void BookmarkImport::readThen(const QByteArray &text, QObject *context, std::function<void(BookmarkImport)> done)
{
    auto import = std::make_shared<BookmarkImport>(readWithoutLogins(text));
    const QStringList addresses = import->checkedImageAddresses();
    if (addresses.isEmpty()) {
        done(std::move(*import));
        return;
    }
    QThreadPool::globalInstance()->start(
        [addresses, import = std::move(import), context = QPointer<QObject>(context), done = std::move(done)]() mutable {
            const QSet<QString> withLogins = addressesWithSavedLogins(addresses);
            // The records are touched on the main thread only, and go with the call made there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [withLogins, import = std::move(import), context, done = std::move(done)] {
                    if (!context)
                        return;
                    import->closeChecks(withLogins);
                    done(std::move(*import));
                },
                Qt::QueuedConnection);
        });
}

QStringList BookmarkImport::checkedImageAddresses() const
{
    QStringList addresses;
    QSet<QString> seen;
    for (const LiveAddressCheck &check : m_liveAddressChecks) {
        if (!seen.contains(check.image)) {
            seen.insert(check.image);
            addresses.append(check.image);
        }
    }
    return addresses;
}

QSet<QString> BookmarkImport::addressesWithSavedLogins(const QStringList &addresses)
{
    QSet<QString> found;
    for (const QString &address : addresses) {
        if (hasSavedLogin(address))
            found.insert(address);
    }
    return found;
}

void BookmarkImport::closeChecks(const QSet<QString> &addressesWithLogins)
{
    for (const LiveAddressCheck &check : std::as_const(m_liveAddressChecks)) {
        if (addressesWithLogins.contains(check.image)) {
            ++m_leftOutVideos;
            continue;
        }
        const std::shared_ptr<WebcamElement> &record = m_webcams.at(check.webcam);
        record->setLiveurl(check.video);
        record->removeDirty();
    }
    m_liveAddressChecks.clear();
}

BookmarkImport BookmarkImport::readWithoutLogins(const QByteArray &text)
{
    BookmarkImport import;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject root = document.object();
    if (!document.isObject() || root.isEmpty())
        return import;

    LocationsList *model = LocationsList::sharedLocationsList();
    // Ids met so far: an id listed again is the same webcam, counted once.
    QSet<QString> seenIds;
    // The ids of the records this import adds.
    QSet<QString> addedIds;
    for (const QJsonValue &value : root.value(QStringLiteral("webcams")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString idKey = entry.contains(QStringLiteral("webcamtravel")) ? QStringLiteral("webcamtravel")
                                                                               : QStringLiteral("id");
        if (!entry.contains(idKey)) {
            ++import.m_leftOutEntries;
            continue;
        }
        const QString id = entryId(entry.value(idKey).toVariant());
        const bool directory = isImportableDirectoryId(id);
        // A camera of someone's own is known by its address: without one it would be an untitled
        // bookmark that shows nothing.
        const QString image = directory ? QString() : keyText(entry, QStringLiteral("image"));
        const QString video = directory ? QString() : keyText(entry, QStringLiteral("video"));
        if (!directory
            && ((image.isEmpty() && video.isEmpty()) || (!image.isEmpty() && !isImportableAddress(image))
                || (!video.isEmpty() && !isImportableAddress(video)))) {
            ++import.m_leftOutEntries;
            continue;
        }
        // The id the bookmark keeps; a camera of someone's own without a UUID gets a new one.
        const QString keptId = directory || !Global::isDirectoryId(id) ? id : QString();
        if (!keptId.isEmpty()) {
            if (seenIds.contains(keptId))
                continue;
            seenIds.insert(keptId);
            if (model->isBookmarked(keptId)) {
                ++import.m_presentWebcams;
                continue;
            }
        }
        if (import.m_webcams.size() >= kMaxImportedWebcams) {
            ++import.m_beyondLimit;
            continue;
        }
        std::shared_ptr<WebcamElement> record;
        if (directory) {
            record = WebcamElement::initNewWebcamTravel(id);
        } else {
            record = WebcamElement::initNewManual();
            if (!keptId.isEmpty())
                record->setWebcamtravelid(keptId);
            if (const QString point = keyText(entry, QStringLiteral("georsspoint")); !point.isEmpty())
                record->setGeoRSSPoint(point);
            if (const QString title = keyText(entry, QStringLiteral("title")); !title.isEmpty())
                record->setTitle(title);
            if (const QString place = keyText(entry, QStringLiteral("city")); !place.isEmpty())
                record->setCity(place);
            if (!image.isEmpty())
                record->setUrl(image);
            // The viewer sends the image address's saved login to the live address too: one on
            // another origin waits for the keychain's word. The login itself is read once yes is
            // said: a question about thousands of cameras waits for no keychain it does not need.
            if (!video.isEmpty() && !image.isEmpty() && !sameOrigin(image, video))
                import.m_liveAddressChecks.append({import.m_webcams.size(), image, video});
            else if (!video.isEmpty())
                record->setLiveurl(video);
            if (entry.contains(QStringLiteral("interval")))
                record->setUpdateInterval(QVariant(intervalOf(entry.value(QStringLiteral("interval")))));
        }
        record->removeDirty();
        import.m_webcams.append(record);
        if (!keptId.isEmpty())
            addedIds.insert(keptId);
    }

    QHash<QString, LocationsList::Collection> present;
    for (const LocationsList::Collection &collection : model->bookmarksCustomCollections())
        present.insert(collection->title(), collection);
    QSet<QString> listedTitles;
    for (const QJsonValue &value : root.value(QStringLiteral("collections")).toArray()) {
        const QJsonObject entry = value.toObject();
        if (!entry.value(QStringLiteral("title")).isString()) {
            ++import.m_leftOutEntries;
            continue;
        }
        const QString title = entry.value(QStringLiteral("title")).toString();
        if (listedTitles.contains(title)) {
            ++import.m_skippedCollections;
            continue;
        }
        listedTitles.insert(title);
        QStringList listed;
        for (const QJsonValue &member : entry.value(QStringLiteral("webcams")).toArray()) {
            const QJsonObject memberEntry = member.toObject();
            if (!memberEntry.contains(QStringLiteral("id")))
                continue;
            const QString id = entryId(memberEntry.value(QStringLiteral("id")).toVariant());
            if (!id.isEmpty() && !listed.contains(id))
                listed.append(id);
        }
        Collection collection;
        collection.title = title;
        QSet<QString> held;
        if (const auto existing = present.constFind(title); existing != present.cend()) {
            for (const CustomCollectionsElement::Member &member : (*existing)->webcamElements()) {
                if (member)
                    held.insert(member->webcamsTravelID());
            }
            // A collection of that title holding only what the list names is what an earlier import
            // of it left (stopped before its members were saved, or its lists saved by an older
            // version): it gets the members it lacks. One holding anything else is someone's own.
            collection.completes = std::all_of(held.cbegin(), held.cend(),
                                               [&listed](const QString &id) { return listed.contains(id); });
        }
        // A member names a saved bookmark or one this import adds, never an id the lists lack.
        for (const QString &id : std::as_const(listed)) {
            if (!held.contains(id) && (model->isBookmarked(id) || addedIds.contains(id)))
                collection.memberIds.append(id);
        }
        if (present.contains(title) && (!collection.completes || collection.memberIds.isEmpty())) {
            ++import.m_skippedCollections;
            continue;
        }
        collection.listedIds = listed;
        import.m_collections.append(collection);
    }
    import.m_reading = import.m_webcams.isEmpty() && import.m_collections.isEmpty() ? Reading::NothingNew
                                                                                     : Reading::Importable;
    return import;
}

QStringList BookmarkImport::userDefinedLines() const
{
    QStringList lines;
    for (const std::shared_ptr<WebcamElement> &record : m_webcams) {
        if (!record->isManualWebcam())
            continue;
        // The host as the network sees it: a look-alike international name shows its "xn--" form.
        // A long host keeps its end, which names who holds it.
        QString host = QUrl(record->url()).host(QUrl::EncodeUnicode);
        if (host.size() > kListedHostLength)
            host = QStringLiteral("\u2026") + host.right(kListedHostLength - 1);
        QString title = StringHelpers::singleLineText(record->title(), kListedTitleLength);
        if (title.isEmpty())
            title = Bundle::localizedString("ImportUntitled"_tk);
        lines.append(host.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, host));
    }
    return lines;
}

int BookmarkImport::newDirectoryWebcamCount() const
{
    return int(std::count_if(m_webcams.cbegin(), m_webcams.cend(),
                             [](const std::shared_ptr<WebcamElement> &record) { return !record->isManualWebcam(); }));
}

QStringList BookmarkImport::summaryLines() const
{
    QStringList lines;
    const auto add = [&lines](CountedTextKey key, qint64 count) {
        if (count > 0)
            lines.append(Bundle::localizedString(key, count));
    };
    add("ImportNewWebcams"_tkn, newWebcamCount());
    add("ImportIdsOnly"_tkn, newDirectoryWebcamCount());
    add("ImportBeyondLimit"_tkn, m_beyondLimit);
    add("ImportPresentWebcams"_tkn, m_presentWebcams);
    add("ImportNewCollections"_tkn, newCollectionCount());
    add("ImportCompletedCollections"_tkn, completedCollectionCount());
    add("ImportSkippedCollections"_tkn, m_skippedCollections);
    add("ImportLeftOutEntries"_tkn, m_leftOutEntries);
    add("ImportLeftOutVideos"_tkn, m_leftOutVideos);
    const QStringList userDefined = userDefinedLines();
    for (qsizetype i = 0; i < userDefined.size() && i < kListedWebcamsLimit; ++i)
        lines.append(userDefined.at(i));
    add("ImportMoreWebcams"_tkn, userDefined.size() - kListedWebcamsLimit);
    return lines;
}

BookmarkImport::Outcome BookmarkImport::apply(std::function<void(bool saved)> saved) const
{
    LocationsList *model = LocationsList::sharedLocationsList();
    if (model->blockEditing())
        return Outcome::Busy;
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    const double bookmarkChange = delegate ? delegate->lastBookmarkChangeTimestamp() : 0;
    const double collectionsChange = delegate ? delegate->lastCollectionsChangeTimestamp() : 0;

    model->setBookmarksCollectionType(BookmarkCollectionAll);
    model->setBookmarksCollectionFilterString(QStringLiteral(""));
    model->setBookmarkSearchString(QString());
    model->setBookmarksCustomCollectionID(-1);
    model->storeBookmarkFilter();

    // Written down before anything changes: a stop from here on is completed at the next start.
    const QString notePath = ModelFiles::pathInDocuments(kPendingImportFileName);
    QString noteError;
    if (!ModelFiles::writeAtomically(notePath, pendingNote(), &noteError))
        DDLogError(s_bookmarkImportLog, QStringLiteral("Could not note the import in %1 (%2)").arg(notePath, noteError));

    model->setBlockSaveBookmarks(true);
    model->setBlockSaveCustomCollection(true);
    for (const std::shared_ptr<WebcamElement> &record : m_webcams) {
        // A login saved for the address is the camera's, read where it is needed: thousands of
        // cameras are added without waiting on the keychain.
        if (record->isManualWebcam() && record->user().isEmpty() && record->password().isEmpty())
            record->noteLoginUnread();
        model->addManualLocation(record);
    }
    for (const Collection &collection : m_collections) {
        const int index = collection.completes ? collectionIndex(*model, collection.title)
                                               : model->createNewCustomCollectionWithTitle(collection.title);
        if (index < 0)
            continue;
        for (const QString &id : collection.memberIds)
            model->assignBookmark(id, index, false);
    }
    model->setBlockSaveBookmarks(false);
    model->setBlockSaveCustomCollection(false);
    // Both files, told once: the first that could not be written, or the second written.
    auto pending = std::make_shared<int>(2);
    auto failed = std::make_shared<bool>(false);
    const LocationsList::SaveDone done = [pending, failed, saved, notePath](bool written) {
        if (!written && !*failed) {
            *failed = true;
            if (saved)
                saved(false);
        }
        if (--*pending > 0 || *failed)
            return;
        if (QFile::remove(notePath))
            ModelFiles::stepDone();
        if (saved)
            saved(true);
    };
    // The saves are written in the order asked: no collection names a bookmark not yet on disk.
    model->saveBookmarks(std::nullopt, done);
    model->saveCustomCollections(std::nullopt, done);

    if (delegate) {
        delegate->setLastCollectionsChangeTimestamp(collectionsChange);
        delegate->setLastBookmarkChangeTimestamp(bookmarkChange);
    }
    return Outcome::Imported;
}

QByteArray BookmarkImport::pendingNote() const
{
    QJsonArray webcams;
    for (const std::shared_ptr<WebcamElement> &record : m_webcams)
        webcams.append(Backup::webcamEntry(*record));
    QJsonArray collections;
    for (const Collection &collection : m_collections) {
        QJsonArray members;
        // All the list named: a collection completed here holds only those once the note is done.
        for (const QString &id : collection.listedIds)
            members.append(QJsonObject{{QStringLiteral("id"), id}});
        collections.append(QJsonObject{{QStringLiteral("title"), collection.title}, {QStringLiteral("webcams"), members}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("webcams"), webcams}, {QStringLiteral("collections"), collections}})
        .toJson(QJsonDocument::Compact);
}

bool BookmarkImport::completePendingImport(std::function<void(bool saved)> saved)
{
    const QString path = ModelFiles::pathInDocuments(kPendingImportFileName);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    // Our own file, as apply wrote it; anything else in its place is not read.
    std::optional<QByteArray> note;
    if (info.isFile() && !info.isSymLink() && info.size() <= kMaxPendingNoteBytes)
        note = ModelFiles::readFile(path);
    // Set by the completion when it runs before readThen returns.
    auto applied = std::make_shared<bool>(false);
    // The start waits on no keychain: the logins its live addresses depend on are read on a worker,
    // as for the question, and the rest follows on this thread once they are.
    readThen(note.value_or(QByteArray()), QCoreApplication::instance(),
             [path, applied, saved = std::move(saved)](const BookmarkImport &import) {
                 if (import.reading() != Reading::Importable) {
                     // Done already (stopped before the note went), or not ours.
                     QFile::remove(path);
                     return;
                 }
                 DDLogInfo(s_bookmarkImportLog, QStringLiteral("Completing an import an earlier run was stopped in"));
                 *applied = import.apply(saved) == Outcome::Imported;
                 if (!*applied)
                     DDLogWarn(s_bookmarkImportLog, QStringLiteral("The lists are busy; the import is completed at the next start"));
             });
    return *applied;
}
