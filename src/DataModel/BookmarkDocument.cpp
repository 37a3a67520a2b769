/*
 * Keeps the bookmarks, custom collections and search history in step with a cloud package.
 * Upwards, a bookmarks-changed notice makes bookmarkChanged snapshot the three lists with their
 * change times and start a save, for which contentsForType supplies the archived members.
 * Downwards, loadFromContents unpacks a package into the same optional fields, each member on its
 * own. In those fields nullopt means the list is not there, while an empty list is real data that
 * has to be uploaded.
 */
#include "BookmarkDocument.h"

#include <QDir>
#include <QFileInfo>

#include "Cloud/CloudContainer.h"
#include "Foundation/Clock.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "CloudAgreement.h"
#include "LocationsList.h"
#include "ModelFiles.h"

static LogLevel s_bookmarkDocumentLog{"BookmarkDocument"};

namespace {

QDateTime dateOf(double secondsSince1970)
{
    return ModelFiles::dateFromSeconds(secondsSince1970);
}

} // namespace

BookmarkDocument::BookmarkDocument(const QString &fileURL)
    : CloudDocument(fileURL)
{
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(LocationsList::kBookmarksChangedNotification),
                                                    [this](const Notification &) { bookmarkChanged(); });
}

BookmarkDocument::~BookmarkDocument() = default;

void BookmarkDocument::cleanData()
{
    // Drops the lists but not their dates, which are overwritten when a list is next set or
    // decoded.
    m_bookmarks.reset();
    m_collections.reset();
    m_searchHistory.reset();
}

void BookmarkDocument::bookmarkChanged()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    if (!model->isiCloudActivated())
        return;
    const ApplicationDelegate *delegate = ApplicationDelegate::shared();
    cleanData();
    m_bookmarks = model->locationsDictionary();
    // Unlike the other two, this time is cut to whole seconds before it is converted: 100.9 goes
    // up as 100.
    m_lastBookmarksUpdate = dateOf(delegate->getLastBookmarkChangeTimestamp());
    m_collections = model->bookmarksCustomCollections();
    m_lastCollectionUpdate = dateOf(delegate->lastCollectionsChangeTimestamp());
    m_searchHistory = model->searchHistory();
    m_lastSearchHistoryUpdate = dateOf(delegate->lastSearchHistoryChangeTimestamp());
    // agreementOnSave runs now, while the fields hold the lists being sent; the function it
    // returns runs after a successful save, so a failed upload leaves the agreed keys and
    // timestamps unchanged.
    saveToURL(fileURL(), SaveForOverwriting, [this, agree = agreementOnSave()](bool success) {
        if (!success)
            return;
        agree();
        LocationsList *model = LocationsList::sharedLocationsList();
        model->setLatestiCloudResponseTimestamp(Clock::secondsSince1970());
        takeUploadedTimes();
        DDLogInfo(s_bookmarkDocumentLog, QStringLiteral("Bookmarks uploaded to iCloud"));
    });
}

void BookmarkDocument::takeUploadedTimes() const
{
    LocationsList *model = LocationsList::sharedLocationsList();
    double newest = ModelFiles::secondsSince1970(m_lastCollectionUpdate);
    newest = qMax(newest, ModelFiles::secondsSince1970(m_lastSearchHistoryUpdate));
    const double bookmarks = ModelFiles::secondsSince1970(m_lastBookmarksUpdate);
    if (bookmarks > 0)
        newest = qMax(newest, bookmarks);
    // The stored time just moves forward. With collections at 100, history at 250 and bookmarks at
    // 200, newest is 250: a stored 240 becomes 250, a stored 300 stays.
    if (newest > model->latestiCloudTimestamp())
        model->setLatestiCloudTimestamp(newest);
}

std::function<void()> BookmarkDocument::agreementOnSave() const
{
    const QString package = fileURL();
    std::optional<QStringList> bookmarks;
    std::optional<QStringList> collections;
    if (m_bookmarks)
        bookmarks = CloudAgreement::bookmarkKeys(*m_bookmarks);
    if (m_collections)
        collections = CloudAgreement::collectionKeys(*m_collections);
    // Holds copies of the keys and the path and no pointer to the document, so later changes to
    // the lists cannot alter what is recorded. A list that was absent leaves its agreed keys
    // untouched.
    return [package, bookmarks, collections] {
        if (bookmarks)
            CloudAgreement::setAgreed(CloudAgreement::List::Bookmarks, package, *bookmarks);
        if (collections)
            CloudAgreement::setAgreed(CloudAgreement::List::Collections, package, *collections);
    };
}

// The lists are copied here, on the main thread, and archived on the document's worker.
CloudDocument::Contents BookmarkDocument::contentsForType()
{
    // Lists that are present but empty do not count as nothing: they pass this test and are
    // uploaded.
    if (!m_bookmarks && !m_collections && !m_searchHistory) {
        DDLogInfo(s_bookmarkDocumentLog, QStringLiteral("Nothing to save to iCloud"));
        return {};
    }
    DDLogInfo(s_bookmarkDocumentLog, QStringLiteral("Saving to iCloud"));
    auto bookmarks = std::make_shared<const Bookmarks>(ModelFiles::copiesOf(m_bookmarks.value_or(Bookmarks())));
    std::shared_ptr<const Collections> collections;
    // An empty list goes up as an empty list with its change time: left out, the other machines could
    // not tell a deletion from a list that never was.
    if (m_collections)
        collections = std::make_shared<const Collections>(ModelFiles::copiesOf(*m_collections));
    std::shared_ptr<const SearchEntries> history;
    if (m_searchHistory)
        history = std::make_shared<const SearchEntries>(ModelFiles::copiesOf(*m_searchHistory));
    // Runs on the worker, so it captures the dates by value and the copies through shared pointers
    // instead of reading the document's fields; the shared pointers also keep copies of this
    // function from duplicating the lists.
    return [bookmarks, collections, history, bookmarksDate = m_lastBookmarksUpdate,
            collectionsDate = m_lastCollectionUpdate,
            historyDate = m_lastSearchHistoryUpdate]() -> std::optional<CloudPackage::Members> {
        CloudPackage::Members members;
        // loadFromContents reads bookmarks back under the same root key, so both places have to
        // change together.
        members.insert(QString::fromLatin1(ModelFiles::kBookmarksFileName),
                       CloudMember{ModelFiles::archiveBookmarks(*bookmarks, ModelFiles::kCloudBookmarksRootKey), bookmarksDate});
        if (collections)
            members.insert(QString::fromLatin1(ModelFiles::kCollectionsFileName),
                           CloudMember{ModelFiles::archiveCollections(*collections), collectionsDate});
        if (history)
            members.insert(QString::fromLatin1(ModelFiles::kSearchHistoryFileName),
                           CloudMember{ModelFiles::archiveSearchHistory(*history), historyDate});
        return members;
    };
}

bool BookmarkDocument::downloadFileIfNotAvailable(const QString &path)
{
    if (CloudContainer::isDownloaded(path))
        return true;
    QString error;
    if (!CloudContainer::startDownloadingUbiquitousItem(path, &error))
        DDLogError(s_bookmarkDocumentLog, QStringLiteral("Unexpected Error: Download failed for iCloud content: %1").arg(error));
    // False even when the download has just started: the member counts as unavailable for this
    // load, and a later load has to pick it up.
    return false;
}

void BookmarkDocument::takeDate(const char *fileName, const QDateTime &date)
{
    const QString name = QString::fromLatin1(fileName);
    if (name == QLatin1String(ModelFiles::kBookmarksFileName))
        m_lastBookmarksUpdate = date;
    else if (name == QLatin1String(ModelFiles::kCollectionsFileName))
        m_lastCollectionUpdate = date;
    else if (name == QLatin1String(ModelFiles::kSearchHistoryFileName))
        m_lastSearchHistoryUpdate = date;
}

std::optional<QByteArray> BookmarkDocument::memberData(const CloudPackage::Members &members, const char *fileName)
{
    const QString name = QString::fromLatin1(fileName);
    const auto member = members.constFind(name);
    if (member == members.cend()) {
        DDLogError(s_bookmarkDocumentLog, QStringLiteral("Unexpected error: Couldn't find %1 in iCloud file wrapper!").arg(name));
        return std::nullopt;
    }
    const QString url = QDir(m_ubiquitousPackage).filePath(name);
    if (!downloadFileIfNotAvailable(url)) {
        DDLogError(s_bookmarkDocumentLog,
                   QStringLiteral("Unexpected error: Content in iCloud file wrapper is not yet downloaded %1!").arg(url));
        return std::nullopt;
    }
    if (member->contents.isEmpty()) {
        DDLogError(s_bookmarkDocumentLog, QStringLiteral("Unexpected error: No data in iCloud file wrapper in %1!").arg(url));
        return std::nullopt;
    }
    const qint64 crashes = UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kMountCrashesKey));
    // The member is still returned after this; the copy is an extra. At a count of 1 it is written
    // if no file is there yet, while at 2 or more the line is logged but nothing is written, so
    // the first copy survives.
    if (crashes > 0) {
        DDLogError(s_bookmarkDocumentLog, QStringLiteral("Writing corrupt iCloud data from %1 into a backup file").arg(url));
        const QString copy = ModelFiles::pathInDocuments(kCorruptFileName);
        // exists() follows links, so a link put there is never written through either.
        if (crashes == 1 && !QFileInfo::exists(copy) && !QFileInfo(copy).isSymLink())
            ModelFiles::writeAtomically(copy, member->contents);
    }
    return member->contents;
}

bool BookmarkDocument::loadFromContents(const std::optional<CloudPackage::Members> &contents)
{
    DDLogInfo(s_bookmarkDocumentLog, QStringLiteral("Loading from iCloud"));
    cleanData();
    m_ubiquitousPackage = fileURL();
    m_membersRead = contents ? contents->keys() : QStringList();
    if (!contents) {
        DDLogError(s_bookmarkDocumentLog, QStringLiteral("Unexpected error: Content from iCloud is not a file wrapper!"));
        return false;
    }
    // Shared by the three lists. The return type follows the unarchive function, so each list gets
    // its own optional type, and nullopt stands for missing, not downloaded, without data and
    // corrupt alike.
    auto decode = [&](const char *fileName, auto unarchive) -> decltype(unarchive(QByteArray())) {
        const std::optional<QByteArray> data = memberData(*contents, fileName);
        if (!data)
            return std::nullopt;
        auto list = unarchive(*data);
        if (!list) {
            DDLogError(s_bookmarkDocumentLog, QStringLiteral("Unexpected error: Corrupt data in iCloud file wrapper in %1!")
                                       .arg(QDir(m_ubiquitousPackage).filePath(QString::fromLatin1(fileName))));
            return std::nullopt;
        }
        // Taken after a successful decode, so a damaged member does not bring its date in with it.
        takeDate(fileName, contents->value(QString::fromLatin1(fileName)).modificationDate);
        return list;
    };
    m_bookmarks = decode(ModelFiles::kBookmarksFileName, [](const QByteArray &data) {
        return ModelFiles::unarchiveBookmarks(data, ModelFiles::kCloudBookmarksRootKey);
    });
    m_collections = decode(ModelFiles::kCollectionsFileName, &ModelFiles::unarchiveCollections);
    m_searchHistory = decode(ModelFiles::kSearchHistoryFileName, &ModelFiles::unarchiveSearchHistory);
    // True even if some or all members failed, so one damaged member does not cost the others;
    // callers have to test each list for nullopt.
    return true;
}
