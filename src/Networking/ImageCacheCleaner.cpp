/*
 * Deletes from the image cache folder whatever is not named in a keep set built from the
 * bookmarks. The three ways in differ only in where the set comes from and on which thread the
 * pass runs; they all end in removeEntriesNotIn. The atomic flag m_isCleaningCache marks a running
 * pass, and only the background pass gives way to it. The bookmarks are read on the main thread
 * before a pass starts, so the pass itself works on a copy.
 */
#include "ImageCacheCleaner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "DataModel/Global.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Services/Logger.h"

#include "ImageCacheFiles.h"
#include "ImageRequest.h"

static LogLevel s_imageCacheCleanerLog{"ImageCacheCleaner"};

ImageCacheCleaner::ImageCacheCleaner() = default;

ImageCacheCleaner::~ImageCacheCleaner()
{
    // Queued passes use this object's flag, so they must end before its members go.
    m_backgroundQueue.waitUntilAllOperationsAreFinished();
}

ImageCacheCleaner &ImageCacheCleaner::shared()
{
    static ImageCacheCleaner cleaner;
    return cleaner;
}

QSet<QString> ImageCacheCleaner::keepList(const QList<Bookmark> &bookmarks)
{
    QSet<QString> keep;
    for (const Bookmark &bookmark : bookmarks) {
        if (!bookmark)
            continue;
        for (const int kind : {int(ImageCacheThumbnail), int(ImageCacheFullscreen)}) {
            // An id that may not name a file gives an empty name, so such a bookmark keeps only
            // its MD5 names.
            const QString name = ImageCacheFiles::fileName(kind, bookmark->webcamtravelid());
            if (!name.isEmpty())
                keep.insert(name);
            keep.insert(QStringLiteral("%1_m_%2").arg(kind).arg(Global::md5(bookmark->url())));
        }
    }
    return keep;
}

QSet<QString> ImageCacheCleaner::keepListOfBookmarks()
{
    return keepList(LocationsList::sharedLocationsList()->bookmarkLocations());
}

void ImageCacheCleaner::doCleanDBCaches(const QSet<QString> &keep)
{
    m_isCleaningCache = true;
    removeEntriesNotIn(keep);
    m_isCleaningCache = false;
}

void ImageCacheCleaner::cleanDBCachesOnStartup()
{
    QSet<QString> keep;
    // The call waits for the main thread, which is why the block may fill the local set by
    // reference.
    dispatchSyncOnQueue(MainQueue::shared(), [&keep] { keep = keepListOfBookmarks(); });
    doCleanDBCaches(keep);
}

void ImageCacheCleaner::cleanDBCaches()
{
    const QSet<QString> keep = keepListOfBookmarks();
    m_backgroundQueue.addOperation([this, keep] {
        bool idle = false;
        // Two operations can run side by side; the exchange lets one of them through and the other
        // returns without touching the flag.
        if (!m_isCleaningCache.compare_exchange_strong(idle, true))
            return;
        removeEntriesNotIn(keep);
        m_isCleaningCache = false;
    });
}

void ImageCacheCleaner::waitForBackgroundCleaning()
{
    m_backgroundQueue.waitUntilAllOperationsAreFinished();
}

void ImageCacheCleaner::removeEntriesNotIn(const QSet<QString> &keep)
{
    const QString folder = ImageCacheFiles::folder();
    // A link in the folder's place leads to files that are not ours to remove.
    if (!ImageCacheFiles::folderExists())
        return;
    const QDir root(folder);
    // Paths are collected first, so that nothing is removed while the iterator still walks the
    // folder.
    QStringList doomed;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // Names are compared relative to the folder: "0_12" can match, "old/0_12" in a subfolder
        // cannot and goes.
        if (!keep.contains(root.relativeFilePath(path)))
            doomed.append(path);
    }
    int failures = 0;
    for (const QString &path : std::as_const(doomed)) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so isSymLink() keeps such a link
        // on the way to removal.
        if (!info.exists() && !info.isSymLink())
            continue; // inside a folder removed before
        // A link is removed itself, never what it points to.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            ++failures;
    }
    if (failures > 0)
        DDLogVerbose(s_imageCacheCleanerLog, QStringLiteral("%1 cache entries could not be removed").arg(failures));
}
