#pragma once

#include <atomic>
#include <memory>

#include <QList>
#include <QSet>
#include <QString>

#include "Foundation/DispatchQueue.h"

class WebcamElement;

// Empties the image cache folder of everything the bookmarks do not need: runs at start, when the
// program goes to the background or ends, and on a settings reset. A bookmark keeps its thumbnail
// and full-screen files ("0_<id>", "1_<id>") and the names of the older scheme built from the MD5
// of its address ("0_m_<MD5>", "1_m_<MD5>"); icons go.
class ImageCacheCleaner final {
    Q_DISABLE_COPY_MOVE(ImageCacheCleaner)

public:
    using Bookmark = std::shared_ptr<WebcamElement>;

    ImageCacheCleaner();
    ~ImageCacheCleaner();

    static ImageCacheCleaner &shared();

    static QSet<QString> keepList(const QList<Bookmark> &bookmarks);
    // The keep list of the model's bookmarks as they are now; main thread.
    static QSet<QString> keepListOfBookmarks();

    // One pass on the calling thread, whether or not another runs.
    void doCleanDBCaches(const QSet<QString> &keep);
    // A pass for the bookmarks as they are now, on the calling thread. Off the main thread it
    // waits for the main thread to hand over the keep list, so the main thread must not be waiting
    // for the caller.
    void cleanDBCachesOnStartup();
    // From the main thread: a pass in the background, skipped while another pass runs.
    void cleanDBCaches();

    bool isCleaningCache() const { return m_isCleaningCache; }
    void waitForBackgroundCleaning();

private:
    static void removeEntriesNotIn(const QSet<QString> &keep);

    std::atomic<bool> m_isCleaningCache{false};
    OperationQueue m_backgroundQueue{QStringLiteral("dederu.cachecleaning"), 2};
};
