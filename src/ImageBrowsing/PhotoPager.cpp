#include "PhotoPager.h"

#include <QFile>
#include <QFileInfo>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageRequest.h"
#include "UI/ScrollView.h"

PhotoPager::CacheFile PhotoPager::cacheFile(const WebcamElement &webcam)
{
    const QString path = webcam.getCacheFilename(ImageCacheFullscreen);
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || info.size() < 1)
        return {};
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    return {true, modified / 1000.0, {path, info.size(), modified, info.metadataChangeTime().toMSecsSinceEpoch()}};
}

QRect PhotoPager::frameForPagingScrollView() const
{
    QRect frame = m_viewer.m_root ? m_viewer.m_root->rect() : QRect(0, 0, 320, 480);
    return frame.adjusted(-PhotoViewController::kPadding, 0, PhotoViewController::kPadding, 0);
}

QRect PhotoPager::frameForPageAtIndex(int index) const
{
    const QRect paging = frameForPagingScrollView();
    return QRect(paging.width() * index + PhotoViewController::kPadding, 0,
                 paging.width() - 2 * PhotoViewController::kPadding, paging.height());
}

void PhotoPager::setupScreen()
{
    if (!m_viewer.m_pagingScrollView)
        return;
    // An empty list still has its one page, showing the placeholder.
    const int pages = std::max(1, m_viewer.imageCount());
    m_viewer.m_pagingScrollView->setContentSize(
        QSizeF(qreal(m_viewer.m_pagingScrollView->width()) * pages, m_viewer.m_pagingScrollView->height()));
}

QList<ImageScrollView *> PhotoPager::visiblePages() const
{
    QMutexLocker lock(&m_pagesLock);
    return m_visiblePages.values();
}

ImageScrollView *PhotoPager::pageForIndex(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : m_visiblePages) {
        if (int(page->index()) == index)
            return page;
    }
    return nullptr;
}

void PhotoPager::tilePages(bool relayout)
{
    if (!m_viewer.m_pagingScrollView)
        return;
    QMutexLocker lock(&m_pagesLock);
    m_tileInProgress = true;
    const QRectF bounds = m_viewer.m_pagingScrollView->bounds();
    const float width = float(bounds.width());
    if (width <= 0) {
        m_tileInProgress = false;
        return;
    }
    int first = int(std::floor((float(bounds.left()) + 2 * PhotoViewController::kPadding) / width));
    int last = int(std::floor((float(bounds.right()) - 2 * PhotoViewController::kPadding - 1) / width));
    first = std::max(first, 0);
    last = std::max(last, 0);
    const int pages = std::max(1, m_viewer.imageCount());
    last = std::min(last, pages - 1);
    first = std::min(first, last);

    for (ImageScrollView *page : std::as_const(m_visiblePages)) {
        const int index = int(page->index());
        if (index >= first && index <= last) {
            if (relayout) {
                // A page at fit is fitted again to its new size; a zoomed one keeps its zoom.
                const bool fitted = page->zoomScale() <= page->minimumZoomScale() + 1e-6;
                const QRect frame = frameForPageAtIndex(index);
                page->setGeometry(frame);
                std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
                page->adjustImageScale(record ? record->imageSize() : QSizeF(), true);
                if (fitted)
                    page->setZoomScale(page->minimumZoomScale());
                page->redisplayImage();
            }
        } else {
            m_recycledPages.insert(page);
            page->hide();
        }
    }
    m_visiblePages.subtract(m_recycledPages);
    // Only the pages on screen keep their picture's decode.
    m_decodedPictures.removeIf([first, last](const auto &entry) { return entry.key() < first || entry.key() > last; });

    for (int index = first; index <= last; ++index) {
        if (isDisplayingPageForIndex(index))
            continue;
        ImageScrollView *page = dequeueRecycledPage();
        if (!page) {
            page = new ImageScrollView(QRect(), m_viewer.m_pagingScrollView->contentView());
            page->setImageScrollViewDelegate(&m_viewer);
            ++m_pagesMade;
        }
        configurePage(page, index);
        page->show();
        m_visiblePages.insert(page);
    }
    m_tileInProgress = false;
}

ImageScrollView *PhotoPager::dequeueRecycledPage()
{
    QMutexLocker lock(&m_pagesLock);
    if (m_recycledPages.isEmpty())
        return nullptr;
    ImageScrollView *page = *m_recycledPages.begin();
    m_recycledPages.erase(m_recycledPages.begin());
    return page;
}

bool PhotoPager::isDisplayingPageForIndex(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : m_visiblePages) {
        if (int(page->index()) == index)
            return true;
    }
    return false;
}

void PhotoPager::configurePage(ImageScrollView *page, int index)
{
    const uint oldIndex = page->index();
    page->setIndex(uint(index));
    page->setGeometry(frameForPageAtIndex(index));
    // A recycled page gives up its old picture, so only the pages on screen hold one.
    if (oldIndex != uint(index) || page->showingReplacement())
        page->removeImage();
    const QImage image = imageAtIndex(index, true, false);
    page->displayImage(image, m_viewer.m_didReplace);
}

QImage PhotoPager::placeholderImage()
{
    static const QImage placeholder = Bundle::imageNamed(QStringLiteral("emptyFull.png"));
    return placeholder;
}

QImage PhotoPager::imageAtIndex(int index, bool emptyReplacement, bool forceReplacement)
{
    m_viewer.m_didReplace = false;
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record)
        return emptyReplacement ? placeholderImage() : QImage();
    if (record->active() == 2 || record->isRemoved()) {
        if (emptyReplacement)
            m_viewer.m_didReplace = true;
        return placeholderImage();
    }
    QImage picture;
    const CacheFile file = cacheFile(*record);
    if (file.usable) {
        picture = decodedPicture(index, file.stamp);
        if (record->lastUpdate() && file.modified > *record->lastUpdate())
            record->setLastUpdate(file.modified);
    }
    if (forceReplacement && picture.isNull()) {
        m_viewer.m_didReplace = true;
        return placeholderImage();
    }
    if (!picture.isNull()) {
        record->setImageSize(picture.size());
        if (m_viewer.m_currentlyLoading == 0)
            m_viewer.setIsLoading(false, index);
    }
    return picture;
}

QImage PhotoPager::decodedPicture(int index, const CacheStamp &stamp)
{
    // The page already shows &m_viewer state of the file: the same picture again, without a decode.
    if (const auto found = m_decodedPictures.constFind(index);
        found != m_decodedPictures.constEnd() && found->stamp == stamp)
        return found->image;
    QImage picture;
    QFile data(stamp.path);
    if (data.open(QIODevice::ReadOnly))
        picture = ImageDecoder::decode(data.readAll());
    if (picture.isNull())
        m_decodedPictures.remove(index);
    else
        m_decodedPictures.insert(index, {stamp, picture});
    return picture;
}

bool PhotoPager::hasImageAtIndex(int index) const
{
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record)
        return true;
    if (record->active() == 2 || record->isRemoved())
        return false;
    return cacheFile(*record).usable;
}

void PhotoPager::showImage(bool setScale, bool forceReplacement)
{
    const QList<ImageScrollView *> pages = visiblePages();
    for (ImageScrollView *page : pages) {
        if (int(page->index()) != m_viewer.m_currentPage)
            continue;
        page->setGeometry(frameForPageAtIndex(m_viewer.m_currentPage));
        const QImage image = imageAtIndex(m_viewer.m_currentPage, true, forceReplacement);
        if (!image.isNull())
            page->updateImage(image, setScale, m_viewer.m_didReplace);
    }
}

bool PhotoPager::showsPicture(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    const ImageScrollView *page = pageForIndex(index);
    return page && page->hasImage() && !page->showingReplacement();
}

void PhotoPager::dropPages()
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : std::as_const(m_visiblePages))
        page->deleteLater();
    for (ImageScrollView *page : std::as_const(m_recycledPages))
        page->deleteLater();
    m_visiblePages.clear();
    m_recycledPages.clear();
    m_decodedPictures.clear();
}
