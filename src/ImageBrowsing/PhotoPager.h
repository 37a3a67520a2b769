#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

class ImageScrollView;
class OperationQueue;
class PhotoViewController;
class WebcamElement;

// The viewer's paging of its list: lays the pages side by side, keeps page views only for the pages
// in view (recycling the others) and gives each page its webcam's cached picture, decoded once per
// state of the cache file. Pictures are decoded off the main thread at the size the page shows them
// (the whole picture once the user zooms in past that), the neighbours of the shown page ahead of a
// swipe; a page whose picture is still being decoded keeps what it shows.
class PhotoPager final {
public:
    // One state of a page's cache file.
    struct CacheStamp {
        QString path;
        qint64 size = 0;
        qint64 modifiedMSecs = 0;
        qint64 changedMSecs = 0;
        bool operator==(const CacheStamp &) const = default;
    };
    struct CacheFile {
        bool usable = false;
        double modified = 0; // seconds since 1970
        // Tells one state of the file from another: the modification time is the picture's own and
        // may repeat, the change time moves with every write.
        CacheStamp stamp;
    };
    // The webcam's full-screen cache file as it is now.
    static CacheFile cacheFile(const WebcamElement &webcam);
    static QImage placeholderImage();

    // Decodes that run at once: the shown page's and a neighbour's.
    static constexpr int kDecodeThreads = 2;

    explicit PhotoPager(PhotoViewController &viewer);
    // Waits for a decode that runs; none outlives the pager.
    ~PhotoPager();

    QRect frameForPagingScrollView() const;
    QRect frameForPageAtIndex(int index) const;
    void setupScreen();
    QList<ImageScrollView *> visiblePages() const;
    ImageScrollView *pageForIndex(int index) const;
    // Whether the page in view shows a picture of its own rather than the placeholder.
    bool showsPicture(int index) const;
    void tilePages(bool relayout);
    bool tileInProgress() const { return m_tileInProgress; }
    // The page's picture: the whole cache file, decoded now, or the placeholder where asked (the
    // viewer's didReplace tells which).
    QImage imageAtIndex(int index, bool emptyReplacement, bool forceReplacement);
    bool hasImageAtIndex(int index) const;
    // The shown page gets its picture as it is in the cache now; one still decoding comes when ready.
    void showImage(bool setScale, bool forceReplacement);
    // Decodes the pictures of the pages beside this one, so that a swipe finds them ready.
    void prefetchNeighbours(int index);
    // The page was zoomed: past the pixels of its picture, the whole picture is decoded.
    void pageDidZoom(ImageScrollView *page);
    // Decodes asked for and not yet handed to their page.
    int decodesPending() const { return int(m_pendingDecodes.size()); }
    // Lets go of every page view and decoded picture; decodes under way are dropped.
    void dropPages();
    // No decode starts any more; one running is waited for.
    void stopDecoding();

    int recycledPageCount() const { return int(m_recycledPages.size()); }
    int pagesMade() const { return m_pagesMade; }

private:
    ImageScrollView *dequeueRecycledPage();
    bool isDisplayingPageForIndex(int index) const;
    // The picture of each page on screen and beside the shown one, with the state of the cache file
    // it came from and the page pixels it was decoded for (none: the whole picture).
    struct DecodedPicture {
        CacheStamp stamp;
        QImage image;
        QSizeF fullSize;
        std::optional<QSizeF> forPixels;
    };
    struct PendingDecode {
        quint64 job = 0;
        CacheStamp stamp;
        // The whole picture, for a page zoomed in past the pixels it has.
        bool full = false;
        bool setScale = true;
        bool forceReplacement = false;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void configurePage(ImageScrollView *page, int index);
    // The picture a page can show now: the placeholder, or one decoded earlier for this state of
    // the cache file; null while its decode runs (started here when none does).
    QImage pageImage(int index, bool emptyReplacement, bool forceReplacement, bool setScale);
    // What pictures without a cache file show (the placeholder or nothing), or the usable cache file
    // of the webcam, whose lastUpdate it moves forward.
    std::optional<QImage> withoutPicture(int index, bool emptyReplacement, bool forceReplacement, CacheFile &file);
    // The page's size in the screen's pixels.
    QSizeF pagePixels(int index) const;
    const DecodedPicture *decodedFor(int index, const CacheStamp &stamp) const;
    void startDecode(int index, const CacheStamp &stamp, bool full, bool setScale, bool forceReplacement);
    void cancelDecode(int index);
    void cancelAllDecodes();
    void decodeEnded(int index, quint64 job, const QImage &image, const QSize &fullSize);
    // The pages on screen and the shown page's neighbours keep their pictures.
    bool keepsPicture(int index) const;

    PhotoViewController &m_viewer;
    QSet<ImageScrollView *> m_visiblePages;
    QSet<ImageScrollView *> m_recycledPages;
    mutable QRecursiveMutex m_pagesLock;
    int m_pagesMade = 0;
    bool m_tileInProgress = false;
    QHash<int, DecodedPicture> m_decodedPictures;
    QHash<int, PendingDecode> m_pendingDecodes;
    // The files of the pages that did not decode and were asked for anew: each once.
    QHash<int, CacheStamp> m_refetched;
    quint64 m_nextJob = 0;
    std::unique_ptr<OperationQueue> m_decodeQueue;
    bool m_decodingStopped = false;
    // Hand-offs from the decode threads find the pager through it, or nothing once it is gone.
    std::shared_ptr<PhotoPager *> m_self;
};
