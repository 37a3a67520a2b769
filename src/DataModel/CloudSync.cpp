#include "CloudSync.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include "Cloud/CloudContainer.h"
#include "Cloud/CloudPackage.h"
#include "Cloud/CloudQuery.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "BookmarkDocument.h"
#include "CloudAgreement.h"
#include "CloudMerge.h"
#include "LocationsList.h"
#include "ModelFiles.h"

static LogLevel s_cloudSyncLog{"LocationsList"};

namespace {

constexpr int kNeverChangedBookmarks = 2;
const QString kStateChangeCallName = QStringLiteral("stateChangeAfterBlock");

QString packagePath(const QString &container)
{
    return QDir(CloudContainer::documentsFolder(container)).filePath(QString::fromLatin1(BookmarkDocument::kPackageName));
}

void setCrashCountCleared()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(0, QString::fromLatin1(BookmarkDocument::kMountCrashesKey));
    defaults.synchronize();
    QFile::remove(ModelFiles::pathInDocuments(BookmarkDocument::kCorruptFileName));
}

} // namespace

CloudSync::CloudSync(LocationsList &model)
    : m_model(model), m_worker(std::make_unique<SerialQueue>(QStringLiteral("CloudSync")))
{
    // With no document yet (none was found and the lists had never changed), the first change
    // would otherwise wait for the next start to reach the other machines.
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(LocationsList::kBookmarksChangedNotification), [this](const Notification &) {
            if (!m_document && m_model.isiCloud() && m_model.canDoiCloud() && !m_model.isiCloudOpeningOrClosing())
                loadiCloudData();
        });
}

CloudSync::~CloudSync()
{
    m_worker.reset();
    m_query.reset();
    m_document.reset();
}

int CloudSync::readingProgress()
{
    return int(UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kReadingProgressKey)));
}

void CloudSync::setReadingProgress(int progress)
{
    // A crash right after this must find it on disk.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(progress, QString::fromLatin1(kReadingProgressKey));
    defaults.synchronize();
}

void CloudSync::setBookmarkDocument(std::unique_ptr<BookmarkDocument> document)
{
    releaseDocument();
    m_document = std::move(document);
}

void CloudSync::releaseDocument()
{
    if (!m_document)
        return;
    BookmarkDocument *document = m_document.release();
    // It may be the sender of the completion that releases it; it goes once that returned, and
    // pushes nothing meanwhile.
    NotificationCenter::defaultCenter().removeObserver(document);
    document->deleteLater();
}

void CloudSync::registerForStateChanges()
{
    if (m_registered)
        return;
    m_registered = true;
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(CloudDocument::kStateChangedNotification),
                                                    [this](const Notification &notification) {
                                                        bookmarksHaveChanged(notification);
                                                    });
}

void CloudSync::unregisterForStateChanges()
{
    if (!m_registered)
        return;
    m_registered = false;
    NotificationCenter::defaultCenter().removeObserver(this, QString::fromLatin1(CloudDocument::kStateChangedNotification));
}

void CloudSync::followActivation()
{
    if (m_model.canDoiCloud() && !m_frozen)
        registerForStateChanges();
    else if (!m_model.canDoiCloud())
        unregisterForStateChanges();
}

void CloudSync::withContainer(std::function<void(const QString &)> then)
{
    m_worker->async([this, then = std::move(then)] {
        const QString container = CloudContainer::ubiquityContainer();
        QMetaObject::invokeMethod(this, [container, then] { then(container); }, Qt::QueuedConnection);
    });
}

bool CloudSync::didLoadingICloudCrash(bool clear)
{
    const bool inRead = readingProgress() == 1;
    const bool crashed = inRead && m_model.didCrashInLastSession();
    if (clear && inRead)
        setReadingProgress(0);
    return crashed;
}

bool CloudSync::isiCoudDocumentOpen() const
{
    return m_document && !(m_document->documentState() & CloudDocument::StateClosed);
}

bool CloudSync::isiCloudDocumentNormalOrBusy() const
{
    return m_document && (m_document->documentState() == CloudDocument::StateNormal ||
                          m_document->documentState() == CloudDocument::StateEditingDisabled);
}

void CloudSync::loadiCloudData()
{
    m_model.setIsiCloud(true);
    if (m_model.isiCloudOpeningOrClosing()) {
        DDLogError(s_cloudSyncLog, QStringLiteral("iCloud data is already opening or closing!"));
        return;
    }
    if (isiCloudDocumentNormalOrBusy()) {
        DelayedCall::cancelPreviousPerformRequests(this, QString::fromLatin1(kLoadCallName));
        DDLogError(s_cloudSyncLog,
                   QStringLiteral("iCloud data is busy! Continuing with the local data and retry once in 10 seconds."));
        DelayedCall::perform(this, kBusyRetrySeconds, [this] { loadiCloudData(); }, QString::fromLatin1(kLoadCallName));
        return;
    }
    withContainer([this](const QString &container) { loadiCloudDataWithUbiquityContainer(container); });
}

void CloudSync::loadiCloudDataWithUbiquityContainer(const QString &container)
{
    if (container.isEmpty()) {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("No iCloud access"));
        m_model.loadBookmarks();
        return;
    }
    DDLogInfo(s_cloudSyncLog, QStringLiteral("iCloud access available"));
    m_query = std::make_unique<CloudQuery>(container, QString::fromLatin1(BookmarkDocument::kPackageName));
    m_model.setIsOpeningOrCreatingiCloudDocument(true);
    m_query->setDidFinishGathering([this] { queryDidFinishGathering(); });
    m_query->startQuery();
}

void CloudSync::queryDidFinishGathering()
{
    if (!m_query)
        return;
    m_query->disableUpdates();
    m_query->stopQuery();
    loadData(*m_query);
    // The query is the sender of this call: it goes once the call returned.
    m_query.release()->deleteLater();
}

void CloudSync::loadData(const CloudQuery &query)
{
    if (!m_model.isiCloudActivated()) {
        m_model.setIsOpeningOrCreatingiCloudDocument(false);
        return;
    }
    const bool changedLocally = ApplicationDelegate::shared()->getLastBookmarkChangeTimestamp() >= kNeverChangedBookmarks;
    if (didLoadingICloudCrash(true)) {
        if (changedLocally) {
            DDLogWarn(s_cloudSyncLog, QStringLiteral("Last loading/saving iCloud data crashed, so we save the current data to iCloud!"));
            saveDataToiCloud();
        } else {
            DDLogWarn(s_cloudSyncLog, QStringLiteral("Last loading/saving iCloud data crashed, local data never ever changed. "
                                                 "Delete data from iCloud!"));
            deleteDataFromiCloud();
        }
        return;
    }
    const QStringList results = query.results();
    if (results.size() == 1) {
        const QString url = results.first();
        if (url.isEmpty()) {
            m_model.setIsOpeningOrCreatingiCloudDocument(false);
            m_model.setIsiCloud(false);
            DDLogError(s_cloudSyncLog, QStringLiteral("Got an invalid iCloud url!"));
            return;
        }
        setBookmarkDocument(std::make_unique<BookmarkDocument>(url));
        BookmarkDocument *document = m_document.get();
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Opening bookmarks from iCloud in progress."));
        setReadingProgress(1);
        QPointer<CloudSync> self(this);
        document->openWithCompletionHandler([self, document](bool success) {
            if (self)
                self->openCompleted(document, success);
        });
        return;
    }
    // No package (or none to tell apart): nothing was agreed with one.
    CloudAgreement::forget();
    if (changedLocally) {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Start with local data."));
        m_model.setIsiCloud(true);
        saveDataToiCloud();
    } else {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("No data on iCloud and local data never ever changed. Do nothing."));
        m_model.setIsOpeningOrCreatingiCloudDocument(false);
    }
}

void CloudSync::openCompleted(BookmarkDocument *document, bool success)
{
    if (document != m_document.get())
        return;
    setReadingProgress(2);
    m_model.setIsiCloud(true);
    m_model.setLatestiCloudResponseTimestamp(Clock::secondsSince1970());
    if (success) {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Opened bookmarks from iCloud successfuly."));
        // The read went through, so an earlier crash count and its saved data no longer apply.
        setCrashCountCleared();
        m_model.mergeDocument(document, true);
    } else {
        DDLogError(s_cloudSyncLog, QStringLiteral("Failed to open the document from iCloud, using local data."));
    }
    m_model.setIsOpeningOrCreatingiCloudDocument(false);
    // The state the open found was announced while the open still ran; one that needs a step of its
    // own (conflict copies already there) is taken up now.
    if (success && document->documentState() == CloudDocument::StateInConflict)
        bookmarksHaveChanged({QString::fromLatin1(CloudDocument::kStateChangedNotification),
                              QVariant::fromValue<QObject *>(document)});
}

void CloudSync::saveDataToiCloud()
{
    m_model.setIsiCloud(true);
    withContainer([this](const QString &container) { saveDataToUbiquityContainer(container); });
}

void CloudSync::saveDataToUbiquityContainer(const QString &container)
{
    if (container.isEmpty()) {
        m_model.setIsOpeningOrCreatingiCloudDocument(false);
        m_model.setIsiCloud(false);
        DDLogError(s_cloudSyncLog, QStringLiteral("Got an invalid ubiquity container!"));
        return;
    }
    const ApplicationDelegate *delegate = ApplicationDelegate::shared();
    setBookmarkDocument(std::make_unique<BookmarkDocument>(packagePath(container)));
    BookmarkDocument *document = m_document.get();
    document->setBookmarks(m_model.locationsDictionary());
    document->setLastBookmarksUpdate(ModelFiles::dateFromSeconds(delegate->getLastBookmarkChangeTimestamp()));
    document->setCollections(m_model.bookmarksCustomCollections());
    document->setLastCollectionUpdate(ModelFiles::dateFromSeconds(delegate->lastCollectionsChangeTimestamp()));
    document->setSearchHistory(m_model.searchHistory());
    document->setLastSearchHistoryUpdate(ModelFiles::dateFromSeconds(delegate->lastSearchHistoryChangeTimestamp()));
    DDLogVerbose(s_cloudSyncLog, QStringLiteral("Saving new document to iCloud in progress."));
    setReadingProgress(1);
    QPointer<CloudSync> self(this);
    document->saveToURL(document->fileURL(), CloudDocument::SaveForCreating,
                        [this, self, document, agree = document->agreementOnSave()](bool success) {
        // A released document outlives its model side until its deletion comes round.
        if (!self || document != m_document.get())
            return;
        setReadingProgress(2);
        if (success) {
            DDLogVerbose(s_cloudSyncLog, QStringLiteral("Saved new document to iCloud successfuly."));
            agree();
            document->takeUploadedTimes();
        } else {
            m_model.setIsiCloud(false);
            DDLogError(s_cloudSyncLog, QStringLiteral("Failed to save new document to iCloud. Deactivate iCloud for now."));
        }
        m_model.setIsOpeningOrCreatingiCloudDocument(false);
    });
}

void CloudSync::deleteDataFromiCloud()
{
    m_model.setIsiCloud(true);
    m_worker->async([this] {
        const QString container = CloudContainer::ubiquityContainer();
        QString error;
        bool removed = false;
        if (container.isEmpty()) {
            error = QStringLiteral("No shared folder");
        } else {
            // Only the package's own files: nothing is removed through a link, nor beside the package.
            removed = CloudPackage::remove(packagePath(container), &error);
        }
        QMetaObject::invokeMethod(
            this,
            [this, removed, error] {
                if (!removed) {
                    DDLogError(s_cloudSyncLog,
                               QStringLiteral("iCloud data could not be deleted from iCloud! Disabling iCloud. Error: %1")
                                   .arg(error));
                    m_model.setIsiCloud(false);
                } else {
                    CloudAgreement::forget();
                }
                m_model.setIsOpeningOrCreatingiCloudDocument(false);
            },
            Qt::QueuedConnection);
    });
}

void CloudSync::closeiCloudDocument()
{
    if (!isiCoudDocumentOpen()) {
        releaseDocument();
        return;
    }
    // A desktop program keeps running in the background; the task id only marks the close.
    m_model.setBackgroundTaskIdentifier(m_nextBackgroundTask++);
    if (m_model.isClosingiCloudDocument())
        return;
    m_model.setIsClosingiCloudDocument(true);
    BookmarkDocument *document = m_document.get();
    QPointer<CloudSync> self(this);
    document->closeWithCompletionHandler([this, self, document](bool) {
        if (!self)
            return;
        if (document == m_document.get())
            releaseDocument();
        m_model.setIsClosingiCloudDocument(false);
        m_model.setBackgroundTaskIdentifier(LocationsList::kInvalidBackgroundTask);
    });
}

void CloudSync::iCloudOnFreeze()
{
    m_frozen = true;
    if (m_model.canDoiCloud())
        unregisterForStateChanges();
    if (m_model.isiCloud())
        closeiCloudDocument();
}

void CloudSync::iCloudOnUnfreeze()
{
    m_model.setLastStartupWakeUpTimestamp(Clock::secondsSince1970());
    m_frozen = false;
    if (!m_model.canDoiCloud())
        return;
    registerForStateChanges();
    if (!m_model.isiCloud())
        DDLogInfo(s_cloudSyncLog, QStringLiteral("iCloud has been activated"));
    loadiCloudData();
}

void CloudSync::bookmarksHaveChanged(const Notification &notification)
{
    m_model.setLatestiCloudResponseTimestamp(Clock::secondsSince1970());
    auto *document = qobject_cast<BookmarkDocument *>(notification.object.value<QObject *>());
    // A document the model let go of speaks for nothing any more.
    if (!document || document != m_document.get())
        return;
    if (!m_model.isiCloudActivated() || !m_model.isiCloud() || m_model.isOpeningOrCreatingiCloudDocument() ||
        readingProgress() == 1)
        return;
    if (m_model.isBlockingiCloud()) {
        m_stateChangeWhileBlocked = true;
        return;
    }
    handleState(document);
}

void CloudSync::blockReleased()
{
    if (!m_stateChangeWhileBlocked)
        return;
    m_stateChangeWhileBlocked = false;
    // Not inside the holder's own step: on a later turn, once.
    DelayedCall::cancelPreviousPerformRequests(this, kStateChangeCallName);
    DelayedCall::perform(
        this, 0,
        [this] {
            if (m_document)
                bookmarksHaveChanged({QString::fromLatin1(CloudDocument::kStateChangedNotification),
                                      QVariant::fromValue<QObject *>(m_document.get())});
        },
        kStateChangeCallName);
}

void CloudSync::handleState(BookmarkDocument *document)
{
    DDLogVerbose(s_cloudSyncLog, QStringLiteral("iCloud bookmarks changed event"));
    if (document->documentState() == CloudDocument::StateSavingError) {
        m_model.setBlockEditing(false);
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Document state is UIDocumentStateSavingError"));
    }
    if (document->documentState() == CloudDocument::StateClosed)
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Document state is UIDocumentStateClosed"));
    if (document->documentState() == CloudDocument::StateEditingDisabled) {
        m_model.setBlockEditing(true);
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Document state is UIDocumentStateEditingDisabled"));
    }
    if (document->documentState() == CloudDocument::StateNormal) {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Document state is UIDocumentStateNormal"));
        m_model.setBlockEditing(false);
        m_model.mergeDocument(document, true);
    }
    if (document->documentState() == CloudDocument::StateInConflict) {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("Document state is UIDocumentStateInConflict"));
        CloudMerge(m_model).resolveConflicts(document);
    }
}
