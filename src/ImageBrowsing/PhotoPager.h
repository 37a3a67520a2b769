#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

class ImageScrollView;
class PhotoViewController;
class WebcamElement;

// The viewer's paging of its list: lays the pages side by side, keeps page views only for the pages
// in view (recycling the others) and gives each page its webcam's cached picture, decoded once per
// state of the cache file.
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

    explicit PhotoPager(PhotoViewController &viewer)
        : m_viewer(viewer)
    {}

    QRect frameForPagingScrollView() const;
    QRect frameForPageAtIndex(int index) const;
    void setupScreen();
    QList<ImageScrollView *> visiblePages() const;
    ImageScrollView *pageForIndex(int index) const;
    // Whether the page in view shows a picture of its own rather than the placeholder.
    bool showsPicture(int index) const;
    void tilePages(bool relayout);
    bool tileInProgress() const { return m_tileInProgress; }
    // The page's picture: the cache file, or the placeholder where asked (the viewer's didReplace
    // tells which).
    QImage imageAtIndex(int index, bool emptyReplacement, bool forceReplacement);
    bool hasImageAtIndex(int index) const;
    void showImage(bool setScale, bool forceReplacement);
    // Lets go of every page view and decoded picture.
    void dropPages();
    int recycledPageCount() const { return int(m_recycledPages.size()); }
    int pagesMade() const { return m_pagesMade; }

private:
    ImageScrollView *dequeueRecycledPage();
    bool isDisplayingPageForIndex(int index) const;
    void configurePage(ImageScrollView *page, int index);
    QImage decodedPicture(int index, const CacheStamp &stamp);

    PhotoViewController &m_viewer;
    QSet<ImageScrollView *> m_visiblePages;
    QSet<ImageScrollView *> m_recycledPages;
    mutable QRecursiveMutex m_pagesLock;
    int m_pagesMade = 0;
    bool m_tileInProgress = false;
    // The picture each page on screen shows, with the state of the cache file it came from.
    struct DecodedPicture {
        CacheStamp stamp;
        QImage image;
    };
    QHash<int, DecodedPicture> m_decodedPictures;
};
